// Full-screen placements shared by the start-up layout and the return from
// the windowed bar.
#pragma once

#include <array>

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
// Close, switch and minimise at their distances from the right edge of a
// full-screen window W pixels wide.
void place_title_buttons(const Client& c, int32_t window_width);
// The hours, minutes and seconds labels take `digits`, the milliseconds label `millis`.
void assign_digit_fonts(const Client& c, const runtime::FontRecord* digits, const runtime::FontRecord* millis);

// The order in which a routine writes "00" into the hours, minutes and
// seconds labels; "000" into the milliseconds label follows.
using ZeroOrder = std::array<uint32_t, 3>;
inline constexpr ZeroOrder kZerosHoursFirst = {unit::标签_H, unit::标签_M, unit::标签_S};
void show_zeros(const Client& c, const ZeroOrder& order);

}  // namespace app
