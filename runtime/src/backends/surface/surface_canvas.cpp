#include "surface_canvas.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "png_codec.h"
#include "text/gbk_text.h"

namespace runtime {
namespace {

// Device coordinates beyond these are off any surface; clamping keeps the
// conversion from double defined for any logical coordinate.
constexpr double kFarthest = 1 << 30;

SDL_Rect to_sdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

SDL_Colour to_sdl(Colour c) {
  return SDL_Colour{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                    static_cast<Uint8>((c >> 16) & 0xFF), 0xFF};
}

Uint32 map_colour(const SDL_Surface* s, Colour c) {
  return SDL_MapRGB(s->format, static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                    static_cast<Uint8>((c >> 16) & 0xFF));
}

// Both edges of a rect are mapped, each rounded down, so rects that meet in
// logical pixels meet in device pixels: no gap, no overlap, at any scale.
int32_t device(double logical, double scale, int32_t origin) {
  return static_cast<int32_t>(std::clamp(std::floor(logical * scale) + origin, -kFarthest, kFarthest));
}

SDL_Rect to_device(const CanvasView& v, const Rect& r) { return to_sdl(device_rect(v, r)); }

// The logical coordinate at device coordinate d, rounded down or up.
int32_t logical(int32_t d, double scale, int32_t origin, bool up) {
  const double at = (static_cast<double>(d) - origin) / scale;
  return static_cast<int32_t>(std::clamp(up ? std::ceil(at) : std::floor(at), -kFarthest, kFarthest));
}

}  // namespace

Rect device_rect(const CanvasView& view, const Rect& r) {
  const int32_t x0 = device(r.x, view.scale, view.x), y0 = device(r.y, view.scale, view.y);
  const int32_t x1 = device(static_cast<double>(r.x) + r.w, view.scale, view.x);
  const int32_t y1 = device(static_cast<double>(r.y) + r.h, view.scale, view.y);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

SurfaceCanvas::SurfaceCanvas() = default;

SurfaceCanvas::SurfaceCanvas(Size size) : SurfaceCanvas() { resize(size); }

SurfaceCanvas::~SurfaceCanvas() { release_owned(); }

void SurfaceCanvas::release_owned() {
  if (owned_) SDL_FreeSurface(first_target());
  owned_ = false;
  views_.clear();
}

void SurfaceCanvas::set_target(SDL_Surface* target) {
  const CanvasView one{target};
  set_views(target ? std::span(&one, 1) : std::span<const CanvasView>());
}

void SurfaceCanvas::set_views(std::span<const CanvasView> views) {
  release_owned();
  for (const CanvasView& v : views)
    if (v.target && v.scale > 0) views_.push_back(v);
  // The union of what each view's surface shows, in logical pixels.
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const CanvasView& v : views_) {
    x0 = std::min(x0, logical(0, v.scale, v.x, false));
    y0 = std::min(y0, logical(0, v.scale, v.y, false));
    x1 = std::max(x1, logical(v.target->w, v.scale, v.x, true));
    y1 = std::max(y1, logical(v.target->h, v.scale, v.y, true));
  }
  clip_ = views_.empty() ? Rect{} : Rect{x0, y0, x1 - x0, y1 - y0};
}

bool SurfaceCanvas::resize(Size size, double scale) {
  if (!(scale > 0)) return false;
  const int w = std::max(device(size.w, scale, 0), 1), h = std::max(device(size.h, scale, 0), 1);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  const CanvasView view{s, scale};
  set_views(std::span(&view, 1));
  owned_ = true;
  return true;
}

Size SurfaceCanvas::size() const {
  const SDL_Surface* s = first_target();
  return s ? Size{s->w, s->h} : Size{};
}

void SurfaceCanvas::set_clip(const Rect& r) { clip_ = r; }

bool SurfaceCanvas::visible(const Rect& r, Rect& part) const {
  const SDL_Rect a = to_sdl(clip_), b = to_sdl(r);
  SDL_Rect both;
  if (views_.empty() || !SDL_IntersectRect(&a, &b, &both)) return false;
  part = Rect{both.x, both.y, both.w, both.h};
  return true;
}

template <class Draw>
void SurfaceCanvas::each_view(const Rect& r, Draw&& draw) {
  Rect part;
  if (!visible(r, part)) return;
  for (const CanvasView& v : views_) {
    const SDL_Rect clip = to_device(v, part);
    if (SDL_SetClipRect(v.target, &clip) == SDL_TRUE) draw(v, to_device(v, r));
  }
}

void SurfaceCanvas::fill(const Rect& r, Colour c) {
  if (c == kNoColour) return;
  each_view(r,
            [&](const CanvasView& v, const SDL_Rect& dst) { SDL_FillRect(v.target, &dst, map_colour(v.target, c)); });
}

void SurfaceCanvas::outline(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0) return;
  each_view(r, [&](const CanvasView& v, const SDL_Rect& d) {
    // Each edge is the device image of its logical row or column of pixels,
    // so a frame meets the ground inside it as it does at scale 1 (1 logical
    // pixel is 2 device pixels at scale 2, as heavy as the layout drew it),
    // but never thinner than a device pixel, or a small mirror would lose it.
    auto thickness = [&](int32_t from, double scale, int32_t origin) {
      return std::max(device(from + 1.0, scale, origin) - device(from, scale, origin), 1);
    };
    const int top = thickness(r.y, v.scale, v.y), bottom = thickness(r.y + r.h - 1, v.scale, v.y);
    const int left = thickness(r.x, v.scale, v.x), right = thickness(r.x + r.w - 1, v.scale, v.x);
    const SDL_Rect edges[] = {{d.x, d.y, d.w, top},
                              {d.x, d.y + d.h - bottom, d.w, bottom},
                              {d.x, d.y, left, d.h},
                              {d.x + d.w - right, d.y, right, d.h}};
    SDL_FillRects(v.target, edges, 4, map_colour(v.target, c));
  });
}

void SurfaceCanvas::text(FontId font, std::string_view gbk, const Rect& box, Align align, Colour c) {
  Rect part;
  if (c == kNoColour || gbk.empty() || !visible(box, part)) return;
  const std::string utf8 = text::gbk_to_utf8(gbk);
  // Rendered afresh on every draw: SDL_ttf keeps the glyphs, and keeping
  // whole captions as well saved no CPU in a full-screen clock at 20 frames
  // a second while it held megabytes. Once per scale, at that scale's size,
  // so text at a higher density is as sharp as at scale 1.
  struct Rendered {
    double scale;
    SDL_Surface* s;
  };
  std::vector<Rendered> rendered;
  for (const CanvasView& v : views_) {
    auto done = std::find_if(rendered.begin(), rendered.end(), [&](const Rendered& r) { return r.scale == v.scale; });
    if (done == rendered.end()) {
      TTF_Font* ttf = fonts_.font(font, v.scale);
      rendered.push_back(Rendered{v.scale, ttf ? TTF_RenderUTF8_Blended(ttf, utf8.c_str(), to_sdl(c)) : nullptr});
      done = rendered.end() - 1;
    }
    SDL_Surface* s = done->s;
    const SDL_Rect d = to_device(v, box), clip = to_device(v, part);
    if (!s || SDL_SetClipRect(v.target, &clip) != SDL_TRUE) continue;
    SDL_Rect dst{align == Align::Centre ? d.x + (d.w - s->w) / 2 : d.x, d.y + (d.h - s->h) / 2, s->w, s->h};
    SDL_BlitSurface(s, nullptr, v.target, &dst);
  }
  for (const Rendered& r : rendered) SDL_FreeSurface(r.s);
}

int32_t SurfaceCanvas::text_width(FontId font, std::string_view gbk) {
  TTF_Font* ttf = fonts_.font(font);
  if (!ttf || gbk.empty()) return 0;
  int w = 0, h = 0;
  if (TTF_SizeUTF8(ttf, text::gbk_to_utf8(gbk).c_str(), &w, &h) != 0) return 0;
  return w;
}

void SurfaceCanvas::image(ImageId image, const Rect& dest) {
  SDL_Surface* s = images_.surface(image);
  if (!s) return;
  each_view(dest, [&](const CanvasView& v, const SDL_Rect& d) {
    SDL_Rect dst = d;
    // At scale 1 a picture stretched to another size is drawn as it always
    // was; at another scale it is smoothly scaled to its device size once.
    SDL_Surface* from = v.scale == 1 ? s : images_.scaled(image, Size{d.w, d.h});
    if (!from) return;
    if (from->w == dst.w && from->h == dst.h)
      SDL_BlitSurface(from, nullptr, v.target, &dst);
    else
      SDL_BlitScaled(from, nullptr, v.target, &dst);
  });
}

Colour SurfaceCanvas::pixel(int32_t x, int32_t y) const {
  SDL_Surface* s = first_target();
  if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return kNoColour;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  const auto* row = static_cast<const Uint8*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
  Uint32 raw = 0;
  const int bpp = s->format->BytesPerPixel;
  std::memcpy(&raw, row + static_cast<ptrdiff_t>(x) * bpp, static_cast<size_t>(std::min(bpp, 4)));
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return static_cast<Colour>(r) | static_cast<Colour>(g) << 8 | static_cast<Colour>(b) << 16;
}

bool SurfaceCanvas::save_png(const std::string& path) const {
  return first_target() && surface::save_png(first_target(), path);
}

}  // namespace runtime
