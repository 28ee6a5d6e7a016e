#include "font_matches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "user_paths.h"
#include "whole_file.h"

namespace runtime::surface {
namespace {

constexpr const char* kHeader = "qhsy font matches 1";
constexpr size_t kMaxFileBytes = 64 * 1024;  // a few dozen lines; anything bigger is not ours
constexpr size_t kMaxRecords = 64;

// Where fontconfig's answers come from: a change to any of these (fonts
// installed, fc-cache run, configuration edited) may change an answer.
constexpr std::array<const char*, 8> kSystemPaths = {
    "/etc/fonts",       "/etc/fonts/fonts.conf",  "/etc/fonts/conf.d",     "/etc/fonts/local.conf",
    "/usr/share/fonts", "/usr/local/share/fonts", "/var/cache/fontconfig", "/usr/lib/fontconfig/cache"};
struct UserPath {
  const char* variable;  // XDG base variable
  const char* fallback;  // below $HOME when it is unset or relative
  const char* below;
};
constexpr std::array<UserPath, 6> kUserPaths = {{
    {"XDG_CONFIG_HOME", ".config", "fontconfig"},
    {"XDG_CONFIG_HOME", ".config", "fontconfig/fonts.conf"},
    {"XDG_CONFIG_HOME", ".config", "fontconfig/conf.d"},
    {"XDG_CACHE_HOME", ".cache", "fontconfig"},
    {"XDG_DATA_HOME", ".local/share", "fonts"},
    {nullptr, nullptr, ".fonts"},
}};
constexpr std::array<const char*, 6> kVariables = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "LANG",
                                                   "LC_ALL",          "LC_CTYPE"};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// 64-bit FNV-1a, as text: an identity, not a defence.
struct Fingerprint {
  uint64_t h = 1469598103934665603ULL;
  void add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0xFF) * 1099511628211ULL;  // keeps "ab","c" apart from "a","bc"
  }
  std::string text() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
  }
};

// "size mtime" of a file, "-" if it is missing.
std::string file_state(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string system_stamp() {
  Fingerprint f;
  for (const char* p : kSystemPaths) f.add(file_state(p));
  for (const UserPath& u : kUserPaths) {
    const std::string base = u.variable ? files::xdg_directory(u.variable, u.fallback) : files::home_directory();
    f.add(base.empty() ? "-" : file_state(base + "/" + u.below));
  }
  for (const char* v : kVariables) f.add(env(v));
  return f.text();
}

std::string read_small_file(const std::string& path) {
  auto bytes = files::read_whole_file(path, kMaxFileBytes);
  return bytes ? std::move(*bytes) : std::string();
}

// An application font file by its contents: it is written afresh at every start.
std::string contents_key(const std::string& path) {
  const std::string bytes = read_small_file(path);
  if (bytes.empty()) return {};
  Fingerprint f;
  f.add(path);
  f.add(bytes);
  return f.text();
}

// Empty when a file cannot be read: then nothing is remembered for the set.
std::string app_files_key(const std::vector<std::string>& app_files) {
  Fingerprint f;
  for (const std::string& path : app_files) {
    const std::string key = contents_key(path);
    if (key.empty()) return {};
    f.add(key);
  }
  return f.text();
}

std::string match_key(const std::string& family, int32_t weight, const std::vector<std::string>& app_files) {
  const std::string apps = app_files_key(app_files);
  return apps.empty() ? std::string() : family + "/" + std::to_string(weight) + "/" + apps;
}

// What must be unchanged about a chosen file: an application font file is
// written afresh at every start, and the key holds its contents already.
std::string chosen_state(const std::string& file, const std::vector<std::string>& app_files) {
  return std::find(app_files.begin(), app_files.end(), file) != app_files.end() ? "application font" : file_state(file);
}

// Fields go into tab-separated lines: a text holding a tab or a line break
// is simply not remembered.
bool storable(const std::string& s) { return s.find_first_of("\t\n\r") == std::string::npos; }

std::vector<std::string_view> split(std::string_view line, char by) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    const size_t end = line.find(by, start);
    out.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

void FontMatches::set_path(std::string path) {
  path_ = std::move(path);
  loaded_ = false;
  records_.clear();
}

void FontMatches::load() {
  if (loaded_) return;
  loaded_ = true;
  stamp_ = system_stamp();
  const std::string text = read_small_file(path_);
  const auto lines = split(text, '\n');
  if (lines.size() < 2 || lines[0] != kHeader || lines[1] != stamp_) return;  // none yet, or stale
  for (size_t i = 2; i < lines.size() && records_.size() < kMaxRecords; ++i) {
    const auto fields = split(lines[i], '\t');
    if (fields.size() == 3)
      records_.push_back(Record{std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
  }
}

// Written beside and renamed over, so a copy starting at the same time reads
// the old file or the new one, never half of one. The stamp is taken again:
// fontconfig's set-up may just have refreshed its caches.
void FontMatches::save() {
  stamp_ = system_stamp();
  std::string text = std::string(kHeader) + "\n" + stamp_ + "\n";
  for (const Record& r : records_) text += r.kind + "\t" + r.key + "\t" + r.value + "\n";
  // A cache: one not kept costs the next start a search, nothing more.
  (void)files::replace_whole_file(path_, path_ + "." + std::to_string(getpid()) + ".part",
                                  std::array{std::string_view(text)});
}

bool FontMatches::holds_current_choices() {
  if (!on()) return false;
  load();
  return !records_.empty();
}

const FontMatches::Record* FontMatches::lookup(const std::string& kind, const std::string& key) {
  load();
  const auto it =
      std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.kind == kind && r.key == key; });
  return it == records_.end() ? nullptr : &*it;
}

void FontMatches::put(Record r) {
  if (!storable(r.key) || !storable(r.value)) return;
  load();
  std::erase_if(records_, [&](const Record& old) { return old.kind == r.kind && old.key == r.key; });
  if (records_.size() >= kMaxRecords) records_.erase(records_.begin());
  records_.push_back(std::move(r));
  save();
}

std::optional<FontMatch> FontMatches::find(const std::string& family, int32_t weight,
                                           const std::vector<std::string>& app_files) {
  const std::string key = on() ? match_key(family, weight, app_files) : std::string();
  const Record* r = key.empty() ? nullptr : lookup("match", key);
  if (!r) return std::nullopt;
  // file, index, weight, embolden, then the file's state when it was chosen.
  const auto f = split(r->value, '|');
  if (f.size() != 5 || f[0].empty() || chosen_state(std::string(f[0]), app_files) != f[4]) return std::nullopt;
  FontMatch m;
  m.file = std::string(f[0]);
  m.index = std::atoi(std::string(f[1]).c_str());
  m.weight = std::atoi(std::string(f[2]).c_str());
  m.embolden = f[3] == "1";
  return m;
}

void FontMatches::remember(const std::string& family, int32_t weight, const std::vector<std::string>& app_files,
                           const FontMatch& m) {
  if (!on() || m.file.empty() || m.file.find('|') != std::string::npos) return;
  const std::string key = match_key(family, weight, app_files);
  if (key.empty()) return;
  put(Record{"match", key,
             m.file + "|" + std::to_string(m.index) + "|" + std::to_string(m.weight) + "|" + (m.embolden ? "1" : "0") +
                 "|" + chosen_state(m.file, app_files)});
}

bool FontMatches::known_font_file(const std::string& path) {
  if (!on()) return false;
  const std::string key = contents_key(path);
  return !key.empty() && lookup("font", key) != nullptr;
}

void FontMatches::remember_font_file(const std::string& path) {
  if (!on()) return;
  if (const std::string key = contents_key(path); !key.empty()) put(Record{"font", key, "1"});
}

}  // namespace runtime::surface
