// How long a RIFF WAVE file plays, from its header alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace runtime {

// Milliseconds, rounded up; nullopt if the file has no fmt or data chunk.
std::optional<int64_t> wav_duration_ms(std::span<const uint8_t> wav);

}  // namespace runtime
