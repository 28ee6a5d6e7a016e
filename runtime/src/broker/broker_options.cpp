/*
 * Turns the settings into one BrokerOptions value, or into a message saying why the room cannot
 * join. The address is split first, then the room gets its name, and the password file is read
 * last, so a missing room name is reported before a bad file. broker_options needs a URL to be
 * set, which broker_wanted tells. Nothing is kept between calls.
 */
#include "broker_options.h"

#include <cctype>
#include <charconv>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "private_file.h"
#include "runtime/product_version.h"

namespace runtime::broker {

namespace {

constexpr size_t kMaxPasswordBytes = 1024;
constexpr size_t kMaxRoomBytes = 64;

bytes::Expected<std::string, std::string> read_password(const std::string& path) {
  using Why = files::PrivateFileRefusal::Why;
  const std::string name = "the broker password file " + path;
  auto text = files::read_private_file(path, kMaxPasswordBytes);
  if (!text) {
    switch (text.error().why) {
      case Why::Link: return bytes::unexpected(name + " is a link: name the file itself");
      case Why::NotRegular: return bytes::unexpected(name + " is not a regular file");
      case Why::OtherOwner: return bytes::unexpected(name + " belongs to another user");
      case Why::OpenToOthers:
        return bytes::unexpected(name + " may be read by other users: make it yours alone (chmod 600)");
      case Why::TooLarge: return bytes::unexpected(name + " is larger than a password");
      case Why::Unreadable: break;
    }
    return bytes::unexpected("cannot read " + name + ": " + text.error().detail);
  }
  // The read can succeed and still hold no text: that is a missing file, told apart from the
  // errors above.
  if (!*text) return bytes::unexpected(name + " does not exist");
  std::string password = std::move(**text);
  // The line end an editor leaves must not become part of the password. Without one, find_first_of
  // gives npos and the whole text stays.
  password = password.substr(0, password.find_first_of("\r\n"));
  if (password.empty()) return bytes::unexpected(name + " holds no password on its first line");
  return password;
}

}  // namespace

std::string this_host_name() {
  char name[256] = {};
#ifdef _WIN32
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
#else
  // One byte is held back: the zeroed last byte ends the name even where a cut name comes without
  // a terminator.
  if (gethostname(name, sizeof name - 1) != 0) return {};
#endif
  return name;
}

bool broker_wanted(const Settings& settings) { return !settings.text("broker").empty(); }

std::string room_from_host_name(const std::string& host_name) {
  std::string room = host_name.substr(0, host_name.find('.'));
  if (room.size() > kMaxRoomBytes) room.resize(kMaxRoomBytes);
  for (char& c : room) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay, so UTF-8 letters survive, while '/', '+' and '#', which have a
    // meaning in MQTT topics, become '-'. "PC 12" gives "PC-12".
    if (u < 0x80 && !std::isalnum(u) && c != '-' && c != '_') c = '-';
  }
  return room;
}

bytes::Expected<BrokerOptions, std::string> broker_options(const Settings& settings, const std::string& host_name) {
  BrokerOptions o;
  o.url = settings.text("broker");
  // The setting's reader has checked the form: mqtt[s]://HOST[:PORT].
  o.tls = o.url.starts_with("mqtts://");
  std::string rest = o.url.substr(o.url.find("://") + 3);
  o.port = o.tls ? 8883 : 1883;
  const size_t colon = rest.rfind(':');
  // An IPv6 address has colons of its own: "[::1]" ends in ']' and keeps the default port,
  // "[::1]:1884" is cut at its last colon.
  if (colon != std::string::npos && rest.back() != ']') {
    std::from_chars(rest.data() + colon + 1, rest.data() + rest.size(), o.port);
    rest.resize(colon);
  }
  if (rest.starts_with('[')) rest = rest.substr(1, rest.size() - 2);
  o.host = rest;
  o.ca_file = settings.text("broker_ca");
  o.user = settings.text("broker_user");
  o.prefix = settings.text("broker_topic");
  o.room = settings.text("room");
  o.version = std::string(kProductVersion);
  if (o.room.empty()) o.room = room_from_host_name(host_name);
  if (o.room.empty()) return bytes::unexpected(std::string("this PC has no host name to name its room: set room"));
  if (const std::string file = settings.text("broker_password_file"); !file.empty()) {
    // BrokerLink hands over a password only along with a user name, so this one would go unused in
    // silence.
    if (o.user.empty()) return bytes::unexpected(std::string("broker_password_file is set without broker_user"));
    auto password = read_password(file);
    if (!password) return bytes::unexpected(password.error());
    o.password = std::move(*password);
  }
  return o;
}

}  // namespace runtime::broker
