/*
 * Finds a segment by its exact name, scanning in stored order; the first match wins and a missing
 * one gives nullptr.
 */
#include <algorithm>

#include "image/program_image.h"

namespace image {

const Segment* ProgramImage::segment(std::string_view name) const {
  auto it = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.name == name; });
  return it == segments.end() ? nullptr : &*it;
}

Segment* ProgramImage::segment(std::string_view name) {
  // The const can be cast away because this overload runs on a non-const image.
  return const_cast<Segment*>(std::as_const(*this).segment(name));
}

}  // namespace image
