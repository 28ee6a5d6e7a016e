#include "surface_canvas.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>

#include "text/gbk_text.h"

namespace runtime {
namespace {

SDL_Rect to_sdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

SDL_Colour to_sdl(Colour c) {
  return SDL_Colour{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                    static_cast<Uint8>((c >> 16) & 0xFF), 0xFF};
}

Uint32 map_colour(const SDL_Surface* s, Colour c) {
  return SDL_MapRGB(s->format, static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                    static_cast<Uint8>((c >> 16) & 0xFF));
}

}  // namespace

SurfaceCanvas::SurfaceCanvas() = default;

SurfaceCanvas::SurfaceCanvas(Size size) : SurfaceCanvas() { resize(size); }

SurfaceCanvas::~SurfaceCanvas() { release_owned(); }

void SurfaceCanvas::release_owned() {
  if (owned_) SDL_FreeSurface(target_);
  owned_ = false;
  target_ = nullptr;
}

void SurfaceCanvas::set_target(SDL_Surface* target) {
  release_owned();
  target_ = target;
  clip_ = target ? Rect{0, 0, target->w, target->h} : Rect{};
}

bool SurfaceCanvas::resize(Size size) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(size.w, 1), std::max(size.h, 1), 32,
                                                  SDL_PIXELFORMAT_ARGB8888);
  if (!s) return false;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  set_target(s);
  owned_ = true;
  return true;
}

Size SurfaceCanvas::size() const { return target_ ? Size{target_->w, target_->h} : Size{}; }

void SurfaceCanvas::set_clip(const Rect& r) { clip_ = r; }

bool SurfaceCanvas::clip_to(const Rect& r) {
  if (!target_) return false;
  const SDL_Rect a = to_sdl(clip_), b = to_sdl(r);
  SDL_Rect both;
  if (!SDL_IntersectRect(&a, &b, &both)) return false;
  return SDL_SetClipRect(target_, &both) == SDL_TRUE;
}

void SurfaceCanvas::fill(const Rect& r, Colour c) {
  if (c == kNoColour || !clip_to(r)) return;
  const SDL_Rect dst = to_sdl(r);
  SDL_FillRect(target_, &dst, map_colour(target_, c));
}

void SurfaceCanvas::outline(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0 || !clip_to(r)) return;
  const Uint32 px = map_colour(target_, c);
  const SDL_Rect edges[] = {
      {r.x, r.y, r.w, 1}, {r.x, r.y + r.h - 1, r.w, 1}, {r.x, r.y, 1, r.h}, {r.x + r.w - 1, r.y, 1, r.h}};
  SDL_FillRects(target_, edges, 4, px);
}

void SurfaceCanvas::text(FontId font, std::string_view gbk, const Rect& box, Align align, Colour c) {
  if (c == kNoColour || !clip_to(box)) return;
  TTF_Font* ttf = fonts_.font(font);
  if (!ttf || gbk.empty()) return;
  // Rendered afresh on every draw: SDL_ttf keeps the glyphs, and keeping
  // whole captions as well saved no CPU in a full-screen clock at 20 frames
  // a second while it held megabytes.
  SDL_Surface* s = TTF_RenderUTF8_Blended(ttf, text::gbk_to_utf8(gbk).c_str(), to_sdl(c));
  if (!s) return;
  const int32_t x = align == Align::Centre ? box.x + (box.w - s->w) / 2 : box.x;
  SDL_Rect dst{x, box.y + (box.h - s->h) / 2, s->w, s->h};
  SDL_BlitSurface(s, nullptr, target_, &dst);
  SDL_FreeSurface(s);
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
  if (!s || !clip_to(dest)) return;
  SDL_Rect dst = to_sdl(dest);
  if (s->w == dest.w && s->h == dest.h)
    SDL_BlitSurface(s, nullptr, target_, &dst);
  else
    SDL_BlitScaled(s, nullptr, target_, &dst);
}

Colour SurfaceCanvas::pixel(int32_t x, int32_t y) const {
  if (!target_ || x < 0 || y < 0 || x >= target_->w || y >= target_->h) return kNoColour;
  if (SDL_MUSTLOCK(target_)) SDL_LockSurface(target_);
  const auto* row = static_cast<const Uint8*>(target_->pixels) + static_cast<ptrdiff_t>(y) * target_->pitch;
  Uint32 raw = 0;
  const int bpp = target_->format->BytesPerPixel;
  std::memcpy(&raw, row + static_cast<ptrdiff_t>(x) * bpp, static_cast<size_t>(std::min(bpp, 4)));
  if (SDL_MUSTLOCK(target_)) SDL_UnlockSurface(target_);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(raw, target_->format, &r, &g, &b);
  return static_cast<Colour>(r) | static_cast<Colour>(g) << 8 | static_cast<Colour>(b) << 16;
}

bool SurfaceCanvas::save_png(const std::string& path) const {
  return target_ && IMG_SavePNG(target_, path.c_str()) == 0;
}

}  // namespace runtime
