// A room's connection to the school's broker, on libmosquitto's own thread:
// it says the room's state (at every change and every 5 s), leaves a last
// will that marks the room offline, takes the room's and all rooms'
// commands, answers each, and reconnects with back-off when the broker goes.
// The countdown never waits for it: a command reaches the window's thread
// through the sink, and nothing here blocks the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broker_options.h"
#include "bytes/expected.h"
#include "control_command.h"
#include "room_messages.h"
#include "room_plan.h"

struct mosquitto;
struct mosquitto_message;

namespace runtime::broker {

class BrokerLink {
 public:
  using CommandSink = std::function<void(remote::Command)>;

  // Starts joining; an error only for what no retry mends (a bad CA file).
  // Being unreachable is not one: the link keeps trying.
  static bytes::Expected<std::unique_ptr<BrokerLink>, std::string> start(BrokerOptions options,
                                                                         remote::RoomSnapshot room, CommandSink sink);
  // Says goodbye (the room is offline) and ends the connection.
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // The room changed: said at once when connected.
  void publish(remote::RoomSnapshot room);
  // Called every turn of the window's loop: the state again after 5 s.
  void keep_alive();
  // How long the window's loop may wait before keep_alive is due; an idle
  // window has no timer of its own to wake it.
  int64_t ms_until_keep_alive();

  bool connected() const { return connected_; }
  const RoomTopics& topics() const { return topics_; }

 private:
  BrokerLink(BrokerOptions options, remote::RoomSnapshot room, CommandSink sink);

  static void on_connect(mosquitto*, void* self, int rc);
  static void on_disconnect(mosquitto*, void* self, int rc);
  static void on_message(mosquitto*, void* self, const mosquitto_message* message);
  static void on_subscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  void connected_now(int rc);
  void lost(int rc);
  void subscribed(int count, const int* granted);
  void take(std::string_view topic, std::string_view payload, bool retained);
  void send_state();
  void report(std::string line);
  std::string lost_line() const;
  std::string refused_topics_line() const;

  const BrokerOptions options_;
  const RoomTopics topics_;
  const CommandSink sink_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> connected_{false};

  std::mutex room_mutex_;
  remote::RoomSnapshot room_;
  int64_t state_sent_ms_ = 0;  // steady clock; 0: not since the connection

  // libmosquitto's thread only.
  RoomPlan plan_;
  std::string reported_;  // the last line on stderr, not said twice
  bool was_connected_ = false;
  int subscriptions_granted_ = 0;  // of the two, since the connection
};

}  // namespace runtime::broker
