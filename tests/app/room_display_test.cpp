// What a room reads beyond the countdown, as the units show it: the title,
// overtime after the end, extra time from a room command. A message and the
// clock are the runtime's overlays and leave every unit as it was.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "app_fixture.h"

namespace app::testing {
namespace {

constexpr runtime::Colour kWhite = 0x00FFFFFF, kRed = 0x000000FF, kBlue = 0x00FF0000;
const std::string kOwnTitle = "\xC7\xE0\xBA\xCC\xCA\xE9\xD4\xB7\xB5\xB9\xBC\xC6\xCA\xB1\xCF\xB5\xCD\xB3 V2.1";
const std::string kExamTitle = "\xB8\xDF\xC8\xFD\xCA\xFD\xD1\xA7\xC6\xDA\xC4\xA9\xBF\xBC\xCA\xD4";  // 高三数学期末考试

class RoomDisplay : public AppTest {
 protected:
  // What the units show: the title, the display, the digits' colour, the
  // tick's interval and whether the start button is there.
  struct Seen {
    std::string title, display;
    runtime::Colour colour;
    int32_t interval;
    bool start_shown;
    bool operator==(const Seen&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
      return out << s.display << " colour " << std::hex << s.colour << std::dec << " interval " << s.interval
                 << (s.start_shown ? " start shown" : "") << " title of " << s.title.size() << " bytes";
    }
  };
  Seen seen() {
    return {text(u::标签1), display(), static_cast<runtime::Colour>(prop(u::标签_S, Property::LabelTextColour)),
            prop(u::时钟0, Property::Interval), visible(u::图形按钮_开始计时)};
  }
  std::string state() {
    std::ifstream in(state_dir_ / "countdown.state");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(RoomDisplay, EachSettingChangesItsOwnUnitsAndNoOthers) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Seen running, after_end, after_stop;
  };
  // A 2-second countdown, seen 1 s in, 1 s past its end, and after stop.
  const Seen running{kOwnTitle, "00:00:00.950", kWhite, 50, false};
  const Seen reset{kOwnTitle, "00:00:00.000", kWhite, 0, true};
  const auto titled = [](Seen s) {
    s.title = kExamTitle;
    return s;
  };
  const Case cases[] = {
      {"no settings", {}, running, reset, reset},
      {"title", {"--title", "高三数学期末考试"}, titled(running), titled(reset), titled(reset)},
      {"message and clock: overlays, no unit",
       {"--message", "请停笔", "--flash", "--show-clock"},
       running,
       reset,
       reset},
      {"overtime: the count past the end in red",
       {"--after-end", "overtime"},
       running,
       {kOwnTitle, "00:00:01.050", kRed, 50, true},
       reset},
      {"overtime in the room's alarm colour",
       {"--after-end", "overtime", "--alarm-colour", "#0000FF"},
       running,
       {kOwnTitle, "00:00:01.050", kBlue, 50, true},
       reset},
      {"after_end reset is the plain end", {"--after-end", "reset"}, running, reset, reset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.options);
    start_countdown("", "", "2");
    advance(1050);
    EXPECT_EQ(seen(), c.running);
    advance(2000);
    EXPECT_EQ(seen(), c.after_end);
    click(u::图形按钮_停止计时);
    EXPECT_EQ(seen(), c.after_stop);
  }
}

TEST_F(RoomDisplay, OvertimeCountsOnUntilAStartOrAFieldEndsIt) {
  start({"--after-end", "overtime"});
  start_countdown("", "", "1");
  advance(1050 + 61'000);
  EXPECT_EQ(display(), "00:01:01.050") << "a tick after the end, the count starts";
  EXPECT_FALSE(backend().sounds().empty()) << "the alarm as at any end";
  // The time over is not a duration: a start counts nothing.
  click(u::图形按钮_开始计时);
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_EQ(prop(u::时钟0, Property::Interval), 0);
  // Opening a field ends it too, and the typed time counts down.
  start_countdown("", "", "1");
  advance(1050 + 5'000);
  enter(u::标签_S, "3");
  EXPECT_EQ(display(), "00:00:00.000") << "zeros behind the open field";
  click(u::图形按钮_开始计时);
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:00:02");
  EXPECT_EQ(static_cast<runtime::Colour>(prop(u::标签_S, Property::LabelTextColour)), kWhite);
}

TEST_F(RoomDisplay, ExtraTimeMovesTheEndAndTheKeptCountdownWithIt) {
  start({"--resume"});
  start_countdown("", "10", "");
  advance(50);
  const std::string before = state();
  ASSERT_TRUE(program().room_command("add_ms 60000"));
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:10:59");
  const int64_t moved = std::stoll(state().substr(4)) - std::stoll(before.substr(4));
  EXPECT_EQ(moved, 60'000) << "resume keeps the moved end";
  ASSERT_TRUE(program().room_command("add_ms -120000"));
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:08:59");
  // Malformed commands are passed over.
  for (const char* bad : {"add_ms", "add_ms ", "add_ms 1x", "add_msx 5", "start -5"})
    ASSERT_TRUE(program().room_command(bad));
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:08:59");
  // A time while counting is the new end: rooms told to end together do,
  // whichever of their plans came first.
  ASSERT_TRUE(program().room_command("start 300000"));
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:04:59");

  // Extra time asked for between countdowns is not for the next one.
  click(u::图形按钮_停止计时);
  ASSERT_TRUE(program().room_command("add_ms 60000"));
  click(u::图形按钮_停止计时);
  start_countdown("", "1", "");
  advance(50);
  EXPECT_EQ(display().substr(0, 8), "00:00:59");
}

}  // namespace
}  // namespace app::testing
