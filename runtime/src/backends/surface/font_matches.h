// What fontconfig chose for each font request, remembered in a file of the
// user's, so a later start draws without fontconfig's set-up (reading its
// configuration and caches costs more than everything else the first frame
// needs). A remembered choice counts only while the system's font set-up
// looks as it did (the modification times of fontconfig's configuration,
// caches and font folders, and the locale), the chosen file is unchanged, and
// the application font files have the same contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime::surface {

struct FontMatch {
  std::string file;
  int index = 0;
  int weight = 0;
  bool embolden = false;
};

class FontMatches {
 public:
  // Remembers nothing until a path is set.
  void set_path(std::string path);
  bool on() const { return !path_.empty(); }
  // Whether the file holds choices made under the system's present font
  // set-up (else every request will need fontconfig).
  bool holds_current_choices();

  // A choice remembered for family and weight with these application font
  // files, whose file is still what it was.
  std::optional<FontMatch> find(const std::string& family, int32_t weight, const std::vector<std::string>& app_files);
  void remember(const std::string& family, int32_t weight, const std::vector<std::string>& app_files,
                const FontMatch& match);
  // An application font file with these contents was a font before.
  bool known_font_file(const std::string& path);
  void remember_font_file(const std::string& path);

 private:
  struct Record {
    std::string kind, key, value;
  };
  void load();
  void save();
  const Record* lookup(const std::string& kind, const std::string& key);
  void put(Record r);

  std::string path_;
  bool loaded_ = false;
  std::string stamp_;
  std::vector<Record> records_;
};

}  // namespace runtime::surface
