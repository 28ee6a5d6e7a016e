// The Win32 canvas: GDI drawing into a DIB section that serves as the
// window's back buffer, with the fonts and pictures the core asks for.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "png_decoder.h"
#include "runtime/backend.h"

namespace runtime::win32 {

class GdiCanvas final : public Canvas {
 public:
  GdiCanvas();
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  // A new blank back buffer of this size; false if it can't be had.
  bool resize(Size size);
  Size size() const { return size_; }
  HDC dc() const { return dc_; }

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
  struct Font {
    FontSpec request;
    LOGFONTW description{};
    HFONT handle = nullptr;
  };
  struct Picture {
    HBITMAP bitmap = nullptr;
    Size size;
  };
  HFONT font(FontId id);
  const Picture* picture(ImageId id) const;

  HDC dc_ = nullptr;
  HDC picture_dc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ initial_bitmap_ = nullptr;
  HGDIOBJ initial_font_ = nullptr;
  Size size_;
  std::vector<Font> fonts_;        // FontId - 1
  std::vector<Picture> pictures_;  // ImageId - 1
  PngDecoder decoder_;
};

}  // namespace runtime::win32
