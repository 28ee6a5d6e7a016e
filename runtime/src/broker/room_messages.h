// What a room and the school's broker say to each other: the topics of one
// room, and its messages as JSON. Commands are the remote-control API's; a
// delivery is read bounded and never throws, and a refusal names what is
// wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes/expected.h"
#include "control_command.h"

namespace runtime::broker {

// PREFIX/rooms/ROOM/{state,command,ack} and PREFIX/all/command.
struct RoomTopics {
  RoomTopics(std::string_view prefix, std::string_view room);
  std::string room;
  std::string state, command, all_command, ack;
};

// A command as the broker delivered it: to this room or to all, and whether
// it is a kept (retained) one, which the broker sends on every subscription.
struct Delivery {
  remote::Command command;
  bool to_all = false;
  bool retained = false;
};

bytes::Expected<Delivery, remote::Refusal> read_delivery(const RoomTopics& topics, std::string_view topic,
                                                         std::string_view payload, bool retained);

// The room's state: the snapshot's JSON with the room's name.
std::string state_message(std::string_view room, const remote::RoomSnapshot& snapshot);
// What the broker publishes for a room whose connection ended, and what a
// room says as it leaves.
std::string offline_message(std::string_view room, int64_t now_ms, std::string_view version);
// The answer to a command: done, or refused and why.
std::string ack_message(std::string_view room, std::string_view id, const std::optional<remote::Refusal>& refusal);

}  // namespace runtime::broker
