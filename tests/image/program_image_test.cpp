/*
 * Builds a complete valid image in memory, serialises it and checks that the reader accepts it,
 * that the parsed model matches, and that writing the model again gives identical bytes. The
 * malformed half works from a table: each row patches a copy of the valid bytes at an offset taken
 * from a parse of the undamaged image, and the reader must answer with that row's error code.
 * Separate tests cover the layout of constants and the packing of relocation words without going
 * through a whole image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "image/program_image.h"
#include "image_fixture.h"

namespace image {
namespace {

std::vector<uint8_t> fixture_bytes() { return write_program_image(fixture::program_image()); }

// Copies through memcpy because the offsets read here need not be aligned for a uint32_t. There is
// no bounds check, so the caller must keep `at + 4` within the vector.
uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Reports a failed read with EXPECT, since gtest's ASSERT macros need a void function. A failure
// therefore yields an empty image and the calling test carries on, so pointers from segment()
// should be trusted only after a successful read.
ProgramImage read_ok(const std::vector<uint8_t>& bytes) {
  auto img = read_program_image(bytes);
  EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error().message);
  return img.ok() ? *img : ProgramImage{};
}

// Segment header field offsets.
constexpr size_t kNext = 0x04, kName = 0x0C, kStoredSize = 0x28, kDataOffset = 0x2C, kCount = 0x30;

TEST(ProgramImageRoundTrip, FixtureReadsAndWritesBackTheSameBytes) {
  const auto bytes = fixture_bytes();
  const ProgramImage img = read_ok(bytes);
  // Byte equality is stricter than comparing models: it also catches a field the reader drops and
  // the writer fills with something else.
  EXPECT_EQ(write_program_image(img), bytes);

  std::vector<std::string> names;
  for (const auto& s : img.segments) names.push_back(s.name);
  // The order matters as well as the names, because the list follows the chain of segment headers.
  EXPECT_EQ(names, (std::vector<std::string>{"const", "form", "help", "code", "var", "@reloc1"}));
  ASSERT_EQ(img.libraries.size(), 2u);
  EXPECT_EQ(img.libraries[1].guid, "27bb20fdd3e145e4bee3db39ddd6e64c");
  // The library list ends right in front of the first segment header.
  EXPECT_EQ(bytes[img.header.first_segment - 1], 0);
  // Two zeros stand here; overwriting the second one, directly before the header, is what the
  // "library list not closed" row does.
  EXPECT_EQ(bytes[img.header.first_segment - 2], 0);
  EXPECT_EQ(img.dll_commands[1].library, "kernel32");
  EXPECT_EQ(img.dll_commands[1].function, "GetLocalTime");
  // The image header holds direct offsets to segment headers besides the start of the chain, and
  // both routes have to lead to the same place.
  EXPECT_EQ(img.header.const_header, img.header.first_segment);
  EXPECT_EQ(img.segment("code")->header_offset, img.header.code_header);
}

// Read in place, each segment's bytes are the ones inside the input, and
// the image is what the copying reader gives.
TEST(ProgramImageRoundTrip, ReadInPlaceRefersIntoTheBytes) {
  // These bytes must outlive `in_place`, whose segments point into them instead of owning copies.
  const auto bytes = fixture_bytes();
  const ProgramImage copied = read_ok(bytes);
  auto in_place = read_program_image(bytes, SegmentBytes::InPlace);
  ASSERT_TRUE(in_place.ok()) << in_place.error().message;
  ASSERT_EQ(in_place->segments.size(), copied.segments.size());
  for (size_t i = 0; i < copied.segments.size(); ++i) {
    const Segment& s = in_place->segments[i];
    SCOPED_TRACE(s.name);
    // An in-place segment leaves `data` empty, so code that has to work in both modes goes through
    // stored_bytes().
    EXPECT_TRUE(s.data.empty());
    const auto kept = s.stored_bytes();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), copied.segments[i].data.begin(), copied.segments[i].data.end()));
    // A segment without stored data has no position in the input to compare, so the pointer check
    // is left out for it.
    if (s.stored) {
      EXPECT_EQ(kept.data(), bytes.data() + s.data_offset);
    }
  }
  EXPECT_EQ(in_place->dll_commands, copied.dll_commands);
  EXPECT_EQ(write_program_image(*in_place), bytes);
}

// The segment holds four groups, each a count word and one site: 4 * 8 = 32 bytes of real data,
// while the header states 28. A reader that believed the header would lose the last site.
TEST(ProgramImageRoundTrip, Reloc1GroupsReachFourBytesPastTheStatedSize) {
  const auto bytes = fixture_bytes();
  const ProgramImage img = read_ok(bytes);
  const Segment& r = *img.segment("@reloc1");
  EXPECT_EQ(r.data.size(), 4 * 8u);
  EXPECT_EQ(r.size, r.data.size() - 4);
  EXPECT_EQ(get_u32(bytes, r.header_offset + kStoredSize), r.data.size() - 4);
  // The last group's single entry lies in the image's last four bytes.
  EXPECT_EQ(r.data_offset + r.data.size(), bytes.size());
  auto groups = read_relocation_groups(r);
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(groups->groups[3], std::vector<uint32_t>{fixture::code_sites().kind_number});
}

// With another header behind it, the link has to skip the real 32 bytes. Using the stated 28 would
// place the next header on top of the last group's entry.
TEST(ProgramImageRoundTrip, Reloc1InsideTheChainIsFollowedByItsRealEnd) {
  ProgramImage img = fixture::program_image();
  std::swap(img.segments[4], img.segments[5]);  // var last, @reloc1 before it
  const auto bytes = write_program_image(img);
  const ProgramImage back = read_ok(bytes);
  const Segment& r = *back.segment("@reloc1");
  EXPECT_EQ(get_u32(bytes, r.header_offset + kNext), r.data_offset + r.data.size());
  EXPECT_EQ(write_program_image(back), bytes);
}

// The segment has a size of 56 but keeps nothing in the image: its stored size is 0 and its data
// offset is the kNoStoredData marker, not a position.
TEST(ProgramImageRoundTrip, VarSegmentHasNoStoredData) {
  const auto bytes = fixture_bytes();
  const ProgramImage img = read_ok(bytes);
  const Segment& var = *img.segment("var");
  EXPECT_FALSE(var.stored);
  EXPECT_EQ(var.size, 56u);
  EXPECT_EQ(var.flags, 0x13u);
  EXPECT_EQ(get_u32(bytes, var.header_offset + kStoredSize), 0u);
  EXPECT_EQ(get_u32(bytes, var.header_offset + kDataOffset), kNoStoredData);
  // Its next header follows its header directly.
  EXPECT_EQ(get_u32(bytes, var.header_offset + kNext), var.header_offset + kSegmentHeaderSize);
}

// The padding is accepted but not kept in the model, so writing gives the original length back.
// The malformed table holds the counterpart, where a nonzero byte follows the end.
TEST(ProgramImageRoundTrip, TrailingZerosOfAPaddedSectionAreAccepted) {
  auto bytes = fixture_bytes();
  const size_t length = bytes.size();
  bytes.resize(length + 4096, 0);
  const ProgramImage img = read_ok(bytes);
  EXPECT_EQ(write_program_image(img).size(), length);
}

TEST(ProgramImageRoundTrip, RelocationsOutOfSiteOrderAreCheckedAndKept) {
  const ProgramImage img = read_ok(fixture_bytes());
  const auto& entries = img.segment("code")->relocations;
  // The site occupies the high bits of an encoded entry, so comparing the raw words compares sites
  // first.
  EXPECT_FALSE(std::is_sorted(entries.begin(), entries.end()));
  auto checked = check_code_relocations(img);
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  ASSERT_EQ(checked->size(), 15u);
  // The code ends in a service field, so sorting by site would put a Service entry last. Finding
  // the Code entry there shows that the list order survives the check. The 15 entries are 12
  // service ones and one each of const, var and code.
  EXPECT_EQ(checked->back(), (CodeRelocation{fixture::code_sites().code_routine, RelocationKind::Code}));
  EXPECT_EQ(std::count_if(checked->begin(), checked->end(),
                          [](const CodeRelocation& r) { return r.kind == RelocationKind::Service; }),
            12);
}

// The header stores the entry routine as an offset in the image, and entry_code_offset turns it
// into one relative to the code's data.
TEST(ProgramImageRoundTrip, EntryRoutineIsACodeOffset) {
  const ProgramImage img = read_ok(fixture_bytes());
  auto entry = entry_code_offset(img);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(*entry, 0u);

  ProgramImage bad = img;
  // One past the last code byte is the smallest offset beyond the segment, so this pins the upper
  // bound as exclusive.
  bad.header.entry_routine = img.segment("code")->data_offset + static_cast<uint32_t>(img.segment("code")->data.size());
  auto outside = entry_code_offset(bad);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().code, ErrorCode::BadHeader);
}

// 0x1234 << 3 is 0x91A0; kind 2 makes it 0x91A2 for Var, and 0x91A3 decodes to the same site with
// kind 3, Code.
TEST(CodeRelocation, EncodesSiteAboveThreeKindBits) {
  EXPECT_EQ((CodeRelocation{0x1234, RelocationKind::Var}.encode()), 0x1234u << 3 | 2);
  EXPECT_EQ(CodeRelocation::decode(0x91A3), (CodeRelocation{0x1234, RelocationKind::Code}));
}

// Offsets follow from the sizes: "00" with its NUL takes 3 bytes, the number 8, the empty text 1,
// and a byte set 8 plus its contents. That gives 0, 3, 11, 12 and, after the 10 bytes of {7, 8},
// 22 for {7}. The second "00" has a different second field and still shares offset 0, so that
// field plays no part in equality.
TEST(Constants, EqualConstantsShareOneOffsetAndDllTextsReuseThem) {
  const std::vector<Constant> constants = {
      {Constant::Kind::Text, "", "00", 0, {}},   {Constant::Kind::Number, "", "", 54, {}},
      {Constant::Kind::Text, "", "", 0, {}},     {Constant::Kind::ByteSet, "", "", 0, {7, 8}},
      {Constant::Kind::Text, "x", "00", 0, {}},  {Constant::Kind::Number, "", "", 54, {}},
      {Constant::Kind::ByteSet, "", "", 0, {7}},
  };
  const auto layout = layout_constants(constants, {{"", "F"}, {"k32", "F"}, {"", "G"}});
  // The DLL names come after the constants, which end at 22 + 9 = 31. "k32" goes to 31, "F" to 35
  // and "G" to 37, for 39 bytes in total, while the empty library name reuses the empty text at
  // 11.
  EXPECT_EQ(layout.offsets, (std::vector<uint32_t>{0, 3, 11, 12, 0, 3, 22}));
  EXPECT_EQ(layout.dll_library_offsets, (std::vector<uint32_t>{11, 31, 11}));
  EXPECT_EQ(layout.dll_function_offsets, (std::vector<uint32_t>{35, 35, 37}));
  EXPECT_EQ(layout.data.size(), 39u);

  auto number = const_number(layout.data, 3);  // an odd offset
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(*number, 54.0);
  auto text = const_text(layout.data, 31);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "k32");
  auto set = const_byte_set(layout.data, 12);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(std::vector<uint8_t>(set->begin(), set->end()), (std::vector<uint8_t>{7, 8}));
}

// The byte set fills offsets 0 to 10 and "ab" with its NUL 11 to 13, so the segment is 14 bytes
// long.
TEST(Constants, ReadsOutsideTheSegmentFail) {
  const auto layout =
      layout_constants({{Constant::Kind::ByteSet, "", "", 0, {1, 2, 3}}, {Constant::Kind::Text, "", "ab", 0, {}}}, {});
  EXPECT_FALSE(const_text(layout.data, 100).ok());
  EXPECT_FALSE(const_text(std::span(layout.data).first(layout.data.size() - 1), 11).ok());  // no NUL
  // Offset 14 - 7 leaves seven bytes, one fewer than a number needs.
  EXPECT_FALSE(const_number(layout.data, static_cast<uint32_t>(layout.data.size()) - 7).ok());
  EXPECT_FALSE(const_byte_set(layout.data, 1).ok());  // not a byte set
  // Ten bytes hold the set's 8 leading bytes and two of its three values, so its count promises
  // more than is there.
  EXPECT_FALSE(const_byte_set(std::span(layout.data).first(10), 0).ok());
}

// One named change to the valid fixture and the error it must give.
struct Malformed {
  const char* name;
  ErrorCode code;
  // Receives the bytes to damage and the parse of the undamaged image, so offsets taken from the
  // image stay right while the bytes change.
  std::function<void(std::vector<uint8_t>&, const ProgramImage&)> change;
};

// Relocation entries sit directly behind the fixed part of the code segment's header, four bytes
// apiece.
size_t entry_at(const ProgramImage& img, size_t i) {
  return img.segment("code")->header_offset + kSegmentHeaderSize + 4 * i;
}

const std::vector<Malformed> kMalformed = {
    {"zero area not zero", ErrorCode::BadHeader, [](auto& b, auto&) { b[3] = 1; }},
    {"first segment behind the end", ErrorCode::BadChain, [](auto& b, auto&) { put_u32(b, 0x24, 0x7FFFFFFF); }},
    {"DLL count overlaps the chain", ErrorCode::BadHeader, [](auto& b, auto&) { put_u32(b, 0x2C, 0x20000000); }},
    {"library list not closed", ErrorCode::BadLibraryList,
     [](auto& b, auto& img) { b[img.header.first_segment - 1] = 'x'; }},
    {"library record of four fields", ErrorCode::BadLibraryList,
     [](auto& b, auto&) { *std::find(b.begin() + 0x68, b.end(), '\r') = 'x'; }},
    {"DLL function name outside const", ErrorCode::BadDllCommand,
     [](auto& b, auto&) { put_u32(b, 0x58 + 12, 0x00FFFFFF); }},
    {"header size disagrees with count", ErrorCode::BadSegment,
     [](auto& b, auto& img) { put_u32(b, img.header.code_header, kSegmentHeaderSize); }},
    {"relocation count past the end", ErrorCode::BadSegment,
     [](auto& b, auto& img) {
       // Count and header size are changed together; otherwise the mismatch between them would be
       // reported before the count is measured against the image. The entries alone would take
       // 0xFFFFFFC0 bytes, close to the 32-bit limit, so the length arithmetic is tried as well.
       put_u32(b, img.header.code_header + kCount, 0x3FFFFFF0);
       put_u32(b, img.header.code_header, kSegmentHeaderSize + 4u * 0x3FFFFFF0u);
     }},
    {"next header leaves the image", ErrorCode::BadChain,
     [](auto& b, auto& img) { put_u32(b, img.header.help_header + kNext, static_cast<uint32_t>(b.size())); }},
    {"next header loops back", ErrorCode::BadChain,
     [](auto& b, auto& img) { put_u32(b, img.header.help_header + kNext, img.header.const_header); }},
    {"data does not follow its header", ErrorCode::BadSegment,
     [](auto& b, auto& img) { put_u32(b, img.header.form_header + kDataOffset, img.header.first_segment); }},
    {"stored more than its size", ErrorCode::BadSegment,
     [](auto& b, auto& img) { put_u32(b, img.header.help_header + 0x24, 8); }},
    {"var with a stored size", ErrorCode::BadSegment,
     [](auto& b, auto& img) { put_u32(b, img.header.var_header + kStoredSize, 56); }},
    {"segment name not NUL-padded", ErrorCode::BadSegment,
     [](auto& b, auto& img) { b[img.header.help_header + kName + 10] = 'z'; }},
    {"segment renamed away", ErrorCode::BadChain, [](auto& b, auto& img) { b[img.header.help_header + kName] = 'H'; }},
    {"two segments of one name", ErrorCode::BadChain,
     [](auto& b, auto& img) { std::memcpy(&b[img.header.help_header + kName], "form", 4); }},
    {"const slot names another header", ErrorCode::BadHeader,
     [](auto& b, auto& img) { put_u32(b, 0x40, img.header.form_header); }},
    {"relocation of kind 5", ErrorCode::BadRelocation,
     [](auto& b, auto& img) { put_u32(b, entry_at(img, 0), get_u32(b, entry_at(img, 0)) | 5); }},
    {"relocation site past the code", ErrorCode::BadRelocation,
     [](auto& b, auto& img) {
       // The entry itself is well formed and its kind is valid; just the site lies beyond the
       // code.
       put_u32(b, entry_at(img, 0), CodeRelocation{0x10000, RelocationKind::Const}.encode());
     }},
    {"const value outside const", ErrorCode::BadRelocation,
     [](auto& b, auto& img) {
       // Here the relocation entry stays intact and the value stored in the code at its site is
       // changed, which shows that targets are checked as well as sites.
       put_u32(b, img.segment("code")->data_offset + fixture::code_sites().const_text, 0x10000);
     }},
    {"var value outside var", ErrorCode::BadRelocation,
     [](auto& b, auto& img) { put_u32(b, img.segment("code")->data_offset + fixture::code_sites().var_global, 56); }},
    {"service slot not a multiple of 4", ErrorCode::BadRelocation,
     [](auto& b, auto& img) {
       // The last four code bytes are a relocated service field, and 9 is not a multiple of 4.
       const auto& code = *img.segment("code");
       put_u32(b, code.data_offset + code.data.size() - 4, 9);
     }},
    {"group count past the end", ErrorCode::Truncated,
     [](auto& b, auto& img) { put_u32(b, img.segment("@reloc1")->data_offset + 8, 1000); }},
    {"stated @reloc1 size is the real size", ErrorCode::BadSegment,
     [](auto& b, auto& img) {
       // Stored size and size both become 32, so they agree with each other. What remains wrong is
       // that this segment must state four bytes fewer than it holds.
       const auto& r = *img.segment("@reloc1");
       put_u32(b, r.header_offset + kStoredSize, static_cast<uint32_t>(r.data.size()));
       put_u32(b, r.header_offset + 0x24, static_cast<uint32_t>(r.data.size()));
     }},
    {"group site outside the code", ErrorCode::BadRelocation,
     [](auto& b, auto& img) { put_u32(b, img.segment("@reloc1")->data_offset + 4, 0x10000); }},
    {"bytes behind the last segment", ErrorCode::BadChain,
     [](auto& b, auto&) {
       // A zero on its own would pass as padding; the 1 behind it makes the tail an error.
       b.push_back(0);
       b.push_back(1);
     }},
};

TEST(ProgramImageMalformed, EachChangeToTheFixtureGivesItsError) {
  const auto valid = fixture_bytes();
  const ProgramImage img = read_ok(valid);
  for (const auto& m : kMalformed) {
    // A fresh copy for each row keeps one row's damage from reaching the next, and `img` goes on
    // describing the undamaged bytes.
    auto bytes = valid;
    m.change(bytes, img);
    auto result = read_program_image(bytes);
    ASSERT_FALSE(result.ok()) << m.name;
    EXPECT_EQ(result.error().code, m.code) << m.name << ": " << result.error().message;
    // Callers print the message, so a code without any text also counts as a failure.
    EXPECT_FALSE(result.error().message.empty()) << m.name;
  }
}

// This covers the empty input and goes up to one byte short of the full image. Even the last cut
// must fail, because the fixture ends in the final @reloc1 entry and has no padding to lose.
TEST(ProgramImageMalformed, EveryPrefixFailsCleanly) {
  const auto bytes = fixture_bytes();
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto result = read_program_image(std::span(bytes).first(n));
    ASSERT_FALSE(result.ok()) << "prefix of " << n << " bytes";
  }
}

TEST(ProgramImageMalformed, ErrorsNameWhatAndWhere) {
  auto bytes = fixture_bytes();
  const ProgramImage img = read_ok(bytes);
  put_u32(bytes, img.header.help_header + kNext, 0x00FFFFFF);
  auto result = read_program_image(bytes);
  ASSERT_FALSE(result.ok());
  // The error's offset is that of the header holding the bad link, while the message gives the
  // target the link names.
  EXPECT_EQ(result.error().offset, img.header.help_header);
  EXPECT_EQ(result.error().message, "segment chain: header at 0xFFFFFF leaves the image");
}

}  // namespace
}  // namespace image
