/*
 * Turns a UnitTable into the bytes that read_unit_table parses. Record bodies are built first,
 * because the offsets and the size word stand before them in the output. Units keep their given
 * order and nothing is checked here, so the caller must put the window's own unit first.
 */
#include "bytes/byte_writer.h"
#include "image/unit_table.h"
#include "kind_data.h"
#include "unit_table_layout.h"

namespace image {

namespace {

// A record's bytes after its size word.
std::vector<uint8_t> record_body(const UnitRecord& u) {
  bytes::ByteWriter w;
  w.u32le(u.kind);
  // The reader takes these as five reserved words after the kind, 5 * 4 = 20 bytes, the same
  // length as the zeros that open the kind data.
  w.zeros(kKindDataReserved);
  w.cstr(u.name);
  w.cstr(u.comment);
  w.u32le(0);
  for (auto field : kGeometry) w.i32le(u.*field);
  w.u32le(0);
  w.u32le(u.container);
  w.u32le(static_cast<uint32_t>(u.children.size()));
  for (uint32_t child : u.children) w.u32le(child);
  w.u32le(kCursorBlobSize);
  w.u32le(u.cursor);
  w.u32le(0);
  w.cstr(u.tag);
  w.u32le(u.flags);
  w.u32le(0);
  w.u32le(static_cast<uint32_t>(u.events.size()));
  for (const auto& e : u.events) {
    w.i32le(e.event);
    w.u32le(e.handler);
  }
  w.zeros(kKindDataReserved);
  if (const uint32_t version = kind_version(u.data)) {
    w.u32le(version);
    write_kind_fields(w, u.data);
  }
  return w.take();
}

}  // namespace

std::vector<uint8_t> write_unit_table(const UnitTable& table) {
  std::vector<std::vector<uint8_t>> bodies;
  for (const auto& u : table.units) bodies.push_back(record_body(u));

  uint32_t records_size = 0;
  std::vector<uint32_t> offsets;
  for (const auto& body : bodies) {
    offsets.push_back(records_size);
    // The 4 is the record's size word: bodies of 100 and 60 bytes get offsets 0 and 104, 168 bytes
    // in all.
    records_size += 4 + static_cast<uint32_t>(body.size());
  }
  const auto n = static_cast<uint32_t>(table.units.size());

  bytes::ByteWriter w;
  w.u32le(kWindowTableSize);
  for (auto field : kTableWords) w.u32le(table.*field);
  w.u32le(n);
  w.u32le(8 * n + records_size);
  for (const auto& u : table.units) w.u32le(u.id);
  for (uint32_t offset : offsets) w.u32le(offset);
  for (const auto& body : bodies) {
    w.u32le(static_cast<uint32_t>(body.size()));
    w.bytes(body);
  }
  return w.take();
}

}  // namespace image
