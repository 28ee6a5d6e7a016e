// How each kind of unit is drawn. A frame draws only the dirty rects: the
// window's ground, then every shown unit bottom to top, clipped to its
// containers, and presents just those rects.
#include <array>

#include "runtime_core.h"
#include "trace.h"

namespace runtime {

namespace {

constexpr int32_t kCaretWidth = 2;

}  // namespace

// The picture to draw: 2 while pressed, 1 while hovered, else 0, with pressed winning over hover.
// A state without a picture of its own falls back to slot 0, which may be empty too; paint_unit
// then draws nothing.
int Runtime::button_slot(const Unit& u) const {
  int slot = 0;
  if (pressed_ == u.id)
    slot = 2;
  else if (hover_ == u.id)
    slot = 1;
  return u.slots[static_cast<size_t>(slot)] ? slot : 0;
}

void Runtime::paint_unit(Canvas& canvas, const Unit& u, const Rect& dirty) {
  const Rect a = tree_->absolute(u);
  const Rect clip = intersect(dirty, tree_->clip(u));
  // A unit outside the dirty rect, or wholly cut off by its containers, costs no drawing calls.
  if (runtime::empty(intersect(a, clip))) return;
  canvas.set_clip(clip);
  switch (u.kind) {
    case image::UnitKind::Label:
    case image::UnitKind::TransparentLabel:
      if (u.ground != kNoColour) canvas.fill(a, u.ground);
      canvas.text(u.fit_caption ? fitted_font(canvas, u.text, u.font, a) : u.font_id, u.text, a, u.align,
                  u.text_colour);
      break;
    case image::UnitKind::EditBox:
      canvas.fill(a, u.ground);
      canvas.text(u.font_id, u.text, a, Align::Centre, u.text_colour);
      if (focus_ == u.id) {
        const int32_t width = canvas.text_width(u.font_id, u.text);
        // The text is centred, so it ends at a.x + (a.w + width) / 2: in a box 100 wide at x 0,
        // text 40 wide puts the caret at 70. It covers the middle three fifths of the height.
        const Rect caret{a.x + (a.w + width) / 2, a.y + a.h / 5, kCaretWidth, a.h * 3 / 5};
        canvas.fill(caret, u.text_colour);
      }
      break;
    case image::UnitKind::ShapeBox:
      if (u.ground != kNoColour) canvas.fill(a, u.ground);
      if (u.outline != kNoColour) canvas.outline(a, u.outline);
      break;
    case image::UnitKind::GraphicButton:
      if (ImageId img = u.slots[static_cast<size_t>(button_slot(u))]) canvas.image(img, a);
      break;
    case image::UnitKind::Window:
    case image::UnitKind::Timer: break;
  }
}

void Runtime::paint_frame() {
  if (!window_open_) return;
  // Comes before the empty check, so that a rect marked dirty here is still drawn in this frame.
  if (menu_) relayout_menu();
  if (dirty_.empty()) return;
  Canvas& canvas = backend_.begin_frame();
  const auto& units = tree_->units();
  for (const Rect& r : dirty_.rects()) {
    // Set again for each rect, because paint_unit leaves the clip narrowed to the last unit it
    // drew.
    canvas.set_clip(r);
    canvas.fill(r, tree_->window().ground);
    for (size_t i : tree_->paint_order())
      if (tree_->shown(units[i])) paint_unit(canvas, units[i], r);
    // The order is the stacking: overlays over the units, then the message entry, the remote
    // panel, and the menu on top.
    paint_overlays(canvas, r);
    if (message_entry_) paint_message_entry(canvas, r);
    if (remote_panel_) paint_remote_panel(canvas, r);
    if (menu_) paint_menu(canvas, r);
  }
  backend_.end_frame(dirty_.rects());
  dirty_.clear();
  if (Trace& trace = Trace::instance(); trace.on()) trace.line("frame");
}

}  // namespace runtime
