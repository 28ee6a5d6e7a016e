// Timers on the fake clock: ticks at their interval, stopped by 0, never
// piling up behind a slow handler.
#include <gtest/gtest.h>

#include "runtime/headless_program.h"
#include "test_program.h"

namespace runtime::test {
namespace {

constexpr uint32_t kFast = 0x1601013F;
constexpr uint32_t kSlow = 0x16010007;

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramSpec design;
    design.units = {window_unit().on(to_int(Event::WindowCreated), "created"),
                    timer(kFast).on(to_int(Event::TimerElapsed), "fast"),
                    timer(kSlow).on(to_int(Event::TimerElapsed), "slow")};
    routines.define_standard_entry();
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      context = &ctx;
      return 0;
    });
    routines.define("fast", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      ticks.emplace_back("fast", program->backend().now());
      if (fast_handler_sleeps > 0) {
        const int32_t ms = std::exchange(fast_handler_sleeps, 0);
        Services(ctx).core(CoreCommand::Sleep, {int_arg(ms)});
      }
      if (!fast_handler_intervals.empty()) {
        Services(ctx).write(kFast, Property::Interval, static_cast<uint32_t>(fast_handler_intervals.front()));
        fast_handler_intervals.erase(fast_handler_intervals.begin());
      }
      return 0;
    });
    routines.define("slow", [this](const RoutineContext&, int32_t, int32_t, int32_t) {
      ticks.emplace_back("slow", program->backend().now());
      return 0;
    });
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver());
    ASSERT_TRUE(program->start());
  }

  void set_interval(uint32_t unit, int32_t ms) {
    Services(*context).write(unit, Property::Interval, static_cast<uint32_t>(ms));
  }
  // The loop must see a new deadline before the clock moves: one turn.
  void interval(uint32_t unit, int32_t ms) {
    set_interval(unit, ms);
    ASSERT_TRUE(program->backend().flush());
  }

  Routines routines;
  const RoutineContext* context = nullptr;
  std::unique_ptr<HeadlessProgram> program;
  std::vector<std::pair<std::string, int64_t>> ticks;
  int32_t fast_handler_sleeps = 0;
  std::vector<int32_t> fast_handler_intervals;  // written by the handler, one per tick
};

using Ticks = std::vector<std::pair<std::string, int64_t>>;

TEST_F(Timers, TickAtTheirIntervalInDeadlineOrderUntilStopped) {
  ASSERT_TRUE(program->backend().advance(500));
  EXPECT_TRUE(ticks.empty());  // stored without kind data: stopped
  interval(kFast, 50);
  interval(kSlow, 120);
  ASSERT_TRUE(program->backend().advance(250));
  const Ticks expected = {{"fast", 550}, {"fast", 600}, {"slow", 620}, {"fast", 650},
                          {"fast", 700}, {"slow", 740}, {"fast", 750}};
  EXPECT_EQ(ticks, expected);
  ticks.clear();
  interval(kFast, 0);
  interval(kSlow, 0);
  ASSERT_TRUE(program->backend().advance(1000));
  EXPECT_TRUE(ticks.empty());
}

TEST_F(Timers, ASlowHandlerDelaysTheNextTickInsteadOfPilingUpTicks) {
  interval(kFast, 50);
  fast_handler_sleeps = 120;  // the first tick's handler returns at 170
  ASSERT_TRUE(program->backend().advance(400));
  const Ticks expected = {{"fast", 50}, {"fast", 220}, {"fast", 270}, {"fast", 320}, {"fast", 370}};
  EXPECT_EQ(ticks, expected);
}

// The interval a handler writes for its own timer counts from the write, as
// any other write does; the one it ticked at is forgotten. Writing 0 stops it.
TEST_F(Timers, AHandlerThatRewritesItsOwnIntervalTicksAtTheNewOneFromTheWrite) {
  interval(kFast, 50);
  fast_handler_sleeps = 30;           // the first tick's handler writes at 80
  fast_handler_intervals = {200, 0};  // then 200; the second tick stops it
  ASSERT_TRUE(program->backend().advance(1000));
  const Ticks expected = {{"fast", 50}, {"fast", 280}};
  EXPECT_EQ(ticks, expected);
}

}  // namespace
}  // namespace runtime::test
