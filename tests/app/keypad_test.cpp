// Time entry: a display label opens its field with the keypad, the keys
// shift digits in from the right, and fields are committed into the labels.
#include "app_fixture.h"

namespace app::testing {
namespace {

// Opens time fields by clicking display labels, feeds them from the keypad and the keyboard, and
// reads back fields and labels. A click on a label loads its text into the field, and the label
// keeps its old value until another field opens or the start button commits the edit. A key
// appends its digit and the field keeps the last two characters. During a countdown the same
// clicks open nothing.
TEST_F(AppTest, KeysShiftDigitsInAndAnotherFieldCommitsTheFirst) {
  start();
  click(u::标签_M);
  EXPECT_TRUE(visible(u::编辑框_M));
  EXPECT_TRUE(visible(u::外形框_设置时间));
  EXPECT_EQ(text(u::编辑框_M, Property::Content), "00");
  std::vector<std::string> seen;
  for (char d : {'1', '2', '3'}) {
    key(d);
    seen.push_back(text(u::编辑框_M, Property::Content));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"01", "12", "23"}));
  EXPECT_EQ(text(u::标签_M), "00") << "the label holds the committed value only";

  click(u::标签_S);
  EXPECT_EQ(text(u::标签_M), "23");
  EXPECT_FALSE(visible(u::编辑框_M));
  EXPECT_TRUE(visible(u::编辑框_S));
  key('1');
  key('2');
  key('0');
  EXPECT_EQ(text(u::编辑框_S, Property::Content), "20") << "the key for 0";
}

TEST_F(AppTest, KeyboardTextInTheOpenFieldThenAKey) {
  start();
  click(u::标签_H);
  click(u::编辑框_H);
  ASSERT_TRUE(backend().backspace());
  ASSERT_TRUE(backend().backspace());
  EXPECT_EQ(text(u::编辑框_H, Property::Content), "");
  // An empty field gets no leading zero.
  key('7');
  EXPECT_EQ(text(u::编辑框_H, Property::Content), "7");
  key('8');
  EXPECT_EQ(text(u::编辑框_H, Property::Content), "78");
  ASSERT_TRUE(backend().backspace());
  ASSERT_TRUE(backend().backspace());
  ASSERT_TRUE(backend().type("123"));
  // 123 and the new digit make 1234, of which the last two characters stay.
  key('4');
  EXPECT_EQ(text(u::编辑框_H, Property::Content), "34");
}

TEST_F(AppTest, OpenFieldReloadsFromItsLabelAndCommitsOnStart) {
  start();
  enter(u::标签_H, "5");
  // The edit box covers the label but for a strip along its bottom edge.
  const runtime::Rect label = screen_rect(u::标签_H);
  // The 05 in the field was never committed, so reopening loads the label's 00.
  click_at(label.x + label.w / 2, label.y + label.h - 4);
  EXPECT_EQ(text(u::编辑框_H, Property::Content), "00") << "typed digits are dropped";
  key('5');
  click(u::图形按钮_开始计时);
  EXPECT_EQ(text(u::标签_H), "05");
  EXPECT_FALSE(visible(u::编辑框_H));
  advance(50);
  EXPECT_EQ(display(), "04:59:59.950");
}

TEST_F(AppTest, MillisecondLabelOpensNothingAndKeysAreHiddenDuringACountdown) {
  start();
  click(u::标签_ms);
  EXPECT_FALSE(visible(u::外形框_设置时间));
  for (uint32_t e : {u::编辑框_H, u::编辑框_M, u::编辑框_S}) EXPECT_FALSE(visible(e));

  start_countdown("", "1", "");
  advance(50);
  click(u::标签_M);
  EXPECT_FALSE(visible(u::编辑框_M)) << "during a countdown a click only adds an unlock digit";
  EXPECT_FALSE(visible(u::外形框_设置时间));
  EXPECT_EQ(text(u::停止计时权限, Property::Content), "3");
}

TEST_F(AppTest, AfterAStopAFieldOpensWithTheFrozenValue) {
  start();
  start_countdown("", "2", "");
  advance(1550);
  click(u::图形按钮_停止计时);
  ASSERT_EQ(display(), "00:01:58.450");
  click(u::标签_S);
  EXPECT_TRUE(visible(u::外形框_设置时间));
  // 120000 - 1550 leaves 118450 ms; the field takes the 58 seconds and not the .450.
  EXPECT_EQ(text(u::编辑框_S, Property::Content), "58");
}

}  // namespace
}  // namespace app::testing
