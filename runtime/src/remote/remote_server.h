// The timer's page and API on the local network: HTTP and WebSocket on a
// thread of its own, so that the window's loop never waits for a client.
//
//   GET  /, /page.js, /page.css   the page; the only answers without a secret
//   GET  /api/state               Authorization: Bearer SECRET (view or control)
//   POST /api/command             Authorization: Bearer SECRET (control only)
//   GET  /api/ws                  WebSocket from the page's own origin; the
//                                 first message {"auth":"SECRET"} within 5 s
//
// Every answer is JSON; a refusal is {"ok":false,"error":"..."}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bytes/expected.h"
#include "control_command.h"
#include "secrets.h"

namespace runtime::remote {

struct ServerLimits {
  size_t max_header_bytes = 8 * 1024;
  size_t max_header_fields = 50;
  size_t max_body_bytes = kMaxCommandBytes;
  size_t max_frame_bytes = kMaxCommandBytes;
  size_t max_connections = 64;
  int32_t header_timeout_ms = 5'000;  // a slow client's headers
  int32_t idle_timeout_ms = 30'000;   // a keep-alive connection with nothing to say
  int32_t auth_timeout_ms = 5'000;    // a WebSocket's first message
  // Failed authentications an address may make per minute before 429.
  int32_t failures_per_minute = 10;
};

struct ServerOptions {
  std::string bind_address = "127.0.0.1";  // "0.0.0.0" for every interface
  uint16_t port = 0;                       // 0: any free port (tests)
  ServerLimits limits;
};

class RemoteServer {
 public:
  // Called on the server's thread with a command the control secret sent
  // and the room's state allows; returns at once.
  using CommandSink = std::function<void(Command)>;

  // Listening when it returns; an error says which address and port and why
  // ("127.0.0.1:8765 is in use").
  static bytes::Expected<std::unique_ptr<RemoteServer>, std::string> start(const ServerOptions& options,
                                                                           Secrets secrets, RoomSnapshot first,
                                                                           CommandSink sink);
  virtual ~RemoteServer() = default;

  // Any thread. The room as it is now: the pages' state, the API's answer
  // and what commands are checked against.
  virtual void publish(RoomSnapshot room) = 0;
  // Any thread. New secrets: every session opened with the old ones ends.
  virtual void set_secrets(Secrets secrets) = 0;
  virtual uint16_t port() const = 0;
};

}  // namespace runtime::remote
