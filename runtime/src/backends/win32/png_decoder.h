// PNG pictures decoded through the Windows Imaging Component, from memory,
// into 32-bit premultiplied BGRA pixels ready for AlphaBlend.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct IWICImagingFactory;

namespace runtime::win32 {

struct Pixels {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;  // top-down rows of width * 4 bytes
};

class PngDecoder {
 public:
  // Needs COM initialised on the calling thread.
  PngDecoder();
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  std::optional<Pixels> decode(std::span<const uint8_t> png);

 private:
  IWICImagingFactory* factory_ = nullptr;
};

}  // namespace runtime::win32
