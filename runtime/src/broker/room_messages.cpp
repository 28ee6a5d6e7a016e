/*
 * Names one room's topics and turns its messages into JSON and back. An incoming delivery passes
 * the topic check, then the command parser, and a failure in either comes back as a Refusal.
 * Outgoing messages are built as JSON documents and leave through dump.
 */
#include "room_messages.h"

#include <nlohmann/json.hpp>

namespace runtime::broker {

namespace {

using nlohmann::json;

// Invalid UTF-8, say in a room's name, becomes U+FFFD; the library's default handler would throw.
std::string dump(const json& doc) { return doc.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

RoomTopics::RoomTopics(std::string_view prefix, std::string_view room_name) : room(room_name) {
  const std::string rooms = std::string(prefix) + "/rooms/" + room;
  state = rooms + "/state";
  command = rooms + "/command";
  ack = rooms + "/ack";
  all_command = std::string(prefix) + "/all/command";
}

bytes::Expected<Delivery, remote::Refusal> read_delivery(const RoomTopics& topics, std::string_view topic,
                                                         std::string_view payload, bool retained) {
  if (topic != topics.command && topic != topics.all_command)
    return bytes::unexpected(remote::Refusal{404, "not a command topic of this room"});
  auto command = remote::parse_command(payload);
  if (!command) return bytes::unexpected(std::move(command.error()));
  return Delivery{std::move(*command), topic == topics.all_command, retained};
}

std::string state_message(std::string_view room, const remote::RoomSnapshot& snapshot) {
  // Parsed back so that the room's name joins the snapshot's own fields at the top level.
  json doc = json::parse(remote::snapshot_json(snapshot));
  doc["room"] = room;
  return dump(doc);
}

std::string offline_message(std::string_view room, int64_t now_ms, std::string_view version) {
  return dump(json{{"room", room}, {"state", "offline"}, {"now", now_ms}, {"version", version}});
}

std::string ack_message(std::string_view room, std::string_view id, const std::optional<remote::Refusal>& refusal) {
  // The id is empty when the command could not be read; "error" is present only beside a false
  // "ok".
  json doc = {{"room", room}, {"id", id}, {"ok", !refusal}};
  if (refusal) doc["error"] = refusal->reason;
  return dump(doc);
}

}  // namespace runtime::broker
