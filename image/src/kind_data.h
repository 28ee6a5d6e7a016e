// The kind data of unit records, per kind: version word and fields.
#pragma once

#include <optional>

#include "bytes/byte_reader.h"
#include "bytes/byte_writer.h"
#include "image/unit_table.h"

namespace image {

struct KindLayout {
  UnitKind kind;
  uint32_t version;  // 0: the kind has no fields of its own
  // Reads the fields after the version word into `out`; false when they do
  // not fit.
  bool (*read)(bytes::ByteReader&, KindData& out);
};

// nullptr for a kind we do not know.
const KindLayout* find_kind_layout(uint32_t kind);

void write_kind_fields(bytes::ByteWriter& w, const KindData& data);

}  // namespace image
