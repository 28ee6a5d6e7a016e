// How the idle screen looks at 1920 x 1080, saved for a person to look at.
#include "app_fixture.h"

namespace app::testing {
namespace {

constexpr runtime::Colour kBlack = 0x000000;
constexpr runtime::Colour kWhite = 0xFFFFFF;

class Render : public AppTest {
 protected:
  int count(const runtime::Rect& r, bool (*match)(runtime::Colour)) {
    int n = 0;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x) n += match(backend().pixel(x, y));
    return n;
  }
  static bool white(runtime::Colour c) { return c == kWhite; }
  static bool lit(runtime::Colour c) { return c != kBlack; }
};

TEST_F(Render, IdleScreenShowsTitleDigitsAndTheTwoBigButtons) {
  start();
  ASSERT_TRUE(backend().save_png(artifact_path("idle-1920x1080.png").string()));

  // Nine filled CJK glyphs light about twice the pixels of nine empty boxes:
  // the title face must reach a font with Chinese characters.
  EXPECT_GT(count(screen_rect(u::标签1), white), 6000) << "title";
  for (uint32_t digits : {u::标签_H, u::标签_M, u::标签_S, u::标签_ms})
    EXPECT_GT(count(screen_rect(digits), white), 500) << std::hex << digits;
  EXPECT_GT(count(screen_rect(u::图形按钮_开始计时), white), 300) << "start";
  EXPECT_GT(count(screen_rect(u::图形按钮_停止计时), white), 300) << "stop";
  for (uint32_t b : {u::图形按钮_最小化, u::图形按钮_切换窗口, u::图形按钮_关闭})
    EXPECT_GT(count(screen_rect(b), lit), 10) << std::hex << b;
  EXPECT_EQ(count(screen_rect(u::外形框_设置时间), lit), 0) << "the keypad is hidden";
  // The frames' outlines are black from start-up on: not one lit pixel on
  // the four edges of the display frame and of the buttons' frame.
  for (uint32_t frame : {u::外形框2, u::外形框1}) {
    const runtime::Rect r = screen_rect(frame);
    const runtime::Rect edges[] = {
        {r.x, r.y, r.w, 1}, {r.x, r.y + r.h - 1, r.w, 1}, {r.x, r.y, 1, r.h}, {r.x + r.w - 1, r.y, 1, r.h}};
    for (const runtime::Rect& edge : edges) EXPECT_EQ(count(edge, lit), 0) << std::hex << frame;
  }
  EXPECT_EQ(backend().pixel(5, 1075), kBlack);
}

TEST_F(Render, OpenFieldShowsItsEditorAndTheKeypad) {
  start();
  click(u::标签_M);
  key('4');
  ASSERT_TRUE(backend().save_png(artifact_path("field-open-1920x1080.png").string()));
  EXPECT_GT(count(screen_rect(u::外形框_设置时间), lit), 1000);
  const auto editor = screen_rect(u::编辑框_M);
  EXPECT_GT(count(editor, [](runtime::Colour c) { return c != kBlack && c != kWhite; }), 500)
      << "orange digits in the open field";
}

}  // namespace
}  // namespace app::testing
