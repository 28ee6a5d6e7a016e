// A QR code of a text, as a square of dark and light modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace runtime::remote {

struct QrCode {
  int32_t size = 0;           // modules a side, without the quiet zone
  std::vector<uint8_t> dark;  // size * size, row by row; 1: dark
  bool at(int32_t x, int32_t y) const { return dark[static_cast<size_t>(y * size + x)] != 0; }
};

// Medium error correction; nullopt when the text does not fit a QR code.
std::optional<QrCode> make_qr_code(std::string_view text);

}  // namespace runtime::remote
