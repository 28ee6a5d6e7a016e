// What the settings add, each from its option: warning colours, the end
// flash, a countdown that survives a restart, and one started by --start or
// --until. Without options the program touches none of it.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_fixture.h"

namespace app::testing {
namespace {

// Starts the program with one or two options at a time and checks what each adds to a plain
// countdown. The tests move simulated time with advance, then read the digits' colour, the
// interval of the one timer that both the countdown and the flash use, and the state file. A
// restart is a second call to start in the same test: the state file carries over, and
// local_start_, set beforehand, gives the new wall-clock time.
constexpr int64_t kTick = 50;
// Red is the low byte and blue the high one, the reverse of the options' #RRGGBB: --alarm-colour
// #0000FF is read back as 0x00FF0000.
constexpr runtime::Colour kWhite = 0x00FFFFFF, kBlack = 0, kAmber = 0x0000B0FF, kRed = 0x000000FF;

class RoomSettings : public AppTest {
 protected:
  // Reads the seconds and expects the other three groups to match, so a group left in an old
  // colour fails whichever test asks.
  runtime::Colour digits_colour() {
    const auto colour = static_cast<runtime::Colour>(prop(u::标签_S, Property::LabelTextColour));
    for (uint32_t label : {u::标签_H, u::标签_M, u::标签_ms})
      EXPECT_EQ(static_cast<runtime::Colour>(prop(label, Property::LabelTextColour)), colour);
    return colour;
  }
  // 0 means the timer is stopped: neither a countdown nor a flash is running.
  int32_t timer() { return prop(u::时钟0, Property::Interval); }
  std::filesystem::path state_file() { return state_dir_ / "countdown.state"; }
  // A missing file reads as an empty string.
  std::string state() {
    std::ifstream in(state_file());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Runs from the start of the countdown to just past its end.
  void run_to_end(int64_t duration_ms) { advance(duration_ms + kTick); }
};

TEST_F(RoomSettings, WithoutSettingsNothingIsColouredFlashedOrKept) {
  start();
  start_countdown("", "", "2");
  run_to_end(2000);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_EQ(digits_colour(), kWhite);
  EXPECT_EQ(timer(), 0) << "no flash";
  EXPECT_TRUE(std::filesystem::is_empty(state_dir_)) << "no state file";
}

TEST_F(RoomSettings, WarningColoursFollowTheRemainingTimeAndLeaveAtStop) {
  start({"--warn-at", "1:00"});
  start_countdown("", "2", "");
  struct Step {
    int64_t advance_ms;
    runtime::Colour colour;
  };
  // 2:00 in all: white above 1:00, amber down to 0:15, red in the last quarter.
  const Step steps[] = {{kTick, kWhite}, {59'950, kAmber}, {44'950, kAmber}, {50, kRed}, {10'000, kRed}};
  // Remaining after each step: 1:59.950, 1:00.000, 0:15.050, 0:15.000, 0:05.000. Both limits
  // belong to the later colour: exactly 1:00 is already amber and exactly 0:15 already red.
  for (const Step& s : steps) {
    advance(s.advance_ms);
    EXPECT_EQ(digits_colour(), s.colour) << display();
  }
  click(u::图形按钮_停止计时);
  EXPECT_EQ(digits_colour(), kWhite);
}

TEST_F(RoomSettings, OwnWarningColoursAndWhiteAgainAtTheEnd) {
  start({"--warn-at", "30", "--warn-colour", "#00FF00", "--alarm-colour", "#0000FF"});
  start_countdown("", "", "40");
  advance(10'050);
  EXPECT_EQ(digits_colour(), 0x0000FF00u);
  // 7.350 s remain, just under 7.5 s, a quarter of the 30 s warning time.
  advance(22'600);
  EXPECT_EQ(digits_colour(), 0x00FF0000u);
  run_to_end(8'000);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_EQ(digits_colour(), kWhite);
}

TEST_F(RoomSettings, EndFlashBlinksTwiceASecondForItsTimeWhileTheAlarmPlays) {
  start({"--end-flash", "2"});
  start_countdown("", "", "1");
  run_to_end(1000);
  ASSERT_EQ(display(), "00:00:00.000");
  std::vector<runtime::Colour> phases;
  // Sampling begins 50 ms after the end, so each reading falls inside a 250 ms phase and not on
  // its edge. Eight readings span the two seconds.
  for (int i = 0; i < 8; ++i) {
    phases.push_back(digits_colour());
    advance(250);
  }
  EXPECT_EQ(phases, (std::vector<runtime::Colour>{kWhite, kBlack, kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}));
  advance(250);
  EXPECT_EQ(timer(), 0) << "the flash is over after its two seconds";
  EXPECT_EQ(digits_colour(), kWhite);
  EXPECT_FALSE(backend().sounds().empty()) << "the alarm plays meanwhile";
}

TEST_F(RoomSettings, AnyClickEndsTheFlash) {
  // The bare window, a button, a display label: every press ends it.
  for (uint32_t pressed : {u::kWindowSelf, u::图形按钮_停止计时, u::标签_ms}) {
    start({"--end-flash", "10"});
    start_countdown("", "", "1");
    run_to_end(1000);
    // Without a running flash the zero expected below would prove nothing. Ten seconds is long
    // enough that it cannot run out by itself before that check.
    ASSERT_NE(timer(), 0);
    if (pressed == u::kWindowSelf)
      click_at(50, 500);
    else
      click(pressed);
    // The flash's next phase sees the press.
    advance(250);
    EXPECT_EQ(timer(), 0) << std::hex << pressed;
    EXPECT_EQ(digits_colour(), kWhite);
  }
}

TEST_F(RoomSettings, ARunningCountdownResumesByTheWallClockAfterARestart) {
  start({"--resume"});
  start_countdown("", "10", "");
  advance(60'000);
  // The number after the word is the end, not the time left, which is what lets a restart work out
  // the remainder.
  EXPECT_EQ(state().substr(0, 4), "run ");
  // The program ends without closing (killed, power cut); two minutes later it starts again.
  local_start_.wMinute = 3;
  start({"--resume"});
  EXPECT_FALSE(visible(u::图形按钮_开始计时));
  advance(kTick);
  // The end stands at minute 10 and the restart is at minute 3, so 7:00 less one tick. Resuming
  // from the 9:00 left at the kill would show 00:08:59.950.
  EXPECT_EQ(display(), "00:06:59.950");
  run_to_end(7 * 60'000);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_FALSE(std::filesystem::exists(state_file())) << "removed at the end";
}

TEST_F(RoomSettings, AnEndPassedWhileNotRunningSoundsOnceAtStartThenStandsIdle) {
  start({"--resume", "--end-flash", "3"});
  start_countdown("", "1", "");
  advance(kTick);
  local_start_.wMinute = 30;
  start({"--resume", "--end-flash", "3"});
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_NE(timer(), 0) << "it flashes";
  // Long enough for the three seconds of flash and for a second alarm to show up in the count of
  // sounds, if there were one.
  advance(20'000);
  EXPECT_EQ(backend().sounds().size(), 3u) << "one alarm: the signal and the announcement twice";
  EXPECT_EQ(timer(), 0);
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(RoomSettings, AStoppedCountdownComesBackStopped) {
  start({"--resume"});
  start_countdown("", "5", "");
  advance(1'050);
  click(u::图形按钮_停止计时);
  const std::string stopped = display();
  EXPECT_EQ(stopped, "00:04:58.950");
  // A stopped countdown is kept as the time left, so it comes back unchanged, where a running one
  // is measured against the clock.
  start({"--resume"});
  EXPECT_EQ(display(), stopped);
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
  EXPECT_EQ(timer(), 0);
  start();
  EXPECT_EQ(display(), "00:00:00.000") << "without resume the state is not read";
}

TEST_F(RoomSettings, StartAndUntilBeginACountdownAsTheStartButtonWould) {
  start({"--start", "1:30:05"});
  // The full time stands until the first tick.
  EXPECT_EQ(display(), "01:30:05.000");
  EXPECT_FALSE(visible(u::图形按钮_开始计时));
  advance(kTick);
  EXPECT_EQ(display(), "01:30:04.950");

  local_start_.wHour = 7;
  local_start_.wMinute = 59;
  local_start_.wMilliseconds = 250;
  start({"--until", "08:00"});  // 59.750 s ahead
  EXPECT_EQ(display(), "00:01:00.000") << "whole seconds, rounded up";
  advance(kTick);
  EXPECT_EQ(display(), "00:00:59.700");
  // Reaches 08:00:00.000 exactly. Only the display was rounded up: counting from the rounded
  // minute would leave 250 ms here.
  advance(59'750 - kTick);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
}

}  // namespace
}  // namespace app::testing
