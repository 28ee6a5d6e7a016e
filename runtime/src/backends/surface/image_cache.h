// PNG pictures by id, decoded at their first use. The same bytes loaded
// twice give the same id, so a form that names one picture in many slots
// decodes it once. Copies scaled to other sizes are kept beside them.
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

  // 0 if the bytes do not start with a PNG header.
  ImageId load_png(std::span<const uint8_t> png);
  // nullptr / {0, 0} for an unknown id; nullptr also for a picture whose
  // pixels do not decode.
  SDL_Surface* surface(ImageId id) const;
  Size size(ImageId id) const;
  // The picture smoothly scaled to size, made on first use and kept, so a
  // picture drawn at another pixel density is scaled once, not per frame;
  // the picture itself at its own size. nullptr for an unknown id or a size
  // that cannot be had.
  SDL_Surface* scaled(ImageId id, Size size);

 private:
  struct Entry {
    std::string bytes;
    SDL_Surface* surface;  // once decoded
    Size size;             // from the header
    bool decoded;          // tried, so damaged pixels are not decoded on every draw
  };
  struct Copy {
    ImageId id;
    Size size;
    SDL_Surface* surface;
    uint64_t used;  // when last asked for, to drop the longest unused
  };
  mutable std::vector<Entry> entries_;
  std::vector<Copy> copies_;
  uint64_t asked_ = 0;
};

}  // namespace runtime::surface
