#include "sound_player.h"

#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <thread>

namespace runtime::sdl {
namespace {

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr Uint16 kBufferFrames = 1024;  // about 23 ms: short enough to end clips on time
// How much longer than its clip a play may take before the device counts as
// stuck (a sound server that accepts samples and never consumes them).
constexpr std::chrono::milliseconds kStuckAfter{2000};
// Longer than the pauses between the clips of one alarm, so an alarm opens
// the device once.
constexpr std::chrono::seconds kLetGoAfter{3};
// glibc's own first threshold: blocks above it are mapped for themselves and
// unmapped when freed.
constexpr int kMapBlocksAbove = 128 * 1024;

std::chrono::milliseconds length_of(size_t samples) {
  return std::chrono::milliseconds(uint64_t{samples} * 1000 / (kFrequency * kOutputChannels));
}

int16_t saturated(int32_t sum) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(sum, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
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
    // A clip and its conversion are blocks of hundreds of KB, freed when the
    // device is let go. glibc raises its threshold past each freed mapped
    // block, so the next ones would land in the thread's heap, whose top it
    // never gives back: fix the threshold, and they are unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, kMapBlocksAbove);
    // The clips are converted to exactly this format; SDL converts it to the
    // hardware's in turn.
    SDL_AudioSpec wanted{};
    wanted.freq = kFrequency;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kOutputChannels;
    wanted.samples = kBufferFrames;
    wanted.callback = &SoundPlayer::fill;
    wanted.userdata = this;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        (device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0)) == 0) {
      std::fprintf(stderr, "sound: cannot open the audio device (%s); sounds are skipped\n", SDL_GetError());
      audio_ = Audio::Failed;
    } else {
      SDL_PauseAudioDevice(device_, 0);
      audio_ = Audio::Open;
      std::thread([this] { let_go_when_quiet(); }).detach();
    }
  }
  return audio_ == Audio::Open;
}

const SoundPlayer::Samples* SoundPlayer::samples_for(std::span<const uint8_t> wav) {
  std::lock_guard lock(load_mutex_);
  const ClipKey key{
      wav.data(), wav.size(),
      std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()))};
  if (const auto it = clips_.find(key); it != clips_.end()) return it->second.get();
  SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), static_cast<int>(std::min<size_t>(wav.size(), INT32_MAX)));
  SDL_AudioSpec clip_format{};
  Uint8* decoded = nullptr;
  Uint32 decoded_length = 0;
  SDL_AudioCVT cvt{};
  const bool loaded = rw && SDL_LoadWAV_RW(rw, 1, &clip_format, &decoded, &decoded_length);
  if (!loaded || SDL_BuildAudioCVT(&cvt, clip_format.format, clip_format.channels, clip_format.freq, AUDIO_S16SYS,
                                   kOutputChannels, kFrequency) < 0) {
    std::fprintf(stderr, "sound: cannot decode the clip: %s\n", SDL_GetError());
    SDL_FreeWAV(decoded);
    return nullptr;
  }
  // The conversion works in place in a buffer len_mult times the clip.
  std::vector<Uint8> bytes(size_t{decoded_length} * static_cast<size_t>(cvt.len_mult));
  if (decoded_length > 0) std::memcpy(bytes.data(), decoded, decoded_length);
  SDL_FreeWAV(decoded);
  cvt.buf = bytes.data();
  cvt.len = static_cast<int>(decoded_length);
  cvt.len_cvt = cvt.len;
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
    std::fprintf(stderr, "sound: cannot decode the clip: %s\n", SDL_GetError());
    return nullptr;
  }
  auto samples = std::make_unique<Samples>(static_cast<size_t>(cvt.len_cvt) / sizeof(int16_t));
  std::memcpy(samples->data(), bytes.data(), samples->size() * sizeof(int16_t));
  return clips_.emplace(key, std::move(samples)).first->second.get();
}

// The device's callback: the sum of the playing clips, clipped to 16 bits.
void SoundPlayer::fill(void* self_pointer, Uint8* stream, int length) {
  SoundPlayer& self = *static_cast<SoundPlayer*>(self_pointer);
  const std::span out(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / sizeof(int16_t));
  std::fill(out.begin(), out.end(), int16_t{0});
  bool finished = false;
  {
    std::lock_guard lock(self.mutex_);
    for (Voice* voice : self.voices_) {
      const Samples& clip = *voice->samples;
      const size_t count = std::min(out.size(), clip.size() - voice->at);
      for (size_t i = 0; i < count; ++i) out[i] = saturated(int32_t{out[i]} + clip[voice->at + i]);
      voice->at += count;
      voice->done = voice->at == clip.size();
      finished = finished || voice->done;
    }
    std::erase_if(self.voices_, [](const Voice* voice) { return voice->done; });
  }
  if (finished) self.changed_.notify_all();
}

void SoundPlayer::play(std::span<const uint8_t> wav) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !letting_go_; });
    if (stopped_) return;
    ++in_play_;
  }
  const Samples* samples = open_audio() ? samples_for(wav) : nullptr;
  Voice voice{samples};

  std::unique_lock lock(mutex_);
  bool stuck = false;
  if (samples && !stopped_) {
    voices_.push_back(&voice);
    stuck = !changed_.wait_for(lock, length_of(samples->size()) + kStuckAfter, [&] { return stopped_ || voice.done; });
    std::erase(voices_, &voice);
  }
  lock.unlock();
  if (stuck) give_up_audio();
  lock.lock();
  if (--in_play_ == 0) quiet_since_ = std::chrono::steady_clock::now();
  lock.unlock();
  changed_.notify_all();
}

void SoundPlayer::let_go_when_quiet() {
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto quiet_at = quiet_since_ + kLetGoAfter;
      if (in_play_ == 0 && std::chrono::steady_clock::now() >= quiet_at) break;
      if (in_play_ > 0)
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
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  clips_.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_ = Audio::Closed;
  // Freed pages inside the heap go back too, not only its top.
  malloc_trim(0);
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
    voices_.clear();
  }
  changed_.notify_all();
}

void SoundPlayer::restart() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
}

void SoundPlayer::shut_down() {
  stop();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return in_play_ == 0; });
  }
  std::lock_guard lock(load_mutex_);
  if (audio_ == Audio::Open || audio_ == Audio::Stuck) close_audio();
}

}  // namespace runtime::sdl
