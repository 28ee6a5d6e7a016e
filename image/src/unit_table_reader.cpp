/*
 * Parses a segment's bytes into a UnitTable and stops at the first thing that does not fit,
 * returning an error with an offset. read_unit_table checks the header and the id and offset
 * lists, then hands each record's bytes to read_record, which pulls the common fields through a
 * FieldReader and leaves the tail to read_kind_data. These share one reader position, so fields
 * must be read in stored order. Records have to lie back to back with nothing left over.
 * Containment is checked last, once every unit can be looked up.
 */
#include <algorithm>
#include <set>

#include "bytes/byte_reader.h"
#include "fail.h"
#include "image/unit_table.h"
#include "kind_data.h"
#include "unit_table_layout.h"

namespace image {

namespace {

// Reads a record's common fields one after the other and remembers the first
// failure, so the record reads as a straight list of fields.
class FieldReader {
 public:
  // The reader is held by value, so read_record's own body stays at the record's start and still
  // gives that offset for errors.
  explicit FieldReader(bytes::ByteReader r) : r_(r) {}

  uint32_t word() { return get(r_.u32le()).value_or(0); }
  int32_t i32() { return get(r_.i32le()).value_or(0); }
  std::string text() {
    auto t = get(r_.cstr());
    return t ? std::string(*t) : std::string();
  }
  void reserved_word() {
    // Taken before the read, so a reported offset points at the field itself. A failed read gives
    // 0 and so does not count as a nonzero field.
    const uint64_t at = r_.absolute_offset();
    if (word() != 0 && !nonzero_reserved_) nonzero_reserved_ = at;
  }
  std::vector<uint32_t> words(uint32_t count) {
    std::vector<uint32_t> out;
    // The product is taken in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass.
    // The unchecked reads below rely on this test.
    if (!ok_ || uint64_t{count} * 4 > r_.remaining()) {
      ok_ = false;
      return out;
    }
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(*r_.u32le());
    return out;
  }
  std::optional<std::span<const uint8_t>> blob() { return get(r_.counted()); }

  bool ok() const { return ok_; }
  std::optional<uint64_t> nonzero_reserved() const { return nonzero_reserved_; }
  bytes::ByteReader& rest() { return r_; }

 private:
  // The read has already run when its result arrives here, so after a failure the position may
  // still move; only the value is dropped. Offsets taken from rest() are meaningful only while
  // ok() holds.
  template <typename T>
  std::optional<T> get(std::optional<T> v) {
    if (!ok_) return std::nullopt;
    if (!v) ok_ = false;
    return v;
  }

  bytes::ByteReader r_;
  bool ok_ = true;
  std::optional<uint64_t> nonzero_reserved_;
};

std::string record_name(uint32_t id) { return "unit table: record " + hex(id); }

bool all_zero(std::span<const uint8_t> b) {
  return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

std::optional<Error> read_kind_data(bytes::ByteReader& r, const KindLayout& layout, UnitRecord& u) {
  const std::string name = record_name(u.id);
  const uint64_t at = r.absolute_offset();
  auto reserved = r.bytes(kKindDataReserved);
  if (!reserved || !all_zero(*reserved))
    return Error{ErrorCode::BadKindData, at, name + ": kind data does not start with 20 zero bytes"};
  // A record may end right after the zero bytes, whatever its kind; u.data then keeps its initial
  // value.
  if (r.at_end()) return std::nullopt;
  auto version = r.u32le();
  // A layout version of 0 marks a kind without fields, so further bytes are refused, even a
  // version word of 0.
  if (!version || layout.version == 0 || *version != layout.version)
    return Error{ErrorCode::BadKindData, r.absolute_offset(),
                 name + ": kind data version " + std::to_string(version.value_or(0)) + " does not fit its kind"};
  if (!layout.read(r, u.data))
    return Error{ErrorCode::BadKindData, r.absolute_offset(), name + ": kind fields run past the record"};
  if (!r.at_end())
    return Error{ErrorCode::BadKindData, r.absolute_offset(), name + ": kind fields end before the record's end"};
  return std::nullopt;
}

// A record's bytes after its size word.
Result<UnitRecord> read_record(bytes::ByteReader body, uint32_t id) {
  UnitRecord u;
  u.id = id;
  const std::string name = record_name(id);
  FieldReader f(body);
  u.kind = f.word();
  const KindLayout* layout = find_kind_layout(u.kind);
  // A missing kind word reads as 0, so ok() is asked first and the truncation is reported further
  // down. That later check also keeps a null layout from being dereferenced.
  if (f.ok() && !layout)
    return fail(ErrorCode::BadRecord, body.absolute_offset(), name + ": unknown kind " + hex(u.kind));
  for (int i = 0; i < 5; ++i) f.reserved_word();
  u.name = f.text();
  u.comment = f.text();
  f.reserved_word();
  for (auto field : kGeometry) u.*field = f.i32();
  f.reserved_word();
  u.container = f.word();
  u.children = f.words(f.word());
  const uint64_t cursor_at = f.rest().absolute_offset();
  auto cursor = f.blob();
  if (cursor && cursor->size() != kCursorBlobSize)
    return fail(ErrorCode::BadRecord, cursor_at, name + ": cursor is not a 4-byte blob");
  if (cursor) u.cursor = *bytes::ByteReader(*cursor).u32le();
  f.reserved_word();
  u.tag = f.text();
  u.flags = f.word();
  f.reserved_word();
  const uint32_t event_count = f.word();
  // Each binding takes 8 bytes, so 3 bindings need 24; checking up front stops a huge count before
  // the list grows.
  if (f.ok() && uint64_t{event_count} * 8 > f.rest().remaining())
    return fail(ErrorCode::BadRecord, f.rest().absolute_offset(), name + ": event bindings run past the record");
  for (uint32_t i = 0; i < event_count && f.ok(); ++i) {
    const int32_t event = f.i32();
    u.events.push_back(EventBinding{event, f.word()});
  }
  if (!f.ok()) return fail(ErrorCode::BadRecord, body.absolute_offset(), name + ": fields run past the record");
  if (auto at = f.nonzero_reserved())
    return fail(ErrorCode::BadRecord, *at, name + ": reserved field at " + hex(*at) + " is not zero");
  if (auto e = read_kind_data(f.rest(), *layout, u)) return bytes::unexpected(*e);
  return u;
}

// Containers and children name units of the table, and agree with each other.
std::optional<Error> check_containment(const UnitTable& t) {
  for (const auto& u : t.units) {
    const UnitRecord* container = u.container ? t.find(u.container) : nullptr;
    if (u.container && !container)
      return Error{ErrorCode::BadRecord, 0,
                   record_name(u.id) + ": container " + hex(u.container) + " is not in the table"};
    // A child listed twice passes the loop over its container's children, since it does name that
    // container, but it is counted as 2 here.
    if (container && std::count(container->children.begin(), container->children.end(), u.id) != 1)
      return Error{ErrorCode::BadRecord, 0,
                   record_name(u.id) + ": not listed once among the children of " + hex(u.container)};
    for (uint32_t child : u.children) {
      const UnitRecord* c = t.find(child);
      if (!c || c->container != u.id)
        return Error{ErrorCode::BadRecord, 0,
                     record_name(u.id) + ": child " + hex(child) + " does not name it as its container"};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<UnitTable> read_unit_table(std::span<const uint8_t> form_data) {
  bytes::ByteReader r(form_data);
  UnitTable t;
  auto window_table = r.u32le();
  if (window_table && *window_table != kWindowTableSize)
    return fail(ErrorCode::BadUnitTable, 0,
                "unit table: window table of " + hex(*window_table) + " bytes, not one window");
  for (auto field : kTableWords) {
    auto v = r.u32le();
    if (v) t.*field = *v;
  }
  auto count = r.u32le();
  auto size = r.u32le();
  // The earlier header reads go unchecked because size is the last of them: if it was read, count
  // was too, and the subtraction below cannot wrap.
  if (!size) return fail(ErrorCode::Truncated, 0, "unit table: header runs past the segment");
  if (*size != form_data.size() - kUnitTableHeaderSize)
    return fail(ErrorCode::BadUnitTable, 0x20, "unit table: size word " + hex(*size) + " does not match the segment");
  if (*count == 0 || uint64_t{*count} * 8 > r.remaining())
    return fail(ErrorCode::BadUnitTable, 0x1C, "unit table: unit count " + std::to_string(*count) + " does not fit");
  std::vector<uint32_t> ids(*count), offsets(*count);
  for (auto* list : {&ids, &offsets})
    for (auto& v : *list) v = *r.u32le();
  if (ids.front() != kWindowOwnUnit)
    return fail(ErrorCode::BadUnitTable, kUnitTableHeaderSize, "unit table: the window's own unit is not listed first");
  if (std::set<uint32_t>(ids.begin(), ids.end()).size() != ids.size())
    return fail(ErrorCode::BadUnitTable, kUnitTableHeaderSize, "unit table: a unit is listed twice");

  const uint64_t base = r.offset();
  uint64_t expected = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint64_t at = base + offsets[i];
    // Offsets must follow from the sizes: if the first record's size word is 100, the second
    // record must start at 104. The error points at the offset word itself; with 3 units, the one
    // of index 1 lies at base - 8.
    if (offsets[i] != expected)
      return fail(ErrorCode::BadUnitTable, base - 4 * (ids.size() - i),
                  record_name(ids[i]) + " at offset " + hex(offsets[i]) + " does not follow the record before");
    auto record_size = r.sub(at, 4) ? r.sub(at, 4)->u32le() : std::nullopt;
    auto body = record_size ? r.sub(at + 4, *record_size) : std::nullopt;
    if (!body) return fail(ErrorCode::BadUnitTable, at, record_name(ids[i]) + " runs past the segment");
    auto u = read_record(*body, ids[i]);
    if (!u) return bytes::unexpected(u.error());
    t.units.push_back(std::move(*u));
    expected += 4 + uint64_t{*record_size};
  }
  if (base + expected != form_data.size())
    return fail(ErrorCode::BadUnitTable, base + expected, "unit table: bytes behind the last record");
  if (auto e = check_containment(t)) return bytes::unexpected(*e);
  return t;
}

}  // namespace image
