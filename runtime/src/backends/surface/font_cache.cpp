#include "font_cache.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <cstdio>

#include "font_file_stream.h"
#include "font_matches.h"
#include "text/gbk_text.h"

namespace runtime::surface {
namespace {

constexpr const char* kDefaultFamily = "sans-serif";
constexpr int kDotsPerInch = 96;
// Beyond any display's density: a scale from the settings stays sane.
constexpr long kMostDotsPerInch = 96 * 16;
constexpr int32_t kBoldFrom = 600;  // OpenType weights from semi-bold up ask for bold
// Every text here is GBK, so Simplified Chinese: a face that is missing then
// falls back to one that has its characters rather than to a Latin default.
constexpr const char* kTextLanguage = "zh-cn";

// The application font files of the process, and a count of changes to them
// so every cache knows when its resolutions are stale.
std::mutex g_app_fonts_mutex;
std::vector<std::string> g_app_font_files;
std::atomic<uint64_t> g_font_set_generation{1};
// Guarded by g_app_fonts_mutex, as fontconfig's set-up is.
FontMatches g_matches;
bool g_fontconfig_ready = false;

const FcChar8* fc_text(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// Fontconfig set up at the first question the remembered matches cannot
// answer, with the application fonts added so far. The caller holds
// g_app_fonts_mutex.
FcConfig* fontconfig() {
  if (!g_fontconfig_ready) {
    FcInit();
    // A rescan would build a new configuration without our application fonts.
    FcConfigSetRescanInterval(FcConfigGetCurrent(), 0);
    for (const std::string& path : g_app_font_files) FcConfigAppFontAddFile(FcConfigGetCurrent(), fc_text(path));
    g_fontconfig_ready = true;
  }
  return FcConfigGetCurrent();
}

FontMatch match_family(const std::string& family_utf8, int32_t weight) {
  std::lock_guard lock(g_app_fonts_mutex);
  if (auto known = g_matches.find(family_utf8, weight, g_app_font_files)) return *known;
  FontMatch out;
  out.weight = FC_WEIGHT_REGULAR;
  FcConfig* config = fontconfig();
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, FC_FAMILY, fc_text(family_utf8));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kTextLanguage));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return out;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) out.file = reinterpret_cast<char*>(file);
  FcPatternGetInteger(found, FC_INDEX, 0, &out.index);
  FcPatternGetInteger(found, FC_WEIGHT, 0, &out.weight);
  FcBool embolden = FcFalse;  // the system's rules ask for synthetic bold
  FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden);
  out.embolden = embolden == FcTrue;
  FcPatternDestroy(found);
  g_matches.remember(family_utf8, weight, g_app_font_files, out);
  return out;
}

}  // namespace

FontCache::FontCache() { TTF_Init(); }

void FontCache::remember_matches_in(const std::string& path) {
  std::lock_guard lock(g_app_fonts_mutex);
  g_matches.set_path(path);
  if (g_fontconfig_ready || g_matches.holds_current_choices()) return;
  // Nothing remembered (a first start): fontconfig is set up on a thread of
  // its own while the display opens, rather than before the first frame.
  std::thread([] {
    std::lock_guard set_up(g_app_fonts_mutex);
    fontconfig();
  }).detach();
}

FontCache::~FontCache() {
  forget_resolutions();
  TTF_Quit();
}

FontId FontCache::open(const FontSpec& request) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.request == request; });
  if (it != entries_.end()) return static_cast<FontId>(it - entries_.begin()) + 1;
  entries_.push_back(Entry{request, false, nullptr});
  return static_cast<FontId>(entries_.size());
}

FontCache::Entry* FontCache::entry(FontId id) {
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(id) - 1];
}

TTF_Font* FontCache::font(FontId id, double scale) {
  if (const uint64_t now = g_font_set_generation.load(); now != font_set_seen_) {
    forget_resolutions();
    font_set_seen_ = now;
  }
  Entry* e = entry(id);
  if (!e) return nullptr;
  if (!e->resolved) resolve(*e);
  Face* f = e->face;
  if (!f) return nullptr;
  const int points = std::max<int32_t>(e->request.points, 1);
  const int dpi = static_cast<int>(std::clamp(std::lround(kDotsPerInch * scale), 1L, kMostDotsPerInch));
  if ((f->points != points || f->dpi != dpi) && TTF_SetFontSizeDPI(f->font, points, dpi, dpi) == 0) {
    f->points = points;
    f->dpi = dpi;
  }
  return f->font;
}

std::string FontCache::file(FontId id) { return font(id) ? entry(id)->face->file : std::string(); }

void FontCache::resolve(Entry& e) {
  e.resolved = true;
  const std::string family = e.request.face.empty() ? kDefaultFamily : text::gbk_to_utf8(e.request.face);
  const FontMatch m = match_family(family, e.request.weight);
  if (m.file.empty()) return;
  // Fontconfig's stock rules report a regular cut matched for bold as bold
  // with embolden set; without those rules the weight tells.
  const bool bold = e.request.weight >= kBoldFrom && (m.embolden || m.weight < FC_WEIGHT_DEMIBOLD);
  // The upper half of a fontconfig index names an instance of a variable font;
  // SDL_ttf takes the face number only.
  e.face = open_face(m.file, m.index & 0xFFFF, bold, std::max<int32_t>(e.request.points, 1));
}

FontCache::Face* FontCache::open_face(const std::string& file, long index, bool bold, int points) {
  for (Face& f : faces_)
    if (f.file == file && f.index == index && f.bold == bold) return &f;
  SDL_RWops* rw = open_font_file(file);
  TTF_Font* font = rw ? TTF_OpenFontIndexDPIRW(rw, 1, points, index, kDotsPerInch, kDotsPerInch) : nullptr;
  if (!font) {
    std::fprintf(stderr, "font %s: %s\n", file.c_str(), TTF_GetError());
    return nullptr;
  }
  if (bold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  faces_.push_back(Face{file, index, bold, font, points, kDotsPerInch});
  return &faces_.back();
}

void FontCache::forget_resolutions() {
  for (Entry& e : entries_) {
    e.resolved = false;
    e.face = nullptr;
  }
  for (Face& f : faces_) TTF_CloseFont(f.font);
  faces_.clear();
}

// A file whose contents were a font before is added to fontconfig only when
// fontconfig is set up.
bool FontCache::add_font_file(const std::string& path) {
  std::lock_guard lock(g_app_fonts_mutex);
  if (g_fontconfig_ready || !g_matches.known_font_file(path)) {
    if (!FcConfigAppFontAddFile(fontconfig(), fc_text(path))) return false;
    g_matches.remember_font_file(path);
  }
  if (std::find(g_app_font_files.begin(), g_app_font_files.end(), path) == g_app_font_files.end())
    g_app_font_files.push_back(path);
  ++g_font_set_generation;
  return true;
}

bool FontCache::remove_font_file(const std::string& path) {
  std::lock_guard lock(g_app_fonts_mutex);
  const auto it = std::find(g_app_font_files.begin(), g_app_font_files.end(), path);
  if (it == g_app_font_files.end()) return false;
  g_app_font_files.erase(it);
  if (g_fontconfig_ready) {
    // Fontconfig can only drop every application font at once.
    FcConfig* config = FcConfigGetCurrent();
    FcConfigAppFontClear(config);
    for (const std::string& other : g_app_font_files) FcConfigAppFontAddFile(config, fc_text(other));
  }
  ++g_font_set_generation;
  return true;
}

}  // namespace runtime::surface
