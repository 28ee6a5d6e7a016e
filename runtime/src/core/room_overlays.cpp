// The room's overlays: a message across the window, the clock with the end,
// the mark that the time is over, and the small entry where a message is
// typed. The program says where each may go (it knows its layout); the
// runtime draws them over the units, on every presentation, in the window's
// style: light on the black ground.
#include "room_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gbk.h"
#include "runtime_core.h"
#include "trace.h"

namespace runtime {

namespace {

constexpr int64_t kFlashPhaseMs = 500;
constexpr const char* kEndLabel = "\xBD\xE1\xCA\xF8\xCA\xB1\xBC\xE4";  // 结束时间, GBK
constexpr const char* kEntryPrompt =
    "\xCF\xFB\xCF\xA2\xA3\xBA\xBB\xD8\xB3\xB5\xCF\xD4\xCA\xBE\xA3\xAC"
    "Esc \xC8\xA1\xCF\xFB";                                         // 消息：回车显示，Esc 取消, GBK
constexpr const char* kYaHei = "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";  // 微软雅黑, GBK
constexpr const char* kOverSign = "+";

constexpr Colour kMessageColour = 0x0000C8FF;  // amber: apart from the white title and digits
constexpr Colour kClockColour = 0x00C0C0C0;
constexpr Colour kEntryGround = 0x00202020;

// Text fills this part of its area's height; the rest is air.
constexpr double kTextHeightShare = 0.62;
constexpr double kPointsPerPixel = 72.0 / 96.0;
constexpr int32_t kSmallestPoints = 6;
constexpr int32_t kFitMargin = 4;
constexpr int32_t kEntryWidth = 1000, kEntryHeight = 170, kEntryMargin = 40, kEntryPadding = 20;
constexpr int32_t kEntryPromptPoints = 14, kEntryTextPoints = 36;

Rect inset(const Rect& r, int32_t by) { return Rect{r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }

}  // namespace

int64_t time_of_day_ms(const SystemTime& t) {
  return ((int64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
}

int64_t end_of_day_ms(const SystemTime& now, int64_t remaining_ms) {
  const int64_t end = time_of_day_ms(now) + std::max<int64_t>(remaining_ms, 0);
  const int64_t to_second = (end + 500) / 1000 * 1000;
  return to_second % kDayMs;
}

std::string time_text(int64_t of_day_ms, bool seconds) {
  const int64_t s = of_day_ms / 1000;
  char out[16];
  if (seconds && s % 60 != 0)
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
  else
    std::snprintf(out, sizeof out, "%02d:%02d", static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60));
  return out;
}

std::string clock_line(const SystemTime& now, const RoomState& room) {
  std::string line = time_text(time_of_day_ms(now), false);
  if (room.state == CountdownState::Running && room.end_of_day_ms)
    line += std::string("   ") + kEndLabel + " " + time_text(*room.end_of_day_ms, true);
  return line;
}

int64_t ms_to_next_minute(const SystemTime& now) { return 60'000 - time_of_day_ms(now) % 60'000; }

std::string room_command(std::string_view verb, int64_t argument) {
  return std::string(verb) + " " + std::to_string(argument);
}

void Runtime::set_overlay_area(int32_t area, const Rect& r) {
  if (area <= 0 || static_cast<size_t>(area) >= kOverlayAreas) return;
  Rect& slot = overlay_areas_[static_cast<size_t>(area)];
  if (slot == r) return;
  mark_overlay(static_cast<OverlayArea>(area));
  slot = r;
  mark_overlay(static_cast<OverlayArea>(area));
  tick_overlays();
}

// The end is fixed when a run begins and moves only with the countdown (extra
// time), not with the few milliseconds between two readings of the clock.
void Runtime::report_countdown(CountdownState state, int64_t remaining_ms) {
  room_.state = state;
  room_.remaining_ms = remaining_ms;
  room_.end_at_ms = state == CountdownState::Running ? remote::wall_clock_ms() + remaining_ms : 0;
  if (state != CountdownState::Running) {
    room_.end_of_day_ms.reset();
  } else {
    const int64_t end = end_of_day_ms(backend_.local_time(), remaining_ms);
    const int64_t apart = room_.end_of_day_ms ? std::abs(end - *room_.end_of_day_ms) : 0;
    if (!room_.end_of_day_ms || std::min(apart, kDayMs - apart) > 1000) room_.end_of_day_ms = end;
  }
  // The loop looks at the clock's line before it draws again.
}

void Runtime::set_message(std::string gbk) {
  if (gbk == message_) return;
  message_ = std::move(gbk);
  trace_line(message_.empty() ? std::string("message clear") : "message " + message_);
  flash_lit_ = true;
  mark_overlay(OverlayArea::Message);
  mark_overlay(OverlayArea::MessageMark);
  tick_overlays();
}

void Runtime::queue_room_command(std::string command) {
  {
    const std::lock_guard lock(room_commands_mutex_);
    room_commands_.push_back(std::move(command));
  }
  backend_.wake();
}

std::string Runtime::take_room_command() {
  const std::lock_guard lock(room_commands_mutex_);
  if (room_commands_.empty()) return {};
  std::string next = std::move(room_commands_.front());
  room_commands_.pop_front();
  return next;
}

void Runtime::fit_caption(uint32_t unit) {
  Unit* u = tree_ ? tree_->find(unit) : nullptr;
  if (!u || (u->kind != image::UnitKind::Label && u->kind != image::UnitKind::TransparentLabel)) return;
  u->fit_caption = true;
  mark_dirty(*u);
}

void Runtime::mark_overlay(OverlayArea area) {
  if (!tree_) return;
  dirty_.add(intersect(overlay_areas_[static_cast<size_t>(area)], tree_->client()));
}

void Runtime::tick_overlays() {
  overlay_deadline_ = -1;
  if (!tree_ || !window_open_) return;
  const int64_t now = backend_.monotonic_ms();
  const auto later = [this](int64_t at) {
    if (overlay_deadline_ < 0 || at < overlay_deadline_) overlay_deadline_ = at;
  };
  if (!message_.empty() && message_flash_) {
    const bool lit = now / kFlashPhaseMs % 2 == 0;
    if (lit != flash_lit_) {
      flash_lit_ = lit;
      mark_overlay(OverlayArea::Message);
      mark_overlay(OverlayArea::MessageMark);
    }
    later((now / kFlashPhaseMs + 1) * kFlashPhaseMs);
  }
  if (show_clock_) {
    const SystemTime t = backend_.local_time();
    std::string line = clock_line(t, room_);
    if (line != clock_text_) {
      clock_text_ = std::move(line);
      mark_overlay(OverlayArea::Clock);
    }
    later(now + ms_to_next_minute(t));
  }
}

// The largest size up to the area's height at which the text fits its width.
FontId Runtime::fitted_font(Canvas& canvas, std::string_view text, const FontSpec& style, const Rect& area) {
  const std::string key = std::to_string(style.points) + "/" + style.face + "/" + std::to_string(area.w) + "/" +
                          std::to_string(area.h) + "/" + std::string(text);
  for (const auto& [k, id] : fitted_fonts_)
    if (k == key) return id;
  FontSpec wanted = style;
  if (wanted.points <= 0)
    wanted.points = std::max(kSmallestPoints, static_cast<int32_t>(area.h * kTextHeightShare * kPointsPerPixel));
  FontId id = font_for(wanted);
  // Glyphs reach a little past their advance: keep clear of the edges.
  const int32_t room = area.w - 2 * kFitMargin;
  int32_t width = canvas.text_width(id, text);
  if (width > room && width > 0) {
    wanted.points = std::max(kSmallestPoints, static_cast<int32_t>(wanted.points * static_cast<double>(room) / width));
    id = font_for(wanted);
    // Sizes do not scale widths exactly: step down until it fits.
    while ((width = canvas.text_width(id, text)) > room && wanted.points > kSmallestPoints) {
      --wanted.points;
      id = font_for(wanted);
    }
  }
  // One entry per area and text is enough: drop what an earlier text left.
  if (fitted_fonts_.size() > 16) fitted_fonts_.clear();
  fitted_fonts_.emplace_back(key, id);
  return id;
}

void Runtime::paint_text_overlay(Canvas& canvas, const Rect& area, std::string_view text, const FontSpec& style,
                                 Align align, Colour colour) {
  canvas.text(fitted_font(canvas, text, style, area), text, area, align, colour);
}

void Runtime::paint_overlays(Canvas& canvas, const Rect& dirty) {
  const auto area = [this](OverlayArea a) { return overlay_areas_[static_cast<size_t>(a)]; };
  const auto clip_to = [&](const Rect& r) {
    const Rect c = intersect(intersect(dirty, r), tree_->client());
    if (runtime::empty(c)) return false;
    canvas.set_clip(c);
    return true;
  };
  const bool message_lit = !message_.empty() && (!message_flash_ || flash_lit_);
  if (message_lit && clip_to(area(OverlayArea::Message)))
    paint_text_overlay(canvas, area(OverlayArea::Message), message_, FontSpec{kYaHei, 0, 700}, Align::Centre,
                       kMessageColour);
  if (message_lit && clip_to(area(OverlayArea::MessageMark)))
    canvas.fill(area(OverlayArea::MessageMark), kMessageColour);
  if (show_clock_ && clip_to(area(OverlayArea::Clock)))
    paint_text_overlay(canvas, area(OverlayArea::Clock), clock_text_, FontSpec{"", 0, 400}, Align::Left, kClockColour);
  if (clip_to(area(OverlayArea::OverMark)))
    paint_text_overlay(canvas, area(OverlayArea::OverMark), kOverSign, FontSpec{kYaHei, 0, 700}, Align::Centre,
                       over_colour_);
}

Rect Runtime::message_entry_frame() const {
  const Rect client = tree_->client();
  const int32_t w = std::min(kEntryWidth, client.w - 2 * kEntryMargin);
  const int32_t h = std::min(kEntryHeight, client.h);
  return Rect{(client.w - w) / 2, (client.h - h) / 2, w, h};
}

void Runtime::open_message_entry() {
  if (!tree_ || !window_open_) return;
  close_menu();
  message_entry_ = message_;
  dirty_.add(intersect(message_entry_frame(), tree_->client()));
  trace_line("entry open");
}

void Runtime::close_message_entry() {
  if (!message_entry_) return;
  dirty_.add(intersect(message_entry_frame(), tree_->client()));
  message_entry_.reset();
  trace_line("entry close");
}

// While the entry is open it has the keyboard and the pointer: Return shows
// what was typed (nothing typed clears the message), Escape leaves it as it was.
bool Runtime::message_entry_input(const InputEvent& ev) {
  std::string& text = *message_entry_;
  switch (ev.type) {
    case InputType::TextInput:
      if (gbk::characters(text) + gbk::characters(ev.text) <= kMaxScreenTextCharacters) text += ev.text;
      break;
    case InputType::KeyBackspace: text = std::string(gbk::drop_last(text)); break;
    case InputType::KeyReturn: {
      std::string typed = std::move(text);
      close_message_entry();
      set_message(std::move(typed));
      return true;
    }
    case InputType::KeyEscape: close_message_entry(); return true;
    case InputType::MouseDown:
    case InputType::MouseUp:
    case InputType::DoubleClick:
    case InputType::ContextClick:
    case InputType::MenuKey:
    case InputType::KeyUp:
    case InputType::KeyDown: return true;
    default: return false;
  }
  dirty_.add(intersect(message_entry_frame(), tree_->client()));
  return true;
}

void Runtime::paint_message_entry(Canvas& canvas, const Rect& dirty) {
  const Rect frame = message_entry_frame();
  const Rect clip = intersect(intersect(dirty, frame), tree_->client());
  if (runtime::empty(clip)) return;
  canvas.set_clip(clip);
  canvas.fill(frame, kEntryGround);
  canvas.outline(frame, kWhite);
  const Rect inner = inset(frame, kEntryPadding);
  const Rect prompt{inner.x, inner.y, inner.w, inner.h / 3};
  const Rect line{inner.x, inner.y + inner.h / 3, inner.w, inner.h - inner.h / 3};
  canvas.text(font_for(FontSpec{"", kEntryPromptPoints, 400}), kEntryPrompt, prompt, Align::Left, kClockColour);
  const FontId font = fitted_font(canvas, *message_entry_, FontSpec{kYaHei, kEntryTextPoints, 700}, line);
  canvas.text(font, *message_entry_, line, Align::Left, kMessageColour);
  const int32_t caret_x = std::min(line.x + canvas.text_width(font, *message_entry_) + 2, line.x + line.w - 2);
  canvas.fill(Rect{caret_x, line.y + line.h / 5, 2, line.h * 3 / 5}, kMessageColour);
}

}  // namespace runtime
