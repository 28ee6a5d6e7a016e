// The compose table of the X input method, kept compiled between starts.
//
// Opening a display, SDL opens Xlib's local input method, which reads the
// locale's compose table: half a megabyte of text for a UTF-8 locale, parsed
// at every start, more instructions than the rest of the start-up together.
// Xlib can keep the table compiled and map it instead, but only in a cache
// directory named by XCOMPOSECACHE or in ~/.compose-cache, which nobody makes.
#pragma once

namespace runtime::sdl {

// Names the program's cache directory in XCOMPOSECACHE, unless the user has
// a compose cache of their own or Xlib would not use one (for root). Sets
// the environment: call before the process starts its second thread. Only
// the first call does anything.
void cache_compose_table();

}  // namespace runtime::sdl
