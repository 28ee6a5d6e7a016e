#include "image_cache.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "png_codec.h"

namespace runtime::surface {

ImageCache::~ImageCache() {
  for (Entry& e : entries_) SDL_FreeSurface(e.surface);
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

Size ImageCache::size(ImageId id) const {
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return {};
  return entries_[static_cast<size_t>(id) - 1].size;
}

}  // namespace runtime::surface
