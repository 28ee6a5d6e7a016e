// Window controls: minimise, close, and the switch between full-screen mode
// and the 300 x 40 bar at the top of the screen.
#include "layout.h"
#include "room_settings.h"
#include "routines.h"

namespace app {
namespace {

// Must differ from the screen's width, because the window's width alone tells the two modes apart.
constexpr int32_t kBarWidth = 300;
constexpr int32_t kBarHeight = 40;
constexpr int32_t kSwitchButtonTop = 30;

// Holds only a position: in the bar the digit labels share one width, and every label is as high
// as the window.
struct BarLabel {
  uint32_t unit;
  int32_t left, top;
};
// The first three start 60 apart and are 40 wide, which leaves a gap of 20 after each: 标签_H covers
// 30 to 70 and 标签_M begins at 90.
constexpr BarLabel kBarDigits[] = {
    {unit::标签_H, 30, 0},
    {unit::标签_M, 90, 0},
    {unit::标签_S, 150, 0},
    {unit::标签_ms, 210, 5},
};
constexpr int32_t kBarDigitWidth = 40;
// Each colon starts 7 past the end of the digits before it: 30 + 40 + 7 = 77 and 90 + 40 + 7 =
// 137.
constexpr BarLabel kBarColons[] = {
    {unit::标签提示H, 77, 0},
    {unit::标签提示M, 137, 0},
};

// The window is resized first because the positions below use its width and height as read back.
// Whatever is changed here has to be set again in switch_to_full_screen.
void switch_to_bar(const Client& c) {
  using namespace unit;
  const double two = c.const_number(co::Halving);
  c.set_window(Property::Width, kBarWidth);
  c.set_window(Property::Height, kBarHeight);
  // On a screen 1920 wide this gives (1920 - 300) / 2 = 810.
  c.set_window(Property::Left, trunc32((c.screen_width() - c.window(Property::Width)) / two));
  c.set_window(Property::Top, 0);
  c.set_window(Property::DragAnywhere, 1);
  c.set_window(Property::StayOnTop, 1);
  c.hide(图形按钮_关闭);
  const int32_t w = c.window(Property::Width);
  const int32_t h = c.window(Property::Height);
  c.set(图形按钮_切换窗口, Property::Left, trunc32(w - c.const_number(co::BarSwitchButtonFromRight)));
  c.set(图形按钮_切换窗口, Property::Top, trunc32((h - c.get(图形按钮_切换窗口, Property::Height)) / two));
  c.hide(图形按钮_最小化);
  // The colons belong to the bar alone; switch_to_full_screen hides them again.
  for (const BarLabel& colon : kBarColons) {
    c.show(colon.unit);
    c.set(colon.unit, Property::Height, h);
    c.set(colon.unit, Property::Left, colon.left);
    c.set(colon.unit, Property::Top, colon.top);
  }
  for (const BarLabel& d : kBarDigits) c.set(d.unit, Property::Left, d.left);
  for (const BarLabel& d : kBarDigits) c.set(d.unit, Property::Top, d.top);
  for (const BarLabel& d : kBarDigits) c.set(d.unit, Property::Width, kBarDigitWidth);
  for (const BarLabel& d : kBarDigits) c.set(d.unit, Property::Height, h);
  c.set(外形框2, Property::Left, 0);
  c.set(外形框2, Property::Top, 0);
  const Globals& g = c.globals();
  // The large digits are set at 150 points, far too tall for a bar 40 high.
  assign_digit_fonts(c, g.FontDigitsSmall, g.FontMillisSmall);
  place_overlays_bar(c);
}

// Puts back size, position, dragging, stacking, buttons, labels and fonts after the bar. The
// window's size again comes first, since the rest is computed from it.
void switch_to_full_screen(const Client& c) {
  using namespace unit;
  const Globals& g = c.globals();
  c.set_window(Property::Width, c.screen_width());
  c.set_window(Property::Height, c.screen_height());
  c.set_window(Property::Top, 0);
  c.set_window(Property::Left, 0);
  c.set_window(Property::DragAnywhere, 0);
  c.set_window(Property::StayOnTop, 0);
  // The countdown may have ended while the bar was up, so the close button depends on the time
  // left now and stays hidden while some remains.
  c.set(图形按钮_关闭, Property::Visible, g.RemainingMs == 0 ? 1 : 0);
  c.show(图形按钮_最小化);
  const int32_t w = c.window(Property::Width);
  const int32_t h = c.window(Property::Height);
  c.set(图形按钮_关闭, Property::Left, trunc32(w - c.const_number(co::CloseButtonFromRight)));
  c.set(图形按钮_切换窗口, Property::Left, trunc32(w - c.const_number(co::SwitchButtonFromRight)));
  // The bar centred this button vertically in its own height, so the top has to be set again along
  // with the left.
  c.set(图形按钮_切换窗口, Property::Top, kSwitchButtonTop);
  c.set(图形按钮_最小化, Property::Left, trunc32(w - c.const_number(co::MinimiseButtonFromRight)));
  centre_display_frame(c, w, h);
  c.hide(标签提示H);
  c.hide(标签提示M);
  // Unlike in the bar, each label brings its own width and height along with its position.
  for (const LabelGeometry& d : kFullScreenDigits) c.set(d.unit, Property::Left, d.left);
  for (const LabelGeometry& d : kFullScreenDigits) c.set(d.unit, Property::Top, d.top);
  for (const LabelGeometry& d : kFullScreenDigits) c.set(d.unit, Property::Width, d.width);
  for (const LabelGeometry& d : kFullScreenDigits) c.set(d.unit, Property::Height, d.height);
  assign_digit_fonts(c, g.FontDigitsLarge, g.FontMillisLarge);
  place_keypad_frame(c, w);
  c.show(标签1);
  place_overlays_full_screen(c, w);
}

}  // namespace
}  // namespace app

using namespace app;

// Client holds nothing but the context pointer, so a temporary one is enough for a single write.
QHSY_ROUTINE_DEF(qhsy_minimise) {
  Client(ctx).set_window(Property::WindowState, runtime::kWindowStateMinimised);
  return 0;
}

QHSY_ROUTINE_DEF(qhsy_close) {
  // The omitted argument keeps the second place filled, so the command still receives two
  // arguments.
  Client(ctx).core(runtime::CoreCommand::CloseWindow, {window_arg(kCountdownWindow), omitted_arg()});
  return 0;
}

// Full-screen mode is exactly a window as wide as the screen. The bar is
// offered only during a countdown with the keypad closed.
QHSY_ROUTINE_DEF(qhsy_switch_window_mode) {
  const Client c(ctx);
  const int32_t screen_width = c.screen_width();
  const int32_t window_width = c.window(Property::Width);
  // The way back to full screen has no further condition, so it also works once the countdown has
  // ended in the bar.
  if (screen_width != window_width) {
    switch_to_full_screen(c);
    return 0;
  }
  // If either condition fails, the click changes nothing and the window stays full-screen.
  if (!c.visible(unit::外形框_设置时间) && c.globals().RemainingMs != 0) switch_to_bar(c);
  return 0;
}
