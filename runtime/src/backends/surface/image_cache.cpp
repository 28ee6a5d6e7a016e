#include "image_cache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <string_view>

namespace runtime::surface {

ImageCache::~ImageCache() {
  for (Entry& e : entries_) SDL_FreeSurface(e.surface);
}

ImageId ImageCache::load_png(std::span<const uint8_t> png) {
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.bytes == bytes; });
  if (it != entries_.end()) return static_cast<ImageId>(it - entries_.begin()) + 1;
  if (png.empty()) return 0;

  SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(std::min<size_t>(png.size(), INT32_MAX)));
  if (!rw) return 0;
  SDL_Surface* decoded = IMG_LoadPNG_RW(rw);
  SDL_RWclose(rw);
  if (!decoded) return 0;
  // One pixel format for every picture keeps blits on SDL's fast paths; a
  // picture without transparency is copied rather than blended.
  const bool transparent = decoded->format->Amask != 0 || SDL_HasColorKey(decoded);
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(decoded);
  if (!converted) return 0;
  SDL_SetSurfaceBlendMode(converted, transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  entries_.push_back(Entry{std::string(bytes), converted});
  return static_cast<ImageId>(entries_.size());
}

SDL_Surface* ImageCache::surface(ImageId id) const {
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return nullptr;
  return entries_[static_cast<size_t>(id) - 1].surface;
}

Size ImageCache::size(ImageId id) const {
  const SDL_Surface* s = surface(id);
  return s ? Size{s->w, s->h} : Size{};
}

}  // namespace runtime::surface
