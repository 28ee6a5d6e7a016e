// The stop lock: the title's double click hides the controls during a
// countdown, and the unlock code clicked on the display shows them again.
#include "app_fixture.h"

namespace app::testing {
namespace {

constexpr uint32_t kLocked[] = {u::标签1, u::图形按钮_停止计时, u::图形按钮_最小化, u::图形按钮_切换窗口};

class Lock : public AppTest {
 protected:
  void run_countdown() {
    start_countdown("", "10", "");
    advance(50);
  }
  // Digits as the display groups give them: 1 milliseconds, 2 seconds,
  // 3 minutes, 4 hours.
  void click_digits(const std::string& digits) {
    static constexpr uint32_t kGroups[] = {0, u::标签_ms, u::标签_S, u::标签_M, u::标签_H};
    for (char d : digits) click(kGroups[d - '0']);
  }
  int shown() {
    int n = 0;
    for (uint32_t c : kLocked) n += visible(c);
    return n;
  }
};

TEST_F(Lock, TitleDoubleClickHidesNothingWhileIdle) {
  start();
  double_click(u::标签1);
  EXPECT_EQ(shown(), 4);
}

TEST_F(Lock, SixthMatchingClickUnlocks) {
  start();
  run_countdown();
  double_click(u::标签1);
  EXPECT_EQ(shown(), 0);
  click_digits("24131");
  EXPECT_EQ(shown(), 0);
  click_digits("4");
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(text(u::停止计时权限, Property::Content), "241314");
  EXPECT_FALSE(visible(u::图形按钮_开始计时));
  EXPECT_FALSE(visible(u::图形按钮_关闭));

  // The buffer still holds the code: one more digit no longer matches.
  double_click(u::标签1);
  click_digits("2");
  EXPECT_EQ(shown(), 0);
}

TEST_F(Lock, WrongClickNeedsNoResetTheBufferSlides) {
  start();
  run_countdown();
  double_click(u::标签1);
  click_digits("243");
  EXPECT_EQ(shown(), 0);
  click_digits("241314");
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(text(u::停止计时权限, Property::Content), "241314");
}

TEST_F(Lock, DigitsFromAnEarlierCountdownCount) {
  start();
  run_countdown();
  click_digits("241");
  click(u::图形按钮_停止计时);
  click(u::图形按钮_开始计时);
  advance(50);
  double_click(u::标签1);
  click_digits("31");
  EXPECT_EQ(shown(), 0);
  click_digits("4");
  EXPECT_EQ(shown(), 4);
}

TEST_F(Lock, ZeroReachedWhileLockedShowsEverything) {
  start();
  start_countdown("", "", "1");
  advance(50);
  double_click(u::标签1);
  ASSERT_EQ(shown(), 0);
  advance(950);
  EXPECT_EQ(shown(), 4);
  EXPECT_TRUE(visible(u::图形按钮_开始计时));
}

// The window's menu would reach past the lock: it is unavailable while the
// lock is on, by the right button and by the keyboard alike.
TEST_F(Lock, TheWindowsMenuIsUnavailableWhileLocked) {
  int chosen = 0;
  start({1920, 1080}, {}, {{"\xB9\xD8\xD3\xDA", [&chosen] { ++chosen; }}});  // 关于
  // Opens it anywhere (by the right button or the menu key) and takes its row
  // from the keyboard; counts only where it opened.
  auto menu_works = [&](bool by_key) {
    const int before = chosen;
    const runtime::Rect r = screen_rect(u::标签_ms);
    if (by_key) {
      EXPECT_TRUE(backend().move_pointer(r.x + r.w / 2, r.y + r.h / 2));
      EXPECT_TRUE(backend().press_key(runtime::InputType::MenuKey));
    } else {
      EXPECT_TRUE(backend().right_click(r.x + r.w / 2, r.y + r.h / 2));
    }
    EXPECT_TRUE(backend().press_key(runtime::InputType::KeyDown));
    EXPECT_TRUE(backend().press_key(runtime::InputType::KeyReturn));
    EXPECT_TRUE(backend().press_key(runtime::InputType::KeyEscape));
    return chosen > before;
  };
  for (bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "the menu key" : "the right button");
    EXPECT_TRUE(menu_works(by_key)) << "idle";
    start_countdown("", "", "5");
    advance(50);
    EXPECT_TRUE(menu_works(by_key)) << "counting, unlocked";
    double_click(u::标签1);
    ASSERT_EQ(shown(), 0);
    EXPECT_FALSE(menu_works(by_key)) << "locked";
    click_digits("241314");
    ASSERT_EQ(shown(), 4);
    EXPECT_TRUE(menu_works(by_key)) << "unlocked by the code";
    double_click(u::标签1);
    ASSERT_EQ(shown(), 0);
    EXPECT_FALSE(menu_works(by_key)) << "locked again";
    advance(5000);
    ASSERT_EQ(shown(), 4);
    EXPECT_TRUE(menu_works(by_key)) << "released by the end of the countdown";
  }
}

TEST_F(Lock, UnlockCodeIsASetting) {
  start({"--unlock-code", "111111"});
  run_countdown();
  double_click(u::标签1);
  click_digits("241314");
  EXPECT_EQ(shown(), 0);
  click_digits("111111");
  EXPECT_EQ(shown(), 4);
}

}  // namespace
}  // namespace app::testing
