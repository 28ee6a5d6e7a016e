// Reading the four @reloc1 groups from a cursor, shared by the chain walk
// (which finds the segment's real length this way) and read_relocation_groups.
#pragma once

#include "bytes/byte_reader.h"
#include "image/program_image.h"

namespace image {

// Reads the four groups by their counts and leaves the cursor behind them.
Result<RelocationGroups> parse_relocation_groups(bytes::ByteReader& r);

}  // namespace image
