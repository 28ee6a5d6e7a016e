/*
 * Keeps rendered captions in a list ordered by last use, with a hash index from key to list node.
 * A hit moves to the front; a miss is rendered, and entries are dropped from the back until it
 * fits the byte budget.
 */
#include "text_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstring>

#include "gbk_text.h"

namespace runtime::surface {
namespace {

std::string make_key(FontId font, Colour colour, std::string_view gbk) {
  // The font and colour take a fixed width in front, so no text can make two different requests
  // share a key.
  std::string key(sizeof font + sizeof colour, '\0');
  std::memcpy(key.data(), &font, sizeof font);
  std::memcpy(key.data() + sizeof font, &colour, sizeof colour);
  key.append(gbk);
  return key;
}

SDL_Colour to_sdl(Colour c) {
  return SDL_Colour{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                    static_cast<Uint8>((c >> 16) & 0xFF), 0xFF};
}

}  // namespace

TextCache::TextCache(size_t byte_budget) : budget_(byte_budget) {}

TextCache::~TextCache() { clear(); }

SDL_Surface* TextCache::get(FontId font, TTF_Font* ttf, std::string_view gbk, Colour colour) {
  if (!ttf || gbk.empty()) return nullptr;
  std::string key = make_key(font, colour, gbk);
  if (const auto it = index_.find(key); it != index_.end()) {
    ++hits_;
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->surface;
  }
  ++misses_;
  SDL_Surface* s = TTF_RenderUTF8_Blended(ttf, gbk_to_utf8(gbk).c_str(), to_sdl(colour));
  if (!s) return nullptr;
  const size_t bytes = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
  // Held alone until the next such caption instead of evicting others; what passes here is at most
  // a quarter of the budget, so the subtraction below cannot wrap.
  if (bytes > budget_ / 4) {
    SDL_FreeSurface(uncached_);
    uncached_ = s;
    return s;
  }
  evict_to(budget_ - bytes);
  lru_.push_front(Entry{std::move(key), s, bytes});
  // The index key is a view of the string inside the list node, which splice never moves.
  index_.emplace(lru_.front().key, lru_.begin());
  bytes_ += bytes;
  return s;
}

void TextCache::evict_to(size_t budget) {
  while (bytes_ > budget && !lru_.empty()) {
    Entry& last = lru_.back();
    // Erased first, because the index key points into the entry that pop_back destroys.
    index_.erase(last.key);
    bytes_ -= last.bytes;
    SDL_FreeSurface(last.surface);
    lru_.pop_back();
  }
}

void TextCache::clear() {
  evict_to(0);
  SDL_FreeSurface(uncached_);
  uncached_ = nullptr;
}

void TextCache::set_budget(size_t byte_budget) {
  budget_ = byte_budget;
  evict_to(budget_);
}

TextCache::Stats TextCache::stats() const { return Stats{hits_, misses_, bytes_, lru_.size()}; }

}  // namespace runtime::surface
