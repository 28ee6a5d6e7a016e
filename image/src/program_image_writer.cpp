/*
 * Turns a program image back into bytes. Offsets are planned before anything is written: the first
 * segment's place follows from the DLL commands and the library list, and header_offsets adds up
 * the segments behind it. write_program_image and planned_data_offset share this plan, so an
 * offset asked for in advance matches the output as long as commands, libraries, relocation counts
 * and stored lengths stay the same. The offsets kept in the segments themselves are not consulted.
 */
#include <algorithm>

#include "bytes/byte_writer.h"
#include "image/program_image.h"
#include "image_layout.h"

namespace image {

namespace {

std::vector<uint8_t> library_list_bytes(const std::vector<LibraryRecord>& libraries) {
  bytes::ByteWriter w;
  for (const auto& lib : libraries) {
    for (const std::string* field : {&lib.name, &lib.guid, &lib.major, &lib.minor}) {
      w.bytes(*field);
      w.u8(kLibraryFieldSeparator);
    }
    w.cstr(lib.description);
  }
  // The lone NUL is the empty record that ends the list, so an empty list still takes one byte.
  w.u8(0);
  return w.take();
}

uint32_t header_size(const Segment& s) {
  return kSegmentHeaderSize + kRelocationEntrySize * static_cast<uint32_t>(s.relocations.size());
}

// The relocation segment states less than it stores: 16 bytes of empty groups are stated as 12.
// The length test keeps a shorter one from wrapping below zero.
uint32_t stored_size(const Segment& s) {
  if (!s.stored) return 0;
  const auto length = static_cast<uint32_t>(s.stored_bytes().size());
  if (s.name != kRelocSegment) return length;
  return length >= kRelocationGroupsUnstated ? length - kRelocationGroupsUnstated : 0;
}

// Where each segment header lands: behind the image header, DLL table and
// library list, each segment directly behind the one before.
std::vector<uint32_t> header_offsets(const ProgramImage& image, uint32_t first) {
  std::vector<uint32_t> out;
  uint32_t at = first;
  for (const auto& s : image.segments) {
    out.push_back(at);
    // Adds the real stored length, not stored_size(), which would put the header behind a
    // relocation segment too early.
    at += header_size(s) + (s.stored ? static_cast<uint32_t>(s.stored_bytes().size()) : 0);
  }
  return out;
}

uint32_t first_segment_offset(const ProgramImage& image) {
  return kDllTableOffset + 8 * static_cast<uint32_t>(image.dll_commands.size()) +
         static_cast<uint32_t>(library_list_bytes(image.libraries).size());
}

void write_segment_header(bytes::ByteWriter& w, const Segment& s, uint32_t at, bool last) {
  const uint32_t size = header_size(s);
  const uint32_t data_at = at + size;
  w.u32le(size);
  w.u32le(last ? kNoNextSegment : data_at + (s.stored ? static_cast<uint32_t>(s.stored_bytes().size()) : 0));
  w.u32le(s.flags);
  std::array<uint8_t, kSegmentNameSize> name{};
  // A name longer than the field is cut; a shorter one keeps the zeros that the reader demands as
  // padding.
  std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), name.size()), name.begin());
  w.bytes(name);
  w.u32le(0);
  w.u32le(s.size);
  w.u32le(stored_size(s));
  w.u32le(s.stored ? data_at : kNoStoredData);
  w.u32le(static_cast<uint32_t>(s.relocations.size()));
  w.u32le(0);
  for (uint32_t entry : s.relocations) w.u32le(entry);
}

}  // namespace

std::optional<uint32_t> planned_data_offset(const ProgramImage& image, std::string_view name) {
  const auto offsets = header_offsets(image, first_segment_offset(image));
  for (size_t i = 0; i < image.segments.size(); ++i)
    if (image.segments[i].name == name && image.segments[i].stored) return offsets[i] + header_size(image.segments[i]);
  return std::nullopt;
}

std::vector<uint8_t> write_program_image(const ProgramImage& image) {
  const uint32_t first = first_segment_offset(image);
  const auto offsets = header_offsets(image, first);

  // Works on a copy, so the caller's header keeps its old offsets. field_2c is written unchanged
  // and the reader takes it as the number of DLL commands, so it has to equal dll_commands.size()
  // already.
  ImageHeader h = image.header;
  h.first_segment = first;
  for (const auto& slot : kSegmentSlots) {
    // A slot whose segment is absent stays 0.
    h.*slot.field = 0;
    for (size_t i = 0; i < image.segments.size(); ++i)
      if (image.segments[i].name == slot.name) h.*slot.field = offsets[i];
  }

  bytes::ByteWriter w;
  w.zeros(kZeroAreaSize);
  for (auto field : kHeaderWords) w.u32le(h.*field);
  for (auto field : {&DllCommand::library_name_offset, &DllCommand::function_name_offset})
    for (const auto& c : image.dll_commands) w.u32le(c.*field);
  w.bytes(library_list_bytes(image.libraries));
  for (size_t i = 0; i < image.segments.size(); ++i) {
    const Segment& s = image.segments[i];
    write_segment_header(w, s, offsets[i], i + 1 == image.segments.size());
    if (s.stored) w.bytes(s.stored_bytes());
  }
  return w.take();
}

}  // namespace image
