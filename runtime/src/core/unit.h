// One unit of the loaded window, the window's own unit included: its stored
// settings as the program sees them now.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/unit_table.h"
#include "runtime/backend.h"
#include "runtime/services.h"

namespace runtime {

inline constexpr Colour kBlack = 0x00000000;
inline constexpr Colour kWhite = 0x00FFFFFF;
inline constexpr Colour kEditTextColour = 0x000080FF;

struct Handler {
  int32_t event = 0;
  Routine routine = nullptr;
};

struct Unit {
  uint32_t id = 0;
  image::UnitKind kind = image::UnitKind::Label;
  Rect rect;               // relative to the container; the window's: screen rect
  uint32_t container = 0;  // 0 = the window
  bool visible = true;
  Cursor cursor = Cursor::Arrow;
  std::vector<Handler> handlers;

  std::string text;  // caption or content, GBK
  FontSpec font;
  FontId font_id = 0;
  Align align = Align::Centre;
  Colour text_colour = kWhite;
  Colour ground = kBlack;  // kNoColour: nothing drawn behind the text
  Colour outline = kWhite;
  std::array<ImageId, 4> slots{};

  int32_t interval = 0;      // timers: ms, 0 = stopped
  int64_t deadline = 0;      // next tick on the backend's monotonic clock
  uint32_t timer_epoch = 0;  // bumped by every interval write

  // The window's own unit.
  std::string title;
  bool minimised = false, drag_anywhere = false, stay_on_top = false;

  // Labels: a caption wider than the label is drawn smaller, not cut.
  bool fit_caption = false;

  Routine handler(int32_t event) const {
    for (const auto& h : handlers)
      if (h.event == event) return h.routine;
    return nullptr;
  }
};

}  // namespace runtime
