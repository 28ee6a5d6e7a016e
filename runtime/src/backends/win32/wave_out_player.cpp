/*
 * Plays PCM clips by blocking the calling thread, while stop() may come from another one. Each
 * play keeps its device in open_ only while it is in use, and stop() resets what it finds there.
 * The mutex guards that list and stopped_; the stopped event cuts short the waits in sleep(),
 * which also stands in for a device that can't be opened.
 */
#include "wave_out_player.h"

#include <algorithm>

#include "wav_clip.h"

namespace runtime::win32 {
namespace {

WAVEFORMATEX to_wave_format(const PcmFormat& f) {
  WAVEFORMATEX w{};
  w.wFormatTag = f.format_tag;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.samples_per_second;
  w.nAvgBytesPerSec = f.bytes_per_second;
  w.nBlockAlign = f.block_align;
  w.wBitsPerSample = f.bits_per_sample;
  return w;
}

}  // namespace

WaveOutPlayer::WaveOutPlayer() : stopped_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WaveOutPlayer::~WaveOutPlayer() {
  stop();
  CloseHandle(stopped_event_);
}

void WaveOutPlayer::play(std::span<const uint8_t> wav) {
  auto clip = read_pcm_clip(wav);
  // The header's length field is a DWORD, so a larger clip would be cut off.
  if (!clip || clip->samples.empty() || clip->samples.size() > UINT32_MAX) return;
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!done) return;
  WAVEFORMATEX format = to_wave_format(clip->format);
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    CloseHandle(done);
    sleep(static_cast<int32_t>(std::min<int64_t>(duration_ms(*clip), INT32_MAX)));
    return;
  }
  if (add(device)) {
    // The device only reads the samples; the header type is not const.
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<uint8_t*>(clip->samples.data()));
    header.dwBufferLength = static_cast<DWORD>(clip->samples.size());
    if (waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
      // Opening the device signals the event too, so a wake alone does not prove the end;
      // WHDR_DONE does. A reset marks the queued buffer done as well.
      if (waveOutWrite(device, &header, sizeof header) == MMSYSERR_NOERROR) {
        while ((header.dwFlags & WHDR_DONE) == 0) WaitForSingleObject(done, INFINITE);
      }
      waveOutUnprepareHeader(device, &header, sizeof header);
    }
    // Off the list before closing, or stop() could reset a closed handle.
    remove(device);
  }
  waveOutClose(device);
  CloseHandle(done);
}

// The device is registered under the lock that stop() takes, so a stop
// either sees it and resets it, or comes first and the play ends here.
bool WaveOutPlayer::add(HWAVEOUT device) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  open_.push_back(device);
  return true;
}

void WaveOutPlayer::remove(HWAVEOUT device) {
  std::lock_guard lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), device), open_.end());
}

void WaveOutPlayer::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  SetEvent(stopped_event_);
  // Still under the lock: remove() has to wait, so no device here is closed during its reset.
  for (HWAVEOUT device : open_) waveOutReset(device);
}

void WaveOutPlayer::sleep(int32_t ms) {
  // The check also keeps out -1, which as a DWORD would be INFINITE.
  if (ms > 0) WaitForSingleObject(stopped_event_, static_cast<DWORD>(ms));
}

}  // namespace runtime::win32
