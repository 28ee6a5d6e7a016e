// Full-screen placements shared by the start-up layout and the return from
// the windowed bar.
#pragma once

#include "services_client.h"

namespace app {

// Geometry of a display label inside the display frame.
struct LabelGeometry {
  uint32_t unit;
  int32_t left, top, width, height;
};
inline constexpr LabelGeometry kFullScreenDigits[] = {
    {unit::标签_H, 1, 1, 223, 160},
    {unit::标签_M, 255, 1, 223, 160},
    {unit::标签_S, 509, 1, 223, 160},
    {unit::标签_ms, 741, 72, 179, 88},
};
inline constexpr int32_t kDigitLabelHeight = 160;

// The display frame centred on a W x H window, its digit labels (160 pixels
// high) centred vertically.
void centre_display_frame(const Client& c, int32_t window_width, int32_t window_height);
// The keypad frame centred horizontally, 20 pixels below the display frame.
void place_keypad_frame(const Client& c, int32_t window_width);

}  // namespace app
