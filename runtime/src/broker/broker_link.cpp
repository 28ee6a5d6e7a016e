#include "broker_link.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "trace.h"

namespace runtime::broker {

namespace {

constexpr int kQos = 1;
// The broker notices a PC gone dark after one and a half of these.
constexpr int kKeepAliveSeconds = 10;
// A page that subscribes gets no kept state on every broker (RabbitMQ keeps
// them for exact topics only), so the room says it often enough that a new
// page lists it within seconds.
constexpr int64_t kStateEveryMs = 5'000;
// What a broker grants for a subscription it refuses.
constexpr int kRefusedQos = 0x80;
// Back within seconds of the broker's return; even a district's rooms
// trying this often are little load for a broker.
constexpr unsigned kFirstRetrySeconds = 1, kLongestRetrySeconds = 8;
// Where the system's CAs are for mqtts without broker_ca; empty: Windows,
// whose own store OpenSSL does not read.
#ifdef _WIN32
constexpr std::string_view kSystemCaFolder;
#else
constexpr std::string_view kSystemCaFolder = "/etc/ssl/certs";
#endif

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void initialise_library() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// What a refused login or a failed connection means, for people.
std::string why_not(int rc) {
  switch (rc) {
    case 1: return "it does not speak this MQTT version";
    case 2: return "it refused the client's identifier";
    case 3: return "it is unavailable";
    case 4: return "wrong user name or password (broker_user, broker_password_file)";
    // Mosquitto answers a wrong password so too.
    case 5: return "wrong user name or password, or this account may not connect (broker_user, broker_password_file)";
    default: return mosquitto_connack_string(rc);
  }
}

}  // namespace

BrokerLink::BrokerLink(BrokerOptions options, remote::RoomSnapshot room, CommandSink sink)
    : options_(std::move(options)),
      topics_(options_.prefix, options_.room),
      sink_(std::move(sink)),
      room_(std::move(room)) {}

bytes::Expected<std::unique_ptr<BrokerLink>, std::string> BrokerLink::start(BrokerOptions options,
                                                                            remote::RoomSnapshot room,
                                                                            CommandSink sink) {
  initialise_library();
  std::unique_ptr<BrokerLink> link(new BrokerLink(std::move(options), std::move(room), std::move(sink)));
  const BrokerOptions& o = link->options_;
  const auto fail = [&o](const std::string& what) {
    return bytes::unexpected("cannot join the broker " + o.url + ": " + what);
  };
  // A client identifier of libmosquitto's making: two PCs given the same
  // room by mistake do not throw each other off for ever.
  link->client_ = mosquitto_new(nullptr, true, link.get());
  if (!link->client_) return fail("out of memory");
  mosquitto* c = link->client_;
  mosquitto_int_option(c, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!o.user.empty() && mosquitto_username_pw_set(
                             c, o.user.c_str(), o.password.empty() ? nullptr : o.password.c_str()) != MOSQ_ERR_SUCCESS)
    return fail("the user name or password is too long");
  const std::string will = offline_message(o.room, remote::wall_clock_ms(), o.version);
  if (mosquitto_will_set(c, link->topics_.state.c_str(), static_cast<int>(will.size()), will.data(), kQos, true) !=
      MOSQ_ERR_SUCCESS)
    return fail("the room's name does not make a topic");
  if (o.tls) {
    if (o.ca_file.empty() && kSystemCaFolder.empty())
      return fail("set broker_ca to the CA certificate that signed the broker's");
    const std::string system_cas(kSystemCaFolder);
    const int rc = o.ca_file.empty() ? mosquitto_tls_set(c, nullptr, system_cas.c_str(), nullptr, nullptr, nullptr)
                                     : mosquitto_tls_set(c, o.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS)
      return fail(o.ca_file.empty() ? "no system CA folder " + system_cas
                                    : "cannot read the CA file " + o.ca_file + " (broker_ca)");
    // The broker's name is checked against its certificate.
    mosquitto_tls_opts_set(c, 1, nullptr, nullptr);
  }
  // A command's ack follows its PUBACK at once: Nagle would hold it until
  // the broker's delayed ACK, some 40 ms for every room.
  mosquitto_int_option(c, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_reconnect_delay_set(c, kFirstRetrySeconds, kLongestRetrySeconds, true);
  mosquitto_connect_callback_set(c, &BrokerLink::on_connect);
  mosquitto_disconnect_callback_set(c, &BrokerLink::on_disconnect);
  mosquitto_message_callback_set(c, &BrokerLink::on_message);
  mosquitto_subscribe_callback_set(c, &BrokerLink::on_subscribe);
  // A broker that is not there yet is tried again by the loop.
  const int rc = mosquitto_connect_async(c, o.host.c_str(), o.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS)
    link->report("cannot reach the broker " + o.url + ": " + mosquitto_strerror(rc) +
                 "; the countdown goes on, trying again");
  if (mosquitto_loop_start(c) != MOSQ_ERR_SUCCESS) return fail("no thread for the connection");
  trace_line("broker joining " + o.room);
  return link;
}

BrokerLink::~BrokerLink() {
  if (!client_) return;
  if (connected_) {
    const std::string bye = offline_message(options_.room, remote::wall_clock_ms(), options_.version);
    mosquitto_publish(client_, nullptr, topics_.state.c_str(), static_cast<int>(bye.size()), bye.data(), kQos, true);
  }
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

void BrokerLink::publish(remote::RoomSnapshot room) {
  {
    const std::lock_guard lock(room_mutex_);
    room_ = std::move(room);
  }
  if (connected_) send_state();
}

void BrokerLink::keep_alive() {
  if (ms_until_keep_alive() == 0) send_state();
}

int64_t BrokerLink::ms_until_keep_alive() {
  // Not connected yet: the first state goes with the connection, and the
  // loop looks again in a while.
  if (!connected_) return kStateEveryMs;
  const std::lock_guard lock(room_mutex_);
  return std::max<int64_t>(0, state_sent_ms_ + kStateEveryMs - steady_ms());
}

void BrokerLink::send_state() {
  std::string message;
  {
    const std::lock_guard lock(room_mutex_);
    room_.now_ms = remote::wall_clock_ms();
    message = state_message(options_.room, room_);
    state_sent_ms_ = steady_ms();
  }
  mosquitto_publish(client_, nullptr, topics_.state.c_str(), static_cast<int>(message.size()), message.data(), kQos,
                    true);
}

void BrokerLink::on_connect(mosquitto*, void* self, int rc) { static_cast<BrokerLink*>(self)->connected_now(rc); }

void BrokerLink::on_disconnect(mosquitto*, void* self, int rc) { static_cast<BrokerLink*>(self)->lost(rc); }

void BrokerLink::on_subscribe(mosquitto*, void* self, int, int count, const int* granted) {
  static_cast<BrokerLink*>(self)->subscribed(count, granted);
}

void BrokerLink::on_message(mosquitto*, void* self, const mosquitto_message* m) {
  const std::string_view payload(static_cast<const char*>(m->payload),
                                 m->payload ? static_cast<size_t>(m->payloadlen) : 0);
  static_cast<BrokerLink*>(self)->take(m->topic ? m->topic : "", payload, m->retain);
}

void BrokerLink::connected_now(int rc) {
  if (rc != 0) {
    report("the broker " + options_.url + " refused room " + options_.room + ": " + why_not(rc) +
           "; the countdown goes on");
    trace_line("broker refused " + std::to_string(rc));
    return;
  }
  subscriptions_granted_ = 0;
  for (const std::string* topic : {&topics_.command, &topics_.all_command})
    mosquitto_subscribe(client_, nullptr, topic->c_str(), kQos);
  connected_ = true;
  send_state();
  // After a connection ended for a refused subscription, only one whose
  // subscriptions hold is news.
  if (reported_ == lost_line() || (!was_connected_ && !reported_.empty()))
    report("the broker " + options_.url + " is back: room " + options_.room + " joined again");
  was_connected_ = true;
  trace_line("broker connected");
}

void BrokerLink::subscribed(int count, const int* granted) {
  for (int i = 0; i < count; ++i)
    if (granted[i] == kRefusedQos) return report(refused_topics_line());
  ++subscriptions_granted_;
}

void BrokerLink::lost(int rc) {
  const bool was = connected_.exchange(false);
  // rc 0: this side ended it.
  if (rc == 0 || !was) return;
  trace_line("broker lost");
  // RabbitMQ ends the connection rather than refuse a subscription.
  report(subscriptions_granted_ < 2 ? refused_topics_line() : lost_line());
}

std::string BrokerLink::refused_topics_line() const {
  return "the broker " + options_.url + " refuses room " + options_.room +
         " its commands: may broker_user read the topics under broker_topic?";
}

std::string BrokerLink::lost_line() const {
  return "lost the broker " + options_.url + ": the countdown goes on; reconnecting";
}

void BrokerLink::take(std::string_view topic, std::string_view payload, bool retained) {
  auto delivery = read_delivery(topics_, topic, payload, retained);
  if (!delivery) {
    // A kept message is answered by nobody's command: say nothing of it.
    if (!retained) {
      const std::string ack = ack_message(options_.room, "", delivery.error());
      mosquitto_publish(client_, nullptr, topics_.ack.c_str(), static_cast<int>(ack.size()), ack.data(), kQos, false);
    }
    return;
  }
  if (!plan_.take(*delivery)) return;
  const remote::Command& command = delivery->command;
  std::optional<remote::Refusal> refused;
  {
    const std::lock_guard lock(room_mutex_);
    remote::RoomSnapshot now = room_;
    now.now_ms = remote::wall_clock_ms();
    refused = remote::refusal_for(command, now);
  }
  trace_line(std::string("broker ") + (retained ? "plan " : "command ") + std::string(remote::verb_name(command.verb)) +
             (refused ? " refused" : ""));
  if (!retained) {
    const std::string ack = ack_message(options_.room, command.id, refused);
    mosquitto_publish(client_, nullptr, topics_.ack.c_str(), static_cast<int>(ack.size()), ack.data(), kQos, false);
  }
  if (!refused) sink_(delivery->command);
}

void BrokerLink::report(std::string line) {
  if (line == reported_) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  reported_ = std::move(line);
}

}  // namespace runtime::broker
