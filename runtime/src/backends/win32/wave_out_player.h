// Sound through winmm: every play opens its own waveOut device, writes the
// clip's PCM data once and waits until the device marks it done. Windows
// mixes the devices, so overlapping plays are heard together.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace runtime::win32 {

class WaveOutPlayer {
 public:
  WaveOutPlayer();
  ~WaveOutPlayer();
  WaveOutPlayer(const WaveOutPlayer&) = delete;
  WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

  // Returns once the clip has played, or at once after stop(). Without a
  // sound device it waits as long as the clip would play, so the program's
  // timing stays the same on a machine without speakers.
  void play(std::span<const uint8_t> wav);
  // Resets every open device and makes every later play and sleep return
  // at once.
  void stop();
  // Waits ms, or less if stop() comes first.
  void sleep(int32_t ms);

 private:
  bool add(HWAVEOUT device);
  void remove(HWAVEOUT device);

  HANDLE stopped_event_;  // manual reset: set once, for good
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<HWAVEOUT> open_;
};

}  // namespace runtime::win32
