// Sound for the program's clips, callable from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace runtime {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // Plays a whole RIFF WAVE file and returns once it has finished;
  // overlapping plays mix.
  virtual void play_wav(std::span<const uint8_t> wav) = 0;
  // Ends every play at once and makes later plays return immediately.
  virtual void stop_sound() = 0;
};

}  // namespace runtime
