// The window's context menu: the system's own where the backend has one,
// else drawn by the core over the units in the window's style (white text
// on black inside a white outline, the highlighted row inverted) and fed the
// input until it closes.
#include <string>

#include "runtime_core.h"
#include "trace.h"

namespace runtime {

namespace {

std::string rect_text(const Rect& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " + std::to_string(r.h);
}

}  // namespace

// The rows shown since the menu opened, as they read.
std::vector<std::string> Runtime::menu_labels() const {
  std::vector<std::string> labels;
  for (size_t i : menu_rows_) labels.push_back(menu_entries_[i].label);
  return labels;
}

void Runtime::set_menu(std::vector<MenuEntry> entries) {
  close_menu();
  menu_entries_ = std::move(entries);
}

void Runtime::open_menu(int32_t x, int32_t y) {
  if (!tree_ || !window_open_ || exited_ || menu_entries_.empty()) return;
  const Unit& window = tree_->window();
  if (!menu_allowed_ || window.minimised) return;
  // Whatever the left button had pressed is let go, as when the pointer leaves.
  if (Unit* pressed = tree_->find(pressed_)) mark_dirty(*pressed);
  pressed_ = 0;
  set_hover(nullptr);

  menu_rows_.clear();
  for (size_t i = 0; i < menu_entries_.size(); ++i)
    if (!menu_entries_[i].shown || menu_entries_[i].shown()) menu_rows_.push_back(i);
  if (menu_rows_.empty()) return;
  const std::vector<std::string> labels = menu_labels();
  trace_line("menu at " + std::to_string(x) + " " + std::to_string(y));
  if (const auto chosen = backend_.native_menu(labels, x, y)) {
    if (*chosen < 0) return trace_line("menu close");
    return choose_menu_row(*chosen);
  }
  if (!menu_font_) menu_font_ = font_for(FontSpec{"", kMenuFontPoints, 400});
  const Rect client = tree_->client();
  menu_.emplace(OpenMenu{x, y, Size{client.w, client.h}, layout_menu(labels, x, y, Size{client.w, client.h}), -1});
  dirty_.add(intersect(menu_->layout.frame, client));
  trace_line("menu open " + rect_text(menu_->layout.frame));
  for (size_t i = 0; i < menu_->layout.rows.size(); ++i)
    trace_line("menu row " + std::to_string(i) + " " + rect_text(menu_->layout.rows[i]) + " " + labels[i]);
}

// Off, an open menu closes: the program is taking the window's controls away.
void Runtime::allow_menu(bool allowed) {
  menu_allowed_ = allowed;
  if (!allowed) close_menu();
}

void Runtime::close_menu() {
  if (!menu_) return;
  if (tree_) dirty_.add(intersect(menu_->layout.frame, tree_->client()));
  menu_.reset();
  trace_line("menu close");
}

// A window resized under an open menu (the program switching to or from the
// bar) gets the menu laid out anew from the same point.
void Runtime::relayout_menu() {
  const Rect client = tree_->client();
  if (!menu_ || menu_->client == Size{client.w, client.h}) return;
  const std::vector<std::string> labels = menu_labels();
  menu_->client = Size{client.w, client.h};
  menu_->layout = layout_menu(labels, menu_->x, menu_->y, menu_->client);
  menu_->row = -1;
  mark_all_dirty();
}

void Runtime::set_menu_row(int32_t row) {
  if (row == menu_->row) return;
  const auto& rows = menu_->layout.rows;
  for (int32_t r : {menu_->row, row})
    if (r >= 0) dirty_.add(intersect(rows[static_cast<size_t>(r)], tree_->client()));
  menu_->row = row;
}

// The menu is gone from the screen before the action runs: an action may
// block in a box of its own.
void Runtime::choose_menu_row(int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(menu_rows_.size())) return;
  const std::function<void()> action = menu_entries_[menu_rows_[static_cast<size_t>(row)]].action;
  trace_line("menu choose " + std::to_string(row));
  close_menu();
  paint_frame();
  if (action && window_open_ && !exited_) action();
}

bool Runtime::menu_input(const InputEvent& ev) {
  relayout_menu();
  const MenuLayout& layout = menu_->layout;
  const auto rows = static_cast<int32_t>(layout.rows.size());
  switch (ev.type) {
    case InputType::MouseMove: set_menu_row(menu_row_at(layout, ev.x, ev.y)); return true;
    case InputType::MouseDown:
      // A press outside closes the menu and goes no further, as with the
      // system's menus.
      if (!contains(layout.frame, ev.x, ev.y)) close_menu();
      return true;
    case InputType::MouseUp: choose_menu_row(menu_row_at(layout, ev.x, ev.y)); return true;
    case InputType::ContextClick: close_menu(); return false;  // and it opens again at the new point
    case InputType::MenuKey:
    case InputType::KeyEscape: close_menu(); return true;
    case InputType::KeyUp: set_menu_row(menu_->row <= 0 ? rows - 1 : menu_->row - 1); return true;
    case InputType::KeyDown: set_menu_row((menu_->row + 1) % rows); return true;
    case InputType::KeyReturn: choose_menu_row(menu_->row); return true;
    case InputType::DoubleClick:
    case InputType::TextInput:
    case InputType::KeyBackspace: return true;  // nothing under the menu sees them
    default: return false;
  }
}

void Runtime::paint_menu(Canvas& canvas, const Rect& dirty) {
  const MenuLayout& layout = menu_->layout;
  const Rect clip = intersect(dirty, layout.frame);
  if (runtime::empty(clip)) return;
  canvas.set_clip(clip);
  canvas.fill(layout.frame, kBlack);
  canvas.outline(layout.frame, kWhite);
  for (size_t i = 0; i < layout.rows.size(); ++i) {
    const Rect& row = layout.rows[i];
    const bool lit = static_cast<int32_t>(i) == menu_->row;
    if (lit) canvas.fill(row, kWhite);
    const Rect text{row.x + kMenuPadding, row.y, row.w - 2 * kMenuPadding, row.h};
    canvas.text(menu_font_, menu_entries_[menu_rows_[i]].label, text, Align::Left, lit ? kBlack : kWhite);
  }
}

}  // namespace runtime
