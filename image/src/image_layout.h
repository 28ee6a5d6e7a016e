// Field tables shared by the program image reader and writer, so the two
// mirror each other.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "image/program_image.h"

namespace image {

inline constexpr uint32_t kDllTableOffset = static_cast<uint32_t>(HeaderField::DllTable);
inline constexpr uint32_t kSegmentNameSize = 20;
inline constexpr uint32_t kRelocationEntrySize = 4;

// The image header words from 0x24 to 0x54, in storage order.
inline constexpr std::array<uint32_t ImageHeader::*, 13> kHeaderWords = {
    &ImageHeader::first_segment, &ImageHeader::field_28,    &ImageHeader::field_2c,      &ImageHeader::field_30,
    &ImageHeader::field_34,      &ImageHeader::field_38,    &ImageHeader::entry_routine, &ImageHeader::const_header,
    &ImageHeader::form_header,   &ImageHeader::help_header, &ImageHeader::code_header,   &ImageHeader::var_header,
    &ImageHeader::field_54,
};

// The header slots that name a segment header, by segment name.
struct SegmentSlot {
  uint32_t ImageHeader::*field;
  std::string_view name;
};
inline constexpr std::array<SegmentSlot, 5> kSegmentSlots = {{
    {&ImageHeader::const_header, kConstSegment},
    {&ImageHeader::form_header, kFormSegment},
    {&ImageHeader::help_header, kHelpSegment},
    {&ImageHeader::code_header, kCodeSegment},
    {&ImageHeader::var_header, kVarSegment},
}};

inline constexpr char kLibraryFieldSeparator = '\r';
inline constexpr size_t kLibraryFieldCount = 5;

// @reloc1 states its groups' length less this many bytes.
inline constexpr uint32_t kRelocationGroupsUnstated = 4;

}  // namespace image
