#include "wide_text.h"

#include <windows.h>

namespace runtime::win32 {
namespace {

constexpr UINT kGbk = 936;

}  // namespace

std::wstring gbk_to_wide(std::string_view gbk) {
  if (gbk.empty()) return {};
  const int length = static_cast<int>(gbk.size());
  const int wide_length = MultiByteToWideChar(kGbk, 0, gbk.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(kGbk, 0, gbk.data(), length, wide.data(), wide_length);
  return wide;
}

std::string wide_to_gbk(std::wstring_view wide) {
  std::string gbk;
  for (wchar_t c : wide) {
    char code[2];
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(kGbk, 0, &c, 1, code, sizeof code, nullptr, &lossy);
    if (n > 0 && !lossy) gbk.append(code, static_cast<size_t>(n));
  }
  return gbk;
}

}  // namespace runtime::win32
