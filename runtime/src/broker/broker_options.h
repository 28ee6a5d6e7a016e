// How a room joins the school's broker, from its settings: the address, TLS,
// the account and its password (read from a file only its owner may read),
// the topics' prefix and the room's name.
#pragma once

#include <cstdint>
#include <string>

#include "bytes/expected.h"
#include "runtime/settings.h"

namespace runtime::broker {

struct BrokerOptions {
  std::string url;  // as set, for messages: never holds a secret
  std::string host;
  uint16_t port = 1883;
  bool tls = false;
  std::string ca_file;  // empty: the system's CAs
  std::string user;
  std::string password;
  std::string prefix;
  std::string room;
  std::string version;
};

// Nothing set for `broker`: the room joins no broker.
bool broker_wanted(const Settings& settings);

// An error names the setting or the file and what is wrong, never the
// password. `host_name` names the room when `room` is not set.
bytes::Expected<BrokerOptions, std::string> broker_options(const Settings& settings, const std::string& host_name);

// This PC's host name; empty when the system gives none.
std::string this_host_name();

// The host name as a room's name: its first label, with what a topic cannot
// hold replaced by '-'.
std::string room_from_host_name(const std::string& host_name);

}  // namespace runtime::broker
