#include "window_drag.h"

#include <gtest/gtest.h>

namespace runtime::shared {
namespace {

TEST(WindowDrag, SmallMovesStayAClickLargerOnesCarryTheWindow) {
  WindowDrag drag;
  EXPECT_EQ(drag.motion(Point{50, 50}), std::nullopt);  // no press, no drag

  drag.press(Point{100, 100}, Point{10, 20});
  EXPECT_EQ(drag.motion(Point{103, 97}), std::nullopt);
  EXPECT_FALSE(drag.release());

  drag.press(Point{100, 100}, Point{10, 20});
  EXPECT_EQ(drag.motion(Point{104, 100}), (Point{14, 20}));
  // Once dragging, even a return next to the start moves the window back.
  EXPECT_EQ(drag.motion(Point{101, 99}), (Point{11, 19}));
  EXPECT_TRUE(drag.dragging());
  EXPECT_TRUE(drag.release());
  EXPECT_EQ(drag.motion(Point{300, 300}), std::nullopt);
}

}  // namespace
}  // namespace runtime::shared
