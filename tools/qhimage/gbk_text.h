// GBK texts of the image, shown as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qhimage {

// Bytes that are not GBK are shown as \xNN.
std::string gbk_to_utf8(std::string_view gbk);

}  // namespace qhimage
