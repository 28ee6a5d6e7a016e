// The PCM samples of a RIFF WAVE file and the format they play in, found by
// walking its chunks: what a backend plays, and how long it lasts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace runtime {

// The leading fields of the "fmt " chunk, laid out as WAVEFORMATEX wants them.
struct PcmFormat {
  uint16_t format_tag = 0;  // 1 = integer PCM
  uint16_t channels = 0;
  uint32_t samples_per_second = 0;
  uint32_t bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
};

struct PcmClip {
  PcmFormat format;
  std::span<const uint8_t> samples;  // inside the file; whole blocks only
};

// nullopt for anything but a RIFF WAVE with a usable fmt chunk followed by a
// data chunk. A data chunk cut short plays what it has.
std::optional<PcmClip> read_pcm_clip(std::span<const uint8_t> wav);

// Milliseconds, rounded up.
int64_t duration_ms(const PcmClip& clip);

}  // namespace runtime
