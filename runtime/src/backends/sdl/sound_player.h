// Whole WAV clips from memory through SDL_mixer, each on a channel of its
// own so overlapping clips mix; a play blocks its caller until its clip has
// finished. The device, the decoded clips and the mixer library are let go
// a few seconds after the last clip ends, and opened again by the next play.
// One player serves the process and is never destroyed: a thread of the
// program may still be inside play() while the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

struct Mix_Chunk;

namespace runtime::sdl {

struct MixerLibrary;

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
  // stop(), then closes the audio device once no play is inside the mixer.
  void shut_down();

 private:
  SoundPlayer() = default;
  bool open_audio();
  Mix_Chunk* chunk_for(std::span<const uint8_t> wav);
  int start(Mix_Chunk* chunk);
  static void channel_finished(int channel);
  void give_up_audio();
  // Runs on a thread of its own from each opening of the device until it has
  // closed it, once no clip has played for a while.
  void let_go_when_quiet();
  // Caller holds load_mutex_, and no play is inside the mixer.
  void close_audio();

  // Guards the fields below; the mixer's callback takes it, so no Mix_ call
  // is made while holding it (the mixer holds its own lock around the callback).
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  int in_mixer_ = 0;  // plays between their start and their return
  std::chrono::steady_clock::time_point quiet_since_;  // when in_mixer_ last became 0
  bool letting_go_ = false;  // the device is being closed: plays wait
  std::unordered_set<const Mix_Chunk*> finished_;

  // Guards opening the device and the decoded clips.
  std::mutex load_mutex_;
  const MixerLibrary* mix_ = nullptr;  // set while the device is open
  // Stuck: open, but a clip did not finish in time; nothing more is played.
  enum class Audio { Closed, Open, Failed, Stuck } audio_ = Audio::Closed;
  int channels_ = 0;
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
  std::unordered_map<ClipKey, Mix_Chunk*, ClipKeyHash> chunks_;
};

}  // namespace runtime::sdl
