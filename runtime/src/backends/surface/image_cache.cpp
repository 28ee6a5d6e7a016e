#include "image_cache.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "png_codec.h"

namespace runtime::surface {

namespace {

// Enough for every picture of a form at one or two densities; a program that
// draws pictures at ever new sizes keeps only the latest.
constexpr size_t kMostCopies = 64;
// Far beyond any display: a bad size never asks for gigabytes.
constexpr int32_t kLargestSide = 16384;

// Colours are interpolated premultiplied by their alpha, or the colour of a
// transparent pixel (usually black) would bleed into the picture's edge.
void unpremultiply(SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const Uint32 p = row[x], a = p >> 24;
      if (a == 0 || a == 255) continue;
      auto channel = [&](int shift) {
        return std::min<Uint32>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
      };
      row[x] = a << 24 | channel(16) | channel(8) | channel(0);
    }
  }
}

// src (ARGB8888) bilinearly scaled to w x h, with its blend mode.
SDL_Surface* smooth_copy(SDL_Surface* src, int w, int h) {
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(src, &blend);
  const bool transparent = blend != SDL_BLENDMODE_NONE;
  SDL_Surface* from = transparent ? SDL_DuplicateSurface(src) : src;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  bool ok = from && out;
  if (ok && transparent)
    ok = SDL_PremultiplyAlpha(from->w, from->h, SDL_PIXELFORMAT_ARGB8888, from->pixels, from->pitch,
                              SDL_PIXELFORMAT_ARGB8888, from->pixels, from->pitch) == 0;
  ok = ok && SDL_SoftStretchLinear(from, nullptr, out, nullptr) == 0;
  if (transparent) SDL_FreeSurface(from);
  if (!ok) {
    SDL_FreeSurface(out);
    return nullptr;
  }
  if (transparent) unpremultiply(out);
  SDL_SetSurfaceBlendMode(out, blend);
  return out;
}

}  // namespace

ImageCache::~ImageCache() {
  for (Entry& e : entries_) SDL_FreeSurface(e.surface);
  for (Copy& c : copies_) SDL_FreeSurface(c.surface);
}

// Only the header is read here: a window names more pictures (pressed,
// disabled, other states) than its first frame shows, so the pixels are
// decoded when a picture is first drawn.
ImageId ImageCache::load_png(std::span<const uint8_t> png) {
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.bytes == bytes; });
  if (it != entries_.end()) return static_cast<ImageId>(it - entries_.begin()) + 1;
  const std::optional<Size> size = png_size(png);
  if (!size) return 0;
  entries_.push_back(Entry{std::string(bytes), nullptr, *size, false});
  return static_cast<ImageId>(entries_.size());
}

SDL_Surface* ImageCache::surface(ImageId id) const {
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return nullptr;
  Entry& e = entries_[static_cast<size_t>(id) - 1];
  if (!std::exchange(e.decoded, true)) {
    const auto* data = reinterpret_cast<const uint8_t*>(e.bytes.data());
    e.surface = decode_png({data, e.bytes.size()});
  }
  return e.surface;
}

SDL_Surface* ImageCache::scaled(ImageId id, Size size) {
  SDL_Surface* s = surface(id);
  if (!s || (s->w == size.w && s->h == size.h)) return s;
  if (size.w < 1 || size.h < 1 || size.w > kLargestSide || size.h > kLargestSide) return nullptr;
  ++asked_;
  for (Copy& c : copies_)
    if (c.id == id && c.size == size) {
      c.used = asked_;
      return c.surface;
    }
  SDL_Surface* copy = smooth_copy(s, size.w, size.h);
  if (!copy) return nullptr;
  if (copies_.size() >= kMostCopies) {
    const auto oldest =
        std::min_element(copies_.begin(), copies_.end(), [](const Copy& a, const Copy& b) { return a.used < b.used; });
    SDL_FreeSurface(oldest->surface);
    copies_.erase(oldest);
  }
  copies_.push_back(Copy{id, size, copy, asked_});
  return copy;
}

Size ImageCache::size(ImageId id) const {
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return {};
  return entries_[static_cast<size_t>(id) - 1].size;
}

}  // namespace runtime::surface
