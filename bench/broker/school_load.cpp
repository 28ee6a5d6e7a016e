// A school's rooms on one broker, with the rooms' own code: N BrokerLinks,
// each with its room's account (in a few processes of 200 rooms), and one
// control connection that sends commands to all rooms and times each room's
// ack. Prints one JSON object: how many rooms joined and how long that took,
// the time from each command to each room's ack at the control connection,
// and to each room itself (the to_rooms_ figures).
//
//   school_load --broker mqtts://127.0.0.1:8883 --ca ca.crt --accounts FILE
//               --control-user control --control-password-file FILE
//               [--topic qhsy-timeout] [--commands 20] [--every-ms 500]
//               [--hold 0] [--join-timeout 120] [--ack-timeout 10]
//
// FILE of --accounts has one room a line: its name (also its account) and
// the path of its password file, split by a space. On stderr a line
// "joined N rooms in S s" says when every room is in; the rooms then stay
// for --hold seconds before the first command, for whoever meters the
// broker.
#include <mosquitto.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "broker_link.h"
#include "broker_options.h"

namespace {

using Clock = std::chrono::steady_clock;
using runtime::broker::BrokerLink;
using runtime::broker::BrokerOptions;

struct Arguments {
  std::string broker, ca, accounts, control_user, control_password_file;
  std::string topic = "qhsy-timeout";
  int commands = 20;
  int every_ms = 500;
  int hold_s = 0;
  int join_timeout_s = 120;
  int ack_timeout_s = 10;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "school_load: %s\n", why.c_str());
  std::exit(2);
}

Arguments parse(int argc, char** argv) {
  Arguments a;
  const std::unordered_map<std::string, std::string*> texts = {{"--broker", &a.broker},
                                                               {"--ca", &a.ca},
                                                               {"--accounts", &a.accounts},
                                                               {"--control-user", &a.control_user},
                                                               {"--control-password-file", &a.control_password_file},
                                                               {"--topic", &a.topic}};
  const std::unordered_map<std::string, int*> numbers = {{"--commands", &a.commands},
                                                         {"--every-ms", &a.every_ms},
                                                         {"--hold", &a.hold_s},
                                                         {"--join-timeout", &a.join_timeout_s},
                                                         {"--ack-timeout", &a.ack_timeout_s}};
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) fail(name + " needs a value");
    if (auto t = texts.find(name); t != texts.end())
      *t->second = argv[i + 1];
    else if (auto n = numbers.find(name); n != numbers.end())
      *n->second = std::atoi(argv[i + 1]);
    else
      fail("unknown option " + name);
  }
  if (a.broker.empty() || a.accounts.empty() || a.control_user.empty() || a.control_password_file.empty())
    fail("--broker, --accounts, --control-user and --control-password-file are needed");
  return a;
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) fail("cannot read " + path);
  return line;
}

// The control account's options, read as a room reads its settings; each
// room's link takes them with its own name, account and password.
BrokerOptions control_options(const Arguments& a) {
  std::vector<std::string> args = {"--broker",
                                   a.broker,
                                   "--broker-topic",
                                   a.topic,
                                   "--room",
                                   "control",
                                   "--broker-user",
                                   a.control_user,
                                   "--broker-password-file",
                                   a.control_password_file};
  if (!a.ca.empty()) args.insert(args.end(), {"--broker-ca", a.ca});
  auto command_line = runtime::parse_command_line(args);
  if (!command_line) fail(command_line.error());
  runtime::SettingsEnvironment nothing;
  nothing.variable = [](const std::string&) { return std::nullopt; };
  auto settings = runtime::load_settings(*command_line, nothing);
  if (!settings) fail(settings.error());
  auto options = runtime::broker::broker_options(*settings, "");
  if (!options) fail(options.error());
  options->version = "school-load";
  return *options;
}

int64_t since_us(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// The control account's connection: what a school's page would be.
class Control {
 public:
  Control(const Arguments& a, const BrokerOptions& o, const std::vector<std::string>& rooms)
      : prefix_(o.prefix),
        joined_(rooms.size(), false),
        acks_(static_cast<size_t>(a.commands)),
        sent_(static_cast<size_t>(a.commands)) {
    for (size_t i = 0; i < rooms.size(); ++i) index_[rooms[i]] = i;
    for (auto& row : acks_) row.assign(rooms.size(), -1);
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) fail("out of memory");
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Its commands leave at once: what is timed is the rooms' and the broker's part.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(client_, o.user.c_str(), o.password.c_str());
    if (o.tls) {
      if (mosquitto_tls_set(client_, o.ca_file.empty() ? nullptr : o.ca_file.c_str(),
                            o.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                            nullptr) != MOSQ_ERR_SUCCESS)
        fail("cannot read the CA " + o.ca_file);
      mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
    }
    mosquitto_connect_callback_set(client_,
                                   [](mosquitto*, void* self, int rc) { static_cast<Control*>(self)->connected(rc); });
    mosquitto_subscribe_callback_set(
        client_, [](mosquitto*, void* self, int, int, const int*) { static_cast<Control*>(self)->subscribed(); });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* m) { static_cast<Control*>(self)->take(m); });
    if (const int rc = mosquitto_connect(client_, o.host.c_str(), o.port, 30); rc != MOSQ_ERR_SUCCESS)
      fail("the control account cannot reach " + o.url + ": " + mosquitto_strerror(rc));
    mosquitto_loop_start(client_);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return subscriptions_ == 2 || refused_; }) ||
        refused_)
      fail("the control account did not get in and subscribe");
  }

  ~Control() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }

  // Rooms whose live state (not a kept one) came: they are in, subscribed.
  size_t joined() {
    const std::lock_guard lock(mutex_);
    return joined_count_;
  }

  void send(int k, const std::string& payload) {
    const std::string topic = prefix_ + "/all/command";
    {
      const std::lock_guard lock(mutex_);
      sent_[static_cast<size_t>(k)] = Clock::now();
    }
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }

  // When the command of that id was published.
  std::optional<Clock::time_point> sent_at(const std::string& id) {
    if (id.rfind("load-", 0) != 0) return std::nullopt;
    const size_t k = static_cast<size_t>(std::atoi(id.c_str() + 5));
    const std::lock_guard lock(mutex_);
    if (k >= sent_.size()) return std::nullopt;
    return sent_[k];
  }

  size_t acks() {
    const std::lock_guard lock(mutex_);
    return ack_count_;
  }

  // Each ack's time from its command's publish, in µs; the refused count.
  std::vector<int64_t> latencies_us(size_t& refused) {
    const std::lock_guard lock(mutex_);
    std::vector<int64_t> out;
    for (const auto& row : acks_)
      for (const int64_t us : row)
        if (us >= 0) out.push_back(us);
    refused = refused_acks_;
    return out;
  }

 private:
  void connected(int rc) {
    if (rc != 0) {
      const std::lock_guard lock(mutex_);
      refused_ = true;
      changed_.notify_all();
      return;
    }
    for (const char* what : {"ack", "state"}) {
      const std::string topic = prefix_ + "/rooms/+/" + what;
      mosquitto_subscribe(client_, nullptr, topic.c_str(), 1);
    }
  }

  void subscribed() {
    const std::lock_guard lock(mutex_);
    ++subscriptions_;
    changed_.notify_all();
  }

  void take(const mosquitto_message* m) {
    const auto at = Clock::now();
    const std::string topic = m->topic ? m->topic : "";
    // PREFIX/rooms/ROOM/ack or .../state
    const size_t end = topic.rfind('/');
    const size_t start = topic.rfind('/', end - 1);
    if (end == std::string::npos || start == std::string::npos) return;
    const auto room = index_.find(topic.substr(start + 1, end - start - 1));
    if (room == index_.end()) return;
    const std::string_view kind = std::string_view(topic).substr(end + 1);
    const std::lock_guard lock(mutex_);
    if (kind == "state") {
      if (!m->retain && !joined_[room->second]) {
        joined_[room->second] = true;
        ++joined_count_;
      }
      return;
    }
    const auto ack = nlohmann::json::parse(static_cast<const char*>(m->payload),
                                           static_cast<const char*>(m->payload) + m->payloadlen, nullptr, false);
    if (!ack.is_object() || !ack.contains("id") || !ack["id"].is_string()) return;
    const std::string id = ack["id"];
    if (id.rfind("load-", 0) != 0) return;
    const size_t k = static_cast<size_t>(std::atoi(id.c_str() + 5));
    if (k >= acks_.size() || acks_[k][room->second] >= 0) return;
    acks_[k][room->second] = since_us(sent_[k], at);
    ++ack_count_;
    if (!ack.value("ok", false)) ++refused_acks_;
  }

  const std::string prefix_;
  std::unordered_map<std::string, size_t> index_;
  mosquitto* client_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  int subscriptions_ = 0;
  bool refused_ = false;
  std::vector<bool> joined_;
  size_t joined_count_ = 0;
  std::vector<std::vector<int64_t>> acks_;  // [command][room] µs, -1 not yet
  std::vector<Clock::time_point> sent_;
  size_t ack_count_ = 0, refused_acks_ = 0;
};

using Accounts = std::vector<std::pair<std::string, std::string>>;  // room, password file

// A process's share of the rooms: they join once the parent writes a byte to
// `go` and leave (saying goodbye) when it closes it. In between they keep
// their states fresh as a window's loop would. Then each command's arrival
// is written to `told` as "ID NS" (the steady clock, which every process
// shares), for the time from a command to the rooms.
[[noreturn]] void run_rooms(const BrokerOptions& base, const Accounts& accounts, int go, int told) {
  char byte = 0;
  if (read(go, &byte, 1) != 1) _exit(0);
  mosquitto_lib_init();
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;
  const auto sink = [&](runtime::remote::Command command) {
    const auto at = Clock::now();
    const std::lock_guard lock(mutex);
    arrivals.emplace_back(std::move(command.id), at);
  };
  std::vector<std::unique_ptr<BrokerLink>> links;
  for (const auto& [room, password_file] : accounts) {
    BrokerOptions o = base;
    o.room = o.user = room;
    o.password = first_line(password_file);
    runtime::remote::RoomSnapshot snapshot;
    snapshot.version = o.version;
    auto link = BrokerLink::start(std::move(o), std::move(snapshot), sink);
    if (!link) fail(link.error());
    links.push_back(std::move(*link));
  }
  pollfd closed{go, POLLIN, 0};
  while (poll(&closed, 1, 20) == 0)
    for (auto& link : links) link->keep_alive();
  links.clear();
  std::string lines;
  for (const auto& [id, at] : arrivals)
    lines += id + " " + std::to_string(std::chrono::nanoseconds(at.time_since_epoch()).count()) + "\n";
  for (size_t done = 0; done < lines.size();) {
    const ssize_t n = write(told, lines.data() + done, lines.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  _exit(0);
}

// libmosquitto's loop waits with select(), which takes descriptors below
// 1024 only, and each room holds three: a process runs this many rooms.
constexpr size_t kRoomsPerProcess = 200;

template <typename Done>
bool wait_until(Clock::time_point deadline, Done done) {
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments a = parse(argc, argv);
  const BrokerOptions base = control_options(a);

  Accounts accounts;
  {
    std::ifstream in(a.accounts);
    std::string room, password_file;
    while (in >> room >> password_file) accounts.emplace_back(room, password_file);
  }
  if (accounts.empty()) fail("no rooms in " + a.accounts);
  std::vector<std::string> rooms;
  for (const auto& [room, file] : accounts) rooms.push_back(room);

  // The rooms' processes are forked before any thread starts.
  std::vector<int> go, told;
  std::vector<pid_t> children;
  for (size_t first = 0; first < accounts.size(); first += kRoomsPerProcess) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) fail("no pipe");
    const pid_t child = fork();
    if (child < 0) fail("cannot fork");
    if (child == 0) {
      close(down[1]);
      close(up[0]);
      for (const int fd : go) close(fd);
      for (const int fd : told) close(fd);
      const auto end = std::min(first + kRoomsPerProcess, accounts.size());
      const Accounts share(accounts.begin() + static_cast<ptrdiff_t>(first),
                           accounts.begin() + static_cast<ptrdiff_t>(end));
      run_rooms(base, share, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    go.push_back(down[1]);
    told.push_back(up[0]);
    children.push_back(child);
  }

  mosquitto_lib_init();
  Control control(a, base, rooms);

  const auto start = Clock::now();
  for (const int fd : go)
    if (write(fd, "g", 1) != 1) fail("a room process is gone");
  const size_t n = accounts.size();
  const bool all_in = wait_until(start + std::chrono::seconds(a.join_timeout_s), [&] { return control.joined() == n; });
  const double join_s = static_cast<double>(since_us(start, Clock::now())) / 1e6;
  const size_t joined = control.joined();
  std::fprintf(stderr, "joined %zu rooms in %.2f s%s\n", joined, join_s, all_in ? "" : " (not all)");
  std::this_thread::sleep_for(std::chrono::seconds(a.hold_s));

  for (int k = 0; k < a.commands; ++k) {
    if (k) std::this_thread::sleep_for(std::chrono::milliseconds(a.every_ms));
    const nlohmann::json command = {
        {"command", "message"}, {"text", "load " + std::to_string(k)}, {"id", "load-" + std::to_string(k)}};
    control.send(k, command.dump());
  }
  const size_t expected = n * static_cast<size_t>(a.commands);
  wait_until(Clock::now() + std::chrono::seconds(a.ack_timeout_s), [&] { return control.acks() == expected; });

  // The rooms leave and say when each command reached them.
  for (const int fd : go) close(fd);
  std::vector<int64_t> to_rooms;
  for (const int fd : told) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    std::istringstream lines(text);
    std::string id;
    int64_t ns = 0;
    while (lines >> id >> ns) {
      const auto at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
      if (const auto sent = control.sent_at(id)) to_rooms.push_back(since_us(*sent, at));
    }
  }
  for (const pid_t child : children) waitpid(child, nullptr, 0);

  size_t refused = 0;
  std::vector<int64_t> acks = control.latencies_us(refused);
  const size_t count = acks.size();
  nlohmann::json out = {{"rooms", n},        {"joined", joined},
                        {"join_s", join_s},  {"commands", a.commands},
                        {"acks", count},     {"missing", expected - count},
                        {"refused", refused}};
  for (auto [name, us] : {std::pair{"", &acks}, std::pair{"to_rooms_", &to_rooms}}) {
    std::sort(us->begin(), us->end());
    const auto ms_at = [us](size_t i) { return us->empty() ? -1.0 : static_cast<double>((*us)[i]) / 1000.0; };
    const size_t size = us->size();
    out[std::string(name) + "p50_ms"] = ms_at(size / 2);
    out[std::string(name) + "p99_ms"] = ms_at(std::min(size ? size - 1 : 0, size * 99 / 100));
    out[std::string(name) + "max_ms"] = ms_at(size ? size - 1 : 0);
  }
  out["to_rooms"] = to_rooms.size();
  std::printf("%s\n", out.dump().c_str());
  return joined == n && count == expected ? 0 : 1;
}
