// Commands from the page and API on the real image: each is the button it
// stands for, with the display, the lock, the flash and the kept countdown
// as a click leaves them.
#include <filesystem>

#include "control_command.h"
#include "app_fixture.h"

namespace app::testing {
namespace {

// Drives the program with JSON commands and checks that each leaves the screen as the matching
// click would. bring_to reaches the starting state through the screen's own controls, send hands
// over one command and lets 50 ms pass, and small helpers read counting, lock and keeping back
// from unit visibility and the state file. The table test compares all of these at once as a Seen;
// the later tests cover wall-clock ends, the end flash and an open field. A test must call start
// before bring_to or send.
enum class Before { Idle, Running, Locked, Stopped };

class RemoteCommands : public AppTest {
 protected:
  // Ten minutes started, a second in; locked, or stopped there.
  void bring_to(Before b) {
    if (b == Before::Idle) return;
    start_countdown("", "10", "");
    // A whole second, so Stopped stands at 00:09:59.000. The 50 ms inside send then tell the cases
    // apart: 00:09:58.950 means the countdown still runs.
    advance(1000);
    if (b == Before::Locked) double_click(u::标签1);
    if (b == Before::Stopped) click(u::图形按钮_停止计时);
  }
  void send(const std::string& json) {
    // A failed ASSERT_TRUE returns from send only: the test is marked failed, but the caller's
    // remaining checks still run.
    ASSERT_TRUE(program().remote_command(json)) << json;
    advance(50);
  }
  bool counting() { return !visible(u::图形按钮_开始计时); }
  // The start button cannot tell, as any countdown hides it. The title and the stop button stay
  // visible while idle or counting, so their absence means the lock.
  bool locked() { return !visible(u::标签1) && !visible(u::图形按钮_停止计时); }
  bool kept() { return std::filesystem::exists(state_dir_ / "countdown.state"); }
};

struct Seen {
  std::string display;
  bool counting, locked, kept;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.display << (s.counting ? " counting" : "") << (s.locked ? " locked" : "") << (s.kept ? " kept" : "");
}

TEST_F(RemoteCommands, EachDoesWhatItsButtonDoes) {
  struct Case {
    const char* what;
    Before before;
    const char* command;
    Seen after;  // 50 ms after the command
  };
  const Case cases[] = {
      {"a start with a time, to the millisecond",
       Before::Idle,
       R"({"command":"start","duration_ms":30500})",
       {"00:00:30.450", true, false, true}},
      {"a start without one counts what the display shows",
       Before::Stopped,
       R"({"command":"start"})",
       {"00:09:58.950", true, false, true}},
      {"a start while counting changes nothing",
       Before::Running,
       R"({"command":"start","duration_ms":5000})",
       {"00:09:58.950", true, false, true}},
      {"a stop is the stop button", Before::Running, R"({"command":"stop"})", {"00:09:59.000", false, false, true}},
      {"a stop reaches past the lock and lifts it",
       Before::Locked,
       R"({"command":"stop"})",
       {"00:09:59.000", false, false, true}},
      {"a lock hides the controls", Before::Running, R"({"command":"lock"})", {"00:09:58.950", true, true, true}},
      {"an unlock shows them again", Before::Locked, R"({"command":"unlock"})", {"00:09:58.950", true, false, true}},
      {"extra time moves the end",
       Before::Running,
       R"({"command":"add_ms","ms":60000})",
       {"00:10:58.950", true, false, true}},
      {"time taken moves it back",
       Before::Running,
       R"({"command":"add_ms","ms":-60000})",
       {"00:08:58.950", true, false, true}},
      {"a clear shows zeros and keeps nothing",
       Before::Stopped,
       R"({"command":"clear"})",
       {"00:00:00.000", false, false, false}},
      {"a clear while counting changes nothing",
       Before::Running,
       R"({"command":"clear"})",
       {"00:09:58.950", true, false, true}},
      {"extra time with none running is dropped",
       Before::Stopped,
       R"({"command":"add_ms","ms":60000})",
       {"00:09:59.000", false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case from nothing kept.
    std::filesystem::remove(state_dir_ / "countdown.state");
    // Without --resume no state file is written, and kept() would be false in every case.
    start({"--resume"});
    bring_to(c.before);
    send(c.command);
    EXPECT_EQ((Seen{display(), counting(), locked(), kept()}), c.after);
  }
}

TEST_F(RemoteCommands, AStartAtAWallClockEndCountsTheTimeUntilThen) {
  start();
  const int64_t end_at = runtime::remote::wall_clock_ms() + 20'000;
  send(R"({"command":"start","end_at":)" + std::to_string(end_at) + "}");
  EXPECT_TRUE(counting());
  EXPECT_EQ(display().substr(0, 8), "00:00:19");
  // Until a later time while counting: the end moves there.
  send(R"({"command":"start","end_at":)" + std::to_string(end_at + 60'000) + "}");
  EXPECT_TRUE(counting());
  // The new end is 80 s after the first clock reading, so just under 1:20 remains. Added to the 19
  // s left, it would show 00:01:39.
  EXPECT_EQ(display().substr(0, 8), "00:01:19");
}

TEST_F(RemoteCommands, AStopEndsTheEndFlash) {
  start({"--end-flash", "5"});
  send(R"({"command":"start","duration_ms":1000})");
  // With the 50 ms in send this is 550 ms past the end, well inside the five seconds of flash.
  advance(1500);
  ASSERT_FALSE(counting());
  ASSERT_NE(prop(u::时钟0, Property::Interval), 0) << "the end flash runs";
  send(R"({"command":"stop"})");
  EXPECT_EQ(prop(u::时钟0, Property::Interval), 0);
  EXPECT_EQ(display(), "00:00:00.000");
}

TEST_F(RemoteCommands, OpenFieldsGiveWayToTheCommandsTime) {
  start();
  enter(u::标签_M, "7");
  send(R"({"command":"start","duration_ms":90000})");
  EXPECT_FALSE(visible(u::编辑框_M));
  EXPECT_FALSE(visible(u::外形框_设置时间));
  // 1:30.000 less the 50 ms in send; the 7 typed into the minutes has no part in it.
  EXPECT_EQ(display(), "00:01:29.950");
}

}  // namespace
}  // namespace app::testing
