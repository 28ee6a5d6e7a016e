/*
 * Sorts live from retained deliveries by one running maximum of sender timestamps.
 */
#include "room_plan.h"

#include <algorithm>

namespace runtime::broker {

namespace {

bool is_plan(remote::Verb verb) {
  return verb == remote::Verb::Start || verb == remote::Verb::Stop || verb == remote::Verb::Clear;
}

}  // namespace

bool RoomPlan::take(const Delivery& delivery) {
  const int64_t sent_at = delivery.command.sent_at_ms.value_or(0);
  if (!delivery.retained) {
    newest_sent_at_ms_ = std::max(newest_sent_at_ms_, sent_at);
    return true;
  }
  // A missing timestamp counts as 0, so an unstamped retained plan is refused, as is one with an
  // equal stamp.
  if (!is_plan(delivery.command.verb) || sent_at <= newest_sent_at_ms_) return false;
  newest_sent_at_ms_ = sent_at;
  return true;
}

}  // namespace runtime::broker
