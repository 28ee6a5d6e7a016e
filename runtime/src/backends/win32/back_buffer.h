// A window's back buffer: a top-down 32-bit DIB section selected into a
// memory DC, black when new. The canvas draws into it; the window is
// painted from it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "runtime/backend.h"

namespace runtime::win32 {

// A top-down 32-bit DIB section; its pixels belong to the bitmap.
HBITMAP make_dib(HDC dc, int32_t width, int32_t height, void** bits);

class BackBuffer {
 public:
  BackBuffer();
  ~BackBuffer();
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  // New black pixels of this size (at least 1 x 1); false if they can't be had.
  bool resize(Size size);
  Size size() const { return size_; }
  HDC dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ initial_bitmap_ = nullptr;
  Size size_;
};

}  // namespace runtime::win32
