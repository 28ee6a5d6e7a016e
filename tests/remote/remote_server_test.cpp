// The server against real sockets on the loopback: the page, the API's
// answers and refusals, the page's WebSocket, and the limits that keep a
// client from holding the timer.
#include "remote_server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace runtime::remote {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Starts a real RemoteServer for each test and talks to it with blocking HTTP and WebSocket
// clients, then checks the answers and the commands that got through. A test calls start() first,
// since the client helpers ask server_ for its port. Accepted commands go to a sink that records
// them in taken_ and does nothing else, so the room changes when a test calls publish(), not when
// a command is taken. The server answers while the test thread is blocked in a read, hence the
// mutex around taken_.
const Secrets kSecrets{"CONTROLcontrolCONTROLctl", "VIEWviewVIEWviewVIEWview"};

// Keeps the whole response beside the status and body, for the tests that look at headers.
struct Answer {
  int status = 0;
  std::string body;
  http::response<http::string_body> whole;
};

class Server : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE can be used only in such a function. The snapshot sets
  // nothing but a version, and a fresh room reads as idle through the API.
  void start(ServerLimits limits = {}) {
    ServerOptions options;
    options.limits = limits;
    RoomSnapshot room;
    room.version = "9.9";
    auto made = RemoteServer::start(options, kSecrets, room, [this](Command c) {
      const std::lock_guard lock(mutex_);
      taken_.push_back(std::move(c));
    });
    ASSERT_TRUE(made) << made.error();
    server_ = std::move(*made);
  }

  // Hands out a copy made under the lock, so the caller can inspect it while the server goes on
  // adding commands.
  std::vector<Command> taken() {
    const std::lock_guard lock(mutex_);
    return taken_;
  }

  tcp::socket connect() {
    tcp::socket socket(io_);
    socket.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    return socket;
  }

  // Opens a new connection for each request and blocks until the full answer is in. With an empty
  // secret no Authorization header is sent, and with an empty body no Content-Type.
  Answer request(http::verb verb, std::string target, std::string secret = {}, std::string body = {},
                 std::string type = "application/json") {
    beast::tcp_stream stream(connect());
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!secret.empty()) req.set(http::field::authorization, "Bearer " + secret);
    if (!body.empty()) {
      req.set(http::field::content_type, type);
      req.body() = body;
    }
    // Has to follow the body, because it works out Content-Length from it.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    Answer out;
    http::read(stream, buffer, out.whole);
    out.status = static_cast<int>(out.whole.result_int());
    out.body = out.whole.body();
    return out;
  }

  Answer command(const std::string& body, const std::string& secret = kSecrets.control) {
    return request(http::verb::post, "/api/command", secret, body);
  }

  // A WebSocket as the page opens it, from the timer's own origin.
  std::unique_ptr<websocket::stream<tcp::socket>> socket(std::string origin = {}) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(connect());
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    // The default origin matches the Host value, port included; a test passes another one to pose
    // as a foreign site.
    if (origin.empty()) origin = "http://" + host;
    // Must be set before the handshake, since it adds the Origin header to the upgrade request.
    ws->set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    // Throws when the server answers with anything but an upgrade, which is how the foreign origin
    // test sees its refusal.
    ws->handshake(host, "/api/ws");
    return ws;
  }

  // Blocks for exactly one message, so tests have to read messages in the order the server sends
  // them.
  static json receive(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  // The close code the server ends a socket with.
  static int closed_with(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws.read(buffer, ec);
    // Without a close frame, as after a plain disconnect, the result is -1, so a test expecting a
    // code does not pass on a dropped connection.
    return ec == websocket::error::closed ? ws.reason().code : -1;
  }

  // Never run: the client calls are synchronous and need it just to create sockets.
  asio::io_context io_;
  std::unique_ptr<RemoteServer> server_;
  std::mutex mutex_;
  std::vector<Command> taken_;
};

TEST_F(Server, ServesThePageWithoutASecretAndNothingElse) {
  start();
  // The page is sent with nosniff: a wrong type and the browser refuses it.
  const std::pair<const char*, const char*> files[] = {{"/", "text/html; charset=utf-8"},
                                                       {"/page.js", "text/javascript; charset=utf-8"},
                                                       {"/page.css", "text/css; charset=utf-8"}};
  for (const auto& [path, type] : files) {
    const Answer a = request(http::verb::get, path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(std::string(a.whole[http::field::content_type]), type) << path;
    EXPECT_FALSE(a.body.empty()) << path;
    EXPECT_NE(std::string(a.whole["Content-Security-Policy"]).find("default-src 'self'"), std::string::npos);
    // Without this header a browser keeps scripts of other origins from reading the answer.
    EXPECT_TRUE(a.whole[http::field::access_control_allow_origin].empty());
  }
  EXPECT_EQ(request(http::verb::get, "/api/state").status, 401);
  // The target goes out as written, whereas a browser would resolve the dots before sending.
  EXPECT_EQ(request(http::verb::get, "/../etc/passwd").status, 404);
  // Paths are matched whole, so even a query string makes a known file unknown.
  EXPECT_EQ(request(http::verb::get, "/page.js?x").status, 404);
  EXPECT_EQ(request(http::verb::post, "/", {}, "{}").status, 405);
}

TEST_F(Server, ServesTheSchoolPageAllowedToReachAnyBroker) {
  start();
  const std::pair<const char*, const char*> files[] = {
      {"/school/", "text/html; charset=utf-8"},
      {"/school/school.js", "text/javascript; charset=utf-8"},
      {"/school/school.css", "text/css; charset=utf-8"},
      {"/school/vendor/mqtt.min.js", "text/javascript; charset=utf-8"}};
  for (const auto& [path, type] : files) {
    const Answer a = request(http::verb::get, path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(std::string(a.whole[http::field::content_type]), type) << path;
    EXPECT_EQ(std::string(a.whole["X-Content-Type-Options"]), "nosniff") << path;
    const std::string policy(a.whole["Content-Security-Policy"]);
    // The semicolon is part of the search, so nothing may follow wss: in the directive.
    EXPECT_NE(policy.find("connect-src ws: wss:;"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  }
  EXPECT_NE(request(http::verb::get, "/school/").body.find("<title>学校计时</title>"), std::string::npos);
  EXPECT_NE(request(http::verb::get, "/school/vendor/mqtt.min.js").body.find("var mqtt="), std::string::npos);
  // The phone's page reaches only ws: and wss: beside its own timer, and makes no workers.
  EXPECT_EQ(std::string(request(http::verb::get, "/").whole["Content-Security-Policy"]).find("worker-src"),
            std::string::npos);

  // The slash matters for relative links: school.js resolves to /school.js from /school, but to
  // /school/school.js from /school/.
  const Answer bare = request(http::verb::get, "/school");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(std::string(bare.whole[http::field::location]), "/school/");
  EXPECT_EQ(request(http::verb::get, "/school/index.html").status, 404);
}

TEST_F(Server, EitherSecretReadsTheState) {
  start();
  for (const std::string& secret : {kSecrets.view, kSecrets.control}) {
    const Answer a = request(http::verb::get, "/api/state", secret);
    ASSERT_EQ(a.status, 200);
    const json state = json::parse(a.body);
    EXPECT_EQ(state["state"], "idle");
    EXPECT_EQ(state["version"], "9.9");
    EXPECT_GT(state["now"].get<int64_t>(), 0);
  }
}

struct CommandRefusal {
  const char* what;
  std::string body;
  std::string secret;
  std::string type;
  int status;
};

// An unknown secret gives 401, a known one without the right to control gives 403. The second row
// has the view secret's length and differs in its last character, and the third is a true prefix,
// so a comparison that stops early would show. Form data gets 415 because an HTML form can post
// that type across origins without a preflight.
TEST_F(Server, RefusesWhatItMustWithAStatusAndAReason) {
  start();
  const CommandRefusal cases[] = {
      {"no secret", R"({"command":"stop"})", "", "application/json", 401},
      {"a wrong secret", R"({"command":"stop"})", "VIEWviewVIEWviewVIEWvieX", "application/json", 401},
      {"the control secret's prefix", R"({"command":"stop"})", kSecrets.control.substr(0, 8), "application/json", 401},
      {"the view secret", R"({"command":"stop"})", kSecrets.view, "application/json", 403},
      {"bad JSON", R"({"command")", kSecrets.control, "application/json", 400},
      {"an unknown command", R"({"command":"format"})", kSecrets.control, "application/json", 400},
      {"form data", "command=stop", kSecrets.control, "application/x-www-form-urlencoded", 415},
      {"a body too large", std::string(5000, ' '), kSecrets.control, "application/json", 413},
      {"a stop with none running", R"({"command":"stop"})", kSecrets.control, "application/json", 409},
  };
  for (const CommandRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = request(http::verb::post, "/api/command", c.secret, c.body, c.type);
    EXPECT_EQ(a.status, c.status);
    // With exceptions off, a body that is not JSON gives a discarded value, and the next line
    // reports it instead of the test being thrown out.
    const json doc = json::parse(a.body, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << a.body;
    EXPECT_EQ(doc["ok"], false);
    EXPECT_FALSE(doc["error"].get<std::string>().empty());
    EXPECT_EQ(a.body.find(kSecrets.control), std::string::npos);
  }
  // Checked after the loop, so one refused command that still reached the sink fails the test.
  EXPECT_TRUE(taken().empty());
}

TEST_F(Server, TakesACommandTheStateAllowsAndChecksTheNextAgainstThePublishedState) {
  start();
  const Answer a = command(R"({"command":"start","duration_ms":30000,"id":"s1"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(json::parse(a.body)["id"], "s1");
  ASSERT_EQ(taken().size(), 1u);
  EXPECT_EQ(taken()[0].duration_ms, 30000);

  RoomSnapshot running;
  running.state = RoomState::Running;
  running.end_at_ms = wall_clock_ms() + 30000;
  // Stands in for the application: the sink did not start a timer, so without this the room would
  // still be idle and the second start would be allowed.
  server_->publish(running);
  EXPECT_EQ(command(R"({"command":"start","duration_ms":1000})").status, 409);
  EXPECT_EQ(command(R"({"command":"add_ms","ms":60000})").status, 200);
  const json state = json::parse(request(http::verb::get, "/api/state", kSecrets.view).body);
  EXPECT_EQ(state["state"], "running");
  // The snapshot gives the end but no remaining time, so the server has to derive it. The 5000 ms
  // of slack allow for a slow run; the value can only shrink from 30000.
  EXPECT_GT(state["remaining_ms"].get<int64_t>(), 25000);
  EXPECT_LE(state["remaining_ms"].get<int64_t>(), 30000);
}

TEST_F(Server, FailedSecretsFromOneAddressAreRateLimited) {
  ServerLimits limits;
  limits.failures_per_minute = 3;
  start(limits);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(request(http::verb::get, "/api/state", "guess").status, 401);
  // Even the right secret waits now; the page still loads.
  EXPECT_EQ(request(http::verb::get, "/api/state", kSecrets.view).status, 429);
  EXPECT_EQ(request(http::verb::get, "/").status, 200);
}

TEST_F(Server, ThePagesSocketGivesTheStateAndTakesCommandsFromTheControlSecretOnly) {
  start();
  auto view = socket();
  view->write(asio::buffer(json{{"auth", kSecrets.view}}.dump()));
  // A good auth message is answered by two messages, first the role and then the state. Both must
  // be read before the reply to a command can be.
  EXPECT_EQ(receive(*view)["role"], "view");
  EXPECT_EQ(receive(*view)["type"], "state");
  // Wrapped in std::string because a buffer over the bare literal would also send its terminating
  // NUL.
  view->write(asio::buffer(std::string(R"({"type":"command","command":"stop","id":"v"})")));
  const json refused = receive(*view);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["id"], "v");

  auto control = socket();
  control->write(asio::buffer(json{{"auth", kSecrets.control}}.dump()));
  EXPECT_EQ(receive(*control)["role"], "control");
  // Drops the first state message, so that the next read is the acknowledgement.
  receive(*control);
  control->write(asio::buffer(std::string(R"({"type":"command","command":"message","text":"请停笔","id":7})")));
  const json ack = receive(*control);
  EXPECT_EQ(ack["ok"], true);
  // The id comes back with its JSON type: the number 7, not the text "7" that parse_command would
  // store.
  EXPECT_EQ(ack["id"], 7);
  // One command, not two: the stop sent with the view secret was refused and went no further.
  ASSERT_EQ(taken().size(), 1u);
  EXPECT_EQ(taken()[0].text, "请停笔");

  // A change reaches every page at once.
  RoomSnapshot room;
  room.message = "请停笔";
  server_->publish(room);
  // The refusal did not close the view socket, which still gets updates.
  EXPECT_EQ(receive(*view)["message"], "请停笔");
  EXPECT_EQ(receive(*control)["message"], "请停笔");
}

TEST_F(Server, RefusesASocketFromAnotherOriginOrWithoutTheSecret) {
  ServerLimits limits;
  // Short, so that the silent socket below is closed after 300 ms.
  limits.auth_timeout_ms = 300;
  start(limits);
  EXPECT_THROW(socket("http://evil.example:8765"), beast::system_error);

  auto wrong = socket();
  wrong->write(asio::buffer(json{{"auth", "guess"}}.dump()));
  // A wrong secret closes with 4401 and a missing one with 4408, so the page can tell them apart.
  // Both lie in the 4000 to 4999 range that WebSocket leaves to applications.
  EXPECT_EQ(closed_with(*wrong), 4401);

  auto silent = socket();
  EXPECT_EQ(closed_with(*silent), 4408);
}

TEST_F(Server, NewSecretsEndTheOldPagesAndRefuseTheOldLinks) {
  start();
  auto page = socket();
  page->write(asio::buffer(json{{"auth", kSecrets.control}}.dump()));
  // Reading the role and the state proves the page was let in before the secrets change. Otherwise
  // 4401 could just mean that its auth message came too late.
  receive(*page);
  receive(*page);
  server_->set_secrets({"NEWcontrolNEWcontrolNEWc", "NEWviewNEWviewNEWviewNEW"});
  EXPECT_EQ(closed_with(*page), 4401);
  EXPECT_EQ(request(http::verb::get, "/api/state", kSecrets.control).status, 401);
  EXPECT_EQ(request(http::verb::get, "/api/state", "NEWviewNEWviewNEWviewNEW").status, 200);
}

TEST_F(Server, DropsSlowAndSurplusClientsAndServesAfterThem) {
  ServerLimits limits;
  limits.max_connections = 4;
  limits.header_timeout_ms = 200;
  start(limits);
  std::vector<tcp::socket> held;
  for (int i = 0; i < 4; ++i) held.push_back(connect());
  // Half a request line, never finished.
  asio::write(held[0], asio::buffer(std::string("GET / HT")));
  // Gives the server time to take in the four connections, yet stays well below the 200 ms after
  // which they would be dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tcp::socket surplus = connect();
  char byte = 0;
  beast::error_code ec;
  surplus.read_some(asio::buffer(&byte, 1), ec);
  // End of file without a byte read: the surplus client is closed without an answer.
  EXPECT_EQ(ec, asio::error::eof);
  // The held ones time out; the server answers again.
  for (tcp::socket& s : held) {
    s.read_some(asio::buffer(&byte, 1), ec);
    // Any error will do, since what matters is that the server lets go. Each read blocks until
    // then, so the request below finds free places.
    EXPECT_TRUE(ec);
  }
  EXPECT_EQ(request(http::verb::get, "/").status, 200);
}

// Needs two servers at once, so it does without the fixture. The first stays alive to the end of
// the test, which keeps its port taken while the second tries the same one.
TEST(ServerStart, APortInUseIsNamed) {
  RemoteServer::CommandSink sink = [](Command) {};
  auto first = RemoteServer::start({}, kSecrets, {}, sink);
  ASSERT_TRUE(first);
  ServerOptions same;
  same.port = (*first)->port();
  auto second = RemoteServer::start(same, kSecrets, {}, sink);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "127.0.0.1:" + std::to_string(same.port) + " is in use: set another remote_port");
}

}  // namespace
}  // namespace runtime::remote
