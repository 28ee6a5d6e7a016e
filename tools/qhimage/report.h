// A small tree of named values that prints either as indented text or as
// JSON, so the dump is assembled once for both forms.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qhimage {

class Report {
 public:
  static Report text(std::string s);
  static Report number(int64_t v);
  static Report hex(uint64_t v);  // shown as 0x... in text, as a number in JSON
  static Report flag(bool v);
  static Report list();
  static Report map();

  Report& add(std::string key, Report value);  // to a map
  Report& push(Report value);                  // to a list

  std::string as_text() const;
  std::string as_scalar() const { return scalar_text(); }
  std::string as_json() const;

 private:
  enum class Kind { Text, Number, Hex, Flag, List, Map };
  Kind kind_ = Kind::Map;
  std::string text_;
  int64_t number_ = 0;
  std::vector<std::pair<std::string, Report>> fields_;  // map entries or list items (empty keys)

  bool nested() const { return kind_ == Kind::List || kind_ == Kind::Map; }
  std::string scalar_text() const;
  void write_text(std::string& out, int indent) const;
  void write_json(std::string& out) const;
};

}  // namespace qhimage
