#include "gbk.h"

#include <cstdint>
#include <vector>

namespace runtime::gbk {

namespace {

bool is_lead(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

// Start offsets of every character. A lead byte at the very end has no trail
// and counts as a character of its own.
std::vector<size_t> char_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); i += (is_lead(text[i]) && i + 1 < text.size()) ? 2 : 1) starts.push_back(i);
  return starts;
}

}  // namespace

std::string_view right(std::string_view text, int64_t n) {
  if (n <= 0) return {};
  auto starts = char_starts(text);
  if (static_cast<uint64_t>(n) >= starts.size()) return text;
  return text.substr(starts[starts.size() - static_cast<size_t>(n)]);
}

size_t characters(std::string_view text) { return char_starts(text).size(); }

std::string_view drop_last(std::string_view text) {
  auto starts = char_starts(text);
  if (starts.empty()) return text;
  return text.substr(0, starts.back());
}

}  // namespace runtime::gbk
