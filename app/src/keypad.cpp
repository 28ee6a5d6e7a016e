// Time entry: a click on a display label opens its field over it with the
// keypad below; each key shifts its digit into the open field from the right.
#include "room_settings.h"
#include "routines.h"
#include "stop_unlock.h"

namespace app {
namespace {

struct Field {
  uint32_t label;
  uint32_t editor;
};
constexpr Field kHours = {unit::标签_H, unit::编辑框_H};
constexpr Field kMinutes = {unit::标签_M, unit::编辑框_M};
constexpr Field kSeconds = {unit::标签_S, unit::编辑框_S};

struct Selection {
  Field opened;
  Field closed[2];  // in the order they are closed
  uint32_t unlock_digit;
};
constexpr Selection kSelectHours = {kHours, {kMinutes, kSeconds}, co::DigitText4};
constexpr Selection kSelectMinutes = {kMinutes, {kHours, kSeconds}, co::DigitText3};
constexpr Selection kSelectSeconds = {kSeconds, {kMinutes, kHours}, co::DigitText2};

constexpr uint32_t kEditorsInKeyOrder[] = {unit::编辑框_H, unit::编辑框_M, unit::编辑框_S};

void close_field(const Client& c, const Field& f) {
  if (!c.visible(f.editor)) return;
  c.hide(f.editor);
  Text content = c.text(f.editor, Property::Content);
  c.set_text(f.label, Property::Caption, content.c_str());
}

// Idle (start button shown): open the field; during a countdown: an unlock
// digit. The display labels take their own presses, so they end the flash.
void select_field(const Client& c, const Selection& s) {
  stop_end_flash(c);
  stop_overtime(c);
  if (c.visible(unit::图形按钮_开始计时)) {
    c.show(s.opened.editor);
    {
      Text caption = c.text(s.opened.label, Property::Caption);
      c.set_text(s.opened.editor, Property::Content, caption.c_str());
    }
    for (const Field& other : s.closed) close_field(c, other);
    if (!c.visible(unit::外形框_设置时间)) c.show(unit::外形框_设置时间);
  }
  if (c.globals().RemainingMs != 0) append_unlock_digit(c, s.unlock_digit);
}

// The open field keeps its last character and takes the digit behind it.
void press_key(const Client& c, uint32_t digit) {
  for (uint32_t editor : kEditorsInKeyOrder) {
    if (!c.visible(editor)) continue;
    Text content = c.text(editor, Property::Content);
    Text last = c.core_text(runtime::CoreCommand::RightText, {text_arg(content.c_str()), int_arg(1)});
    Text fresh(c, c.concat(last.c_str(), c.const_text(digit)));
    c.set_text(editor, Property::Content, fresh.c_str());
  }
}

}  // namespace
}  // namespace app

using namespace app;

QHSY_ROUTINE_DEF(qhsy_select_hours) {
  select_field(Client(ctx), kSelectHours);
  return 0;
}
QHSY_ROUTINE_DEF(qhsy_select_minutes) {
  select_field(Client(ctx), kSelectMinutes);
  return 0;
}
QHSY_ROUTINE_DEF(qhsy_select_seconds) {
  select_field(Client(ctx), kSelectSeconds);
  return 0;
}
// The millisecond label opens no field; it only gives an unlock digit.
QHSY_ROUTINE_DEF(qhsy_click_millis) {
  const Client c(ctx);
  stop_end_flash(c);
  if (c.globals().RemainingMs != 0) append_unlock_digit(c, co::DigitText1);
  return 0;
}

#define QHSY_KEY(name, digit)      \
  QHSY_ROUTINE_DEF(name) {         \
    press_key(Client(ctx), digit); \
    return 0;                      \
  }
QHSY_KEY(qhsy_key_1, co::DigitText1)
QHSY_KEY(qhsy_key_2, co::DigitText2)
QHSY_KEY(qhsy_key_3, co::DigitText3)
QHSY_KEY(qhsy_key_4, co::DigitText4)
QHSY_KEY(qhsy_key_5, co::DigitText5)
QHSY_KEY(qhsy_key_6, co::DigitText6)
QHSY_KEY(qhsy_key_7, co::DigitText7)
QHSY_KEY(qhsy_key_8, co::DigitText8)
QHSY_KEY(qhsy_key_9, co::DigitText9)
QHSY_KEY(qhsy_key_0, co::DigitText0)
#undef QHSY_KEY
