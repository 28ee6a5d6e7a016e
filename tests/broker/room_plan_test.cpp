// Which delivered commands a room carries out: live ones always; kept ones
// only when they are a plan newer than all it has had, so a restarted PC
// takes its countdown back and a reconnected one does nothing twice.
#include <gtest/gtest.h>

#include <vector>

#include "room_plan.h"

namespace runtime::broker {
namespace {

struct Step {
  remote::Verb verb;
  std::optional<int64_t> sent_at;
  bool retained;
  bool carried_out;
};

TEST(RoomPlan, KeptCommandsAreCarriedOutOnceAndNewestFirst) {
  using remote::Verb;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a restarted room takes its plan", {{Verb::Start, 100, true, true}}},
      {"the room's newer plan after the older one for all rooms",
       {{Verb::Start, 100, true, true}, {Verb::Start, 200, true, true}}},
      {"an older plan for all rooms after the room's newer one",
       {{Verb::Start, 200, true, true}, {Verb::Start, 100, true, false}}},
      {"the same plan again after a reconnection", {{Verb::Start, 100, false, true}, {Verb::Start, 100, true, false}}},
      {"a plan changed while the broker was away", {{Verb::Start, 100, false, true}, {Verb::Stop, 300, true, true}}},
      {"a kept message or extra time is no plan", {{Verb::Message, 100, true, false}, {Verb::AddMs, 100, true, false}}},
      {"a kept command without its sender's time is no newer than any", {{Verb::Start, std::nullopt, true, false}}},
      {"live commands always, whatever their time",
       {{Verb::Stop, 500, false, true}, {Verb::Start, 100, false, true}, {Verb::AddMs, std::nullopt, false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomPlan plan;
    for (const Step& step : c.steps) {
      Delivery d;
      d.command.verb = step.verb;
      d.command.sent_at_ms = step.sent_at;
      d.retained = step.retained;
      EXPECT_EQ(plan.take(d), step.carried_out);
    }
  }
}

}  // namespace
}  // namespace runtime::broker
