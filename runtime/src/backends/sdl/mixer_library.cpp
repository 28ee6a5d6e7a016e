/*
 * Binds the mixer's functions by name at run time into one shared table. The handle is set only
 * after a complete load, so a failed open() leaves it null and the next call tries again.
 */
#include "mixer_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

namespace runtime::sdl {
namespace {

constexpr const char* kLibrary = "libSDL2_mixer-2.0.so.0";

void* g_handle = nullptr;
MixerLibrary g_mixer;

MixerLibrary* load() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "sound: %s\n", dlerror());
    return nullptr;
  }
  MixerLibrary& mixer = g_mixer;
  const struct {
    const char* name;
    void** slot;
  } entries[] = {
      {"Mix_OpenAudio", reinterpret_cast<void**>(&mixer.OpenAudio)},
      {"Mix_AllocateChannels", reinterpret_cast<void**>(&mixer.AllocateChannels)},
      {"Mix_ChannelFinished", reinterpret_cast<void**>(&mixer.ChannelFinished)},
      {"Mix_LoadWAV_RW", reinterpret_cast<void**>(&mixer.LoadWAV_RW)},
      {"Mix_PlayChannelTimed", reinterpret_cast<void**>(&mixer.PlayChannelTimed)},
      {"Mix_Playing", reinterpret_cast<void**>(&mixer.Playing)},
      {"Mix_GetChunk", reinterpret_cast<void**>(&mixer.GetChunk)},
      {"Mix_HaltChannel", reinterpret_cast<void**>(&mixer.HaltChannel)},
      {"Mix_FreeChunk", reinterpret_cast<void**>(&mixer.FreeChunk)},
      {"Mix_CloseAudio", reinterpret_cast<void**>(&mixer.CloseAudio)},
  };
  for (const auto& e : entries) {
    *e.slot = dlsym(handle, e.name);
    if (!*e.slot) {
      std::fprintf(stderr, "sound: %s has no %s\n", kLibrary, e.name);
      // Entries bound before the missing one stay in the table, but nobody is given it, and the
      // next load overwrites them.
      dlclose(handle);
      return nullptr;
    }
  }
  g_handle = handle;
  return &mixer;
}

}  // namespace

const MixerLibrary* MixerLibrary::open() { return g_handle ? &g_mixer : load(); }

void MixerLibrary::close() {
  if (!g_handle) return;
  dlclose(std::exchange(g_handle, nullptr));
  // Pointers from open() still refer to this table, so its entries become null instead of pointing
  // into unloaded code.
  g_mixer = MixerLibrary{};
}

}  // namespace runtime::sdl
