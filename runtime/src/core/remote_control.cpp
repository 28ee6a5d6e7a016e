// Remote control: the page and API serve on their own thread; what they are
// asked reaches the window's thread here, where the room's own commands are
// carried out and the program's are handed to it as its buttons would be.
// The room's state goes back to the pages whenever it changes.
#include <algorithm>
#include <cstdio>

#include "links.h"
#include "qr_code.h"
#include "runtime/product_version.h"
#include "runtime_core.h"
#include "trace.h"

namespace runtime {

namespace {

using Reach = Settings::Reach;

constexpr const char* kControlCaption =
    "\xBF\xD8\xD6\xC6\xA3\xBA\xC9\xA8\xC2\xEB\xB2\xD9\xD7\xF7\xBC\xC6\xCA\xB1\xC6\xF7";  // 控制：扫码操作计时器, GBK
constexpr const char* kViewCaption =
    "\xD6\xBB\xBF\xB4\xA3\xBA\xC9\xA8\xC2\xEB\xD4\xDA\xC1\xED\xD2\xBB\xC6\xC1\xC4\xBB\xBF\xB4\xCA\xB1\xBC\xE4";  // 只看：扫码在另一屏幕看时间
constexpr const char* kAddressLabel = "\xB1\xBE\xBB\xFA\xB5\xD8\xD6\xB7 ";                      // 本机地址, GBK
constexpr const char* kCloseHint = "\xB5\xE3\xBB\xF7\xC8\xCE\xD2\xE2\xB4\xA6\xB9\xD8\xB1\xD5";  // 点击任意处关闭, GBK

constexpr int32_t kPanelMargin = 40, kPanelPadding = 24, kQuietModules = 4;
constexpr int32_t kCaptionPoints = 16, kLinkPoints = 9;
constexpr Colour kPanelGround = 0x00202020;
// The end moves less than this between two reports of one countdown.
constexpr int64_t kEndJitterMs = 25;

remote::RoomState room_state(CountdownState s) {
  switch (s) {
    case CountdownState::Idle: return remote::RoomState::Idle;
    case CountdownState::Running: return remote::RoomState::Running;
    case CountdownState::Stopped: return remote::RoomState::Stopped;
    case CountdownState::Alarm: return remote::RoomState::Alarm;
  }
  return remote::RoomState::Idle;
}

void paint_qr(Canvas& canvas, const remote::QrCode& code, const Rect& square) {
  const int32_t modules = code.size + 2 * kQuietModules;
  const int32_t module = std::max(1, std::min(square.w, square.h) / modules);
  const int32_t side = module * modules;
  const int32_t x0 = square.x + (square.w - side) / 2, y0 = square.y + (square.h - side) / 2;
  canvas.fill(Rect{x0, y0, side, side}, kWhite);
  for (int32_t y = 0; y < code.size; ++y)
    for (int32_t x = 0; x < code.size; ++x)
      if (code.at(x, y))
        canvas.fill(Rect{x0 + (x + kQuietModules) * module, y0 + (y + kQuietModules) * module, module, module}, kBlack);
}

}  // namespace

bool Runtime::remote_serving() const { return remote_ != nullptr; }

void Runtime::start_remote() {
  const Reach where = settings_.remote_reach();
  if (where == Reach::Off) return;
  auto secrets = remote::load_or_create_secrets(backend_.state_directory());
  if (!secrets) {
    remote_error_ = "Remote control is off: " + secrets.error();
  } else {
    remote_secrets_ = std::move(*secrets);
    remote::ServerOptions options;
    options.bind_address = where == Reach::Lan ? "0.0.0.0" : "127.0.0.1";
    options.port = settings_.remote_port();
    remote_host_ = remote::reachable_host(where == Reach::Lan);
    auto server = remote::RemoteServer::start(options, remote_secrets_, room_snapshot(),
                                              [this](remote::Command c) { queue_remote_command(std::move(c)); });
    if (server)
      remote_ = std::move(*server);
    else
      remote_error_ = "Remote control is off: " + server.error();
  }
  // The countdown goes on without it; the panel says the same.
  if (!remote_error_.empty()) std::fprintf(stderr, "%s\n", remote_error_.c_str());
  trace_line(remote_ ? "remote listening " + std::to_string(remote_->port()) : std::string("remote failed"));
}

void Runtime::queue_remote_command(remote::Command command) {
  {
    const std::lock_guard lock(remote_commands_mutex_);
    remote_commands_.push_back(std::move(command));
  }
  backend_.wake();
}

// One at a time: a turn with none waiting allocates nothing.
void Runtime::serve_remote() {
  for (;;) {
    std::optional<remote::Command> next;
    {
      const std::lock_guard lock(remote_commands_mutex_);
      if (remote_commands_.empty()) break;
      next = std::move(remote_commands_.front());
      remote_commands_.pop_front();
    }
    carry_out(*next);
  }
  // The program takes its commands on its timer's event, running or not.
  bool waiting = false;
  {
    const std::lock_guard lock(room_commands_mutex_);
    waiting = !room_commands_.empty();
  }
  if (!waiting || !tree_ || !window_open_) return;
  for (Unit& u : tree_->units())
    if (u.kind == image::UnitKind::Timer) return raise(u, to_int(Event::TimerElapsed), kRoomCommandsWaiting);
}

void Runtime::carry_out(const remote::Command& c) {
  trace_line("remote " + std::string(remote::verb_name(c.verb)));
  // The codes have done their work once a page commands: the room need not see them.
  if (remote_panel_) close_remote_panel();
  switch (c.verb) {
    case remote::Verb::Start: {
      int64_t ms = c.duration_ms;
      // Rooms whose clocks agree end together, however late this came.
      if (c.end_at_ms) ms = *c.end_at_ms - remote::wall_clock_ms();
      if (c.end_at_ms && ms <= 0) return;
      // Only a start until a time moves the end of a running countdown.
      if (!c.end_at_ms && room_.state == CountdownState::Running) return;
      return queue_room_command(ms > 0 ? room_command(kRoomStart, ms) : std::string(kRoomStart));
    }
    case remote::Verb::Stop:
      // As a press of the stop button would, it ends the flash too.
      window_pressed_ = true;
      return queue_room_command(kRoomStop);
    case remote::Verb::Clear: window_pressed_ = true; return queue_room_command(kRoomClear);
    case remote::Verb::AddMs: return queue_room_command(room_command(kRoomAddMs, c.ms));
    case remote::Verb::Lock: return queue_room_command(kRoomLock);
    case remote::Verb::Unlock: return queue_room_command(kRoomUnlock);
    case remote::Verb::Message: return set_message(backend_.gbk_from_utf8(c.text));
    case remote::Verb::NextDisplay: return backend_.next_display();
    case remote::Verb::Mirror: return backend_.set_mirror(!backend_.mirror());
  }
}

remote::RoomSnapshot Runtime::room_snapshot() const {
  remote::RoomSnapshot s;
  s.state = room_state(room_.state);
  s.remaining_ms = room_.state == CountdownState::Stopped ? room_.remaining_ms : 0;
  s.end_at_ms = room_.end_at_ms;
  // The lock is what keeps the menu shut while a countdown runs.
  s.locked = room_.state == CountdownState::Running && !menu_allowed_;
  s.message = backend_.utf8_from_gbk(message_);
  s.title = settings_.text("title");
  s.displays = backend_.display_count();
  s.mirror = backend_.mirror();
  s.version = std::string(kProductVersion);
  return s;
}

void Runtime::publish_room() {
  if (!remote_ && !broker_) return;
  if (broker_) broker_->keep_alive();
  remote::RoomSnapshot now = room_snapshot();
  if (published_ && now.state == published_->state && std::abs(now.end_at_ms - published_->end_at_ms) < kEndJitterMs)
    now.end_at_ms = published_->end_at_ms;
  if (published_ == now) return;
  published_ = now;
  if (broker_) broker_->publish(now);
  if (remote_) remote_->publish(std::move(now));
}

void Runtime::open_remote_panel() {
  if (!tree_ || !window_open_) return;
  close_menu();
  remote_panel_ = true;
  dirty_.add(intersect(remote_panel_frame(), tree_->client()));
  trace_line("remote panel open");
}

void Runtime::renew_remote_links() {
  if (!remote_) return;
  auto fresh = remote::renew_secrets(backend_.state_directory());
  if (!fresh) {
    std::fprintf(stderr, "Cannot make new remote links: %s\n", fresh.error().c_str());
    backend_.show_error("Error", "Cannot make new remote links: " + fresh.error());
    return;
  }
  remote_secrets_ = std::move(*fresh);
  remote_->set_secrets(remote_secrets_);
  trace_line("remote links renewed");
  if (remote_panel_) dirty_.add(intersect(remote_panel_frame(), tree_->client()));
}

Rect Runtime::remote_panel_frame() const {
  const Rect client = tree_->client();
  return Rect{kPanelMargin, kPanelMargin, client.w - 2 * kPanelMargin, client.h - 2 * kPanelMargin};
}

void Runtime::close_remote_panel() {
  remote_panel_ = false;
  dirty_.add(intersect(remote_panel_frame(), tree_->client()));
  trace_line("remote panel close");
}

// A click or a key closes the panel; nothing reaches the units below it.
bool Runtime::remote_panel_input(const InputEvent& ev) {
  switch (ev.type) {
    case InputType::MouseDown:
    case InputType::ContextClick:
    case InputType::KeyEscape:
    case InputType::KeyReturn: close_remote_panel(); return true;
    case InputType::MouseUp:
    case InputType::DoubleClick:
    case InputType::MenuKey:
    case InputType::TextInput:
    case InputType::KeyBackspace:
    case InputType::KeyUp:
    case InputType::KeyDown: return true;
    default: return false;
  }
}

// Both links side by side as QR codes with their captions, the address
// below; or why there are none. The links are not written out: the codes are
// for the phones in the room, a line of text would be for every reader.
void Runtime::paint_remote_panel(Canvas& canvas, const Rect& dirty) {
  const Rect frame = remote_panel_frame();
  const Rect clip = intersect(intersect(dirty, frame), tree_->client());
  if (runtime::empty(clip)) return;
  canvas.set_clip(clip);
  canvas.fill(frame, kPanelGround);
  canvas.outline(frame, kWhite);
  const Rect inner{frame.x + kPanelPadding, frame.y + kPanelPadding, frame.w - 2 * kPanelPadding,
                   frame.h - 2 * kPanelPadding};
  const FontId caption_font = font_for(FontSpec{"", kCaptionPoints, 700});
  const FontId link_font = font_for(FontSpec{"", kLinkPoints, 400});
  const int32_t line = inner.h / 14;
  const Rect bottom{inner.x, inner.y + inner.h - line, inner.w, line};
  canvas.text(link_font, kCloseHint, bottom, Align::Centre, 0x00C0C0C0);
  if (!remote_) {
    canvas.text(caption_font, remote_error_, Rect{inner.x, inner.y, inner.w, line * 2}, Align::Left, kWhite);
    return;
  }
  const uint16_t port = remote_->port();
  const std::string address = std::string(kAddressLabel) + remote_host_ + ":" + std::to_string(port);
  canvas.text(caption_font, address, Rect{inner.x, bottom.y - line, inner.w, line}, Align::Centre, kWhite);
  const int32_t half = inner.w / 2;
  const int32_t square = std::min(half - kPanelPadding, inner.h - 4 * line);
  const struct {
    const char* caption;
    const char* role;
    const std::string& secret;
  } links[] = {{kControlCaption, "control", remote_secrets_.control}, {kViewCaption, "view", remote_secrets_.view}};
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t x = inner.x + i * half;
    canvas.text(caption_font, links[i].caption, Rect{x, inner.y, half, line}, Align::Centre, kWhite);
    const std::string link = remote::page_link(remote_host_, port, links[i].role, links[i].secret);
    if (auto code = remote::make_qr_code(link))
      paint_qr(canvas, *code, Rect{x + (half - square) / 2, inner.y + line, square, square});
  }
}

}  // namespace runtime
