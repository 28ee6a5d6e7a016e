// Decoded PNG pictures by id. The same bytes loaded twice give the same id,
// so a form that names one picture in many slots decodes it once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/backend.h"

struct SDL_Surface;

namespace runtime::surface {

class ImageCache {
 public:
  ImageCache() = default;
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // 0 if the bytes are not a PNG SDL_image can decode.
  ImageId load_png(std::span<const uint8_t> png);
  // nullptr / {0, 0} for an unknown id.
  SDL_Surface* surface(ImageId id) const;
  Size size(ImageId id) const;

 private:
  struct Entry {
    std::string bytes;
    SDL_Surface* surface;
  };
  std::vector<Entry> entries_;
};

}  // namespace runtime::surface
