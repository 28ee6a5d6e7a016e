/*
 * Wraps the fixture image in small hand-built ELF and PE files and checks that locate_image finds
 * the .qhimg section, that the image reader copes with the section's padding, and that the bytes
 * survive a rewrite. Damaged containers must be refused or still give the complete image. A last
 * test puts a routine directory into the image and follows it through reading, verification and
 * the dump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "bytes/byte_writer.h"
#include "dump.h"
#include "executable_section.h"
#include "image/routine_directory.h"
#include "image_fixture.h"

namespace qhimage {
namespace {

// A minimal ELF file with .shstrtab and .qhimg; the image section is padded
// with zeros as a linker would.
std::vector<uint8_t> elf_with(const std::vector<uint8_t>& img, bool wide) {
  // The explicit length keeps the embedded NULs. Names are referred to by their offset in this
  // string: .shstrtab starts at 1 and .qhimg at 1 + 9 + 1 = 11.
  const std::string names = std::string("\0.shstrtab\0.qhimg\0", 18);
  const uint64_t header = wide ? 64 : 52, entry = wide ? 64 : 40;
  const uint64_t names_at = header, img_at = names_at + names.size(), padded = img.size() + 256;
  const uint64_t table_at = img_at + padded;
  bytes::ByteWriter w;
  // The literal is split because a hex escape takes in every hex digit after it, and the E of
  // "ELF" would become part of \x7F.
  w.bytes(
      std::string_view("\x7F"
                       "ELF",
                       4));
  // Identification bytes: class 2 for 64-bit or 1 for 32-bit, then little-endian data and version
  // 1.
  w.u8(wide ? 2 : 1);
  w.u8(1);
  w.u8(1);
  // The rest of the header stays zero for now; the fields that locate the section table are
  // patched in at the end.
  w.zeros(header - 7);
  w.bytes(names);
  w.bytes(img);
  w.zeros(padded - img.size());
  // Flags, address, offset and size are 8 bytes wide in ELF64 section headers and 4 in ELF32.
  const auto word = [&](uint64_t v) { wide ? w.u64le(v) : w.u32le(static_cast<uint32_t>(v)); };
  w.zeros(entry);  // the null section
  // Each header begins with two 4-byte fields and four words: 24 bytes in ELF32, 40 in ELF64.
  // Zeros fill it up to the entry size, which keeps the table's stride right.
  for (auto [name, at, size] : {std::tuple{1ull, names_at, uint64_t{names.size()}}, {11ull, img_at, padded}}) {
    w.u32le(static_cast<uint32_t>(name));
    w.u32le(1);
    word(0);
    word(0);
    word(at);
    word(size);
    w.zeros(entry - (wide ? 40 : 24));
  }
  auto out = w.take();
  const auto put = [&](uint64_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Section table offset, entry size, entry count and the index of the name section, each at its
  // place for the class. The count of 3 includes the null section, so .shstrtab has index 1.
  put(wide ? 0x28 : 0x20, table_at, wide ? 8 : 4);
  put(wide ? 0x3A : 0x2E, entry, 2);
  put(wide ? 0x3C : 0x30, 3, 2);
  put(wide ? 0x3E : 0x32, 1, 2);
  return out;
}

// A minimal PE file: DOS stub pointer, COFF header, optional header of zeros,
// sections .text and .qhimg.
std::vector<uint8_t> pe_with(const std::vector<uint8_t>& img) {
  constexpr uint32_t kPe = 0x40, kOptional = 0xE0, kRawAt = 0x400;
  bytes::ByteWriter w;
  w.bytes(std::string_view("MZ"));
  // "MZ" and 0x3A zeros reach 0x3C, where a DOS header keeps the offset of the PE signature. That
  // field ends at 0x40, exactly kPe.
  w.zeros(0x3A);
  w.u32le(kPe);
  w.bytes(std::string_view("PE\0\0", 4));
  w.u16le(0x14C);
  w.u16le(2);
  w.zeros(12);
  w.u16le(kOptional);
  w.u16le(0x102);
  w.zeros(kOptional);
  // Rounds up to the next multiple of 0x200: 0x201 bytes become 0x400, and 0x200 stay as they are.
  const auto padded = static_cast<uint32_t>((img.size() + 0x1FF) & ~size_t{0x1FF});
  for (auto [name, size, at] : {std::tuple{".text", 0x200u, 0x200u}, {".qhimg", padded, kRawAt}}) {
    // PE section names are 8-byte fields padded with zeros, without a length.
    std::array<uint8_t, 8> raw{};
    std::copy_n(name, std::strlen(name), raw.begin());
    w.bytes(raw);
    w.u32le(size);
    w.u32le(0x1000);
    w.u32le(size);
    w.u32le(at);
    w.zeros(16);
  }
  // Fills up to .qhimg's raw data at 0x400. The zeros also serve as the contents of .text, which
  // spans 0x200 to 0x3FF.
  w.zeros(kRawAt - w.offset());
  w.bytes(img);
  w.zeros(padded - img.size());
  return w.take();
}

TEST(Qhimage, FindsTheImageInElfAndPeSections) {
  const auto img = image::write_program_image(image::fixture::program_image());
  for (const auto& [name, file] :
       {std::pair{"ELF64", elf_with(img, true)}, {"ELF32", elf_with(img, false)}, {"PE", pe_with(img)}, {"raw", img}}) {
    // The located range may include the section's padding, which the image reader accepts as
    // trailing zeros. The raw image goes through the same call and needs no container.
    auto located = locate_image(file);
    ASSERT_TRUE(located.ok()) << name << ": " << located.error();
    auto read = image::read_program_image(located->image);
    ASSERT_TRUE(read.ok()) << name << ": " << read.error().message;
    EXPECT_EQ(image::write_program_image(*read), img) << name;
  }
}

TEST(Qhimage, DamagedExecutablesFailCleanly) {
  const auto img = image::write_program_image(image::fixture::program_image());
  auto no_section = elf_with(img, true);
  // The last 64 bytes are .qhimg's section header, which starts with the name offset. Setting its
  // second byte turns 11 into 0x780B, far beyond the 18 bytes of names.
  no_section[no_section.size() - 64 + 1] = 'x';  // .qhimg's name offset now points at garbage
  EXPECT_FALSE(locate_image(no_section).ok());
  for (const auto& file : {elf_with(img, true), elf_with(img, false), pe_with(img)}) {
    for (size_t n = 1; n < file.size(); n += 13) {
      // A cut file is refused, unless the cut spares every byte we read.
      auto located = locate_image(std::span(file).first(n));
      // A failed search becomes a failed read, so both refusals take the same path below. A cut
      // that is accepted must still yield the whole image.
      auto read = located ? image::read_program_image(located->image)
                          : image::Result<image::ProgramImage>(bytes::unexpected(image::Error{}));
      if (read) {
        EXPECT_EQ(image::write_program_image(*read), img) << n;
      }
    }
  }
}

TEST(Qhimage, VerifyAndDumpNameRoutinesOfARoutineDirectory) {
  auto img = image::fixture::program_image();
  const auto routines = image::write_routine_directory({"qhsy_entry", "qhsy_tick"});
  image::Segment& code = *img.segment(image::kCodeSegment);
  code.data = routines.code;
  code.size = static_cast<uint32_t>(routines.code.size());
  code.relocations = routines.relocations;
  // Drops @reloc1, whose sites refer to the code that has just been replaced.
  img.segments.pop_back();
  auto table = image::fixture::unit_table();
  // Binds the timer's event 0 to the second routine, so the dump has to find its name through a
  // handler offset.
  table.units[3].events = {{0, routines.offsets[1]}};
  img.segment(image::kFormSegment)->data = image::write_unit_table(table);
  // Has to come after the form data is replaced: form precedes code in the chain, so its length
  // moves the code. The first routine lies at code offset 0, so nothing is added.
  img.header.entry_routine = *image::planned_data_offset(img, image::kCodeSegment);
  auto read = image::read_program_image(image::write_program_image(img));
  ASSERT_TRUE(read.ok()) << read.error().message;

  auto summary = verify_image(*read);
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  EXPECT_NE(summary->find("4 units"), std::string::npos) << *summary;
  const std::string text = dump_image(*read).as_text();
  EXPECT_NE(text.find("routine: qhsy_tick"), std::string::npos);
  EXPECT_NE(text.find("routine: qhsy_entry"), std::string::npos);
  EXPECT_NE(text.find("face: \xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91"), std::string::npos);  // UTF-8
  EXPECT_NE(text.find("300x100 PNG (64 bytes)"), std::string::npos);
  EXPECT_EQ(dump_image(*read).as_json().front(), '{');

  // The image reader still accepts this handler, because it does not compare event handlers with
  // the code; verify_image does.
  table.units[3].events = {{0, 0x5000}};
  img.segment(image::kFormSegment)->data = image::write_unit_table(table);
  auto bad = image::read_program_image(image::write_program_image(img));
  ASSERT_TRUE(bad.ok());
  auto refused = verify_image(*bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "unit table: record 0x1601013F: handler 0x5000 of event 0 lies outside the code");
}

}  // namespace
}  // namespace qhimage
