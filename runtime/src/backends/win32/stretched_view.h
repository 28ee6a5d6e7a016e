// A frame drawn at the window's logical size, shown in a window of another
// size through its view (scaled to fit, letterboxed): GDI's HALFTONE
// stretch, which averages the pixels it shrinks and smooths those it
// enlarges.
#pragma once

#include <windows.h>

#include <span>

#include "runtime/presentation.h"

namespace runtime::win32 {

// The frame's dirty rects, stretched onto the window's client area.
void stretch_dirty(HDC frame, Size frame_size, std::span<const Rect> dirty, HDC to, Size client,
                   const presentation::Placement& view);

// A part of the client area painted whole: the letterbox black, the frame
// stretched into the rest.
void paint_stretched(HDC frame, Size frame_size, HDC to, const RECT& part, const presentation::Placement& view);

}  // namespace runtime::win32
