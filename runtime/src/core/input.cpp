// Input from the backend, dispatched through hit-testing to the units'
// bindings exactly as a user's action would be.
#include <array>

#include "gbk.h"
#include "runtime_core.h"

namespace runtime {

namespace {

bool is_button(const Unit* u) { return u && u->kind == image::UnitKind::GraphicButton; }

}  // namespace

void Runtime::handle_input(const InputEvent& ev) {
  using InputHandler = void (Runtime::*)(const InputEvent&);
  static constexpr std::array<std::pair<InputType, InputHandler>, 17> kHandlers = {{
      {InputType::MouseDown, &Runtime::on_mouse_down},
      {InputType::MouseUp, &Runtime::on_mouse_up},
      {InputType::MouseMove, &Runtime::on_mouse_move},
      {InputType::DoubleClick, &Runtime::on_double_click},
      {InputType::ContextClick, &Runtime::on_context_click},
      {InputType::MenuKey, &Runtime::on_menu_key},
      {InputType::TextInput, &Runtime::on_text},
      {InputType::KeyBackspace, &Runtime::on_backspace},
      {InputType::KeyEscape, &Runtime::on_unused_key},
      {InputType::KeyUp, &Runtime::on_unused_key},
      {InputType::KeyDown, &Runtime::on_unused_key},
      {InputType::KeyReturn, &Runtime::on_unused_key},
      {InputType::WindowMoved, &Runtime::on_window_moved},
      {InputType::Exposed, &Runtime::on_exposed},
      {InputType::CloseRequest, &Runtime::on_close},
      {InputType::DisplayLost, &Runtime::on_display_lost},
      {InputType::Wake, &Runtime::on_wake},
  }};
  if (ev.type == InputType::MouseMove || ev.type == InputType::MouseDown) {
    pointer_x_ = ev.x;
    pointer_y_ = ev.y;
  }
  if (remote_panel_ && remote_panel_input(ev)) return;
  if (message_entry_ && message_entry_input(ev)) return;
  if (menu_ && menu_input(ev)) return;
  for (auto [type, handler] : kHandlers)
    if (type == ev.type) return (this->*handler)(ev);
}

void Runtime::set_hover(Unit* u) {
  const uint32_t id = u ? u->id : 0;
  if (id != hover_) {
    if (Unit* old = tree_->find(hover_); is_button(old)) mark_dirty(*old);
    if (is_button(u)) mark_dirty(*u);
    hover_ = id;
  }
  const Cursor c = u ? u->cursor : Cursor::Arrow;
  if (c != cursor_) {
    cursor_ = c;
    backend_.set_cursor(c);
  }
}

// Mouse events pass the point relative to the unit, and a zero third word. A
// unit with no handler for the event ignores it: nothing passes it on. A press
// beside every unit goes to the window.
void Runtime::raise_mouse(Unit* u, int32_t event, const InputEvent& ev) {
  if (!u) u = &tree_->window();
  if (!u->handler(event)) return;
  const Rect a = tree_->absolute(*u);
  raise(*u, event, ev.x - a.x, ev.y - a.y, 0);
}

void Runtime::on_mouse_down(const InputEvent& ev) {
  window_pressed_ = true;
  Unit* u = tree_->hit(ev.x, ev.y);
  set_hover(u);
  pressed_ = u ? u->id : 0;
  if (u && u->kind == image::UnitKind::EditBox && focus_ != u->id) {
    if (Unit* old = tree_->find(focus_)) mark_dirty(*old);
    focus_ = u->id;
    mark_dirty(*u);
  }
  if (is_button(u)) mark_dirty(*u);
  raise_mouse(u, to_int(Event::LeftButtonDown), ev);
}

// A click is a press and a release on the same button.
void Runtime::on_mouse_up(const InputEvent& ev) {
  Unit* pressed = tree_->find(pressed_);
  pressed_ = 0;
  Unit* u = tree_->hit(ev.x, ev.y);
  set_hover(u);
  if (!is_button(pressed)) return;
  mark_dirty(*pressed);
  if (pressed == u) raise(*u, to_int(Event::Click));
}

void Runtime::on_mouse_move(const InputEvent& ev) { set_hover(tree_->hit(ev.x, ev.y)); }

void Runtime::on_double_click(const InputEvent& ev) {
  raise_mouse(tree_->hit(ev.x, ev.y), to_int(Event::DoubleClick), ev);
}

void Runtime::on_text(const InputEvent& ev) {
  Unit* f = tree_->find(focus_);
  if (!f || ev.text.empty() || !tree_->shown(*f)) return;
  set_content(*f, f->text + ev.text);
}

void Runtime::on_backspace(const InputEvent&) {
  Unit* f = tree_->find(focus_);
  if (!f || f->text.empty() || !tree_->shown(*f)) return;
  set_content(*f, std::string(gbk::drop_last(f->text)));
}

void Runtime::on_window_moved(const InputEvent& ev) {
  Unit& w = tree_->window();
  w.rect.x = ev.x;
  w.rect.y = ev.y;
  raise(w, to_int(Event::WindowMoved));
}

// The right button belongs to the context menu alone: no unit sees it.
void Runtime::on_context_click(const InputEvent& ev) { open_menu(ev.x, ev.y); }

// From the keyboard the menu opens at the pointer, or amid the window when the
// pointer is elsewhere.
void Runtime::on_menu_key(const InputEvent&) {
  const Rect client = tree_->client();
  if (contains(client, pointer_x_, pointer_y_)) return open_menu(pointer_x_, pointer_y_);
  open_menu(client.w / 2, client.h / 2);
}

void Runtime::on_exposed(const InputEvent&) { mark_all_dirty(); }
void Runtime::on_close(const InputEvent&) { destroy_window(); }
// The window goes as if closed, so its destroyed handler still cleans up,
// but the program has not ended as it meant to.
void Runtime::on_display_lost(const InputEvent&) {
  destroy_window();
  exit_program(kDisplayLostExitCode);
}
void Runtime::on_wake(const InputEvent&) {}
// Escape, the arrows and Return steer only an open menu.
void Runtime::on_unused_key(const InputEvent&) {}

}  // namespace runtime
