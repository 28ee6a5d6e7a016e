// Rendered captions by (font, colour, text), least recently used dropped
// first. A clock redraws the same few texts over and over ("00".."59"), and
// a hit saves shaping and blending them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/backend.h"

struct SDL_Surface;
struct _TTF_Font;

namespace runtime::surface {

class TextCache {
 public:
  // byte_budget bounds the pixels kept; 0 keeps nothing.
  explicit TextCache(size_t byte_budget);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The text rendered in ttf (the font of id font), owned by the cache and
  // valid until the next call; nullptr for empty or unrenderable text.
  SDL_Surface* get(FontId font, _TTF_Font* ttf, std::string_view gbk, Colour colour);
  void clear();
  void set_budget(size_t byte_budget);

  struct Stats {
    uint64_t hits = 0, misses = 0;
    size_t bytes = 0, entries = 0;
  };
  Stats stats() const;

 private:
  struct Entry {
    std::string key;
    SDL_Surface* surface;
    size_t bytes;
  };
  void evict_to(size_t budget);

  size_t budget_;
  size_t bytes_ = 0;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  SDL_Surface* uncached_ = nullptr;  // the last render when it does not fit
  uint64_t hits_ = 0, misses_ = 0;
};

}  // namespace runtime::surface
