/*
 * Computes positions from the window size and writes them, with fonts and zero captions, straight
 * to the units. Nothing is stored here; the keypad's place is read back from the display frame, so
 * that frame must be placed first.
 */
#include "layout.h"

namespace app {

// A window 768 high gives a Top of (768 - 160) / 2 = 304; an odd remainder loses its half pixel in
// trunc32.
void centre_display_frame(const Client& c, int32_t window_width, int32_t window_height) {
  const double two = c.const_number(co::Halving);
  c.set(unit::外形框2, Property::Left, trunc32((window_width - c.get(unit::外形框2, Property::Width)) / two));
  // Centred with the full-screen label height, whatever height the label has
  // now: the return from the bar lands where start-up put the display.
  c.set(unit::外形框2, Property::Top, trunc32((window_height - kDigitLabelHeight) / two));
}

void place_keypad_frame(const Client& c, int32_t window_width) {
  const double two = c.const_number(co::Halving);
  c.set(unit::外形框_设置时间, Property::Left,
        trunc32((window_width - c.get(unit::外形框_设置时间, Property::Width)) / two));
  c.set(unit::外形框_设置时间, Property::Top,
        trunc32(c.get(unit::外形框2, Property::Top) + c.get(unit::外形框2, Property::Height) +
                c.const_number(co::KeypadGapBelowDisplay)));
}

// Only Left is written, so the buttons keep their height on the window.
void place_title_buttons(const Client& c, int32_t w) {
  c.set(unit::图形按钮_关闭, Property::Left, trunc32(w - c.const_number(co::CloseButtonFromRight)));
  c.set(unit::图形按钮_切换窗口, Property::Left, trunc32(w - c.const_number(co::SwitchButtonFromRight)));
  c.set(unit::图形按钮_最小化, Property::Left, trunc32(w - c.const_number(co::MinimiseButtonFromRight)));
}

void assign_digit_fonts(const Client& c, const runtime::FontRecord* digits, const runtime::FontRecord* millis) {
  for (uint32_t label : {unit::标签_H, unit::标签_M, unit::标签_S}) c.set_font(label, Property::LabelFont, digits);
  c.set_font(unit::标签_ms, Property::LabelFont, millis);
}

// The order affects only the sequence of writes, since the three labels get the same text.
void show_zeros(const Client& c, const ZeroOrder& order) {
  for (uint32_t label : order) c.set_text(label, Property::Caption, c.const_text(co::DigitsText00));
  c.set_text(unit::标签_ms, Property::Caption, c.const_text(co::DigitsText000));
}

}  // namespace app
