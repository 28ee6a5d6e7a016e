// LOGFONTA as the unit table stores it: a blob of 60 bytes.
#pragma once

#include <optional>

#include "bytes/byte_reader.h"
#include "bytes/byte_writer.h"
#include "image/unit_table.h"

namespace image {

inline constexpr uint32_t kLogFontSize = 60;

// Fails when the blob runs past the input or is not 60 bytes long.
std::optional<LogFont> read_log_font_blob(bytes::ByteReader& r);
void write_log_font_blob(bytes::ByteWriter& w, const LogFont& font);

}  // namespace image
