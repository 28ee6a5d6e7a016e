/*
 * Copies a logical-size frame to a window of another size with StretchBlt, placing frame rects
 * through the view. stretch_dirty refreshes just the changed rects and leaves the letterbox alone;
 * paint_stretched repaints one part of the client area, letterbox included. Both narrow the target
 * DC's clip while drawing and restore it afterwards.
 */
#include "stretched_view.h"

#include <algorithm>

namespace runtime::win32 {
namespace {

Rect intersect(const Rect& a, const Rect& b) {
  const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  // Rects that don't overlap give a zero width or height, never a negative one; stretch_dirty
  // tests for that.
  return Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

void halftone(HDC to) {
  SetStretchBltMode(to, HALFTONE);
  // HALFTONE needs the brush origin set again after the mode.
  SetBrushOrgEx(to, 0, 0, nullptr);
}

void stretch(HDC frame, const Rect& from, HDC to, const Rect& onto) {
  StretchBlt(to, onto.x, onto.y, onto.w, onto.h, frame, from.x, from.y, from.w, from.h, SRCCOPY);
}

}  // namespace

void stretch_dirty(HDC frame, Size frame_size, std::span<const Rect> dirty, HDC to, Size client,
                   const presentation::Placement& view) {
  const Rect frame_bounds{0, 0, frame_size.w, frame_size.h}, client_bounds{0, 0, client.w, client.h};
  halftone(to);
  for (const Rect& d : dirty) {
    const Rect source = intersect(d, frame_bounds);
    if (source.w == 0 || source.h == 0) continue;
    const Rect shown = intersect(presentation::to_device(view, source), client_bounds);
    if (shown.w == 0 || shown.h == 0) continue;
    // The filter reads a pixel around the rect: a source one pixel wider,
    // clipped to the rect's own device pixels, leaves no seam at its edges.
    const Rect wider = intersect(Rect{source.x - 1, source.y - 1, source.w + 2, source.h + 2}, frame_bounds);
    const int saved = SaveDC(to);
    IntersectClipRect(to, shown.x, shown.y, shown.x + shown.w, shown.y + shown.h);
    // The widened rect goes through the same view: a source at x 10, 5 wide, is read from x 9, 7
    // wide, and the clip hides the extra pixels.
    stretch(frame, wider, to, presentation::to_device(view, wider));
    RestoreDC(to, saved);
  }
}

void paint_stretched(HDC frame, Size frame_size, HDC to, const RECT& part, const presentation::Placement& view) {
  const Rect whole{0, 0, frame_size.w, frame_size.h};
  const Rect content = presentation::to_device(view, whole);
  int saved = SaveDC(to);
  // With the frame's area cut out of the clip, the black fill reaches only the letterbox and the
  // picture doesn't flash black.
  ExcludeClipRect(to, content.x, content.y, content.x + content.w, content.y + content.h);
  FillRect(to, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RestoreDC(to, saved);
  saved = SaveDC(to);
  IntersectClipRect(to, part.left, part.top, part.right, part.bottom);
  halftone(to);
  // The whole frame is stretched even for a small part, so the mapping is the same whichever part
  // is painted; the clip limits what changes.
  stretch(frame, whole, to, content);
  RestoreDC(to, saved);
}

}  // namespace runtime::win32
