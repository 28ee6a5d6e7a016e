// GBK <-> UTF-8 at the backend edge: everything above the backends speaks GBK,
// SDL and fontconfig speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace runtime::surface {

// Bytes that are not valid in the source encoding become '?', so a damaged
// caption still shows the rest of its text.
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);

}  // namespace runtime::surface
