// How the idle screen looks at 1920 x 1080, and drawn at twice the pixel
// density as on a 4K display at scale 2, saved for a person to look at.
#include <algorithm>
#include <cstdint>
#include <vector>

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

// The ink of a unit's region at the render scale: where it lies in device
// pixels, how much is white, how much of it is an intermediate shade.
struct Ink {
  runtime::Rect bounds;
  int white = 0, shaded = 0;
};

TEST_F(Render, AtScaleTwoTheIdleScreenIsTheSameLayoutAtTwicePixelsAndAsSharp) {
  struct Region {
    const char* name;
    uint32_t unit;
    bool text;  // drawn as text, which must stay sharp
  };
  const Region regions[] = {{"title", u::标签1, true},
                            {"hours", u::标签_H, true},
                            {"minutes", u::标签_M, true},
                            {"seconds", u::标签_S, true},
                            {"ms", u::标签_ms, true},
                            {"start", u::图形按钮_开始计时, false},
                            {"stop", u::图形按钮_停止计时, false},
                            {"minimise", u::图形按钮_最小化, false},
                            {"switch", u::图形按钮_切换窗口, false},
                            {"close", u::图形按钮_关闭, false}};
  auto ink = [&](const runtime::Rect& r, int scale) {
    Ink out;
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int32_t y = r.y * scale; y < (r.y + r.h) * scale; ++y)
      for (int32_t x = r.x * scale; x < (r.x + r.w) * scale; ++x) {
        const runtime::Colour c = backend().pixel(x, y);
        if (c == kBlack) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ++(c == kWhite ? out.white : out.shaded);
      }
    if (x1 >= 0) out.bounds = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return out;
  };
  start();
  std::vector<Ink> one;
  for (const Region& r : regions) one.push_back(ink(screen_rect(r.unit), 1));

  render_scale_ = 2;
  start();
  ASSERT_TRUE(backend().save_png(artifact_path("idle-1920x1080-at-scale-2.png").string()));
  EXPECT_EQ(window_rect(), (runtime::Rect{0, 0, 1920, 1080})) << "the program lays out the logical screen";
  EXPECT_EQ(backend().pixel(2 * 1920 - 1, 2 * 1080 - 1), kBlack);
  EXPECT_EQ(backend().pixel(2 * 1920, 0), runtime::kNoColour);
  for (size_t i = 0; i < std::size(regions); ++i) {
    const Region& r = regions[i];
    const Ink two = ink(screen_rect(r.unit), 2);
    const runtime::Rect& b1 = one[i].bounds;
    // Glyphs rasterised at twice the size may round a device pixel or two
    // differently from twice the small ones.
    EXPECT_NEAR(two.bounds.x, 2 * b1.x, 2) << r.name;
    EXPECT_NEAR(two.bounds.y, 2 * b1.y, 2) << r.name;
    EXPECT_NEAR(two.bounds.x + two.bounds.w, 2 * (b1.x + b1.w), 2) << r.name;
    EXPECT_NEAR(two.bounds.y + two.bounds.h, 2 * (b1.y + b1.h), 2) << r.name;
    if (!r.text) continue;
    EXPECT_NEAR(two.white, 4 * one[i].white, one[i].white) << r.name << ": the ink covers four times the pixels";
    // Sharp edges are as many shaded pixels as their length: twice as many
    // at twice the size. A small picture enlarged would have four times as
    // many (each of them doubled both ways), a smoothed one more still.
    EXPECT_LT(two.shaded, 3 * one[i].shaded) << r.name;
  }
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
