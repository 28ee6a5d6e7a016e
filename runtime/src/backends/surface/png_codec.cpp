/*
 * Reads and writes PNGs through libpng's png_image, with pixels in the byte order that ARGB8888
 * has on this machine, so rows pass straight between libpng and surface memory. Reading takes two
 * steps: PngReader parses the header, which is all png_size needs, and decode_png then finishes
 * the read into a new surface.
 */
#include "png_codec.h"

#include <SDL.h>
#include <png.h>

namespace runtime::surface {
namespace {

// A png_image over bytes with its header read, released on every path out.
struct PngReader {
  png_image image{};
  bool ok = false;
  explicit PngReader(std::span<const uint8_t> png) {
    image.version = PNG_IMAGE_VERSION;
    ok = !png.empty() && png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0;
  }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

}  // namespace

std::optional<Size> png_size(std::span<const uint8_t> png) {
  PngReader r(png);
  if (!r.ok) return std::nullopt;
  return Size{static_cast<int32_t>(r.image.width), static_cast<int32_t>(r.image.height)};
}

SDL_Surface* decode_png(std::span<const uint8_t> png) {
  PngReader r(png);
  // Both sides are cast to int below, and a row of four bytes per pixel has to fit an int pitch.
  if (!r.ok || r.image.width > INT32_MAX / 4 || r.image.height > INT32_MAX) return nullptr;
  // Transparency known from the header; a picture without it is copied rather than blended.
  const bool transparent = (r.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // BGRA in memory is SDL's ARGB8888 on a little-endian machine.
  r.image.format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(r.image.width), static_cast<int>(r.image.height),
                                                  32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  // The surface's own pitch is the row stride, so padding at row ends does no harm.
  if (!png_image_finish_read(&r.image, nullptr, s->pixels, s->pitch, nullptr)) {
    SDL_FreeSurface(s);
    return nullptr;
  }
  SDL_SetSurfaceBlendMode(s, transparent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  return s;
}

bool save_png(SDL_Surface* surface, const std::string& path) {
  // The conversion makes a separate copy, so surfaces in other formats can be saved and the
  // caller's stays as it was.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!argb) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(argb->w);
  image.height = static_cast<png_uint_32>(argb->h);
  image.format = SDL_BYTEORDER == SDL_LIL_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, argb->pixels, argb->pitch, nullptr) != 0;
  SDL_FreeSurface(argb);
  return ok;
}

}  // namespace runtime::surface
