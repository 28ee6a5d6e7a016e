// What qhimage prints about an image.
#pragma once

#include "image/program_image.h"
#include "report.h"

namespace qhimage {

// Everything the image holds, decoded; parts that fail to decode are
// reported in place as errors.
Report dump_image(const image::ProgramImage& img);

// Runs every check; an error names the first failure. On success, a one-line
// summary.
bytes::Expected<std::string, image::Error> verify_image(const image::ProgramImage& img);

}  // namespace qhimage
