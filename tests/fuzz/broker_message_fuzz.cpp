// What the broker delivers to a room: any topic and payload, kept or live,
// read as a command, passed through the room's plan and answered, never
// crash or throw. The first byte says kept or live; the topic runs to the
// first NUL, the payload is the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "room_messages.h"
#include "room_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace runtime;
  if (size == 0) return 0;
  static const broker::RoomTopics kTopics("qhsy-timeout", "101");
  const bool retained = data[0] & 1;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string_view topic = rest.substr(0, nul);
  const std::string_view payload = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  auto delivery = broker::read_delivery(kTopics, topic, payload, retained);
  if (!delivery) {
    // A refusal always says why, and the answer is JSON whatever it quotes.
    if (delivery.error().reason.empty()) __builtin_trap();
    (void)broker::ack_message("101", "", delivery.error());
    return 0;
  }
  broker::RoomPlan plan;
  (void)plan.take(*delivery);
  remote::RoomSnapshot room;
  room.message = delivery->command.text;
  (void)remote::refusal_for(delivery->command, room);
  (void)broker::ack_message("101", delivery->command.id, std::nullopt);
  (void)broker::state_message("101", room);
  return 0;
}
