// The stop lock: a double click on the title hides the title and the stop,
// minimise and switch buttons during a countdown; the unlock code clicked on
// the display groups brings them back.
#include "stop_unlock.h"

#include "routines.h"

namespace app {
namespace {

constexpr int32_t kUnlockCodeLength = 6;

// In the order they are hidden and shown again.
constexpr uint32_t kLockedControls[] = {unit::标签1, unit::图形按钮_停止计时, unit::图形按钮_最小化,
                                        unit::图形按钮_切换窗口};

}  // namespace

void append_unlock_digit(const Client& c, uint32_t digit) {
  Text buffer = c.text(unit::停止计时权限, Property::Content);
  Text fresh(c, c.concat(buffer.c_str(), c.const_text(digit)));
  c.set_text(unit::停止计时权限, Property::Content, fresh.c_str());
}

void unlock_stop(const Client& c) {
  for (uint32_t u : kLockedControls) c.show(u);
  c.allow_menu(true);
}

}  // namespace app

using namespace app;

QHSY_ROUTINE_DEF(qhsy_lock) {
  const Client c(ctx);
  if (c.globals().RemainingMs == 0) return 0;
  for (uint32_t u : kLockedControls) c.hide(u);
  // The window's menu would reach past the lock.
  c.allow_menu(false);
  return 0;
}

// Runs on every content change of the unlock entry, its own trimming write
// included: the inner run then sees six characters and makes the comparison.
QHSY_ROUTINE_DEF(qhsy_unlock_check) {
  const Client c(ctx);
  int32_t length = 0;
  {
    Text buffer = c.text(unit::停止计时权限, Property::Content);
    length = static_cast<int32_t>(c.core(runtime::CoreCommand::TextLength, {text_arg(buffer.c_str())}));
  }
  if (length > kUnlockCodeLength) {
    Text buffer = c.text(unit::停止计时权限, Property::Content);
    Text last = c.core_text(runtime::CoreCommand::RightText, {text_arg(buffer.c_str()), int_arg(kUnlockCodeLength)});
    c.set_text(unit::停止计时权限, Property::Content, last.c_str());
  }
  Text buffer = c.text(unit::停止计时权限, Property::Content);
  // The code is a setting of the room; the runtime has checked its form.
  if (c.setting("unlock_code", c.const_text(co::UnlockCodeText)) != buffer.c_str()) return 0;
  unlock_stop(c);
  return 0;
}
