/*
 * Converts text between UTF-16 and GBK or UTF-8. Most conversions ask Windows for the length first
 * and then fill a string of that size, giving an empty string on failure; only the way to GBK goes
 * unit by unit.
 */
#include "wide_text.h"

#include <windows.h>

namespace runtime::win32 {
namespace {

constexpr UINT kGbk = 936;

std::wstring to_wide(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  // An explicit length: the view need not end in a null, and none is counted in the result.
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), wide_length);
  return wide;
}

}  // namespace

std::wstring gbk_to_wide(std::string_view gbk) { return to_wide(kGbk, gbk); }
std::wstring utf8_to_wide(std::string_view utf8) { return to_wide(CP_UTF8, utf8); }

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string wide_to_gbk(std::wstring_view wide) {
  std::string gbk;
  for (wchar_t c : wide) {
    char code[2];
    BOOL lossy = FALSE;
    // One unit per call, so lossy speaks for that unit alone. Both halves of a surrogate pair are
    // dropped this way.
    const int n = WideCharToMultiByte(kGbk, 0, &c, 1, code, sizeof code, nullptr, &lossy);
    if (n > 0 && !lossy) gbk.append(code, static_cast<size_t>(n));
  }
  return gbk;
}

}  // namespace runtime::win32
