// SDL_mixer, opened when a sound plays rather than linked, and closed again
// when the sounds are over: its codec libraries (FluidSynth, FLAC, ...) cost
// about 4 MB of memory and start-up time in a program that plays a few clips
// at the end of a countdown.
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
  // cannot be loaded. Not thread-safe: one owner opens and closes it.
  static const MixerLibrary* open();
  // Unloads it; what open() gave is invalid from here on.
  static void close();
};

}  // namespace runtime::sdl
