// A Canvas that draws into SDL surfaces in software: the window's surface
// in the SDL backend, an offscreen one in the headless backend. Needs no
// video driver. Also owns the fonts and pictures the canvas draws with, so a
// backend forwards its open_font / load_png / add_font_file calls here.
//
// Coordinates are logical. The canvas presents the one logical picture in
// each of its views: a surface, a scale and where the picture's origin
// stands on it, so one set of drawing calls fills a window at another pixel
// density, a letterboxed window, or several mirrors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font_cache.h"
#include "image_cache.h"
#include "runtime/backend.h"

struct SDL_Surface;

namespace runtime {

// Logical point p lands on the target's pixel (x, y) + p * scale. The
// surface belongs to the caller.
struct CanvasView {
  SDL_Surface* target;
  double scale = 1;
  int32_t x = 0, y = 0;
};

class SurfaceCanvas final : public Canvas {
 public:
  // Draws nowhere until set_target or resize.
  SurfaceCanvas();
  // Offscreen: owns a black ARGB8888 surface of size.
  explicit SurfaceCanvas(Size size);
  ~SurfaceCanvas() override;
  SurfaceCanvas(const SurfaceCanvas&) = delete;
  SurfaceCanvas& operator=(const SurfaceCanvas&) = delete;

  // Draw into a surface owned by the caller from now on, at scale 1
  // (nullptr: nowhere). Resets the clip to the whole surface.
  void set_target(SDL_Surface* target);
  // Draw into each of these from now on (one without a surface or with a
  // scale not above 0 is left out). Resets the clip to the logical area that
  // covers every view. Like set_target, frees the canvas's own surface.
  void set_views(std::span<const CanvasView> views);
  // Offscreen: new black pixels for a logical size drawn at scale, owned.
  // False if they cannot be had.
  bool resize(Size size, double scale = 1);
  // The first view's surface, in its own pixels.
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

  // The colour of the first view's surface at its pixel (x, y), as
  // 0x00BBGGRR; kNoColour outside the surface.
  Colour pixel(int32_t x, int32_t y) const;
  bool save_png(const std::string& path) const;

 private:
  // The part of r within the clip; false if there is none, or no view.
  bool visible(const Rect& r, Rect& part) const;
  // Calls draw(view, device rect of r) for each view, with the view's
  // surface clipped to the canvas clip within r, where anything of r is left.
  template <class Draw>
  void each_view(const Rect& r, Draw&& draw);
  SDL_Surface* first_target() const { return views_.empty() ? nullptr : views_.front().target; }
  void release_owned();

  std::vector<CanvasView> views_;
  bool owned_ = false;  // the first view's surface is ours
  Rect clip_;
  surface::FontCache fonts_;
  surface::ImageCache images_;
};

}  // namespace runtime
