/*
 * Holds a memory DC with one DIB section selected into it, and swaps that bitmap on resize.
 */
#include "back_buffer.h"

#include <algorithm>

namespace runtime::win32 {

HBITMAP make_dib(HDC dc, int32_t width, int32_t height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

BackBuffer::BackBuffer() : dc_(CreateCompatibleDC(nullptr)) { SetBkMode(dc_, TRANSPARENT); }

BackBuffer::~BackBuffer() {
  if (initial_bitmap_) SelectObject(dc_, initial_bitmap_);
  if (bitmap_) DeleteObject(bitmap_);
  DeleteDC(dc_);
}

// A DIB section's pixels start at zero: black.
bool BackBuffer::resize(Size size) {
  void* bits = nullptr;
  HBITMAP fresh = make_dib(dc_, std::max(size.w, 1), std::max(size.h, 1), &bits);
  if (!fresh) return false;
  // Selecting the new bitmap releases the old one, which must not be deleted while selected. The
  // first swap yields the DC's own bitmap, which the destructor puts back.
  HGDIOBJ previous = SelectObject(dc_, fresh);
  if (bitmap_) {
    DeleteObject(bitmap_);
  } else {
    initial_bitmap_ = previous;
  }
  bitmap_ = fresh;
  size_ = size;
  return true;
}

}  // namespace runtime::win32
