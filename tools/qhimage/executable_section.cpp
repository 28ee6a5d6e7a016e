/*
 * Recognises an executable by its first bytes and returns the bytes of its image section, or the
 * file as it stands if neither format matches. locate_image hands ELF and PE files to their own
 * finder, which walks the section table until a name equals kImageSection. Header fields are read
 * through field, and a missing one becomes an error text. The result is a span over the caller's
 * bytes, not a copy, so those must outlive it.
 */
#include "executable_section.h"

#include <cstdio>
#include <optional>

#include "bytes/byte_reader.h"

namespace qhimage {

namespace {

using Found = bytes::Expected<Located, std::string>;

std::string at_hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Where the fields we need lie, per ELF class.
struct ElfLayout {
  uint64_t shoff_at, shentsize_at, shnum_at, shstrndx_at;
  uint64_t name_at, offset_at, size_at;
  bool wide;  // 64-bit offsets and sizes
};
constexpr ElfLayout kElf32 = {0x20, 0x2E, 0x30, 0x32, 0x00, 0x10, 0x14, false};
constexpr ElfLayout kElf64 = {0x28, 0x3A, 0x3C, 0x3E, 0x00, 0x18, 0x20, true};

// Reads a little-endian number of 1, 2 or 4 bytes; other widths are read as 8. A range that leaves
// r gives nullopt, which callers must test before use.
std::optional<uint64_t> field(const bytes::ByteReader& r, uint64_t at, unsigned width) {
  auto f = r.sub(at, width);
  if (!f) return std::nullopt;
  if (width == 1) return f->u8();
  if (width == 2) return f->u16le();
  if (width == 4) return f->u32le();
  return f->u64le();
}

struct SectionEntry {
  uint64_t name, offset, size;
};

Found find_elf(const bytes::ByteReader& file) {
  constexpr uint64_t kClassAt = 4;
  constexpr uint64_t kClass64 = 2;
  auto cls = field(file, kClassAt, 1);
  // An absent class byte compares unequal and selects the 32-bit layout; the header fields are
  // then absent too, so the error below still comes.
  const ElfLayout& e = cls == kClass64 ? kElf64 : kElf32;
  const unsigned word = e.wide ? 8 : 4;
  auto shoff = field(file, e.shoff_at, word), entsize = field(file, e.shentsize_at, 2);
  auto shnum = field(file, e.shnum_at, 2), strndx = field(file, e.shstrndx_at, 2);
  if (!shoff || !entsize || !shnum || !strndx) return bytes::unexpected(std::string("ELF header is cut short"));

  // With shoff 0x1000 and entsize 64, entry 3 starts at 0x10C0 and, in the 64-bit layout, its file
  // offset is read at 0x10D8.
  auto entry = [&](uint64_t i) -> std::optional<SectionEntry> {
    const uint64_t at = *shoff + i * *entsize;
    auto name = field(file, at + e.name_at, 4), offset = field(file, at + e.offset_at, word);
    auto size = field(file, at + e.size_at, word);
    if (!name || !offset || !size) return std::nullopt;
    return SectionEntry{*name, *offset, *size};
  };
  // Section names are offsets into this section's data, so its entry is needed before a name can
  // be compared.
  auto names = entry(*strndx);
  if (!names) return bytes::unexpected(std::string("ELF section names lie outside the file"));
  for (uint64_t i = 0; i < *shnum; ++i) {
    auto s = entry(i);
    if (!s) return bytes::unexpected("ELF section header " + std::to_string(i) + " lies outside the file");
    auto strings = file.sub(names->offset, names->size);
    std::optional<std::string_view> name;
    if (strings && strings->seek(s->name)) name = strings->cstr();
    if (!name || *name != kImageSection) continue;
    auto data = file.sub(s->offset, s->size);
    if (!data) return bytes::unexpected(std::string("ELF section .qhimg leaves the file"));
    return Located{data->data(), "ELF section .qhimg at " + at_hex(s->offset)};
  }
  return bytes::unexpected(std::string("ELF file without a .qhimg section"));
}

constexpr uint64_t kPeHeaderPointer = 0x3C;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kPeSectionEntrySize = 40;

Found find_pe(const bytes::ByteReader& file) {
  auto pe = field(file, kPeHeaderPointer, 4);
  auto signature = pe ? field(file, *pe, 4) : std::nullopt;
  if (!signature || *signature != 0x00004550) return bytes::unexpected(std::string("PE signature missing"));
  const uint64_t coff = *pe + 4;
  auto count = field(file, coff + 2, 2), optional_size = field(file, coff + 16, 2);
  if (!count || !optional_size) return bytes::unexpected(std::string("PE header is cut short"));
  // The optional header varies in length, so the table is found by adding it up: pe 0x80 gives
  // coff 0x84, and an optional size of 0xF0 puts the table at 0x188.
  const uint64_t table = coff + kCoffHeaderSize + *optional_size;
  for (uint64_t i = 0; i < *count; ++i) {
    auto entry = file.sub(table + i * kPeSectionEntrySize, kPeSectionEntrySize);
    if (!entry) return bytes::unexpected("PE section header " + std::to_string(i) + " lies outside the file");
    auto raw_name = *entry->bytes(8);
    std::string name(raw_name.begin(), raw_name.end());
    // Short names are padded with NULs. A name that fills the eight bytes has none, and find then
    // returns npos, which keeps it whole.
    name = name.substr(0, name.find('\0'));
    if (name != kImageSection) continue;
    auto raw_size = field(*entry, 16, 4), raw_at = field(*entry, 20, 4);
    auto data = file.sub(*raw_at, *raw_size);
    if (!data) return bytes::unexpected(std::string("PE section .qhimg leaves the file"));
    return Located{data->data(), "PE section .qhimg at " + at_hex(*raw_at)};
  }
  return bytes::unexpected(std::string("PE file without a .qhimg section"));
}

bool starts_with(std::span<const uint8_t> file, std::string_view magic) {
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

}  // namespace

Found locate_image(std::span<const uint8_t> file) {
  const bytes::ByteReader r(file);
  // The literal is split because a hex escape takes in following hex digits, and the E would
  // become part of it.
  if (starts_with(file,
                  "\x7F"
                  "ELF"))
    return find_elf(r);
  // An MZ file without a PE header ends in an error and is not taken as a raw image.
  if (starts_with(file, "MZ")) return find_pe(r);
  return Located{file, "raw image"};
}

}  // namespace qhimage
