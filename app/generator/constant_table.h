// The labelled constant table of the const segment, in its stored order, and
// the DLL commands whose texts follow it (host side).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "asset_files.h"
#include "bytes/expected.h"
#include "image/program_image.h"

namespace app {

// Every constant with its label (unlabelled ones get a descriptive label for
// the offsets header). Texts are converted to GBK.
bytes::Expected<std::vector<image::Constant>, std::string> constant_table(const Assets& assets);

// (library name, function name) of DLL commands 0, 1, 2.
std::vector<std::pair<std::string, std::string>> dll_commands();

}  // namespace app
