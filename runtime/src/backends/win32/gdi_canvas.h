// The Win32 canvas: GDI drawing into a DIB section that serves as the
// window's back buffer, with the fonts and pictures the core asks for.
//
// Coordinates are logical. Besides its own buffer at the logical size, the
// canvas draws each call into every view it is given: the back buffer of a
// window that shows the logical picture at another scale (a mirror, a window
// on a display of another size). There text is rasterised at the view's
// size and pictures are scaled smoothly once, so an enlarged window is as
// sharp as one at 1:1, not a small picture stretched.
#pragma once

#include <windows.h>

#include <memory>
#include <span>
#include <vector>

#include "back_buffer.h"
#include "png_decoder.h"
#include "runtime/backend.h"
#include "runtime/presentation.h"

namespace runtime::win32 {

// Logical pixels drawn into a DC at device = placement.x + logical * scale.
// The DC belongs to the caller.
struct GdiView {
  HDC dc = nullptr;
  presentation::Placement placement;
};

class GdiCanvas final : public Canvas {
 public:
  GdiCanvas();
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  // A new blank back buffer of this size; false if it can't be had.
  bool resize(Size size);
  Size size() const { return buffer_.size(); }
  HDC dc() const { return buffer_.dc(); }
  // Draw into these as well from now on (none: the own buffer alone).
  void set_views(std::span<const GdiView> views);

  void set_clip(const Rect& r) override;
  void fill(const Rect& r, Colour c) override;
  void outline(const Rect& r, Colour c) override;
  void text(FontId font, std::string_view gbk, const Rect& box, Align align, Colour c) override;
  int32_t text_width(FontId font, std::string_view gbk) override;
  void image(ImageId image, const Rect& dest) override;

  FontId open_font(const FontSpec& request);
  // Fonts are matched to faces when first used; after the system's set of
  // faces changed they are matched again.
  void forget_font_matches();
  ImageId load_png(std::span<const uint8_t> png);

 private:
  struct Sized {
    double scale = 1;
    HFONT handle = nullptr;
  };
  struct Font {
    FontSpec request;
    LOGFONTW description{};
    std::vector<Sized> handles;  // per scale, the first at 1
  };
  struct Scaled {
    Size size;
    HBITMAP bitmap = nullptr;
  };
  struct Picture {
    HBITMAP bitmap = nullptr;
    const uint8_t* bits = nullptr;  // premultiplied BGRA, top-down
    Size size;
    std::vector<Scaled> scaled;  // smooth copies at the sizes views drew it
  };
  HFONT font(FontId id, double scale = 1);
  Picture* picture(ImageId id);
  HBITMAP scaled(Picture& p, Size size);
  // The clip in each view's device pixels, within the logical picture.
  void clip_views();

  HDC picture_dc_ = nullptr;
  BackBuffer buffer_;
  HGDIOBJ initial_font_ = nullptr;
  Rect clip_;
  std::vector<GdiView> views_;
  std::vector<Font> fonts_;        // FontId - 1
  std::vector<Picture> pictures_;  // ImageId - 1
  PngDecoder decoder_;
};

}  // namespace runtime::win32
