/*
 * Serves the timer's pages and API over HTTP and WebSocket from one io_context on one thread.
 * Server accepts connections and gives each to a Session, which answers requests until the
 * connection ends or an upgrade moves the stream into a Socket. Commands from both pass through
 * Server::take to the sink; room states go the other way, broadcast to the Sockets that have
 * joined. Other threads replace the room or the secrets under a mutex and post the rest. Sessions
 * and Sockets live as long as a pending handler holds them.
 */
#include "remote_server.h"

// Asio of this Boost uses std::exchange without including <utility>.
#include <utility>
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "page_files.h"

namespace runtime::remote {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Beast of this Boost speaks its own string_view.
beast::string_view view(std::string_view s) { return {s.data(), s.size()}; }

constexpr std::string_view kApiState = "/api/state";
constexpr std::string_view kApiCommand = "/api/command";
constexpr std::string_view kApiSocket = "/api/ws";
constexpr std::string_view kPagePolicy =
    "default-src 'self'; connect-src 'self' ws: wss:; style-src 'self'; script-src 'self'; img-src 'self'; "
    "frame-ancestors 'none'";
// The school's page talks to the school's broker, wherever it is; its MQTT
// client keeps time in a worker made from a blob.
constexpr std::string_view kSchoolPages = "/school/";
constexpr std::string_view kSchoolPolicy =
    "default-src 'self'; connect-src ws: wss:; worker-src blob:; style-src 'self'; script-src 'self'; "
    "img-src 'self'; frame-ancestors 'none'";
// Shorter than the default idle timeout of 30 s, so a joined page hears a state well within it.
constexpr auto kStateEvery = std::chrono::seconds(10);
// failures_per_minute counts within this window, so the two must change together.
constexpr auto kFailureWindow = std::chrono::minutes(1);
// Addresses whose failures are remembered; past it one is forgotten to make room.
constexpr size_t kRememberedAddresses = 4096;
// A page that falls this many states behind is dropped: it reconnects fresh.
constexpr size_t kMaxQueuedFrames = 32;
// Close codes the page knows: a wrong secret, and too many of them.
constexpr uint16_t kCloseWrongSecret = 4401;
constexpr uint16_t kCloseTooMany = 4429;
// Sent when a WebSocket still has no role once auth_timeout_ms has passed.
constexpr uint16_t kCloseNoAuth = 4408;

// None is both the answer for a secret that matches neither kept one and a Socket's state before
// its first message is accepted.
enum class Role { None, View, Control };

// The room as of this moment: the time left follows the wall clock.
RoomSnapshot as_of_now(RoomSnapshot room) {
  // now_ms is set first because the time left is worked out from it: with end_at_ms 10000 and now
  // 12500 the difference is -2500, which becomes 0. A room that is not running keeps the
  // remaining_ms it was published with.
  room.now_ms = wall_clock_ms();
  if (room.state == RoomState::Running) room.remaining_ms = std::max<int64_t>(room.end_at_ms - room.now_ms, 0);
  return room;
}

// The replace handler swaps bytes that are not UTF-8 for a replacement character; the default one
// would throw out of the handler that is building the answer.
std::string error_json(std::string_view reason) {
  return json{{"ok", false}, {"error", reason}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Splices the type in front of the snapshot by dropping its opening brace: {"a":1} becomes
// {"type":"state","a":1}. This needs snapshot_json to give an object with at least one member and
// no space before the brace.
std::string state_frame(const RoomSnapshot& room) {
  std::string body = snapshot_json(as_of_now(room));
  return R"({"type":"state",)" + body.substr(1);
}

class Server;

// One WebSocket connection. It has no role until its first message brings a right secret; from
// then on it gets the broadcasts and may send commands. It takes over the connection slot its
// Session held.
class Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(Server& server, beast::tcp_stream stream, std::string address);
  ~Socket();
  void start(http::request<http::string_body> upgrade);
  void send(std::string frame);
  void close(uint16_t code, std::string_view reason);

 private:
  void read();
  void on_message(std::string_view text);
  void write_next();

  Server& server_;
  // Declared before auth_timer_, which is built from this stream's executor so that both run on
  // the same strand.
  websocket::stream<beast::tcp_stream> ws_;
  std::string address_;
  beast::flat_buffer buffer_;
  asio::steady_timer auth_timer_;
  Role role_ = Role::None;
  // Frames waiting to be sent. The front one is being written and must stay in place until its
  // write ends, because the write reads straight from it.
  std::deque<std::string> frames_;
  // Set once by close and not reset: it stops further reads and sends, and makes a second close do
  // nothing.
  bool closing_ = false;
};

// One HTTP connection, answering one request at a time: the next read starts after the answer is
// written, so parser_ and response_ serve a single request each time.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket);
  ~Session();
  void read();

 private:
  void on_request();
  void answer(http::status status, std::string body, std::string_view type = "application/json");
  void serve_page(const PageFile& file, bool head);
  void redirect(std::string_view location);

  Server& server_;
  beast::tcp_stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // A member because async_write reads it after the method that filled it has returned.
  http::response<http::string_body> response_;
  bool keep_alive_ = false;
  // Set when a Socket has taken the stream over, and with it the duty to give the slot back.
  bool upgraded_ = false;
};

class Server final : public RemoteServer {
 public:
  Server(const ServerOptions& options, Secrets secrets, RoomSnapshot first, CommandSink sink)
      : limits_(options.limits),
        acceptor_(io_),
        state_timer_(io_),
        secrets_(std::move(secrets)),
        room_(std::move(first)),
        sink_(std::move(sink)) {}

  // The thread uses the members, so it must be stopped and joined before they are destroyed. After
  // a failed listen no thread was started, hence the joinable check.
  ~Server() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::optional<std::string> listen(const ServerOptions& options) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.bind_address, ec);
    const std::string where = options.bind_address + ":" + std::to_string(options.port);
    if (ec) return "cannot listen on " + where + ": not an address";
    const tcp::endpoint endpoint(address, options.port);
    // The chain stops at the first step that fails and ec keeps its reason. The port option has to
    // be set between open and bind to have an effect.
    if (acceptor_.open(endpoint.protocol(), ec) || reuse_port(ec) || acceptor_.bind(endpoint, ec) ||
        acceptor_.listen(asio::socket_base::max_listen_connections, ec)) {
      if (ec == asio::error::address_in_use) return where + " is in use: set another remote_port";
      return "cannot listen on " + where + ": " + ec.message();
    }
    // Asks the socket, because port 0 in the options lets the system choose. It is written before
    // the thread starts and not changed later, so port() needs no lock.
    port_ = acceptor_.local_endpoint().port();
    // Both are queued before the thread starts: run() returns at once when it has no work.
    accept();
    tick_states();
    thread_ = std::thread([this] { io_.run(); });
    return std::nullopt;
  }

  // A restart within a minute finds the last run's closed connections still
  // holding the port on POSIX; Windows needs no help, and there the same
  // option would let another program take the port over.
  beast::error_code& reuse_port(beast::error_code& ec) {
#ifndef _WIN32
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
#endif
    return ec;
  }

  void publish(RoomSnapshot room) override {
    {
      // The lock covers the compare and the swap alone. An equal room sends nothing; a changed one
      // is made into a frame on the caller's thread and only the sending is posted.
      const std::lock_guard lock(mutex_);
      if (room == room_) return;
      room_ = room;
    }
    asio::post(io_, [this, frame = state_frame(room)] { broadcast(frame); });
  }

  void set_secrets(Secrets secrets) override {
    {
      const std::lock_guard lock(mutex_);
      secrets_ = std::move(secrets);
    }
    // Posted because sockets_ and the Sockets belong to the server's thread. The secrets are
    // already replaced by then, so a page that reconnects is checked against the new ones. Sockets
    // that have not joined yet are not in the list and need no closing: their first message meets
    // the new secrets too.
    asio::post(io_, [this] {
      for (auto& weak : sockets_)
        if (auto s = weak.lock()) s->close(kCloseWrongSecret, "wrong secret");
      sockets_.clear();
    });
  }

  uint16_t port() const override { return port_; }

  // On the server's thread, from here on.
  const ServerLimits& limits() const { return limits_; }

  // Returns a copy, so the lock is free again before the caller uses the room.
  RoomSnapshot room() {
    const std::lock_guard lock(mutex_);
    return room_;
  }

  Role role_of(std::string_view secret) {
    const std::lock_guard lock(mutex_);
    // Both compared, whichever matches: the time tells nothing of which.
    const bool control = same_secret(secret, secrets_.control);
    const bool view = same_secret(secret, secrets_.view);
    // Should both secrets be the same text, control wins.
    return control ? Role::Control : view ? Role::View : Role::None;
  }

  // Drops the failures older than the window, then counts the rest. With the default limit of 10,
  // the tenth failure within a minute shuts the address out until the oldest of them is a minute
  // old.
  bool too_many_failures(const std::string& address) {
    auto it = failures_.find(address);
    if (it == failures_.end()) return false;
    const auto since = Clock::now() - kFailureWindow;
    while (!it->second.empty() && it->second.front() < since) it->second.pop_front();
    return it->second.size() >= static_cast<size_t>(limits_.failures_per_minute);
  }

  void failed(const std::string& address) {
    // An address already in the map takes no new room, so it pushes no other out.
    if (failures_.size() >= kRememberedAddresses && !failures_.contains(address)) failures_.erase(failures_.begin());
    auto& times = failures_[address];
    times.push_back(Clock::now());
    // The latest failures_per_minute times are enough to decide, so the list cannot grow beyond
    // that.
    if (times.size() > static_cast<size_t>(limits_.failures_per_minute)) times.pop_front();
  }

  // The answer to a command: nothing when taken, else why not.
  std::optional<Refusal> take(std::string_view body, Role role, std::string* id) {
    // The role is checked before the body is parsed, so a view link gets 403 whatever it sends.
    if (role != Role::Control) return Refusal{403, "this link only views the timer"};
    auto command = parse_command(body);
    if (!command) return command.error();
    *id = command->id;
    // Checked against the room as of now, since a timer that ran out after the last publish has no
    // time left although room_ still holds the old figure.
    if (auto refused = refusal_for(*command, as_of_now(room()))) return refused;
    // No lock is held here, so the sink may call publish without a deadlock on mutex_.
    sink_(std::move(*command));
    return std::nullopt;
  }

  // Takes a slot for a new connection, or refuses when all are taken. Each slot taken is given
  // back by closed(), from the Session or, after an upgrade, from the Socket.
  bool opened() {
    if (connections_ >= limits_.max_connections) return false;
    ++connections_;
    return true;
  }
  void closed() { --connections_; }

  // Clears out the entries of Sockets that are gone, so the list does not grow with every page
  // that ever connected.
  void join(const std::shared_ptr<Socket>& s) {
    std::erase_if(sockets_, [](const std::weak_ptr<Socket>& w) { return w.expired(); });
    sockets_.push_back(s);
  }

 private:
  void accept() {
    // Each connection gets its own strand, and the timers and streams made from its socket inherit
    // it.
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
      // Aborted means the acceptor was closed. Another error concerns one attempt, and accepting
      // goes on below.
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        // The slot is taken before the Session exists, because its destructor gives one back. Over
        // the limit the socket is closed without an answer.
        if (opened())
          std::make_shared<Session>(*this, std::move(socket))->read();
        else
          socket.close(ec);
      }
      accept();
    });
  }

  void broadcast(const std::string& frame) {
    for (auto& weak : sockets_)
      if (auto s = weak.lock()) s->send(frame);
  }

  // A page that missed nothing still hears from the room now and then: it
  // knows the connection lives and corrects its clock.
  void tick_states() {
    state_timer_.expires_after(kStateEvery);
    state_timer_.async_wait([this](beast::error_code ec) {
      // An error means the wait was cancelled, which ends the chain of ticks.
      if (ec) return;
      broadcast(state_frame(room()));
      tick_states();
    });
  }

  ServerLimits limits_;
  // Declared before the acceptor and the timer, which are built from it and must be destroyed
  // before it. The 1 tells Asio that a single thread runs it.
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  asio::steady_timer state_timer_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::mutex mutex_;  // secrets_ and room_, which other threads replace
  Secrets secrets_;
  RoomSnapshot room_;
  CommandSink sink_;
  size_t connections_ = 0;
  // Times of recent failures by address, oldest first. Used on the server's thread alone, like
  // sockets_, so neither needs the mutex.
  std::map<std::string, std::deque<Clock::time_point>> failures_;
  // Weak, so that being listed does not keep a finished connection alive and its slot taken.
  std::vector<std::weak_ptr<Socket>> sockets_;
};

// A peer that is already gone has no address to ask for; such connections share the name "?" and
// its failures.
std::string peer_address(const tcp::socket& socket) {
  beast::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string("?") : endpoint.address().to_string();
}

// The result points into req and is valid as long as req is. A missing header or another scheme
// gives an empty text, which same_secret refuses, so it counts as a failed attempt.
std::string_view bearer(const http::request<http::string_body>& req) {
  const auto field = req[http::field::authorization];
  constexpr std::string_view kScheme = "Bearer ";
  const std::string_view value(field.data(), field.size());
  if (!value.starts_with(kScheme)) return {};
  return value.substr(kScheme.size());
}

Session::Session(Server& server, tcp::socket socket)
    : server_(server), stream_(std::move(socket)), address_(peer_address(stream_.socket())) {}

Session::~Session() {
  if (!upgraded_) server_.closed();
}

void Session::read() {
  // A parser reads one message, so each request gets a new one. buffer_ is kept, as it may already
  // hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(static_cast<uint32_t>(server_.limits().max_header_bytes));
  parser_->body_limit(server_.limits().max_body_bytes);
  // The first request must come whole in time; a kept connection may wait longer for the next.
  stream_.expires_after(
      std::chrono::milliseconds(keep_alive_ ? server_.limits().idle_timeout_ms : server_.limits().header_timeout_ms));
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    // Cleared so that an answer to a request that could not be read closes the connection: the
    // value from the request before would otherwise keep it open with unread bytes in it.
    self->keep_alive_ = false;
    if (ec == http::error::body_limit) return self->answer(http::status::payload_too_large, error_json("too large"));
    if (ec == http::error::header_limit)
      return self->answer(http::status::request_header_fields_too_large, error_json("headers too large"));
    // A timeout or a closed connection gets no answer. Returning drops the last reference, and the
    // Session ends.
    if (ec) return;
    self->on_request();
  });
}

void Session::on_request() {
  http::request<http::string_body> req = parser_->release();
  keep_alive_ = req.keep_alive();
  const ServerLimits& limits = server_.limits();
  if (static_cast<size_t>(std::distance(req.begin(), req.end())) > limits.max_header_fields) {
    keep_alive_ = false;
    return answer(http::status::request_header_fields_too_large, error_json("too many header fields"));
  }
  // The target is compared whole, query included: /api/state?x=1 is not found.
  const std::string_view target(req.target().data(), req.target().size());
  const bool get = req.method() == http::verb::get, head = req.method() == http::verb::head;

  // The school's page names its files relative to its folder.
  if (target == kSchoolPages.substr(0, kSchoolPages.size() - 1)) return redirect(kSchoolPages);
  for (const PageFile& file : page_files())
    if (target == file.path) {
      if (!get && !head) return answer(http::status::method_not_allowed, error_json("GET only"));
      return serve_page(file, head);
    }

  const bool api = target == kApiState || target == kApiCommand || target == kApiSocket;
  if (!api) return answer(http::status::not_found, error_json("not found"));
  // Comes before any secret is looked at, so even a right one is refused while the address is shut
  // out, and refused attempts do not lengthen the wait. The pages above are still served.
  if (server_.too_many_failures(address_)) {
    keep_alive_ = false;
    return answer(http::status::too_many_requests, error_json("too many failed attempts: wait a minute"));
  }

  if (target == kApiSocket) {
    if (!websocket::is_upgrade(req)) return answer(http::status::upgrade_required, error_json("WebSocket only"));
    // A page elsewhere must not reach the timer through a visitor's browser.
    const auto origin = req[http::field::origin];
    const auto host = req[http::field::host];
    if (!origin.empty() && std::string(origin) != "http://" + std::string(host) &&
        std::string(origin) != "https://" + std::string(host)) {
      keep_alive_ = false;
      return answer(http::status::forbidden, error_json("another origin"));
    }
    // Set before the stream is moved, so that this Session's destructor leaves the slot to the
    // Socket; otherwise it would be given back twice.
    upgraded_ = true;
    std::make_shared<Socket>(server_, std::move(stream_), address_)->start(std::move(req));
    return;
  }

  const Role role = server_.role_of(bearer(req));
  if (role == Role::None) {
    server_.failed(address_);
    return answer(http::status::unauthorized, error_json("wrong or missing secret"));
  }
  if (target == kApiState) {
    if (!get && !head) return answer(http::status::method_not_allowed, error_json("GET only"));
    return answer(http::status::ok, snapshot_json(as_of_now(server_.room())));
  }
  if (req.method() != http::verb::post) return answer(http::status::method_not_allowed, error_json("POST only"));
  // Compared by its start, so that parameters such as "; charset=utf-8" are accepted.
  const auto type = req[http::field::content_type];
  if (!std::string_view(type.data(), type.size()).starts_with("application/json"))
    return answer(http::status::unsupported_media_type, error_json("send application/json"));
  std::string id;
  if (auto refused = server_.take(req.body(), role, &id))
    return answer(static_cast<http::status>(refused->status), error_json(refused->reason));
  answer(http::status::ok, json{{"ok", true}, {"id", id}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Session::serve_page(const PageFile& file, bool head) {
  response_ = {};
  response_.result(http::status::ok);
  response_.set(http::field::content_type, view(file.content_type));
  response_.set("Content-Security-Policy", view(file.path.starts_with(kSchoolPages) ? kSchoolPolicy : kPagePolicy));
  response_.set("X-Content-Type-Options", "nosniff");
  response_.set(http::field::cache_control, "no-cache");
  response_.set("Referrer-Policy", "no-referrer");
  if (!head) response_.body() = std::string(file.body);
  response_.keep_alive(keep_alive_);
  response_.prepare_payload();
  // A HEAD answer has no body but names the length a GET would get; prepare_payload has just set 0
  // from the empty body, so this must come after it.
  if (head) response_.content_length(file.body.size());
  http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (!ec && self->keep_alive_) self->read();
  });
}

void Session::redirect(std::string_view location) {
  response_ = {};
  response_.result(http::status::moved_permanently);
  response_.set(http::field::location, view(location));
  response_.set("X-Content-Type-Options", "nosniff");
  response_.keep_alive(keep_alive_);
  // Gives the empty body a length of 0, so that a client on a kept connection knows where the
  // answer ends.
  response_.prepare_payload();
  http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (!ec && self->keep_alive_) self->read();
  });
}

void Session::answer(http::status status, std::string body, std::string_view type) {
  response_ = {};
  response_.result(status);
  response_.set(http::field::content_type, view(type));
  response_.set(http::field::cache_control, "no-store");
  response_.set("X-Content-Type-Options", "nosniff");
  response_.body() = std::move(body);
  response_.keep_alive(keep_alive_);
  response_.prepare_payload();
  stream_.expires_after(std::chrono::milliseconds(server_.limits().header_timeout_ms));
  http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (!ec && self->keep_alive_ && self->response_.keep_alive()) return self->read();
    // Ends the sending side once the answer is out; ec is reused because a failure here changes
    // nothing.
    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  });
}

Socket::Socket(Server& server, beast::tcp_stream stream, std::string address)
    : server_(server), ws_(std::move(stream)), address_(std::move(address)), auth_timer_(ws_.get_executor()) {}

Socket::~Socket() { server_.closed(); }

void Socket::start(http::request<http::string_body> upgrade) {
  // The WebSocket stream has timeouts of its own; the deadline the Session set on the TCP stream
  // would otherwise cut the connection off.
  beast::get_lowest_layer(ws_).expires_never();
  // The suggested server settings also ping a quiet peer, so a page that just listens and answers
  // the pings outlives the idle timeout.
  websocket::stream_base::timeout timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeout.idle_timeout = std::chrono::milliseconds(server_.limits().idle_timeout_ms);
  timeout.handshake_timeout = std::chrono::milliseconds(server_.limits().header_timeout_ms);
  ws_.set_option(timeout);
  ws_.read_message_max(server_.limits().max_frame_bytes);
  ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->auth_timer_.expires_after(std::chrono::milliseconds(self->server_.limits().auth_timeout_ms));
    // Weak, so that the timer does not keep a connection that has ended, and its slot, for the
    // rest of the wait. The role is checked again because a cancel comes too late for a handler
    // that is already queued.
    self->auth_timer_.async_wait([weak = std::weak_ptr(self)](beast::error_code timer_ec) {
      if (auto s = weak.lock(); s && !timer_ec && s->role_ == Role::None) s->close(kCloseNoAuth, "no secret");
    });
    self->read();
  });
}

void Socket::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      self->auth_timer_.cancel();
      return;
    }
    const std::string text = beast::buffers_to_string(self->buffer_.data());
    // Emptied before the next read, which would otherwise append its message to this one.
    self->buffer_.consume(self->buffer_.size());
    self->on_message(text);
    if (!self->closing_) self->read();
  });
}

void Socket::on_message(std::string_view text) {
  // Without exceptions, text that is not JSON gives a discarded value, which is not an object and
  // fails the tests below.
  const json doc = json::parse(text, nullptr, false);
  if (role_ == Role::None) {
    const auto secret = doc.is_object() ? doc.find("auth") : doc.end();
    // Checked again although the upgrade passed the same test: the address may have failed on
    // other connections since. It comes before role_of, so a right secret does not get through
    // either.
    if (server_.too_many_failures(address_)) return close(kCloseTooMany, "too many failed attempts");
    if (secret == doc.end() || !secret->is_string() ||
        (role_ = server_.role_of(secret->get_ref<const std::string&>())) == Role::None) {
      server_.failed(address_);
      return close(kCloseWrongSecret, "wrong secret");
    }
    auth_timer_.cancel();
    // Joining and both sends happen in one handler on the server's only thread, so no broadcast
    // can slip in before the hello.
    server_.join(shared_from_this());
    send(json{{"type", "hello"}, {"role", role_ == Role::Control ? "control" : "view"}}.dump());
    send(state_frame(server_.room()));
    return;
  }
  json ack = {{"type", "ack"}, {"id", nullptr}, {"ok", true}};
  if (!doc.is_object() || doc.value("type", "") != "command") {
    ack["ok"] = false;
    ack["error"] = "send {\"type\":\"command\",...}";
  } else {
    // Without its type the message is what a POST to /api/command would carry, so both ways share
    // the checks in take.
    json command = doc;
    command.erase("type");
    std::string id;
    if (auto refused = server_.take(command.dump(), role_, &id)) {
      ack["ok"] = false;
      ack["error"] = refused->reason;
    }
    // Taken from the message and not from take, so that a refused command's ack can be matched as
    // well. An id that is neither a string nor an integer leaves null.
    if (doc.contains("id") && (doc["id"].is_string() || doc["id"].is_number_integer())) ack["id"] = doc["id"];
  }
  send(ack.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Socket::send(std::string frame) {
  if (closing_) return;
  // The frame being written counts too. Dropping the page bounds the memory a client that does not
  // read can hold.
  if (frames_.size() >= kMaxQueuedFrames) return close(websocket::close_code::policy_error, "too slow");
  frames_.push_back(std::move(frame));
  // The stream allows one write at a time. With more than one frame queued a write is already
  // under way, and its handler goes on to this one.
  if (frames_.size() == 1) write_next();
}

void Socket::write_next() {
  ws_.text(true);
  ws_.async_write(asio::buffer(frames_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return;
    self->frames_.pop_front();
    if (!self->frames_.empty() && !self->closing_) self->write_next();
  });
}

// May be called while a read or a write is pending, which the stream allows. Frames still queued
// are not sent. The handler does nothing but keep the Socket alive until the close is done.
void Socket::close(uint16_t code, std::string_view reason) {
  if (closing_) return;
  closing_ = true;
  auth_timer_.cancel();
  ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), view(reason)),
                  [self = shared_from_this()](beast::error_code) {});
}

}  // namespace

bytes::Expected<std::unique_ptr<RemoteServer>, std::string> RemoteServer::start(const ServerOptions& options,
                                                                                Secrets secrets, RoomSnapshot first,
                                                                                CommandSink sink) {
  auto server = std::make_unique<Server>(options, std::move(secrets), std::move(first), std::move(sink));
  // On failure the server is destroyed here, and the caller gets the message alone.
  if (auto error = server->listen(options)) return bytes::unexpected(std::move(*error));
  return std::unique_ptr<RemoteServer>(std::move(server));
}

}  // namespace runtime::remote
