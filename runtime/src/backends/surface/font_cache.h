// Fonts by description: FontSpec -> FontId -> an open SDL_ttf font, the family
// resolved through fontconfig so a missing face falls back as the system
// decides. Ids stay valid for the cache's life; the font behind an id is
// resolved again after the set of application font files changes, so a face
// added later ("LCD" from a file written at start-up) is found by ids handed
// out before. Application font files belong to the process, as fontconfig
// keeps them: every cache sees a file that any of them added.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/backend.h"

struct _TTF_Font;

namespace runtime::surface {

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The same request always gives the same id.
  FontId open(const FontSpec& request);
  // The open font of id, opened on first use and set to its size at scale
  // (its points at 96 * scale dots per inch, so text drawn at a higher pixel
  // density is rasterised at its real size); nullptr for an unknown id or a
  // face no font file can stand in for. Ids that resolve to the same face
  // share one open font at every size (a large CJK face costs megabytes per
  // opening), so the font keeps id's size only until the next call.
  _TTF_Font* font(FontId id, double scale = 1);
  // The file the id resolved to ("" if none), as fontconfig chose it.
  std::string file(FontId id);

  // Make the families of a font file resolvable for this process / drop them.
  static bool add_font_file(const std::string& path);
  static bool remove_font_file(const std::string& path);
  // Keep fontconfig's choices for the process in the file at path, and
  // answer later requests from it without setting fontconfig up (see
  // font_matches.h). Off until called. When the file has no answers yet,
  // fontconfig is set up at once on a thread of its own.
  static void remember_matches_in(const std::string& path);

 private:
  // One opened font file face, with or without synthetic bold.
  struct Face {
    std::string file;
    long index;
    bool bold;
    _TTF_Font* font;
    int points, dpi;  // the size it is set to now
  };
  struct Entry {
    FontSpec request;
    bool resolved;
    Face* face;  // nullptr: nothing to draw with
  };
  Entry* entry(FontId id);
  void resolve(Entry& e);
  Face* open_face(const std::string& file, long index, bool bold, int points);
  void forget_resolutions();

  std::vector<Entry> entries_;
  std::deque<Face> faces_;      // a deque: entries point into it as it grows
  uint64_t font_set_seen_ = 0;  // the font set generation entries were resolved in
};

}  // namespace runtime::surface
