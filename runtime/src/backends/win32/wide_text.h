// Text at the Windows edge: GBK (code page 936) to UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

namespace runtime::win32 {

std::wstring gbk_to_wide(std::string_view gbk);
// Characters GBK has no code for are dropped.
std::string wide_to_gbk(std::wstring_view wide);
// Paths and messages that are not the program's own texts travel as UTF-8.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);

}  // namespace runtime::win32
