// Start-up: the entry routine, the globals' life, the display font on disk,
// and the full-screen layout computed from the screen size.
#include <cstring>

#include "layout.h"
#include "room_settings.h"
#include "routines.h"
#include "services_client.h"

namespace app {
namespace {

// Holds only until qhsy_created gives each record its own size.
constexpr int32_t kDefaultFontSize = 9;
constexpr int32_t kDigitsLargePoints = 150;
constexpr int32_t kMillisLargePoints = 60;
constexpr int32_t kDigitsSmallPoints = 20;
constexpr int32_t kMillisSmallPoints = 12;

// The face name is copied so that the record owns it, as free_font_record and set_font_record
// expect when they free it.
runtime::FontRecord* new_font_record(const Client& c) {
  auto* record = static_cast<runtime::FontRecord*>(c.context()->services->AllocateMemory(sizeof(runtime::FontRecord)));
  // Fields not set below start as zero instead of whatever the block held.
  std::memset(record, 0, sizeof *record);
  record->Size = kDefaultFontSize;
  record->FaceName = c.copy(c.const_text(co::DefaultFaceText));
  return record;
}

// The name is freed first because its address is stored in the record. Setting the pointer to null
// makes a second call harmless.
void free_font_record(const Client& c, runtime::FontRecord*& record) {
  if (!record) return;
  c.free(record->FaceName);
  c.free(record);
  record = nullptr;
}

void free_text(const Client& c, char*& text) {
  c.free(text);
  text = nullptr;
}

// Each record takes its own copy of the face name. If they shared one block, the cleanup would
// free it several times. FontFaceName must be set before this is called.
void set_font_record(const Client& c, runtime::FontRecord* record, int32_t size) {
  c.replace(record->FaceName, c.copy(c.globals().FontFaceName));
  record->Size = size;
}

}  // namespace
}  // namespace app

using namespace app;

// The order matters: the font records exist before the window is loaded, the cleanup is registered
// once there is something to clean up, and the settings are applied to a loaded window before the
// message loop starts.
QHSY_ROUTINE_DEF(qhsy_entry) {
  qhsy_global_init(ctx, 0, 0, 0);
  const runtime::Arg cleanup[] = {routine_arg(qhsy_global_cleanup)};
  ctx->services->OtherHelper(static_cast<int32_t>(runtime::Helper::RegisterEndRoutine), cleanup, 1);
  qhsy_start(ctx, 0, 0, 0);
  ctx->services->LoadWindow(kCountdownWindow);
  begin_from_settings(ctx, Client(ctx));
  ctx->services->RunMessageLoop();
  ctx->services->ExitProgram(0);
  return 0;
}

// Later code writes through these four records without testing for null, so this must run before
// the window's routines.
QHSY_ROUTINE_DEF(qhsy_global_init) {
  const Client c(ctx);
  Globals& g = c.globals();
  for (runtime::FontRecord** record : {&g.FontDigitsLarge, &g.FontMillisLarge, &g.FontDigitsSmall, &g.FontMillisSmall})
    *record = new_font_record(c);
  return 0;
}

// Each freed global is set to null, so a second run would find nothing left to free.
QHSY_ROUTINE_DEF(qhsy_global_cleanup) {
  const Client c(ctx);
  Globals& g = c.globals();
  free_text(c, g.FontFilePath);
  free_text(c, g.FontFaceName);
  for (runtime::FontRecord** record : {&g.FontDigitsLarge, &g.FontMillisLarge, &g.FontDigitsSmall, &g.FontMillisSmall})
    free_font_record(c, *record);
  for (char** text : {&g.HoursText, &g.MinutesText, &g.SecondsText, &g.MillisText}) free_text(c, *text);
  return 0;
}

// The start routine and the one it calls do nothing, yet the image's routine
// directory names both and the entry calls the first: the program as built
// has them, and a reader of its image sees them.
QHSY_ROUTINE_DEF(qhsy_start) {
  qhsy_start_callee(ctx, 0, 0, 0);
  return 0;
}

QHSY_ROUTINE_DEF(qhsy_start_callee) { return 0; }

// The layout builds on itself: later positions read back what earlier lines wrote, so the window's
// size comes first, then the display frame, then what is placed around it. The fonts follow a
// chain as well: file, registration, records, labels.
QHSY_ROUTINE_DEF(qhsy_created) {
  using namespace app::unit;
  const Client c(ctx);
  Globals& g = c.globals();

  {
    Text directory =
        c.library_text(runtime::Library::Shell, static_cast<int32_t>(runtime::ShellCommand::SpecialDirectory),
                       {int_arg(runtime::kSpecialDirectoryFonts)});
    // The directory text ends in a separator: the name follows directly.
    c.replace(g.FontFilePath, c.concat(directory.c_str(), c.const_text(co::FontFileNameText)));
  }
  // The file must be on disk before AddFontResource is given its path further down.
  c.core(runtime::CoreCommand::WriteFile, {text_arg(g.FontFilePath), byte_set_arg(c.const_byte_set(co::LcdFontData))});
  c.replace(g.FontFaceName, c.copy(c.const_text(co::FontFaceText)));
  c.set_window(Property::GroundColour, 0);

  // qhsy_switch_window_mode takes a window as wide as the screen for full-screen mode, so this
  // width also sets the starting mode.
  c.set_window(Property::Width, c.screen_width());
  c.set_window(Property::Height, c.screen_height());
  c.set_window(Property::Top, 0);
  c.set_window(Property::Left, 0);
  // The sizes are read back, so the layout follows what the window really has, not what was asked
  // for.
  const int32_t w = c.window(Property::Width);
  const int32_t h = c.window(Property::Height);

  place_title_buttons(c, w);

  c.set(标签1, Property::Width, w);
  show_title(c);

  const double two = c.const_number(co::Halving);
  c.set(外形框2, Property::Left, trunc32((w - c.get(外形框2, Property::Width)) / two));
  // The top comes from the height of 标签_H: with h 1080 and a label 200 high it is (1080 - 200) / 2
  // = 440.
  c.set(外形框2, Property::Top, trunc32((h - c.get(标签_H, Property::Height)) / two));
  c.set(外形框2, Property::OutlineColour, 0);

  show_zeros(c, kZerosHoursFirst);

  // Centres the title between the window's top and the display frame, so the frame's top must
  // already be set. With a frame top of 440 and a title 100 high the result is 170.
  c.set(标签1, Property::Top, trunc32((c.get(外形框2, Property::Top) - c.get(标签1, Property::Height)) / two));

  c.set(外形框1, Property::Width, c.screen_width());
  c.set(外形框1, Property::Left, 0);
  {
    // Doubles keep the halves until the end. With h 1080, top 440, height 200 and 外形框1 81 high,
    // the sum is 640 + 220 - 40.5 = 819.5, which becomes 819; cutting 40.5 to 40 first would give
    // 820.
    const double top2 = c.get(外形框2, Property::Top);
    const double height2 = c.get(外形框2, Property::Height);
    // The inner halving stays a fraction; only the sum is truncated.
    c.set(外形框1, Property::Top,
          trunc32(top2 + height2 + (h - top2 - height2) / two - c.get(外形框1, Property::Height) / two));
  }
  c.set(外形框1, Property::OutlineColour, 0);

  place_keypad_frame(c, w);

  c.set(图形按钮_开始计时, Property::Left, trunc32(w / two - c.const_number(co::StartButtonLeftOfCentre)));
  c.set(图形按钮_停止计时, Property::Left, trunc32(w / two + c.const_number(co::StopButtonRightOfCentre)));

  // Registers the font before the records are assigned below, so that its face name can be found.
  c.dll(kAddFontResource, {text_arg(g.FontFilePath)});

  // The small pair is prepared here too, because switch_to_bar only assigns the records and never
  // fills them.
  set_font_record(c, g.FontDigitsLarge, kDigitsLargePoints);
  set_font_record(c, g.FontMillisLarge, kMillisLargePoints);
  set_font_record(c, g.FontDigitsSmall, kDigitsSmallPoints);
  set_font_record(c, g.FontMillisSmall, kMillisSmallPoints);

  assign_digit_fonts(c, g.FontDigitsLarge, g.FontMillisLarge);
  for (uint32_t editor : {编辑框_H, 编辑框_M, 编辑框_S}) c.set_font(editor, Property::EditFont, g.FontDigitsLarge);
  place_overlays_full_screen(c, w);
  return 0;
}

// The font is unregistered before its file is deleted, since a font file still in use may refuse
// deletion. The path is borrowed from the globals, so this must run before qhsy_global_cleanup
// frees it.
QHSY_ROUTINE_DEF(qhsy_destroyed) {
  const Client c(ctx);
  const char* path = c.globals().FontFilePath;
  c.dll(kRemoveFontResource, {text_arg(path)});
  c.core(runtime::CoreCommand::DeleteFile, {text_arg(path)});
  return 0;
}

// Keeps the window horizontally on the screen; the top is left as it is.
QHSY_ROUTINE_DEF(qhsy_moved) {
  const Client c(ctx);
  if (c.window(Property::Left) < 0) c.set_window(Property::Left, 0);
  const double room = static_cast<double>(c.screen_width()) - c.window(Property::Width);
  // With a screen of 1920 and the 300 wide bar, room is 1620, so a left of 1700 is pulled back to
  // 1620.
  if (c.greater(c.window(Property::Left), room)) c.set_window(Property::Left, trunc32(room));
  return 0;
}
