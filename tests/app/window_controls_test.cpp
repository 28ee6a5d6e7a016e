// Window controls: minimise, close, and the windowed bar during a countdown.
#include "app_fixture.h"

namespace app::testing {
namespace {

// enter_bar() sets a five-minute countdown, lets 50 ms pass and only then clicks the switch
// button, because that click does nothing until the countdown has ticked. A test calls start()
// first, and must count those 50 ms in the times it expects afterwards.
class Bar : public AppTest {
 protected:
  void enter_bar() {
    start_countdown("", "5", "");
    advance(50);
    click(u::图形按钮_切换窗口);
  }
};

// The three clicks on the switch button are refused for different reasons: no countdown, the
// keypad opened through 标签_M, and a countdown that has started but not ticked. A width still at
// 1920 shows the refusal.
TEST_F(Bar, OfferedOnlyDuringACountdownWithTheKeypadClosed) {
  start();
  click(u::图形按钮_切换窗口);
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, 1920, 1080}));
  click(u::标签_M);
  key('1');
  click(u::图形按钮_切换窗口);
  EXPECT_EQ(window_rect().w, 1920) << "the keypad is open";
  click(u::图形按钮_开始计时);
  click(u::图形按钮_切换窗口);
  EXPECT_EQ(window_rect().w, 1920) << "nothing has ticked yet";
}

TEST_F(Bar, IsAStripAtTheTopCentreWithOnlyTheSwitchButton) {
  start();
  enter_bar();
  // The bar is centred on the 1920 wide screen: (1920 - 300) / 2 = 810.
  EXPECT_EQ(window_rect(), (runtime::Rect{810, 0, 300, 40}));
  EXPECT_EQ(backend().window_rect(), (runtime::Rect{810, 0, 300, 40}));
  EXPECT_TRUE(backend().stay_on_top());
  EXPECT_TRUE(backend().drag_anywhere());
  EXPECT_EQ(prop(u::图形按钮_切换窗口, Property::Left), 270);
  EXPECT_EQ(prop(u::图形按钮_切换窗口, Property::Top), 8);
  EXPECT_FALSE(visible(u::图形按钮_关闭));
  EXPECT_FALSE(visible(u::图形按钮_最小化));
  EXPECT_TRUE(visible(u::标签提示H));
  EXPECT_TRUE(visible(u::标签提示M));
  EXPECT_EQ(prop(u::标签提示M, Property::Left), 137);
  EXPECT_EQ(prop(u::外形框2, Property::Left), 0);
  EXPECT_EQ(prop(u::外形框2, Property::Top), 0);
  // The frame 外形框2 sits at 0, 0 in the bar, so a label's screen position is the window's 810 plus
  // the label's offset within the frame.
  EXPECT_EQ(screen_rect(u::标签_ms), (runtime::Rect{810 + 210, 5, 40, 40}));
  EXPECT_EQ(screen_rect(u::标签_H), (runtime::Rect{810 + 30, 0, 40, 40}));
  EXPECT_EQ(font(u::标签_H), "LCD 20");
  EXPECT_EQ(font(u::标签_S), "LCD 20");
  EXPECT_EQ(font(u::标签_ms), "LCD 12");

  // The display keeps running in the bar, and a click there adds unlock digits.
  advance(1000);
  // The 50 ms of enter_bar() and the 1000 ms here make 1050 ms: 5:00.000 less 1.050 leaves
  // 4:58.950.
  EXPECT_EQ(display(), "00:04:58.950");
  click(u::标签_S);
  EXPECT_EQ(text(u::停止计时权限, Property::Content), "2");
}

TEST_F(Bar, BackToFullScreenWhereStartUpPutTheDisplay) {
  start();
  enter_bar();
  click(u::图形按钮_切换窗口);
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(backend().stay_on_top());
  EXPECT_FALSE(backend().drag_anywhere());
  EXPECT_FALSE(visible(u::图形按钮_关闭)) << "a countdown still runs";
  EXPECT_TRUE(visible(u::图形按钮_最小化));
  EXPECT_EQ(prop(u::外形框2, Property::Left), 496);
  EXPECT_EQ(prop(u::外形框2, Property::Top), 460);
  EXPECT_EQ(prop(u::外形框_设置时间, Property::Top), 642);
  EXPECT_EQ(prop(u::图形按钮_切换窗口, Property::Left), 1836);
  EXPECT_EQ(prop(u::图形按钮_切换窗口, Property::Top), 30);
  EXPECT_EQ(screen_rect(u::标签_ms), (runtime::Rect{496 + 741, 460 + 72, 179, 88}));
  EXPECT_FALSE(visible(u::标签提示H));
  EXPECT_EQ(globals().FontDigitsLarge->Size, 150);
  EXPECT_EQ(font(u::标签_M), "LCD 150");
  EXPECT_EQ(font(u::标签_ms), "LCD 60");
}

TEST_F(Bar, CountdownEndingInTheBarReturnsToFullScreenBeforeTheAlarm) {
  start();
  start_countdown("", "", "2");
  advance(50);
  click(u::图形按钮_切换窗口);
  ASSERT_EQ(window_rect().w, 300);
  // 50 + 1950 ms is exactly the two seconds set, so the countdown ends while the bar is still
  // showing.
  advance(1950);
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, 1920, 1080}));
  EXPECT_TRUE(visible(u::图形按钮_关闭));
  EXPECT_TRUE(visible(u::图形按钮_最小化));
  EXPECT_EQ(display(), "00:00:00.000");
  EXPECT_EQ(backend().sounds().size(), 1u);
}

TEST_F(Bar, ScreenWidthChangeCountsAsLeavingFullScreen) {
  start();
  backend().set_screen_size({1280, 720});
  click(u::图形按钮_切换窗口);
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, 1280, 720}));
  // Both screens centre a frame 928 wide: (1920 - 928) / 2 = 496 before, (1280 - 928) / 2 = 176
  // now. No countdown runs here, so only the changed width makes the click act.
  EXPECT_EQ(prop(u::外形框2, Property::Left), 176);
}

TEST_F(AppTest, MinimiseAndClose) {
  start();
  click(u::图形按钮_最小化);
  EXPECT_TRUE(backend().minimised());
  EXPECT_EQ(window_rect().w, 1920) << "minimising keeps the mode";

  start();
  // Without this check, the absence of the font at the end would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(font_dir_ / "LCD-BOLD.TTF"));
  click(u::图形按钮_关闭);
  ASSERT_TRUE(program().wait_finished());
  EXPECT_FALSE(backend().window_open());
  EXPECT_EQ(program().exit_code(), 0);
  EXPECT_FALSE(std::filesystem::exists(font_dir_ / "LCD-BOLD.TTF")) << "the destroyed handler deletes the font";
  EXPECT_TRUE(backend().font_files().empty()) << "and removes it from the system";
}

}  // namespace
}  // namespace app::testing
