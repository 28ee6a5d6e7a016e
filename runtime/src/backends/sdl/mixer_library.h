// SDL_mixer, opened when the first sound plays rather than linked: its codec
// libraries (FluidSynth, PulseAudio, FLAC, ...) cost about 4 MB of memory and
// start-up time in a program that may never make a sound.
#pragma once

#include <SDL_mixer.h>

namespace runtime::sdl {

struct MixerLibrary {
  int (*OpenAudio)(int frequency, Uint16 format, int channels, int chunk_size);
  int (*AllocateChannels)(int count);
  void (*ChannelFinished)(void (*callback)(int channel));
  Mix_Chunk* (*LoadWAV_RW)(SDL_RWops* src, int free_src);
  int (*PlayChannelTimed)(int channel, Mix_Chunk* chunk, int loops, int ticks);
  int (*Playing)(int channel);
  Mix_Chunk* (*GetChunk)(int channel);
  int (*HaltChannel)(int channel);
  void (*FreeChunk)(Mix_Chunk* chunk);
  void (*CloseAudio)();

  // The library with every entry bound, or nullptr (reported on stderr) if it
  // cannot be loaded. Loaded once for the process and never unloaded.
  static const MixerLibrary* get();
};

}  // namespace runtime::sdl
