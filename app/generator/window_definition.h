// The countdown window and its 34 units, declared once as data, turned into
// the unit table that the image's form segment stores (host side).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_files.h"
#include "bytes/expected.h"
#include "image/unit_table.h"

namespace app {

// Button pictures, relative to the assets folder, in the order the buttons
// are declared.
std::vector<std::string> picture_paths();

// Gives the code offset of a routine's directory record.
using RoutineOffset = std::function<uint32_t(std::string_view name)>;

// Builds the unit table: every text converted to GBK, pictures from assets,
// event bindings pointing at the routines' records. The error names a text
// with no GBK form or a missing picture.
bytes::Expected<image::UnitTable, std::string> make_unit_table(const Assets& assets,
                                                               const RoutineOffset& routine_offset);

}  // namespace app
