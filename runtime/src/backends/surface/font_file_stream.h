// A font file as SDL_ttf reads it. FreeType asks for hundreds of small pieces
// at scattered offsets; through SDL's file stream each costs a seek and a
// read of the system (5,700 calls to open the CJK fallback face). This stream
// keeps its offset itself and serves the pieces from a few blocks read with
// pread: an eighth of the calls. It maps nothing: a mapping
// would count every page FreeType touched, megabytes of a CJK face, in the
// process's memory.
#pragma once

#include <string>

struct SDL_RWops;

namespace runtime::surface {

// Read-only; nullptr (with SDL's error set) when the file cannot be opened.
// Closing the stream closes the file.
SDL_RWops* open_font_file(const std::string& path);

}  // namespace runtime::surface
