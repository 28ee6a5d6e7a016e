/*
 * Parses a whole program image front to back and refuses it at the first inconsistency.
 * read_program_image takes the header, the DLL command table and the library list, then walks the
 * segment chain, in which each header must start right where the previous segment ends. The
 * cross-checks need the finished chain: header slots against segment offsets, DLL command names
 * against the const segment, and both sorts of relocation against the code. Failures travel up as
 * an Error with a code, an offset and a message; no partly read image is returned.
 */
#include <algorithm>
#include <set>

#include "bytes/byte_reader.h"
#include "fail.h"
#include "image/program_image.h"
#include "image_layout.h"
#include "relocation_groups.h"

namespace image {

namespace {

// A bound on the chain; our images have six segments.
constexpr size_t kMaxSegments = 64;

// Leaves the cursor behind the header words, where read_program_image goes on to read the DLL
// command table.
Result<ImageHeader> read_header(bytes::ByteReader& r) {
  auto zero_area = r.bytes(kZeroAreaSize);
  ImageHeader h;
  if (!zero_area) return fail(ErrorCode::Truncated, 0, "image header runs past the image");
  if (std::any_of(zero_area->begin(), zero_area->end(), [](uint8_t b) { return b != 0; }))
    return fail(ErrorCode::BadHeader, 0, "image header: the zero area is not zero");
  for (auto field : kHeaderWords) {
    auto v = r.u32le();
    if (!v) return fail(ErrorCode::Truncated, r.offset(), "image header runs past the image");
    h.*field = *v;
  }
  return h;
}

// `list` has to end where the first segment starts, since the empty closing record must use up its
// last byte.
Result<std::vector<LibraryRecord>> read_library_list(bytes::ByteReader list) {
  std::vector<LibraryRecord> out;
  for (;;) {
    const uint64_t at = list.absolute_offset();
    auto record = list.cstr();
    if (!record)
      return fail(ErrorCode::BadLibraryList, at, "library list: no closing empty record before the first segment");
    if (record->empty()) break;
    std::array<std::string, kLibraryFieldCount> fields;
    size_t count = 0;
    for (size_t start = 0;; ++count) {
      // Without a further separator find() gives npos and min() turns it into the record's end, so
      // the last field needs no separator behind it.
      const size_t end = std::min(record->find(kLibraryFieldSeparator, start), record->size());
      // Surplus fields are counted but not stored. `count` ends as the number of separators: a
      // record with two of them stops at 2 and is refused as having 3 fields.
      if (count < fields.size()) fields[count] = std::string(record->substr(start, end - start));
      if (end == record->size()) break;
      start = end + 1;
    }
    if (count + 1 != kLibraryFieldCount)
      return fail(ErrorCode::BadLibraryList, at,
                  "library list: record at " + hex(at) + " has " + std::to_string(count + 1) + " fields, not 5");
    out.push_back(LibraryRecord{fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  if (!list.at_end())
    return fail(ErrorCode::BadLibraryList, list.absolute_offset(),
                "library list: bytes between its closing record and the first segment");
  return out;
}

struct RawSegmentHeader {
  uint32_t header_size, next, flags;
  std::span<const uint8_t> name;
  uint32_t zero_20, size, stored_size, data_offset, relocation_count, zero_34;
};

// The cursor spans exactly one header, so no read can fail.
RawSegmentHeader read_raw_header(bytes::ByteReader h) {
  RawSegmentHeader s{};
  s.header_size = *h.u32le();
  s.next = *h.u32le();
  s.flags = *h.u32le();
  s.name = *h.bytes(kSegmentNameSize);
  for (auto field : {&RawSegmentHeader::zero_20, &RawSegmentHeader::size, &RawSegmentHeader::stored_size,
                     &RawSegmentHeader::data_offset, &RawSegmentHeader::relocation_count, &RawSegmentHeader::zero_34})
    s.*field = *h.u32le();
  return s;
}

// A name that fills the whole field has no NUL and is taken at full length. Bytes after the first
// NUL must be zero; the writer pads with zeros, so anything else there would be lost on rewriting.
Result<std::string> segment_name(std::span<const uint8_t> raw, uint64_t at) {
  auto nul = std::find(raw.begin(), raw.end(), uint8_t{0});
  if (std::any_of(nul, raw.end(), [](uint8_t b) { return b != 0; }))
    return fail(ErrorCode::BadSegment, at + 0x0C, "segment header at " + hex(at) + ": name is not NUL-padded");
  return std::string(raw.begin(), nul);
}

// One segment at `at`; returns it, sets `end` to the offset right behind its
// bytes (where the next header must start) and `next` to its next-header field.
Result<Segment> read_segment(bytes::ByteReader& image, uint64_t at, uint64_t& end, uint32_t& next, SegmentBytes keep) {
  auto header_bytes = image.sub(at, kSegmentHeaderSize);
  if (!header_bytes) return fail(ErrorCode::BadChain, at, "segment chain: header at " + hex(at) + " leaves the image");
  const RawSegmentHeader raw = read_raw_header(*header_bytes);
  next = raw.next;
  auto name = segment_name(raw.name, at);
  if (!name) return bytes::unexpected(name.error());
  const std::string where = "segment " + *name + ": ";

  if (raw.zero_20 != 0 || raw.zero_34 != 0)
    return fail(ErrorCode::BadSegment, at, where + "reserved header word is not zero");
  // The 64-bit product keeps a huge relocation count from wrapping round to a header size that
  // matches.
  if (raw.header_size != kSegmentHeaderSize + uint64_t{kRelocationEntrySize} * raw.relocation_count)
    return fail(ErrorCode::BadSegment, at,
                where + "header size " + hex(raw.header_size) + " disagrees with " +
                    std::to_string(raw.relocation_count) + " relocations");
  auto list = image.sub(at + kSegmentHeaderSize, uint64_t{kRelocationEntrySize} * raw.relocation_count);
  if (!list) return fail(ErrorCode::BadSegment, at, where + "relocation list leaves the image");

  Segment s;
  s.name = *name;
  s.flags = raw.flags;
  s.size = raw.size;
  s.header_offset = static_cast<uint32_t>(at);
  s.data_offset = raw.data_offset;
  s.stored = raw.data_offset != kNoStoredData;
  // The list was fetched first, so the count is backed by bytes that exist and the allocation is
  // bounded by the input.
  s.relocations.reserve(raw.relocation_count);
  while (!list->at_end()) s.relocations.push_back(*list->u32le());

  const uint64_t data_at = at + raw.header_size;
  // A segment without stored data ends with its header and relocation list. Its size may still be
  // nonzero, since only the stored size is tested below.
  end = data_at;
  if (!s.stored) {
    if (raw.stored_size != 0) return fail(ErrorCode::BadSegment, at, where + "stored size without stored data");
    return s;
  }
  if (raw.data_offset != data_at)
    return fail(ErrorCode::BadSegment, at, where + "data at " + hex(raw.data_offset) + " does not follow its header");
  if (raw.stored_size > raw.size) return fail(ErrorCode::BadSegment, at, where + "stores more bytes than its size");
  uint64_t length = raw.stored_size;
  if (s.name == kRelocSegment) {
    // The groups are read by their counts; the stated size leaves out the
    // last 4 bytes, which still belong to the segment.
    auto rest = image.sub(data_at, image.size() - data_at);
    // Advances `rest`, so its offset afterwards is the real length. Four empty groups take 16
    // bytes and are stated as 12.
    auto groups = parse_relocation_groups(*rest);
    if (!groups) return bytes::unexpected(groups.error());
    length = rest->offset();
    if (raw.stored_size + uint64_t{kRelocationGroupsUnstated} != length)
      return fail(ErrorCode::BadSegment, at, where + "stated size does not match its groups");
  }
  auto data = image.sub(data_at, length);
  if (!data) return fail(ErrorCode::BadSegment, at, where + "data leaves the image");
  // In place, the segment refers to the caller's bytes, so the input has to outlive the image;
  // otherwise the segment gets its own copy.
  if (keep == SegmentBytes::InPlace)
    s.in_place = data->data();
  else
    s.data.assign(data->data().begin(), data->data().end());
  end = data_at + length;
  return s;
}

Result<std::vector<Segment>> read_chain(bytes::ByteReader& image, uint64_t first, SegmentBytes keep) {
  std::vector<Segment> segments;
  std::set<std::string> names;
  uint64_t at = first;
  for (;;) {
    if (segments.size() == kMaxSegments) return fail(ErrorCode::BadChain, at, "segment chain: more than 64 segments");
    uint64_t end = 0;
    uint32_t next = kNoNextSegment;
    auto s = read_segment(image, at, end, next, keep);
    if (!s) return bytes::unexpected(s.error());
    // Segments are looked up by name and the lookup returns the first match, so a duplicate would
    // stay hidden.
    if (!names.insert(s->name).second)
      return fail(ErrorCode::BadChain, at, "segment chain: a second segment named " + s->name);
    segments.push_back(std::move(*s));
    if (next == kNoNextSegment) {
      // A section holding the image may be padded with zeros behind it.
      auto tail = image.data().subspan(end);
      if (std::any_of(tail.begin(), tail.end(), [](uint8_t b) { return b != 0; }))
        return fail(ErrorCode::BadChain, end, "segment chain: bytes behind the last segment");
      return segments;
    }
    if (next >= image.size())
      return fail(ErrorCode::BadChain, at, "segment chain: header at " + hex(next) + " leaves the image");
    // `end` lies beyond the current header, so insisting on it makes the walk move forward each
    // time; a chain that points back at itself cannot loop.
    if (next != end)
      return fail(ErrorCode::BadChain, at,
                  "segment chain: next header " + hex(next) + " does not follow the segment at " + hex(at));
    at = next;
  }
}

// The header holds a second copy of these segment offsets. It has to agree with the chain, and
// each listed segment has to exist.
std::optional<Error> check_segment_slots(const ProgramImage& img) {
  for (const auto& slot : kSegmentSlots) {
    const Segment* s = img.segment(slot.name);
    if (!s) return Error{ErrorCode::BadChain, 0, "segment chain: no " + std::string(slot.name) + " segment"};
    if (img.header.*slot.field != s->header_offset)
      return Error{ErrorCode::BadHeader, 0,
                   "image header: " + std::string(slot.name) + " header named at " + hex(img.header.*slot.field) +
                       ", the chain has it at " + hex(s->header_offset)};
  }
  return std::nullopt;
}

// Fills in the command names from their offsets in the const segment. That segment must be
// present, so this runs after check_segment_slots.
std::optional<Error> resolve_dll_commands(ProgramImage& img) {
  const auto consts = img.segment(kConstSegment)->stored_bytes();
  const uint64_t count = img.dll_commands.size();
  for (uint64_t i = 0; i < count; ++i) {
    auto& c = img.dll_commands[i];
    auto library = const_text(consts, c.library_name_offset);
    auto function = const_text(consts, c.function_name_offset);
    // The table holds all library offsets, then all function offsets. With 3 commands, a bad
    // function name in command 1 is reported 4 * (3 + 1) = 16 bytes into the table, a bad library
    // name 4 bytes into it. When both are bad, the library entry is named.
    const uint64_t entry = kDllTableOffset + 4 * (library ? count + i : i);
    if (!library || !function)
      return Error{ErrorCode::BadDllCommand, entry,
                   "DLL command " + std::to_string(i) + ": name text lies outside the const segment"};
    c.library = std::string(*library);
    c.function = std::string(*function);
  }
  return std::nullopt;
}

}  // namespace

Result<ProgramImage> read_program_image(std::span<const uint8_t> input, SegmentBytes keep) {
  bytes::ByteReader r(input);
  ProgramImage img;
  auto header = read_header(r);
  if (!header) return bytes::unexpected(header.error());
  img.header = *header;

  const uint64_t n = img.header.field_2c;
  // Computed in 64 bits, so 8 * n cannot wrap for a 32-bit count.
  const uint64_t list_at = kDllTableOffset + 8 * n;
  const uint64_t first = img.header.first_segment;
  if (first > input.size())
    return fail(ErrorCode::BadChain, static_cast<uint32_t>(HeaderField::FirstSegment),
                "segment chain: header at " + hex(first) + " leaves the image");
  // Together with the test above this places the whole DLL table inside the input, which bounds
  // the resize() and lets the reads below go unchecked.
  if (first < list_at)
    return fail(ErrorCode::BadHeader, static_cast<uint32_t>(HeaderField::Field2C),
                "image header: " + std::to_string(n) + " DLL commands overlap the first segment");
  img.dll_commands.resize(n);
  for (auto field : {&DllCommand::library_name_offset, &DllCommand::function_name_offset})
    for (auto& c : img.dll_commands) c.*field = *r.u32le();

  auto libraries = read_library_list(*r.sub(list_at, first - list_at));
  if (!libraries) return bytes::unexpected(libraries.error());
  img.libraries = std::move(*libraries);

  auto segments = read_chain(r, first, keep);
  if (!segments) return bytes::unexpected(segments.error());
  img.segments = std::move(*segments);

  if (auto e = check_segment_slots(img)) return bytes::unexpected(*e);
  if (auto e = resolve_dll_commands(img)) return bytes::unexpected(*e);
  // This check and the next return what they parsed; here it is dropped and only a failure counts.
  if (auto relocations = check_code_relocations(img); !relocations) return bytes::unexpected(relocations.error());
  if (auto groups = check_relocation_groups(img); !groups) return bytes::unexpected(groups.error());
  return img;
}

}  // namespace image
