// Whole WAV clips from memory through SDL's own audio device: each clip is
// converted once to the device's format, and the device's callback adds up
// the clips playing, so overlapping clips mix; a play blocks its caller until
// its clip has finished. The device and the converted clips are let go a few
// seconds after the last clip ends, and opened again by the next play.
// One player serves the process and is never destroyed: a thread of the
// program may still be inside play() while the process ends.
#pragma once

#include <SDL_audio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace runtime::sdl {

class SoundPlayer {
 public:
  static SoundPlayer& instance();

  // Returns once the clip has played, or at once after stop() or when the clip
  // cannot be played (reported on stderr).
  void play(std::span<const uint8_t> wav);
  // Blocks for ms, less if stop() comes first.
  void sleep(int32_t ms);
  // Ends every play at once; later plays and sleeps return immediately.
  void stop();
  // Plays again after a stop: for the next backend of the process.
  void restart();
  // stop(), then closes the audio device once no play is inside it.
  void shut_down();

 private:
  // A clip in the device's format.
  using Samples = std::vector<int16_t>;
  // One play of a clip: lives on the stack of play() while it is listed.
  struct Voice {
    const Samples* samples;
    size_t at = 0;  // next sample to play
    bool done = false;
  };

  SoundPlayer() = default;
  bool open_audio();
  const Samples* samples_for(std::span<const uint8_t> wav);
  static void fill(void* self, Uint8* stream, int length);
  void give_up_audio();
  // Runs on a thread of its own from each opening of the device until it has
  // closed it, once no clip has played for a while.
  void let_go_when_quiet();
  // Caller holds load_mutex_, and no play is inside the device.
  void close_audio();

  // Guards the fields below; the device's callback takes it, so no SDL audio
  // call is made while holding it (SDL holds the device's lock around the callback).
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  int in_play_ = 0;                                    // plays between their start and their return
  std::chrono::steady_clock::time_point quiet_since_;  // when in_play_ last became 0
  bool letting_go_ = false;                            // the device is being closed: plays wait
  std::vector<Voice*> voices_;                         // the plays the callback mixes

  // Guards opening the device and the converted clips.
  std::mutex load_mutex_;
  SDL_AudioDeviceID device_ = 0;  // set while the device is open
  // Stuck: open, but a clip did not finish in time; nothing more is played.
  enum class Audio { Closed, Open, Failed, Stuck } audio_ = Audio::Closed;
  // By where the clip lies, its length and a hash of its bytes: a clip is
  // usually played from the same place again, and the hash tells a new clip
  // at a reused address.
  struct ClipKey {
    const uint8_t* data;
    size_t size;
    size_t hash;
    bool operator==(const ClipKey&) const = default;
  };
  struct ClipKeyHash {
    size_t operator()(const ClipKey& k) const { return k.hash; }
  };
  std::unordered_map<ClipKey, std::unique_ptr<Samples>, ClipKeyHash> clips_;
};

}  // namespace runtime::sdl
