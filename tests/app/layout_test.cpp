// Start-up: the full-screen layout from the screen size, the display font's
// life on disk, the window kept on the screen, and how the idle screen looks.
#include <filesystem>
#include <fstream>

#include "app_fixture.h"

namespace app::testing {
namespace {

// Checks what start-up makes of the window: unit positions computed from the screen size, the
// title, the fonts, and the font file's path from disk to registration and back. Each test sets
// its screen or files first, because start() runs the entry routine that reads them. The layout
// rows give absolute expected positions for one screen each. The move tests then drag the started
// window and check that it is pushed back onto the screen horizontally.
struct LayoutCase {
  const char* name;
  runtime::Size screen;
  int32_t close_left, switch_left, minimise_left;
  int32_t display_left, display_top;
  int32_t title_top;
  int32_t buttons_top;
  int32_t keypad_left, keypad_top;
  int32_t start_left, stop_left;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layout : public AppTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, FollowsTheScreenSize) {
  const LayoutCase& c = GetParam();
  start(c.screen);
  // The window unit's own properties and the backend's real window must agree, so both are
  // compared with the full screen.
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, c.screen.w, c.screen.h}));
  EXPECT_EQ(backend().window_rect(), (runtime::Rect{0, 0, c.screen.w, c.screen.h}));
  EXPECT_EQ(prop(u::图形按钮_关闭, Property::Left), c.close_left);
  EXPECT_EQ(prop(u::图形按钮_切换窗口, Property::Left), c.switch_left);
  EXPECT_EQ(prop(u::图形按钮_最小化, Property::Left), c.minimise_left);
  EXPECT_EQ(prop(u::图形按钮_关闭, Property::Top), 30);
  EXPECT_EQ(prop(u::外形框2, Property::Left), c.display_left);
  EXPECT_EQ(prop(u::外形框2, Property::Top), c.display_top);
  EXPECT_EQ(prop(u::标签1, Property::Top), c.title_top);
  EXPECT_EQ(prop(u::标签1, Property::Width), c.screen.w);
  EXPECT_EQ(prop(u::外形框1, Property::Top), c.buttons_top);
  EXPECT_EQ(prop(u::外形框1, Property::Left), 0);
  EXPECT_EQ(prop(u::外形框1, Property::Width), c.screen.w);
  EXPECT_EQ(prop(u::外形框_设置时间, Property::Left), c.keypad_left);
  EXPECT_EQ(prop(u::外形框_设置时间, Property::Top), c.keypad_top);
  EXPECT_EQ(prop(u::图形按钮_开始计时, Property::Left), c.start_left);
  EXPECT_EQ(prop(u::图形按钮_停止计时, Property::Left), c.stop_left);
  // Units the layout leaves alone keep their places inside their frames.
  EXPECT_EQ(prop(u::标签_M, Property::Left), 255);
  EXPECT_EQ(prop(u::数字10, Property::Left), 631);
  EXPECT_FALSE(visible(u::外形框_设置时间));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Layout,
    ::testing::Values(LayoutCase{"FullHd", {1920, 1080}, 1866, 1836, 1806, 496, 460, 202, 800, 605, 642, 510, 1110},
                      LayoutCase{"OddSizes", {1365, 767}, 1311, 1281, 1251, 218, 303, 123, 565, 327, 485, 232, 832},
                      // Narrower than the display: -63.5 goes to -63, toward zero.
                      LayoutCase{"Narrow", {801, 600}, 747, 717, 687, -63, 220, 82, 440, 45, 402, -49, 550}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppTest, StartUpShowsTheTitleAndZerosInTheDisplayFont) {
  start();
  // "青禾书苑倒计时系统 V2.1" in GBK.
  EXPECT_EQ(text(u::标签1), "\xC7\xE0\xBA\xCC\xCA\xE9\xD4\xB7\xB5\xB9\xBC\xC6\xCA\xB1\xCF\xB5\xCD\xB3 V2.1");
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_EQ(globals().RemainingMs, 0);
  // An assertion, because the lines below dereference the font pointers.
  ASSERT_NE(globals().FontDigitsLarge, nullptr);
  EXPECT_STREQ(globals().FontDigitsLarge->FaceName, "LCD");
  EXPECT_EQ(globals().FontDigitsLarge->Size, 150);
  EXPECT_EQ(globals().FontMillisLarge->Size, 60);
  EXPECT_EQ(globals().FontDigitsSmall->Size, 20);
  EXPECT_EQ(globals().FontMillisSmall->Size, 12);
  EXPECT_STREQ(globals().FontMillisSmall->FaceName, "LCD");
  // The program image stores 0x00606060 for the window's ground, so this 0 is set at start-up.
  EXPECT_EQ(prop(u::kWindowSelf, Property::GroundColour), 0);
}

TEST_F(AppTest, DisplayFontIsWrittenRegisteredThenRemovedAndDeleted) {
  // A stale file from an earlier run is replaced.
  const auto font = font_dir_ / "LCD-BOLD.TTF";
  // The temporary stream closes at the end of the statement, so the stale bytes are on disk before
  // start() runs.
  std::ofstream(font) << "stale";
  start();
  ASSERT_TRUE(std::filesystem::exists(font));
  // The stale file has 5 bytes, so a size above 1000 shows that it was overwritten.
  EXPECT_GT(std::filesystem::file_size(font), 1000u);
  EXPECT_EQ(backend().font_files(), std::vector<std::string>{font.string()});
  EXPECT_EQ(std::string(globals().FontFilePath), font.string());

  click(u::图形按钮_关闭);
  EXPECT_FALSE(backend().window_open());
  EXPECT_TRUE(backend().font_files().empty());
  EXPECT_FALSE(std::filesystem::exists(font));
  // The exit code and the result are read only once the program has finished.
  ASSERT_TRUE(program().wait_finished());
  EXPECT_EQ(program().exit_code(), 0);
  EXPECT_EQ(program().result(), 0);
}

struct MoveCase {
  const char* name;
  bool bar;
  int32_t to_x;
  int32_t expected_left;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class Moved : public AppTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moved, KeepsTheWindowHorizontallyOnTheScreen) {
  const MoveCase& c = GetParam();
  start();
  if (c.bar) {
    start_countdown("", "05", "");
    advance(50);
    click(u::图形按钮_切换窗口);
    // The right-edge row depends on this width: 1920 - 300 = 1620 is the furthest left position
    // that still fits the screen.
    ASSERT_EQ(window_rect().w, 300);
  }
  ASSERT_TRUE(backend().move_window(c.to_x, 0));
  EXPECT_EQ(window_rect().x, c.expected_left);
  EXPECT_EQ(window_rect().y, 0);
}

// A full-width window fits only at 0, so -10 is brought back to 0; the narrow bar may go as far as
// 1620.
INSTANTIATE_TEST_SUITE_P(Cases, Moved,
                         ::testing::Values(MoveCase{"FullWidthAtZero", false, 0, 0},
                                           MoveCase{"DraggedLeftOfTheScreen", false, -10, 0},
                                           MoveCase{"BarDraggedPastTheRightEdge", true, 1700, 1620}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace app::testing
