#include "sound_player.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>

#include "mixer_library.h"

namespace runtime::sdl {
namespace {

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferSamples = 1024;  // about 23 ms: short enough to end clips on time
constexpr int kFirstMixChannels = 16;
constexpr int kOutputFrameBytes = kOutputChannels * 2;
// How much longer than its clip a play may take before the device counts as
// stuck (a sound server that accepts samples and never consumes them).
constexpr std::chrono::milliseconds kStuckAfter{2000};
// Longer than the pauses between the clips of one alarm, so an alarm opens
// the mixer once.
constexpr std::chrono::seconds kLetGoAfter{3};

std::chrono::milliseconds length_of(const Mix_Chunk& chunk) {
  return std::chrono::milliseconds(uint64_t{chunk.alen} * 1000 / (kFrequency * kOutputFrameBytes));
}

}  // namespace

SoundPlayer& SoundPlayer::instance() {
  // Deliberately never destroyed, see the header.
  static SoundPlayer* player = new SoundPlayer;
  return *player;
}

bool SoundPlayer::open_audio() {
  std::lock_guard lock(load_mutex_);
  if (audio_ == Audio::Closed) {
    mix_ = MixerLibrary::open();
    if (!mix_) {
      audio_ = Audio::Failed;
    } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
               mix_->OpenAudio(kFrequency, AUDIO_S16SYS, kOutputChannels, kBufferSamples) != 0) {
      std::fprintf(stderr, "sound: cannot open the audio device (%s); sounds are skipped\n", SDL_GetError());
      audio_ = Audio::Failed;
    } else {
      channels_ = mix_->AllocateChannels(kFirstMixChannels);
      mix_->ChannelFinished(&SoundPlayer::channel_finished);
      audio_ = Audio::Open;
      std::thread([this] { let_go_when_quiet(); }).detach();
    }
  }
  return audio_ == Audio::Open;
}

Mix_Chunk* SoundPlayer::chunk_for(std::span<const uint8_t> wav) {
  std::lock_guard lock(load_mutex_);
  const ClipKey key{wav.data(), wav.size(),
                    std::hash<std::string_view>()(
                        std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()))};
  if (const auto it = chunks_.find(key); it != chunks_.end()) return it->second;
  SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(std::min<size_t>(wav.size(), INT32_MAX)));
  Mix_Chunk* chunk = rw ? mix_->LoadWAV_RW(rw, 1) : nullptr;
  if (!chunk) {
    std::fprintf(stderr, "sound: cannot decode the clip: %s\n", SDL_GetError());
    return nullptr;
  }
  chunks_.emplace(key, chunk);
  return chunk;
}

// Starts chunk on a free channel, adding channels when all are busy.
int SoundPlayer::start(Mix_Chunk* chunk) {
  for (;;) {
    const int channel = mix_->PlayChannelTimed(-1, chunk, 0, -1);
    if (channel >= 0) return channel;
    std::lock_guard lock(load_mutex_);
    if (mix_->Playing(-1) < channels_) return -1;  // not for want of a channel
    channels_ = mix_->AllocateChannels(channels_ * 2);
  }
}

void SoundPlayer::channel_finished(int channel) {
  SoundPlayer& self = instance();
  {
    std::lock_guard lock(self.mutex_);
    self.finished_.insert(self.mix_->GetChunk(channel));
  }
  self.changed_.notify_all();
}

void SoundPlayer::play(std::span<const uint8_t> wav) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !letting_go_; });
    if (stopped_) return;
    ++in_mixer_;
  }
  Mix_Chunk* shared = open_audio() ? chunk_for(wav) : nullptr;
  // Each play gets a chunk of its own over the shared samples: the finish
  // callback names only the channel, and the chunk on it tells whose play ended.
  Mix_Chunk mine{};
  const int channel = shared ? (mine = *shared, mine.allocated = 0, start(&mine)) : -1;

  std::unique_lock lock(mutex_);
  bool stuck = false;
  if (channel >= 0) {
    stuck = !changed_.wait_for(lock, length_of(mine) + kStuckAfter,
                               [&] { return stopped_ || finished_.contains(&mine); });
    finished_.erase(&mine);
  }
  const bool halt = channel >= 0 && (stopped_ || stuck);
  lock.unlock();
  // A stop that came between our start and our wait has not seen this channel.
  if (halt) mix_->HaltChannel(channel);
  if (stuck) give_up_audio();
  lock.lock();
  if (--in_mixer_ == 0) quiet_since_ = std::chrono::steady_clock::now();
  lock.unlock();
  changed_.notify_all();
}

void SoundPlayer::let_go_when_quiet() {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto quiet_at = quiet_since_ + kLetGoAfter;
      if (in_mixer_ == 0 && std::chrono::steady_clock::now() >= quiet_at) break;
      if (in_mixer_ > 0)
        changed_.wait(lock);
      else
        changed_.wait_until(lock, quiet_at);
    }
    letting_go_ = true;
  }
  {
    std::lock_guard lock(load_mutex_);
    // A device that does not play stays given up; one shut down is closed already.
    if (audio_ == Audio::Open) close_audio();
  }
  {
    std::lock_guard lock(mutex_);
    letting_go_ = false;
  }
  changed_.notify_all();
}

void SoundPlayer::close_audio() {
  mix_->HaltChannel(-1);
  for (const auto& [bytes, chunk] : chunks_) mix_->FreeChunk(chunk);
  chunks_.clear();
  mix_->CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  MixerLibrary::close();
  mix_ = nullptr;
  audio_ = Audio::Closed;
}

// Later plays return at once instead of each waiting out its clip again.
void SoundPlayer::give_up_audio() {
  std::lock_guard lock(load_mutex_);
  if (audio_ != Audio::Open) return;
  std::fprintf(stderr, "sound: the audio device does not play; sounds are skipped\n");
  audio_ = Audio::Stuck;
}

void SoundPlayer::sleep(int32_t ms) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] { return stopped_; });
}

void SoundPlayer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  std::lock_guard lock(load_mutex_);
  if (audio_ == Audio::Open || audio_ == Audio::Stuck) mix_->HaltChannel(-1);
}

void SoundPlayer::restart() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
  finished_.clear();
}

void SoundPlayer::shut_down() {
  stop();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return in_mixer_ == 0; });
  }
  std::lock_guard lock(load_mutex_);
  if (audio_ == Audio::Open || audio_ == Audio::Stuck) close_audio();
}

}  // namespace runtime::sdl
