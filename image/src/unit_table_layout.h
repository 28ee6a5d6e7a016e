// Field tables shared by the unit table reader and writer.
#pragma once

#include <array>
#include <cstdint>

#include "image/unit_table.h"

namespace image {

// One window: its ID and one further word.
inline constexpr uint32_t kWindowTableSize = 8;
inline constexpr uint32_t kUnitTableHeaderSize = 0x24;
inline constexpr uint32_t kCursorBlobSize = 4;

// The header words from +0x04 to +0x18, in storage order.
inline constexpr std::array<uint32_t UnitTable::*, 6> kTableWords = {
    &UnitTable::window_id, &UnitTable::opaque_08,   &UnitTable::opaque_0c,
    &UnitTable::word_10,   &UnitTable::reserved_14, &UnitTable::reserved_18,
};

inline constexpr std::array<int32_t UnitRecord::*, 4> kGeometry = {&UnitRecord::left, &UnitRecord::top,
                                                                   &UnitRecord::width, &UnitRecord::height};

}  // namespace image
