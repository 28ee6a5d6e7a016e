// The room's overlays: the texts of the clock and the end, where the message
// and the clock are drawn and that they leave everything else alone, the
// flash, the entry where a message is typed, and the menu's room rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "menu_layout.h"
#include "program_menu.h"
#include "room_overlays.h"
#include "runtime/headless_program.h"
#include "runtime_core.h"
#include "test_program.h"

namespace runtime::test {
namespace {

constexpr uint32_t kDigits = 0x16010019;
// Matched exactly when counting, so a pixel blended with the ground does not count as message ink.
constexpr Colour kAmber = 0x0000C8FF;
// The three areas do not overlap, so ink found in one of them cannot have come from another.
const Rect kDigitsRect{100, 300, 400, 160};
const Rect kMessageArea{20, 100, 560, 150};
const Rect kClockArea{10, 10, 280, 40};

// The date is the same throughout, as the texts checked here show the time of day alone.
SystemTime at(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms) {
  return SystemTime{2024, 5, 3, 20, hour, minute, second, ms};
}

TEST(RoomTexts, ClockAndEndReadAsAWallClockDoes) {
  struct Case {
    const char* what;
    SystemTime now;
    CountdownState state;
    int64_t remaining_ms;
    std::string line;
  };
  const std::string end = " \xBD\xE1\xCA\xF8\xCA\xB1\xBC\xE4 ";  // 结束时间
  // The end is now plus the time left. 09:00:00.020 plus 5,399,980 ms is exactly 10:30.
  // 09:00:00.070 plus 5,399,880 ms is 10:29:59.950, which must still read 10:30 and not gain
  // seconds. 42,000 ms from 09:00 gives 09:00:42, and 20 minutes from 23:50 wraps to 00:10.
  const Case cases[] = {
      {"idle: the time alone", at(9, 5, 59, 999), CountdownState::Idle, 0, "09:05"},
      {"an end on the minute shows no seconds", at(9, 0, 0, 20), CountdownState::Running, 90 * 60'000 - 20,
       "09:00  " + end + "10:30"},
      {"a few ms short of the minute still ends on it", at(9, 0, 0, 70), CountdownState::Running, 5'400'000 - 120,
       "09:00  " + end + "10:30"},
      {"an end within a minute has its seconds", at(9, 0, 0, 0), CountdownState::Running, 42'000,
       "09:00  " + end + "09:00:42"},
      {"past midnight", at(23, 50, 0, 0), CountdownState::Running, 20 * 60'000, "23:50  " + end + "00:10"},
      {"stopped: no end", at(9, 0, 0, 0), CountdownState::Stopped, 42'000, "09:00"},
  };
  for (const Case& c : cases) {
    RoomState room{c.state, c.remaining_ms, std::nullopt};
    // The end is filled in for a running countdown alone; the idle and stopped cases leave it
    // empty although the stopped one still has time left.
    if (c.state == CountdownState::Running) room.end_of_day_ms = end_of_day_ms(c.now, c.remaining_ms);
    EXPECT_EQ(clock_line(c.now, room), c.line) << c.what;
  }
  // One millisecond short of the minute leaves 1. On the minute itself the answer is a full 60,000
  // and not 0, so a wait set from it cannot be of zero length.
  EXPECT_EQ(ms_to_next_minute(at(9, 5, 59, 999)), 1);
  EXPECT_EQ(ms_to_next_minute(at(9, 5, 0, 0)), 60'000);
  EXPECT_EQ(room_command(kRoomAddMs, -60'000), "add_ms -60000");
}

// A window with digits in the middle; the program gives the message the band
// above them and the clock the top left corner, as the countdown does.
class Overlays : public ::testing::Test {
 protected:
  // Builds and starts the program from command-line options, passing them through the parser and
  // the settings loader before they reach the runtime. Call it first in a test: until then b() and
  // context have nothing behind them.
  void start(std::vector<std::string> options, bool with_menu = false) {
    ProgramSpec design;
    design.units = {
        window_unit({0, 0, 600, 500}, 0).on(to_int(Event::WindowCreated), "created"),
        label(kDigits, kDigitsRect, "00"),
    };
    routines.define_standard_entry();
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      // The program names its overlay areas while its window is being created, so they are known
      // before a test reads a pixel.
      context = &ctx;
      area(ctx, OverlayArea::Message, kMessageArea);
      area(ctx, OverlayArea::Clock, kClockArea);
      return 0;
    });
    auto command_line = parse_command_line(options);
    ASSERT_TRUE(command_line.ok()) << command_line.error();
    // The environment is a default one, which leaves the options as what differs from test to
    // test.
    auto settings = load_settings(*command_line, SettingsEnvironment{});
    ASSERT_TRUE(settings.ok()) << settings.error();
    RunOptions run;
    run.settings = *settings;
    // The menu's entries are built before the program exists, so they are given a backend of their
    // own instead of the program's.
    if (with_menu) run.menu = program_menu(menu_backend, *settings);
    program =
        std::make_unique<HeadlessProgram>(build_image(design), routines.resolver(), Size{600, 500}, std::move(run));
    // Set before the start, so that the clock's first drawing already reads 09:00 and not the time
    // of the machine.
    program->backend().set_local_start(at(9, 0, 0, 0));
    ASSERT_TRUE(program->start());
    ASSERT_NE(context, nullptr);
  }
  // The order of the words is the area's number, then x, y, width and height. The cast to unsigned
  // keeps the bits, and the type code marks them as Int32.
  static void area(const RoutineContext& ctx, OverlayArea a, const Rect& r) {
    const auto word = [](int32_t v) { return Arg{static_cast<uint32_t>(v), TypeCode::Int32}; };
    Services(ctx).core(CoreCommand::OverlayArea, {word(to_int(a)), word(r.x), word(r.y), word(r.w), word(r.h)});
  }
  HeadlessBackend& b() { return program->backend(); }
  // Pixels of a colour, or of any ink (not black), inside r.
  int count(const Rect& r, std::optional<Colour> colour = std::nullopt) {
    int n = 0;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x) {
        const Colour p = b().pixel(x, y);
        n += colour ? p == *colour : p != 0;
      }
    return n;
  }
  // The loops cover the 600 x 500 window made in start(), and the digits are left out because they
  // are drawn whatever the settings.
  int ink_outside(const Rect& a, const Rect& b2) {
    int n = 0;
    for (int32_t y = 0; y < 500; ++y)
      for (int32_t x = 0; x < 600; ++x)
        if (!contains(a, x, y) && !contains(b2, x, y) && !contains(kDigitsRect, x, y)) n += b().pixel(x, y) != 0;
    return n;
  }

  // The backend the menu was built with is declared before the program, so it is destroyed after
  // it.
  HeadlessBackend menu_backend;
  Routines routines;
  const RoutineContext* context = nullptr;
  std::unique_ptr<HeadlessProgram> program;
};

TEST_F(Overlays, WithoutSettingsNothingIsDrawnOverTheWindow) {
  start({});
  // An empty rectangle contains no point, so here everything but the digits is searched.
  EXPECT_EQ(ink_outside({}, {}), 0);
  EXPECT_EQ(count(kMessageArea), 0);
  EXPECT_EQ(count(kClockArea), 0);
}

TEST_F(Overlays, TheMessageFillsItsBandAndTheClockItsCornerAndNothingElse) {
  start({"--message", "Pens down", "--show-clock"});
  b().save_png(::testing::TempDir() + "runtime_overlays.png");
  EXPECT_GT(count(kMessageArea, kAmber), 500);
  EXPECT_GT(count(kClockArea), 50);
  EXPECT_EQ(ink_outside(kMessageArea, kClockArea), 0) << "nothing over the digits or elsewhere";
  // The clock turns with the minute, not before.
  const int frames = b().frame_count();
  ASSERT_TRUE(b().advance(59'000));
  EXPECT_EQ(b().frame_count(), frames);
  ASSERT_TRUE(b().advance(1'100));
  EXPECT_GT(b().frame_count(), frames);
}

TEST_F(Overlays, AFlashingMessageIsLitAndDarkInTurn) {
  start({"--message", "Pens down", "--flash"});
  std::vector<bool> lit;
  for (int i = 0; i < 4; ++i) {
    // Looks before each step, so the samples fall at 0, 500, 1000 and 1500 ms, one in each phase.
    lit.push_back(count(kMessageArea, kAmber) > 0);
    ASSERT_TRUE(b().advance(500));
  }
  EXPECT_EQ(lit, (std::vector<bool>{true, false, true, false}));
}

TEST_F(Overlays, TheEndShowsOnlyWhileACountdownRuns) {
  start({"--show-clock"});
  const int idle = count(kClockArea);
  const auto report = [this](CountdownState s, double remaining) {
    // The argument carries the raw bits of the double, with its type code beside it. A plain cast
    // would turn the value into an integer and the receiver would misread it.
    uint64_t bits;
    std::memcpy(&bits, &remaining, sizeof bits);
    Services(*context).core(CoreCommand::ReportCountdown,
                            {{static_cast<uint32_t>(to_int(s)), TypeCode::Int32}, {bits, TypeCode::Double}});
  };
  report(CountdownState::Running, 90 * 60'000);
  ASSERT_TRUE(b().flush());
  const int running = count(kClockArea);
  EXPECT_GT(running, idle * 3) << "the end beside the time";
  EXPECT_EQ(Runtime::current()->countdown_state(), CountdownState::Running);
  // Reported with a minute still left, so it is the state and not the time that takes the end
  // away.
  report(CountdownState::Stopped, 60'000);
  ASSERT_TRUE(b().flush());
  // An exact match is possible because the test has not advanced the time: the same text is drawn
  // again.
  EXPECT_EQ(count(kClockArea), idle);
}

// A caption too long for its label is drawn smaller once the program asks
// for it, so no character is cut at the label's edges.
TEST(FitCaption, ALongCaptionShrinksToItsLabelInsteadOfBeingCut) {
  constexpr uint32_t kTitle = 0x16010002;
  const Rect title{100, 20, 300, 60};
  // The unfitted run proves that the caption really is too long; without it the fitted run could
  // pass with a caption that fits anyway.
  for (bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fitted" : "as it is");
    ProgramSpec design;
    design.units = {window_unit({0, 0, 500, 100}, 0).on(to_int(Event::WindowCreated), "created"),
                    label(kTitle, title, "A caption much longer than its label is wide")};
    Routines routines;
    routines.define_standard_entry();
    routines.define("created", [fit](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      if (fit) Services(ctx).core(CoreCommand::FitCaption, {{kTitle, TypeCode::Int32}});
      return 0;
    });
    HeadlessProgram program(build_image(design), routines.resolver(), Size{500, 100});
    ASSERT_TRUE(program.start());
    // A column's ink counts pixels with at least one colour channel of 128 or more, which ignores
    // faint edges.
    const auto ink_in_column = [&](int32_t x) {
      int n = 0;
      for (int32_t y = title.y; y < title.y + title.h; ++y) n += (program.backend().pixel(x, y) & 0x808080) != 0;
      return n;
    };
    // Requires a good width of text, so that a caption that vanished cannot pass as one that was
    // not cut.
    int inked_columns = 0;
    for (int32_t x = title.x; x < title.x + title.w; ++x) inked_columns += ink_in_column(x) > 0;
    EXPECT_GT(inked_columns, 100);
    // Ink in the label's first or last column means that the text runs up to the edge, which is
    // taken as cut.
    const bool cut = ink_in_column(title.x) > 0 || ink_in_column(title.x + title.w - 1) > 0;
    EXPECT_EQ(cut, !fit);
  }
}

// The entry opens from the menu, takes typing and Backspace, and shows the
// message on Return; Escape leaves the message as it was. Extra time is
// offered only while a countdown runs, as a room command for the program.
TEST_F(Overlays, TheMenuTypesAMessageAndOffersExtraTimeWhileACountdownRuns) {
  start({}, true);
  const std::string kMessageRow = "\xCF\xD4\xCA\xBE\xCF\xFB\xCF\xA2\xA1\xAD";    // 显示消息…
  const std::string kClearRow = "\xC7\xE5\xB3\xFD\xCF\xFB\xCF\xA2";              // 清除消息
  const std::string kPlusOne = "\xBC\xD3 1 \xB7\xD6\xD6\xD3";                    // 加 1 分钟
  const std::string kPlusFive = "\xBC\xD3 5 \xB7\xD6\xD6\xD3";                   // 加 5 分钟
  const std::string kMinusOne = "\xBC\xF5 1 \xB7\xD6\xD6\xD3";                   // 减 1 分钟
  const std::string kFile = "\xB4\xF2\xBF\xAA\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE";  // 打开设置文件
  const std::string kAbout = "\xB9\xD8\xD3\xDA";                                 // 关于
  // Opens the menu at (100, 80), checks its rows and chooses one.
  const auto choose = [this](const std::vector<std::string>& rows, const std::string& row) {
    ASSERT_TRUE(b().right_click(100, 80));
    EXPECT_EQ(Runtime::current()->menu_labels(), rows);
    // Uses the expected rows for the layout, so the click lands on the right one only if the
    // labels matched just above.
    const MenuLayout m = layout_menu(rows, 100, 80, Size{600, 500});
    // The row must be among rows: otherwise find gives the end, and the index below would be one
    // past the last row.
    const auto at = std::find(rows.begin(), rows.end(), row) - rows.begin();
    const Rect& r = m.rows[static_cast<size_t>(at)];
    ASSERT_TRUE(b().click(r.x + 5, r.y + 5));
  };

  choose({kMessageRow, kFile, kAbout}, kMessageRow);
  // The entry goes from "Pens" to "Pen" with Backspace, and "s up" then makes "Pens up".
  ASSERT_TRUE(b().type("Pens"));
  ASSERT_TRUE(b().press_key(InputType::KeyBackspace));
  ASSERT_TRUE(b().type("s up"));
  EXPECT_TRUE(Runtime::current()->message().empty()) << "shown only on Return";
  ASSERT_TRUE(b().press_key(InputType::KeyReturn));
  EXPECT_EQ(Runtime::current()->message(), "Pens up");
  EXPECT_GT(count(kMessageArea, kAmber), 500);

  // A message is now shown, so the row that clears it has joined the menu.
  choose({kMessageRow, kClearRow, kFile, kAbout}, kMessageRow);
  ASSERT_TRUE(b().type(" now"));
  ASSERT_TRUE(b().press_key(InputType::KeyEscape));
  EXPECT_EQ(Runtime::current()->message(), "Pens up");
  choose({kMessageRow, kClearRow, kFile, kAbout}, kClearRow);
  EXPECT_TRUE(Runtime::current()->message().empty());
  EXPECT_EQ(count(kMessageArea), 0);

  double remaining = 600'000;
  uint64_t bits;
  std::memcpy(&bits, &remaining, sizeof bits);
  // The 1 is the countdown state as a plain number; the rows expected next are those of a running
  // countdown. The ten minutes left are again passed as the double's bits.
  Services(*context).core(CoreCommand::ReportCountdown, {{1, TypeCode::Int32}, {bits, TypeCode::Double}});
  choose({kMessageRow, kPlusOne, kPlusFive, kMinusOne, kFile, kAbout}, kMinusOne);
  choose({kMessageRow, kPlusOne, kPlusFive, kMinusOne, kFile, kAbout}, kPlusFive);
  // The command comes back as a pointer held in an integer, null when none is waiting. The caller
  // owns the text, so it is copied first and then freed through the program's own services.
  const auto take = [this] {
    auto* text = reinterpret_cast<char*>(static_cast<uintptr_t>(Services(*context).core(CoreCommand::TakeRoomCommand)));
    std::string out = text ? text : "";
    if (text) context->services->FreeMemory(text);
    return out;
  };
  // Commands are taken in the order they were chosen, one a call: minus one minute first, then 5 *
  // 60,000 = 300,000 ms. A third call finds none left.
  EXPECT_EQ(take(), "add_ms -60000");
  EXPECT_EQ(take(), "add_ms 300000");
  EXPECT_EQ(take(), "");
}

}  // namespace
}  // namespace runtime::test
