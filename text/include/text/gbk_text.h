// GBK <-> UTF-8. Everything of the program speaks GBK; SDL, fontconfig, a
// terminal and the design sources speak UTF-8. One converter for all of them,
// each caller choosing what becomes of a character that has no form in the
// other encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

enum class Unconvertible {
  Mark,    // one '?' per character, so a damaged caption still shows the rest
  Escape,  // \xNN per byte, so a dump shows what is stored
  Refuse,  // no result, so a text the image must hold is never stored changed
};

// std::nullopt only with Unconvertible::Refuse.
std::optional<std::string> gbk_to_utf8(std::string_view gbk, Unconvertible policy);
std::optional<std::string> utf8_to_gbk(std::string_view utf8, Unconvertible policy);

// The backend edge's case: what cannot be converted is marked.
inline std::string gbk_to_utf8(std::string_view gbk) { return *gbk_to_utf8(gbk, Unconvertible::Mark); }
inline std::string utf8_to_gbk(std::string_view utf8) { return *utf8_to_gbk(utf8, Unconvertible::Mark); }

}  // namespace text
