// Character boundaries in GBK text: a lead byte 0x81-0xFE and the byte after
// it form one character; every other byte stands alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runtime::gbk {

// The rightmost n characters; the whole text if it has fewer.
std::string_view right(std::string_view text, int64_t n);
// The text without its last character.
std::string_view drop_last(std::string_view text);
// How many characters the text holds.
size_t characters(std::string_view text);

}  // namespace runtime::gbk
