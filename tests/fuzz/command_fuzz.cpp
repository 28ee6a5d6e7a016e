// What the page, the API and the broker send: any bytes read as a command,
// checked against each state of the room, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace runtime::remote;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto command = parse_command(text);
  if (!command) {
    // A refusal always says why.
    if (command.error().reason.empty()) __builtin_trap();
    return 0;
  }
  for (RoomState state : {RoomState::Idle, RoomState::Running, RoomState::Stopped, RoomState::Alarm}) {
    RoomSnapshot room;
    room.state = state;
    room.locked = state == RoomState::Running;
    room.message = command->text;
    (void)refusal_for(*command, room);
    (void)snapshot_json(room);
  }
  return 0;
}
