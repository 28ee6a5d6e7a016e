// Errors of the image readers: what is wrong and where.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bytes/expected.h"

namespace image {

enum class ErrorCode {
  Truncated,       // a field runs past the end of its input
  BadChain,        // segment chain leaves the image, loops, or misses a segment
  BadSegment,      // header size vs relocation count, data outside the image
  BadRelocation,   // site outside the code, kind 4 to 7, target outside its segment
  BadLibraryList,  // no closing empty record, wrong field count
  BadDllCommand,   // a name offset outside the const segment
  BadUnitTable,    // header, counts, offsets, sizes
  BadRecord,       // a unit record's fields
  BadKindData,     // kind data not starting with 20 zero bytes, or not ending at the record's end
  BadHeader,       // image header: zero area, DLL command count, segment slots, entry routine
};

struct Error {
  ErrorCode code;
  uint64_t offset;      // where, in the input given to the reader
  std::string message;  // e.g. "unit table: record 0x1601001A runs past the segment"
};

// A number as messages show IDs, offsets and codes: 0x and upper-case digits.
inline std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

template <typename T>
using Result = bytes::Expected<T, Error>;

}  // namespace image
