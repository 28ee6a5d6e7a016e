/*
 * Places the rows of a context menu inside the client area and finds the row under a point. Row
 * widths come from label byte counts, the rows become a column or a single line, and the frame
 * around them is moved inside the window before the rows are placed from its corner. Hit testing
 * reads the finished layout, so drawing and clicking agree as long as both use the same one.
 */
#include "menu_layout.h"

#include <algorithm>

#include "unit_tree.h"

namespace runtime {

namespace {

constexpr int32_t kBorder = 1;
// 12 points at 96 dots per inch are 16 pixels, so half an em is 8.
constexpr int32_t kHalfEm = kMenuFontPoints * 96 / 72 / 2;

// The start on one axis that keeps length inside room, as near to at as it
// can; where it cannot fit, it starts at 0.
int32_t keep_inside(int32_t at, int32_t length, int32_t room) { return std::max(0, std::min(at, room - length)); }

}  // namespace

int32_t menu_label_width(std::string_view gbk) { return static_cast<int32_t>(gbk.size()) * kHalfEm; }

MenuLayout layout_menu(std::span<const std::string> labels, int32_t x, int32_t y, Size client) {
  MenuLayout out;
  auto n = static_cast<int32_t>(labels.size());
  // Leaves early because widths[0] and max_element below need at least one label.
  if (n == 0) return out;
  std::vector<int32_t> widths;
  for (const auto& label : labels)
    widths.push_back(std::max(menu_label_width(label) + 2 * kMenuPadding, kMenuMinRowWidth));

  // In a 40-pixel window one row takes 28 + 2 = 30 and stays a column; two take 58 and become a
  // line.
  const bool in_column = n * kMenuRowHeight + 2 * kBorder <= client.h;
  if (!in_column) {
    // One line across a low window: the rows that fit it, the first always.
    int32_t line = widths[0] + 2 * kBorder;
    // The first row is already counted in line, whatever its width, so the scan begins with the
    // second.
    int32_t fit = 1;
    while (fit < n && line + widths[static_cast<size_t>(fit)] <= client.w) line += widths[static_cast<size_t>(fit++)];
    n = fit;
    widths.resize(static_cast<size_t>(n));
  }
  if (in_column) {
    const int32_t w = *std::max_element(widths.begin(), widths.end());
    out.frame = Rect{0, 0, w + 2 * kBorder, n * kMenuRowHeight + 2 * kBorder};
  } else {
    int32_t w = 0;
    for (int32_t each : widths) w += each;
    out.frame = Rect{0, 0, w + 2 * kBorder, kMenuRowHeight + 2 * kBorder};
  }
  out.frame.x = keep_inside(x, out.frame.w, client.w);
  out.frame.y = keep_inside(y, out.frame.h, client.h);

  int32_t at_x = out.frame.x + kBorder, at_y = out.frame.y + kBorder;
  for (int32_t i = 0; i < n; ++i) {
    if (in_column) {
      out.rows.push_back(Rect{at_x, at_y, out.frame.w - 2 * kBorder, kMenuRowHeight});
      at_y += kMenuRowHeight;
    } else {
      out.rows.push_back(Rect{at_x, at_y, widths[static_cast<size_t>(i)], kMenuRowHeight});
      at_x += widths[static_cast<size_t>(i)];
    }
  }
  return out;
}

int32_t menu_row_at(const MenuLayout& layout, int32_t x, int32_t y) {
  for (size_t i = 0; i < layout.rows.size(); ++i)
    if (contains(layout.rows[i], x, y)) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace runtime
