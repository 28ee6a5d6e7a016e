// PNG pictures to and from SDL surfaces through libpng's simplified API, in
// the one pixel format the canvas blits (ARGB8888). libpng alone: SDL_image
// would bring the JPEG, TIFF and WebP libraries into every process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/backend.h"

struct SDL_Surface;

namespace runtime::surface {

// The picture's size from its header; nullopt if the bytes are no PNG.
std::optional<Size> png_size(std::span<const uint8_t> png);
// The decoded picture (ARGB8888, blended only if it has transparency), or
// nullptr if the bytes do not decode; the caller frees it.
SDL_Surface* decode_png(std::span<const uint8_t> png);
bool save_png(SDL_Surface* surface, const std::string& path);

}  // namespace runtime::surface
