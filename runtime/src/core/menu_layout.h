// Where the rows of the core's own context menu go: at the point asked for,
// kept inside the window. A list that the window is too low for (the 40-pixel
// bar) is laid out as one line of rows side by side instead; rows that still
// find no room past the window's right edge are cut off there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/backend.h"

namespace runtime {

inline constexpr int32_t kMenuFontPoints = 12;  // 16 pixels at 96 dots per inch
inline constexpr int32_t kMenuRowHeight = 28;
inline constexpr int32_t kMenuPadding = 12;  // left and right of a row's text
inline constexpr int32_t kMenuMinRowWidth = 96;

struct MenuLayout {
  Rect frame;              // the outline; rows lie inside it
  std::vector<Rect> rows;  // client coordinates
  bool operator==(const MenuLayout&) const = default;
};

// Width of a label at the menu's size, without measuring: GBK spends two
// bytes on a Chinese character (one em wide) and one on an ASCII one (about
// half an em), so half an em per byte.
int32_t menu_label_width(std::string_view gbk);

// A column where the window is tall enough, else one line of the rows that
// fit its width (the first ones; at least one): `rows` may be fewer than
// `labels`.
MenuLayout layout_menu(std::span<const std::string> labels, int32_t x, int32_t y, Size client);

// The row under (x, y), or -1.
int32_t menu_row_at(const MenuLayout& layout, int32_t x, int32_t y);

}  // namespace runtime
