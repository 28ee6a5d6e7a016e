// The countdown engine: start, ticks from the local clock, the end with its
// alarm, and stop.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app_fixture.h"
#include "countdown.h"

namespace app::testing {
namespace {

// Drives countdowns from the screen and checks them in simulated time. A test starts the program,
// enters a duration, then moves time with advance() or jumps the local clock with
// shift_local_clock(); the display, the RemainingMs global and the recorded sounds show the
// outcome. The time left is the duration less the local time since the start click, so a clock
// jump counts as elapsed time. The program keeps its state between steps, so the order of clicks
// and advances within a test matters.
constexpr int64_t kTick = 50;
// Silence between the end of one alarm sound and the start of the next; the first sound starts
// without a pause.
constexpr int64_t kAlarmPause = 700;

// An unreadable path gives an empty vector instead of an error, so it shows up as a size mismatch
// against the recorded sound.
std::vector<uint8_t> asset(const char* path) {
  std::ifstream in(std::string(QHSY_ASSETS_DIR) + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Countdown : public AppTest {
 protected:
  // Read from the clock unit rather than the display, because a stopped countdown can leave its
  // time standing there.
  bool running() { return prop(u::时钟0, Property::Interval) == kTick; }
  void expect_idle_buttons() {
    for (uint32_t b : {u::图形按钮_开始计时, u::图形按钮_关闭, u::图形按钮_最小化, u::标签1, u::图形按钮_切换窗口,
                       u::图形按钮_停止计时})
      EXPECT_TRUE(visible(b)) << std::hex << b;
  }
};

TEST_F(Countdown, OneSecondRunsDownToZerosThenTheAlarmPlaysOnItsOwnThread) {
  start();
  start_countdown("", "", "1");
  EXPECT_EQ(text(u::标签_S), "01");
  EXPECT_TRUE(running());
  EXPECT_FALSE(visible(u::图形按钮_开始计时));
  EXPECT_FALSE(visible(u::图形按钮_关闭));
  EXPECT_FALSE(visible(u::外形框_设置时间));
  EXPECT_EQ(globals().RemainingMs, 0) << "nothing has ticked yet";

  advance(kTick);
  EXPECT_EQ(display(), "00:00:00.950");
  EXPECT_EQ(globals().RemainingMs, 950);
  // Eighteen more ticks bring the elapsed time to 950 ms, one tick short of the end.
  advance(900);
  EXPECT_EQ(display(), "00:00:00.050");
  EXPECT_TRUE(backend().sounds().empty());

  advance(kTick);
  // Taken before time moves again, so the first sound must start in the very millisecond of the
  // last tick.
  const int64_t end = backend().now();
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_FALSE(running());
  EXPECT_EQ(globals().RemainingMs, 0);
  expect_idle_buttons();
  EXPECT_FALSE(visible(u::外形框_设置时间)) << "the keypad waits for the next field";

  // Long enough for the three sounds and their pauses, and for a second end to show itself if the
  // clock still ran.
  advance(20000);
  const auto sounds = backend().sounds();
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0].start_ms, end);
  EXPECT_EQ(sounds[0].bytes, asset("/sounds/alarm-signal.wav").size());
  EXPECT_EQ(sounds[1].bytes, asset("/sounds/alarm-announcement.wav").size());
  EXPECT_EQ(sounds[2].bytes, sounds[1].bytes);
  EXPECT_GT(sounds[0].duration_ms, 1000);
  EXPECT_EQ(sounds[1].start_ms, sounds[0].start_ms + sounds[0].duration_ms + kAlarmPause);
  EXPECT_EQ(sounds[2].start_ms, sounds[1].start_ms + sounds[1].duration_ms + kAlarmPause);
  EXPECT_FALSE(running()) << "the end happens once";
  EXPECT_EQ(backend().sounds().size(), 3u);
}

struct DurationCase {
  const char* name;
  const char *h, *m, *s;
  int64_t local_shift;  // the local clock set forward before the first tick
  const char* first_tick;
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class Durations : public Countdown, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(Durations, FirstTickShowsTheRemainder) {
  const DurationCase& c = GetParam();
  start();
  start_countdown(c.h, c.m, c.s);
  // Shifted after the start click, so the shift counts as elapsed: 1000 - 945 - 50 leaves 5 ms,
  // shown as 005.
  backend().shift_local_clock(c.local_shift);
  advance(kTick);
  EXPECT_EQ(display(), c.first_tick);
  EXPECT_TRUE(running());
}

// 6039 s is 01:40:39, which the 50 ms tick turns into 01:40:38.950. The last three rows check the
// zero padding of the milliseconds; 2000 - 950 - 50 leaves exactly one second.
INSTANTIATE_TEST_SUITE_P(Cases, Durations,
                         ::testing::Values(
                             // Fields are not limited to 59: 99 minutes and 99 seconds are 6039 seconds.
                             DurationCase{"MinutesAndSecondsAbove59", "", "99", "99", 0, "01:40:38.950"},
                             DurationCase{"HoursFromOneHundredShowThreeDigits", "99", "99", "99", 0, "100:40:38.950"},
                             DurationCase{"MillisecondsFive", "", "", "1", 945, "00:00:00.005"},
                             DurationCase{"MillisecondsFortyFive", "", "", "1", 905, "00:00:00.045"},
                             DurationCase{"MillisecondsZero", "", "", "2", 950, "00:00:01.000"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Countdown, ZeroDurationStartsNothingButCommitsTheOpenField) {
  start();
  enter(u::标签_M, "00");
  click(u::图形按钮_开始计时);
  EXPECT_FALSE(running());
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
  EXPECT_TRUE(visible(u::外形框_设置时间));
  EXPECT_FALSE(visible(u::编辑框_M)) << "the field is committed";
  advance(1000);
  EXPECT_EQ(globals().RemainingMs, 0);
}

TEST_F(Countdown, StopKeepsTheReachedTimeThenClearsOrRestartsFromWholeSeconds) {
  start();
  start_countdown("", "5", "");
  // 300000 - 650 leaves 299350 ms, which is 4 minutes and 59.350 seconds.
  advance(650);
  ASSERT_EQ(display(), "00:04:59.350");
  click(u::图形按钮_停止计时);
  EXPECT_FALSE(running());
  EXPECT_EQ(display(), "00:04:59.350");
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
  EXPECT_TRUE(visible(u::图形按钮_关闭));
  EXPECT_TRUE(visible(u::标签1));
  EXPECT_EQ(globals().RemainingMs, 0);
  advance(1000);
  EXPECT_EQ(display(), "00:04:59.350");

  // A start counts again from the whole seconds shown.
  click(u::图形按钮_开始计时);
  // The .350 is dropped, so the new run begins at 299000 ms and one tick leaves 298950.
  advance(kTick);
  EXPECT_EQ(display(), "00:04:58.950");
  click(u::图形按钮_停止计时);
  // The first click froze the display; this one finds no countdown running and clears it.
  click(u::图形按钮_停止计时);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_TRUE(backend().sounds().empty());
}

TEST_F(Countdown, StopBeforeTheFirstTickClearsTheDisplayAtOnce) {
  start();
  start_countdown("", "1", "");
  // Less than one 50 ms period, so RemainingMs is still 0 and a single stop click clears the
  // display instead of freezing it.
  advance(20);
  click(u::图形按钮_停止计时);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_FALSE(running());
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
}

TEST_F(Countdown, FollowsTheLocalClockForwardBackAndPastTheEnd) {
  start();
  start_countdown("", "10", "");
  advance(kTick);
  EXPECT_EQ(display(), "00:09:59.950");
  // The jump adds to two ticks: 600000 - 60100 = 539900 ms. Setting the clock back afterwards
  // leaves only 150 ms elapsed.
  backend().shift_local_clock(60000);
  advance(kTick);
  EXPECT_EQ(display(), "00:08:59.900");
  backend().shift_local_clock(-60000);
  advance(kTick);
  EXPECT_EQ(display(), "00:09:59.850");
  // Eleven minutes exceed the ten of the countdown, so the remainder is negative and must show as
  // zeros.
  backend().shift_local_clock(11 * 60000);
  advance(kTick);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_FALSE(running());
  advance(1);
  EXPECT_EQ(backend().sounds().size(), 1u);
}

TEST_F(Countdown, MillisecondTimestampCountsAcrossMidnightAndBefore2001) {
  // The third field is the day of the week, 1 for that Monday; the day of the month comes fourth.
  runtime::SystemTime t{2024, 1, 1, 1, 0, 0, 0, 7};
  // Local 1970-01-01 08:00:00 is the zero of the count.
  EXPECT_EQ(local_milliseconds(t), 1704038400007);
  EXPECT_EQ(local_milliseconds({1970, 1, 4, 1, 8, 0, 0, 0}), 0);
  EXPECT_EQ(local_milliseconds({1999, 12, 5, 31, 23, 59, 59, 999}) + 1,
            local_milliseconds({2000, 1, 6, 1, 0, 0, 0, 0}));
  // 2000 is a leap year, so 29 February makes the difference two days.
  EXPECT_EQ(local_milliseconds({2000, 3, 3, 1, 0, 0, 0, 0}) - local_milliseconds({2000, 2, 2, 28, 0, 0, 0, 0}),
            2 * 86400000);
}

TEST_F(Countdown, CountdownBeforeTheYear2001KeepsRealTime) {
  start();
  // Set the local clock back to 1999: the count has fewer than 13 digits.
  backend().shift_local_clock(-(int64_t{25} * 365 * 86400000));
  start_countdown("", "", "3");
  advance(kTick);
  EXPECT_EQ(display(), "00:00:02.950");
}

// Twenty ticks a simulated second around each sample; in between, the local
// clock jumps ahead (the countdown follows it), so 100 hours take a few
// thousand ticks.
TEST_F(Countdown, HundredHoursEndExactlyOnceAtTheRightTime) {
  start();
  click(u::标签_H);
  // Keypad keys keep only two digits, so 100 has to be typed on the keyboard after the loaded 00
  // is removed.
  click(u::编辑框_H);
  ASSERT_TRUE(backend().backspace());
  ASSERT_TRUE(backend().backspace());
  ASSERT_TRUE(backend().type("100"));
  click(u::图形按钮_开始计时);
  ASSERT_EQ(text(u::标签_H), "100");

  const int64_t total = int64_t{100} * 3600000;
  int64_t elapsed = 0;
  int samples = 0;
  // The 2000 ms margin keeps the end out of the loop, so every sample sees a running countdown.
  while (total - elapsed > 2000) {
    advance(1000);
    elapsed += 1000;
    const int64_t left = total - elapsed;
    char want[32];
    std::snprintf(want, sizeof want, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(left / 3600000),
                  static_cast<long long>(left / 60000 % 60), static_cast<long long>(left / 1000 % 60),
                  static_cast<long long>(left % 1000));
    ASSERT_EQ(display(), want) << "after " << elapsed << " ms";
    ++samples;
    // Odd jumps, so the samples land on every kind of millisecond value.
    const int64_t jump = std::min<int64_t>(3599000 - 37 * samples, total - elapsed - 2000);
    // The cap makes the jump zero or negative once 2000 ms or less are left, and then the clock
    // stays as it is.
    if (jump > 0) {
      backend().shift_local_clock(jump);
      elapsed += jump;
    }
  }
  EXPECT_GT(samples, 90);
  EXPECT_TRUE(running());
  // The last jump stops at the cap, so this is 2000 ms or forty ticks, and the fortieth must end
  // the countdown.
  advance(total - elapsed);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_FALSE(running());
  advance(20000);
  EXPECT_EQ(backend().sounds().size(), 3u) << "one alarm";
}

TEST_F(Countdown, TwoAlarmsOverlap) {
  start();
  start_countdown("", "", "1");
  advance(1000);
  ASSERT_EQ(backend().sounds().size(), 1u);
  const int64_t first_end = backend().now();
  start_countdown("", "", "1");
  advance(1000);
  const int64_t second_end = backend().now();
  advance(20000);
  const auto sounds = backend().sounds();
  ASSERT_EQ(sounds.size(), 6u);
  // Each alarm keeps its own rhythm while the other plays.
  const int64_t signal_ms = sounds[0].duration_ms;
  int64_t announcement_ms = 0;
  // The sounds of the two alarms may interleave, so the announcement is told from the signal by
  // its size, not its index.
  for (const auto& s : sounds)
    if (s.bytes != sounds[0].bytes) announcement_ms = s.duration_ms;
  std::vector<int64_t> starts;
  for (const auto& s : sounds) starts.push_back(s.start_ms);
  std::vector<int64_t> expected;
  for (int64_t end : {first_end, second_end}) {
    expected.push_back(end);
    expected.push_back(end + signal_ms + kAlarmPause);
    expected.push_back(end + signal_ms + kAlarmPause + announcement_ms + kAlarmPause);
  }
  // Only the expected times are sorted, so the backend must also list its sounds in starting
  // order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(starts, expected);
  // Without this check the test could pass with one alarm following the other.
  EXPECT_LT(second_end, first_end + signal_ms + kAlarmPause) << "the second alarm starts while the first plays";
}

}  // namespace
}  // namespace app::testing
