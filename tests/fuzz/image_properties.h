// What must hold for any input to the image readers: it is refused with an
// error, or it is read and written back to the same bytes. Shared by the fuzz
// targets and the corpus replay test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "image/program_image.h"
#include "image/unit_table.h"

namespace image::properties {

// A section holding an image may pad it with zeros, which the reader accepts.
inline bool image_round_trips(std::span<const uint8_t> input) {
  auto img = read_program_image(input);
  if (!img) return true;
  const auto out = write_program_image(*img);
  return out.size() <= input.size() && std::equal(out.begin(), out.end(), input.begin()) &&
         std::all_of(input.begin() + out.size(), input.end(), [](uint8_t b) { return b == 0; });
}

inline bool unit_table_round_trips(std::span<const uint8_t> input) {
  auto table = read_unit_table(input);
  if (!table) return true;
  const auto out = write_unit_table(*table);
  return std::equal(out.begin(), out.end(), input.begin(), input.end());
}

}  // namespace image::properties
