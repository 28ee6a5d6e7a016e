// The presentation arithmetic: which display is which, the logical screen,
// fitting and letterboxing, a window placed on a display, clicks mapped back;
// and the display plan every backend follows as displays come and go.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/presentation.h"

namespace runtime::presentation {
namespace {

// As the system lists them: not in the user's order.
const std::vector<Display> kRoom = {
    {"HDMI-1", {1920, 0, 1280, 720}, false},
    {"eDP-1", {0, 0, 1920, 1080}, true},
    {"DP-2", {0, 1080, 3840, 2160}, false},
    {"DP-3", {1920, 720, 800, 600}, false},
};

// The results are indices into kRoom. The primary, 1, comes first; then DP-2 at x = 0; then the
// two at x = 1920, with HDMI-1 at y = 0 before DP-3 at y = 720.
TEST(Presentation, NumbersPrimaryFirstThenLeftToRightThenTopToBottom) {
  EXPECT_EQ(numbered(kRoom), (std::vector<size_t>{1, 2, 0, 3}));
}

// A number counts from 1 in the user's order, not in the list's, so "3" is index 0. An empty wish
// means the primary, and names match whatever their case. A number out of range or with other
// characters around it gives no display; the caller has to decide what to do then.
TEST(Presentation, ChoosesByNumberOrName) {
  struct Case {
    std::string_view wanted;
    std::optional<size_t> index;
  };
  const Case cases[] = {
      {"", 1},   {"1", 1},      {"2", 2},    {"3", 0},     {"4", 3},   {"5", {}},
      {"0", {}}, {"hdmi-1", 0}, {"DP-3", 3}, {"DP-9", {}}, {"-1", {}}, {"2x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(kRoom, c.wanted), c.index) << c.wanted;
  EXPECT_EQ(choose({}, ""), std::nullopt);
  // Windows' device names, with or without their prefix.
  const std::vector<Display> windows = {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true},
                                        {"\\\\.\\DISPLAY2", {1920, 0, 1280, 720}, false}};
  EXPECT_EQ(choose(windows, "\\\\.\\DISPLAY2"), 1u);
  EXPECT_EQ(choose(windows, "display2"), 1u);
  // A name that merely ends the same way does not match: what may be left off is the whole prefix
  // and nothing more.
  EXPECT_EQ(choose(windows, "ISPLAY2"), std::nullopt);
}

TEST(Presentation, NextDisplayFollowsTheNumberingAndWraps) {
  // Follows the order 1, 2, 0, 3 and back to 1. Index 7 is not in the list, so it starts again
  // from the first in that order.
  const std::pair<size_t, size_t> cases[] = {{1, 2}, {2, 0}, {0, 3}, {3, 1}, {7, 1}};
  for (auto [from, to] : cases) EXPECT_EQ(next_after(kRoom, from), to) << from;
  const std::vector<Display> one = {{"only", {0, 0, 800, 600}, true}};
  EXPECT_EQ(next_after(one, 0), 0u);
}

TEST(Presentation, DisplayAtAPointOrTheNearest) {
  // Right and bottom edges are exclusive: x = 1919 is still on eDP-1, while x = 1920 is on HDMI-1.
  // The point (3500, 100) is on no display; HDMI-1 ends at x = 3200 and is nearer than DP-2, which
  // begins at y = 1080.
  const std::pair<Point, size_t> cases[] = {
      {{0, 0}, 1},      {{1919, 1079}, 1}, {{1920, 0}, 0},  {{2000, 800}, 3},
      {{100, 2000}, 2}, {{3500, 100}, 0},  {{-50, -50}, 1},
  };
  for (auto [p, index] : cases) EXPECT_EQ(display_at(kRoom, p), index) << p.x << "," << p.y;
}

TEST(Presentation, LogicalScreenIsTheDisplayDividedByTheScale) {
  struct Case {
    Size display;
    double scale;
    Size screen;
  };
  // Fractions are dropped: 2560 / 1.5 = 1706.67 gives 1706, and 768 / 1.25 = 614.4 gives 614. A
  // scale of 0 counts as 1, which avoids a division by zero.
  const Case cases[] = {
      {{1920, 1080}, 1, {1920, 1080}},  {{3840, 2160}, 2, {1920, 1080}}, {{2560, 1440}, 1.5, {1706, 960}},
      {{1366, 768}, 1.25, {1092, 614}}, {{1920, 1080}, 0, {1920, 1080}},
  };
  for (const Case& c : cases) EXPECT_EQ(logical_screen(c.display, c.scale), c.screen) << c.scale;
}

TEST(Presentation, FitScalesToTheSmallerRatioAndCentres) {
  struct Case {
    Size content;
    Rect area;
    Placement placed;
  };
  // For 1920 x 1080 in 800 x 600 the ratios are 0.417 and 0.556; the smaller gives a height of
  // 450, and (600 - 450) / 2 = 75 is left above. For 1280 x 1024 the height decides: the width
  // becomes 1350, leaving 285 on each side. The bar grows by 6.4 to 256 pixels high, leaving 412.
  // An area that does not begin at 0 adds its origin to the offset.
  const Case cases[] = {
      {{1920, 1080}, {0, 0, 1920, 1080}, {1, 0, 0}},   // the program's own display
      {{1920, 1080}, {0, 0, 3840, 2160}, {2, 0, 0}},   // a 4K display at scale 2
      {{1280, 720}, {0, 0, 1920, 1080}, {1.5, 0, 0}},  // same shape, larger
      {{1920, 1080}, {1920, 0, 1280, 720}, {2.0 / 3, 1920, 0}},
      {{1920, 1080}, {0, 0, 800, 600}, {800.0 / 1920, 0, 75}},      // letterbox above and below
      {{1280, 1024}, {0, 0, 1920, 1080}, {1080.0 / 1024, 285, 0}},  // pillarbox
      {{300, 40}, {0, 0, 1920, 1080}, {6.4, 0, 412}},               // the bar mirrored
  };
  for (const Case& c : cases) {
    const Placement p = fit(c.content, c.area);
    EXPECT_DOUBLE_EQ(p.scale, c.placed.scale) << c.content.w << "x" << c.content.h;
    EXPECT_EQ(p.x, c.placed.x) << c.content.w << "x" << c.content.h;
    EXPECT_EQ(p.y, c.placed.y) << c.content.w << "x" << c.content.h;
  }
}

TEST(Presentation, WindowsOnADisplay) {
  struct Case {
    const char* what;
    Size screen;
    Rect window, display;
    WindowPlacement placed;
  };
  // The window's rectangle is in desktop coordinates, but the offsets of its content count from
  // the window's own corner, so the letterboxed case has 0, 75 and not 1920, 795. The bar keeps
  // its place in proportion: at 1.5, its x of 490 becomes 735 and its 300 x 40 becomes 450 x 60.
  // The last value is true where the window takes up the whole display.
  const Case cases[] = {
      {"full screen at home",
       {1920, 1080},
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1080},
       {{0, 0, 1920, 1080}, {1, 0, 0}, true}},
      {"the bar at home", {1920, 1080}, {810, 0, 300, 40}, {0, 0, 1920, 1080}, {{810, 0, 300, 40}, {1, 0, 0}, false}},
      {"full screen on the second display",
       {1280, 720},
       {0, 0, 1280, 720},
       {1920, 0, 1280, 720},
       {{1920, 0, 1280, 720}, {1, 0, 0}, true}},
      {"the bar on the second display",
       {1280, 720},
       {490, 0, 300, 40},
       {1920, 0, 1280, 720},
       {{2410, 0, 300, 40}, {1, 0, 0}, false}},
      {"moved to a larger display",
       {1280, 720},
       {0, 0, 1280, 720},
       {0, 0, 1920, 1080},
       {{0, 0, 1920, 1080}, {1.5, 0, 0}, true}},
      {"the bar moved to a larger display",
       {1280, 720},
       {490, 0, 300, 40},
       {0, 0, 1920, 1080},
       {{735, 0, 450, 60}, {1.5, 0, 0}, false}},
      {"letterboxed on a 4:3 display",
       {1920, 1080},
       {0, 0, 1920, 1080},
       {1920, 720, 800, 600},
       {{1920, 720, 800, 600}, {800.0 / 1920, 0, 75}, true}},
      {"4K at scale 2",
       {1920, 1080},
       {0, 0, 1920, 1080},
       {0, 1080, 3840, 2160},
       {{0, 1080, 3840, 2160}, {2, 0, 0}, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_window(c.screen, c.window, c.display), c.placed) << c.what;
}

TEST(Presentation, MirrorsCoverTheirDisplayWithTheWindowFitted) {
  // A mirror covers its display whatever the size of the window it shows. The bar's scale is 1280
  // / 300, about 4.27, which makes it some 171 pixels high and leaves 274 above it.
  EXPECT_EQ(place_mirror({1920, 1080}, {1920, 0, 1280, 720}),
            (WindowPlacement{{1920, 0, 1280, 720}, {2.0 / 3, 0, 0}, true}));
  EXPECT_EQ(place_mirror({300, 40}, {1920, 0, 1280, 720}),
            (WindowPlacement{{1920, 0, 1280, 720}, {1280.0 / 300, 0, 274}, true}));
}

TEST(Presentation, ClicksMapBackToTheWindowsLogicalPoint) {
  const WindowPlacement mirror = place_mirror({1920, 1080}, {1920, 0, 1280, 720});
  const WindowPlacement boxed = place_window({1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 800, 600});
  const WindowPlacement home = place_window({1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  struct Case {
    // A reference to one of the three placements above, which therefore have to outlive the table.
    const WindowPlacement& window;
    Point device;
    std::optional<Point> logical;
  };
  // Mapping back takes off the offset, divides by the scale and drops the fraction: 567 / (2/3) =
  // 850.5 gives 850. In the boxed window the content runs from y = 75 up to but not including 525,
  // so 75 maps to 0 while 74 and 525 hit nothing.
  const Case cases[] = {
      {home, {660, 851}, Point{660, 851}},  {mirror, {440, 567}, Point{660, 850}},  // the start button
      {mirror, {0, 0}, Point{0, 0}},        {mirror, {1279, 719}, Point{1918, 1078}},
      {boxed, {400, 300}, Point{960, 540}}, {boxed, {400, 74}, std::nullopt},  // in the letterbox
      {boxed, {400, 525}, std::nullopt},    {boxed, {400, 75}, Point{960, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(client_point(c.window, {1920, 1080}, c.device), c.logical) << c.device.x << "," << c.device.y;
}

TEST(Presentation, AWindowTheSystemMovedIsWhereTheFittedScreenPutsIt) {
  // The reverse of placing a window: (2410 - 1920) / 1 and 735 / 1.5 both give back the 490 that
  // the placement cases began with. A position off the screen stays negative and is not pulled
  // back to 0.
  EXPECT_EQ(window_position({1920, 1080}, {0, 0, 1920, 1080}, {810, 0}), (Point{810, 0}));
  EXPECT_EQ(window_position({1280, 720}, {1920, 0, 1280, 720}, {2410, 0}), (Point{490, 0}));
  EXPECT_EQ(window_position({1280, 720}, {0, 0, 1920, 1080}, {735, 0}), (Point{490, 0}));
  EXPECT_EQ(window_position({1920, 1080}, {0, 0, 1920, 1080}, {-10, 5}), (Point{-10, 5}));
}

// The room above: the primary eDP-1 (1920 x 1080), HDMI-1 (1280 x 720) to its
// right, DP-2 (3840 x 2160) below, DP-3 (800 x 600) beside HDMI-1.
TEST(DisplayPlan, StartsOnTheChosenDisplayElseThePrimary) {
  struct Case {
    std::string_view wanted;
    double scale;
    size_t home;
    Size screen;
  };
  // A wish that matches no display falls back to the primary, and the scale still applies: 1920 x
  // 1080 at 1.5 gives 1280 x 720.
  const Case cases[] = {
      {"", 1, 1, {1920, 1080}},      {"2", 1, 2, {3840, 2160}}, {"2", 2, 2, {1920, 1080}},
      {"hdmi-1", 1, 0, {1280, 720}}, {"9", 1, 1, {1920, 1080}}, {"VGA-7", 1.5, 1, {1280, 720}},
  };
  for (const Case& c : cases) {
    DisplayPlan plan;
    plan.start(kRoom, c.wanted, c.scale);
    EXPECT_EQ(plan.home(), c.home) << c.wanted;
    EXPECT_EQ(plan.screen(), c.screen) << c.wanted;
    // The bounds stay in the display's own pixels; the scale affects the logical screen alone.
    EXPECT_EQ(plan.bounds(), kRoom[c.home].bounds) << c.wanted;
  }
}

TEST(DisplayPlan, FollowsItsDisplayAsDisplaysComeAndGo) {
  // HDMI-1 moves from index 0 to 3 here, so the plan has to find its display again by something
  // other than its position in the list. The check below therefore compares names.
  const std::vector<Display> reordered = {kRoom[3], kRoom[2], kRoom[1], kRoom[0]};
  const std::vector<Display> without_hdmi = {kRoom[1], kRoom[2]};
  std::vector<Display> hdmi_larger = kRoom;
  hdmi_larger[0].bounds = {1920, 0, 1920, 1080};
  struct Case {
    const char* what;
    std::string_view wanted;
    std::vector<Display> now;
    std::string home;  // the window's display after
    Size screen;
  };
  // When its display goes, the window moves to the primary but keeps the 1280 x 720 it was laid
  // out for. A new size of the start display does change the screen. An empty list is ignored, so
  // the plan still has a home to point to.
  const Case cases[] = {
      {"listed in another order: the same display", "hdmi-1", reordered, "HDMI-1", {1280, 720}},
      {"its display gone: the primary, the screen kept", "hdmi-1", without_hdmi, "eDP-1", {1280, 720}},
      {"its start display changed: laid out for its new size", "hdmi-1", hdmi_larger, "HDMI-1", {1920, 1080}},
      {"nothing listed: nothing changes", "hdmi-1", {}, "HDMI-1", {1280, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayPlan plan;
    plan.start(kRoom, c.wanted, 1);
    // The result tells whether the list was taken up; of these cases it is false for the empty one
    // alone.
    EXPECT_EQ(plan.update(c.now), !c.now.empty());
    EXPECT_EQ(plan.displays()[plan.home()].name, c.home);
    EXPECT_EQ(plan.screen(), c.screen);
  }
}

TEST(DisplayPlan, AMovedWindowGoesWhereItsCentreIsAndMirrorsTakeTheRest) {
  DisplayPlan plan;
  plan.start(kRoom, "", 1);
  // A window straddling two displays belongs to the one under its centre.
  EXPECT_EQ(plan.moved_to({1000, 0, 1920, 1080}), 0u);
  // The centre is at (460, 540), still on the home display, and no value means that no move is
  // needed. In the case before, 1000 + 960 = 1960 puts the centre on HDMI-1.
  EXPECT_EQ(plan.moved_to({-500, 0, 1920, 1080}), std::nullopt);
  EXPECT_EQ(plan.moved_to({100, 1500, 800, 600}), 2u);
  // Asking where a window belongs does not move it: the home is still 1, so the next display is 2.
  // It changes with move_to, after which the old home joins the mirrors.
  EXPECT_EQ(plan.next(), 2u);
  EXPECT_EQ(plan.mirror_displays(), (std::vector<size_t>{0, 2, 3}));
  plan.move_to(2);
  EXPECT_EQ(plan.mirror_displays(), (std::vector<size_t>{0, 1, 3}));
  EXPECT_EQ(plan.screen(), (Size{1920, 1080})) << "the screen stays the one laid out for at start";

  DisplayPlan single;
  single.start({kRoom[1]}, "", 1);
  // The centre lies far off the display, but the nearest one is the sole one and already home, so
  // nothing changes.
  EXPECT_EQ(single.moved_to({5000, 0, 100, 100}), std::nullopt);
  EXPECT_TRUE(single.mirror_displays().empty());
}

}  // namespace
}  // namespace runtime::presentation
