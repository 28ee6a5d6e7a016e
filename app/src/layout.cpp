#include "layout.h"

namespace app {

void centre_display_frame(const Client& c, int32_t window_width, int32_t window_height) {
  const double two = c.const_number(co::Number2);
  c.set(unit::外形框2, Property::Left, trunc32((window_width - c.get(unit::外形框2, Property::Width)) / two));
  // Centred with the full-screen label height, whatever height the label has
  // now: the return from the bar lands where start-up put the display.
  c.set(unit::外形框2, Property::Top, trunc32((window_height - kDigitLabelHeight) / two));
}

void place_keypad_frame(const Client& c, int32_t window_width) {
  const double two = c.const_number(co::Number2);
  c.set(unit::外形框_设置时间, Property::Left,
        trunc32((window_width - c.get(unit::外形框_设置时间, Property::Width)) / two));
  c.set(unit::外形框_设置时间, Property::Top,
        trunc32(c.get(unit::外形框2, Property::Top) + c.get(unit::外形框2, Property::Height) +
                c.const_number(co::Number20)));
}

}  // namespace app
