// Which delivered commands a room carries out. A live command always is. A
// kept (retained) one is the room's plan, which the broker hands over again
// at every connection: it is carried out only when it is a plan (a start,
// stop or clear) newer, by its sender's clock, than every command the room
// has had, so a restarted PC takes its countdown back and a reconnected one
// does not redo what it did.
#pragma once

#include <cstdint>

#include "room_messages.h"

namespace runtime::broker {

class RoomPlan {
 public:
  bool take(const Delivery& delivery);

 private:
  int64_t newest_sent_at_ms_ = 0;
};

}  // namespace runtime::broker
