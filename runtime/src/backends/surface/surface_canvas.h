// A Canvas that draws into an SDL surface in software: the window's surface
// in the SDL backend, an offscreen one in the headless backend. Needs no
// video driver. Also owns the fonts and pictures the canvas draws with, so a
// backend forwards its open_font / load_png / add_font_file calls here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "font_cache.h"
#include "image_cache.h"
#include "runtime/backend.h"

struct SDL_Surface;

namespace runtime {

class SurfaceCanvas final : public Canvas {
 public:
  // Draws nowhere until set_target or resize.
  SurfaceCanvas();
  // Offscreen: owns a black ARGB8888 surface of size.
  explicit SurfaceCanvas(Size size);
  ~SurfaceCanvas() override;
  SurfaceCanvas(const SurfaceCanvas&) = delete;
  SurfaceCanvas& operator=(const SurfaceCanvas&) = delete;

  // Draw into a surface owned by the caller from now on (nullptr: nowhere).
  // Resets the clip to the whole surface.
  void set_target(SDL_Surface* target);
  // Offscreen: new black pixels of size, owned. False if they cannot be had.
  bool resize(Size size);
  Size size() const;

  void set_clip(const Rect& r) override;
  void fill(const Rect& r, Colour c) override;
  void outline(const Rect& r, Colour c) override;
  void text(FontId font, std::string_view gbk, const Rect& box, Align align, Colour c) override;
  int32_t text_width(FontId font, std::string_view gbk) override;
  void image(ImageId image, const Rect& dest) override;

  FontId open_font(const FontSpec& request) { return fonts_.open(request); }
  // The font file a font id resolved to ("" if none).
  std::string font_file(FontId font) { return fonts_.file(font); }
  // For the process, as fontconfig keeps application fonts.
  static bool add_font_file(const std::string& path) { return surface::FontCache::add_font_file(path); }
  static bool remove_font_file(const std::string& path) { return surface::FontCache::remove_font_file(path); }
  ImageId load_png(std::span<const uint8_t> png) { return images_.load_png(png); }
  Size image_size(ImageId image) const { return images_.size(image); }

  // The colour at (x, y) as 0x00BBGGRR; kNoColour outside the surface.
  Colour pixel(int32_t x, int32_t y) const;
  bool save_png(const std::string& path) const;

 private:
  // Sets the surface's clip to the canvas clip within r; false if nothing of
  // r is left to draw.
  bool clip_to(const Rect& r);
  void release_owned();

  SDL_Surface* target_ = nullptr;
  bool owned_ = false;
  Rect clip_;
  surface::FontCache fonts_;
  surface::ImageCache images_;
};

}  // namespace runtime
