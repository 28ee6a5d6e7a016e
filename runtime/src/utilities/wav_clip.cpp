/*
 * Walks the chunks of a RIFF WAVE file up to its first data chunk and pairs those samples with the
 * format read before them. The samples are a view into the caller's bytes, which must outlive the
 * clip. Zero fields are refused while reading the format, so the later divisions by block size and
 * byte rate hold.
 */
#include "wav_clip.h"

#include <string_view>

#include "bytes/byte_reader.h"

namespace runtime {
namespace {

bool tag_is(std::span<const uint8_t> tag, std::string_view want) {
  return tag.size() == want.size() && std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size()) == want;
}

std::optional<PcmFormat> read_format(std::span<const uint8_t> chunk) {
  bytes::ByteReader r(chunk);
  auto tag = r.u16le();
  auto channels = r.u16le();
  auto rate = r.u32le();
  auto byte_rate = r.u32le();
  auto align = r.u16le();
  auto bits = r.u16le();
  // A chunk shorter than these 16 bytes is refused; extra bytes after them are ignored.
  if (!tag || !channels || !rate || !byte_rate || !align || !bits) return std::nullopt;
  // A zero here would divide by zero in the device or play nothing forever.
  if (*channels == 0 || *rate == 0 || *byte_rate == 0 || *align == 0 || *bits == 0) return std::nullopt;
  return PcmFormat{*tag, *channels, *rate, *byte_rate, *align, *bits};
}

}  // namespace

std::optional<PcmClip> read_pcm_clip(std::span<const uint8_t> wav) {
  bytes::ByteReader r(wav);
  auto riff = r.bytes(4);
  auto riff_size = r.u32le();
  auto wave = r.bytes(4);
  if (!riff || !riff_size || !wave || !tag_is(*riff, "RIFF") || !tag_is(*wave, "WAVE")) return std::nullopt;
  std::optional<PcmFormat> format;
  while (!r.at_end()) {
    auto id = r.bytes(4);
    auto size = r.u32le();
    if (!id || !size) return std::nullopt;
    const bool is_data = tag_is(*id, "data");
    auto body = r.bytes(*size);
    // Only a data chunk may claim more bytes than are left; any other chunk cut short rejects the
    // file.
    if (!body && is_data) body = r.bytes(r.remaining());
    if (!body) return std::nullopt;
    if (tag_is(*id, "fmt ")) {
      format = read_format(*body);
      if (!format) return std::nullopt;
    } else if (is_data) {
      if (!format) return std::nullopt;
      // An incomplete last block is dropped: 10 bytes in blocks of 4 give 8.
      const size_t whole = body->size() - body->size() % format->block_align;
      return PcmClip{*format, body->first(whole)};
    }
    // RIFF pads a chunk of odd size with one byte that its size does not count.
    if (*size % 2 == 1 && !r.skip(1)) break;
  }
  return std::nullopt;
}

int64_t duration_ms(const PcmClip& clip) {
  const auto bytes = static_cast<int64_t>(clip.samples.size());
  const int64_t rate = clip.format.bytes_per_second;
  // Adding rate - 1 rounds up, so even a single byte lasts 1 ms.
  return (bytes * 1000 + rate - 1) / rate;
}

}  // namespace runtime
