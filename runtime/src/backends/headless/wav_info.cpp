/*
 * Walks the RIFF chunks until both byte rate and data size are known, then derives the playing
 * time from them. Chunks of other kinds are stepped over.
 */
#include "wav_info.h"

#include <string_view>

#include "bytes/byte_reader.h"

namespace runtime {

namespace {

bool tag_is(std::span<const uint8_t> tag, std::string_view want) {
  return tag.size() == want.size() && std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size()) == want;
}

}  // namespace

std::optional<int64_t> wav_duration_ms(std::span<const uint8_t> wav) {
  bytes::ByteReader r(wav);
  auto riff = r.bytes(4);
  auto riff_size = r.u32le();
  auto wave = r.bytes(4);
  if (!riff || !riff_size || !wave || !tag_is(*riff, "RIFF") || !tag_is(*wave, "WAVE")) return std::nullopt;
  std::optional<uint32_t> byte_rate, data_size;
  while (!r.at_end() && !(byte_rate && data_size)) {
    auto id = r.bytes(4);
    auto size = r.u32le();
    if (!id || !size) return std::nullopt;
    auto body = r.bytes(*size);
    // A truncated last data chunk still plays what it has.
    if (!body) body = r.bytes(r.remaining());
    if (!body) return std::nullopt;
    if (tag_is(*id, "fmt ")) {
      bytes::ByteReader f(*body);
      // Format tag, channel count and sample rate (2 + 2 + 4 bytes) precede the byte rate.
      if (!f.skip(8)) return std::nullopt;
      byte_rate = f.u32le();
    } else if (tag_is(*id, "data")) {
      data_size = static_cast<uint32_t>(body->size());
    }
    // An odd-sized chunk is followed by a pad byte; without one the data has ended, and what was
    // found still counts.
    if (*size % 2 == 1 && !r.skip(1)) break;
  }
  if (!byte_rate || !data_size || *byte_rate == 0) return std::nullopt;
  // Adding byte_rate - 1 rounds up: 1 byte at 8000 bytes/s gives 8999 / 8000 = 1 ms, not 0.
  return (static_cast<int64_t>(*data_size) * 1000 + *byte_rate - 1) / *byte_rate;
}

}  // namespace runtime
