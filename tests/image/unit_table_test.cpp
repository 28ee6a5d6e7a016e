/*
 * Writes the fixture's unit table, reads it back and compares both the model and the bytes, then
 * looks at single fields by their distance from a record's end. The malformed cases change either
 * the table before it is written or the bytes afterwards, and the reader must give the listed
 * error. The font conversions between points and pixels are tested on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image/unit_table.h"
#include "image_fixture.h"

namespace image {
namespace {

uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Overwrites in place and never grows the vector, so `at + 4` must lie within it.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

UnitTable read_ok(const std::vector<uint8_t>& bytes) {
  // A failed read is recorded and an empty table returned, so a test that goes on to index `units`
  // depends on this read having succeeded.
  auto t = read_unit_table(bytes);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
  return t.ok() ? *t : UnitTable{};
}

// Where record i starts (its size word) in a written table.
size_t record_at(const std::vector<uint8_t>& b, size_t i) {
  // The unit count is at 0x1C and the header ends at 0x24. Two arrays of n words follow, the
  // second holding record offsets counted from the end of both arrays. With four units, the
  // records start at 0x24 + 32 = 0x44.
  const uint32_t n = get_u32(b, 0x1C);
  return 0x24 + 8 * n + get_u32(b, 0x24 + 4 * n + 4 * i);
}
// The size word does not count its own four bytes, hence the extra 4.
size_t record_end(const std::vector<uint8_t>& b, size_t i) { return record_at(b, i) + 4 + get_u32(b, record_at(b, i)); }

// Indices in the order the fixture builds its units; the window is unit 0.
constexpr size_t kLabel = 1, kButton = 2, kTimer = 3;

TEST(UnitTableRoundTrip, FixtureReadsBackEqualAndWritesTheSameBytes) {
  const UnitTable table = fixture::unit_table();
  const auto bytes = write_unit_table(table);
  const UnitTable back = read_ok(bytes);
  EXPECT_EQ(back.units, table.units);
  // This value is carried through unchanged, so a rewrite can reproduce it.
  EXPECT_EQ(back.opaque_08, 0x11405F10u);
  EXPECT_EQ(write_unit_table(back), bytes);
  // Header invariants a writer keeps.
  EXPECT_EQ(get_u32(bytes, 0x00), 8u);
  // The size word counts what follows the 0x24-byte header, so code that resizes a table must
  // update it too.
  EXPECT_EQ(get_u32(bytes, 0x20), bytes.size() - 0x24);
  // The first record starts right behind the two arrays and the last ends with the table, leaving
  // no gap at either side.
  EXPECT_EQ(record_at(bytes, 0), 0x24 + 8 * 4u);
  EXPECT_EQ(record_end(bytes, 3), bytes.size());
  EXPECT_EQ(back.find(fixture::kTimerId)->name, "timer0");
  EXPECT_EQ(back.find(0x1234), nullptr);
}

TEST(UnitTableRoundTrip, RecordWithOnlyReservedKindDataHasDefaults) {
  const auto bytes = write_unit_table(fixture::unit_table());
  const UnitTable table = read_ok(bytes);
  const UnitRecord& timer = table.units[kTimer];
  EXPECT_TRUE(std::holds_alternative<NoKindData>(timer.data));
  EXPECT_EQ(kind_version(timer.data), 0u);
  // A record without kind data still ends in 20 reserved bytes, and they must be zero. NoKindData
  // stands for this case in the model.
  const size_t end = record_end(bytes, kTimer);
  EXPECT_TRUE(std::all_of(bytes.begin() + end - 20, bytes.begin() + end, [](uint8_t b) { return b == 0; }));
}

TEST(UnitTableRoundTrip, ButtonWithTwoEmptySlotsEndsInEightZeroBytes) {
  const auto bytes = write_unit_table(fixture::unit_table());
  const UnitTable table = read_ok(bytes);
  const auto& button = std::get<GraphicButtonData>(table.units[kButton].data);
  EXPECT_TRUE(button.slots[2].empty() && button.slots[3].empty());
  EXPECT_EQ(button.slots[0].size(), 64u);
  // Each slot is a length word followed by its bytes, so an empty slot is just a zero word. Going
  // back from the end, slots 4 and 3 take 8 bytes, slot 2 has 64, and its length word lies 4
  // before those.
  const size_t end = record_end(bytes, kButton);
  EXPECT_EQ(get_u32(bytes, end - 8), 0u);
  EXPECT_EQ(get_u32(bytes, end - 4), 0u);
  EXPECT_EQ(get_u32(bytes, end - 8 - 64 - 4), 64u);
}

TEST(UnitTableRoundTrip, CountedTextsHaveNoNul) {
  const auto bytes = write_unit_table(fixture::unit_table());
  const UnitTable t = read_ok(bytes);
  EXPECT_EQ(std::get<WindowData>(t.units[0].data).title, fixture::kTitleGbk);
  // The label ends with its caption "00" (length 2, no NUL) and two words.
  const size_t end = record_end(bytes, kLabel);
  // Two trailing words take 8 bytes and the caption 2, which puts the caption at end - 10 and its
  // length word at end - 14.
  EXPECT_EQ(get_u32(bytes, end - 14), 2u);
  EXPECT_EQ(std::memcmp(&bytes[end - 10], "00", 2), 0);
  // The window ends with its title (counted, no NUL) and one word.
  const size_t window_end = record_end(bytes, 0);
  // Subtracts the trailing word, the title and the length word itself. The count is in GBK bytes,
  // not characters: 4 for the two-character title.
  EXPECT_EQ(get_u32(bytes, window_end - 4 - 4 - fixture::kTitleGbk.size()), fixture::kTitleGbk.size());
}

TEST(UnitTableRoundTrip, LogFontFaceKeepsItsLeftoversButReadsUpToTheNul) {
  const auto bytes = write_unit_table(fixture::unit_table());
  const UnitTable table = read_ok(bytes);
  const LogFont& font = std::get<LabelData>(table.units[kLabel].data).font;
  EXPECT_EQ(font.face, fixture::kFaceGbk);
  // The name takes 8 bytes and its NUL is at index 8, so index 10 lies among the leftovers. They
  // have to be kept for the bytes to match on writing, though `face` stops at the NUL.
  EXPECT_EQ(font.face_raw[fixture::kFaceGbk.size() + 2], 'x');
  EXPECT_EQ(font.height, -48);
  // A negative height is a character height in pixels: 48 * 72 / 96 = 36 points.
  EXPECT_EQ(font.points(), 36);
  EXPECT_EQ(font.weight, 700);
  EXPECT_EQ(font.pitch_and_family, 0x22);
}

TEST(UnitTableRoundTrip, NegativeGeometryAndHandCursor) {
  const UnitTable table = read_ok(write_unit_table(fixture::unit_table()));
  const UnitRecord& label = table.units[kLabel];
  EXPECT_EQ(label.top, -11);
  EXPECT_EQ(label.cursor, kCursorHand);
  // Event numbers are signed, and a handler value of 0 is kept like any other.
  EXPECT_EQ(label.events, (std::vector<EventBinding>{{-1, 0}, {-3, 0}}));
  EXPECT_TRUE(label.visible());
}

TEST(UnitTableRoundTrip, ContainersAndEditBoxesOfTheFullSizeTable) {
  UnitTable table = fixture::unit_table({.extra_units = 6});
  // The reference stays valid because `units` is not resized after this point.
  UnitRecord& frame = table.units[4];
  for (size_t i : {5u, 6u}) {
    // The link has to be made on both sides: the reader refuses a unit whose container does not
    // list it and a child that does not name its container.
    table.units[i].container = frame.id;
    frame.children.push_back(table.units[i].id);
  }
  const auto bytes = write_unit_table(table);
  const UnitTable back = read_ok(bytes);
  EXPECT_EQ(back.units, table.units);
  EXPECT_EQ(std::get<EditBoxData>(back.units[5].data).raw.size(), 78u);
  EXPECT_EQ(write_unit_table(back), bytes);
}

// Both directions round to the nearest value. 100 points are 133.3 pixels, stored as -133, and 133
// pixels are 99.75 points, which gives 100 again. 20 points are 26.7 pixels, so the height is -27.
TEST(LogFont, PointsAndPixelsAt96Dpi) {
  for (auto [points, height] : {std::pair{100, -133}, {60, -80}, {36, -48}, {12, -16}, {150, -200}}) {
    EXPECT_EQ(LogFont::height_for_points(points), height) << points;
    LogFont f;
    f.height = height;
    EXPECT_EQ(f.points(), points) << height;
  }
  const LogFont f = LogFont::make("LCD", 20, 400);
  EXPECT_EQ(f.height, -27);
  EXPECT_EQ(f.face, "LCD");
  EXPECT_TRUE(std::all_of(f.face_raw.begin() + 3, f.face_raw.end(), [](uint8_t b) { return b == 0; }));
}

// One named change to the valid fixture and the error it must give: either
// to the bytes or, where the writer can produce it, to the table.
struct Malformed {
  const char* name;
  ErrorCode code;
  // Either function may be left empty, and the test skips it. Table changes go through
  // write_unit_table, which writes these inconsistent tables without refusing them, so the checks
  // tested are the reader's.
  std::function<void(UnitTable&)> change_table;
  std::function<void(std::vector<uint8_t>&)> change_bytes;
};

// clang-format off
const std::vector<Malformed> kMalformed = {
    {"two windows", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, 0, 16); }},
    {"size word off by one", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, 0x20, get_u32(b, 0x20) + 1); }},
    {"unit count past the end", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, 0x1C, 0x10000000); }},
    {"no units", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, 0x1C, 0); }},
    {"record offset with a gap", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, 0x24 + 16 + 8, get_u32(b, 0x24 + 16 + 8) + 1); }},
    {"record runs past the segment", ErrorCode::BadUnitTable, {}, [](auto& b) { put_u32(b, record_at(b, 3), get_u32(b, record_at(b, 3)) + 1); }},
    {"record shorter than its fields", ErrorCode::BadRecord, {},
     [](auto& b) {
       // The timer is the last record, so it can be cut without moving another. Its size word
       // becomes 20, 4 + 20 bytes remain, and the header's size word is adjusted so that the
       // table-level checks pass and the short record itself is reported.
       const size_t at = record_at(b, 3);
       put_u32(b, at, 20);
       b.resize(at + 24);
       put_u32(b, 0x20, static_cast<uint32_t>(b.size() - 0x24));
     }},
    {"unknown kind", ErrorCode::BadRecord, {}, [](auto& b) { put_u32(b, record_at(b, kLabel) + 4, 0x00010099); }},
    {"reserved bytes not zero", ErrorCode::BadRecord, {}, [](auto& b) { b[record_at(b, kLabel) + 8 + 7] = 1; }},
    {"cursor blob of 5 bytes", ErrorCode::BadRecord, {},
     [](auto& b) { put_u32(b, record_end(b, kTimer) - 20 - 8 - 4 - 4 - 4 - 1 - 4 - 8, 5); }},
    {"event count past the record", ErrorCode::BadRecord, {},
     [](auto& b) { put_u32(b, record_end(b, kTimer) - 20 - 8 - 4, 0x01000000); }},
    {"kind data reserved bytes not zero", ErrorCode::BadKindData, {}, [](auto& b) { b[record_end(b, kTimer) - 1] = 1; }},
    {"font blob of 59 bytes", ErrorCode::BadKindData, {},
     [](auto& b) { put_u32(b, record_end(b, kLabel) - 4 * 3 - 2 - 4 - 60 - 4, 59); }},
    {"first unit not the window", ErrorCode::BadUnitTable, [](UnitTable& t) { std::swap(t.units[0], t.units[1]); }, {}},
    {"unit listed twice", ErrorCode::BadUnitTable, [](UnitTable& t) { t.units[3].id = t.units[2].id; }, {}},
    {"label with a wrong version", ErrorCode::BadKindData, [](UnitTable& t) { t.units[kLabel].data = ShapeBoxData{}; }, {}},
    {"timer with kind fields", ErrorCode::BadKindData, [](UnitTable& t) { t.units[kTimer].data = ShapeBoxData{}; }, {}},
    {"edit box data of 79 bytes", ErrorCode::BadKindData,
     [](UnitTable& t) {
       // Kind and data type are changed together so that they match, leaving the length as the
       // error: an edit box has 78 bytes of data in the full-size table, and this one has 79.
       t.units[kTimer].kind = static_cast<uint32_t>(UnitKind::EditBox);
       t.units[kTimer].data = EditBoxData{std::vector<uint8_t>(79)};
     },
     {}},
    {"button missing a slot", ErrorCode::BadKindData,
     [](UnitTable& t) { t.units[kButton].data = ShapeBoxData{{0, 0, 0, 0, 0, 0, 1}}; }, {}},
    {"container not in the table", ErrorCode::BadRecord, [](UnitTable& t) { t.units[kLabel].container = 0x16019999; }, {}},
    {"container not listing the unit", ErrorCode::BadRecord, [](UnitTable& t) { t.units[kLabel].container = fixture::kButtonId; }, {}},
    {"child not naming its container", ErrorCode::BadRecord, [](UnitTable& t) { t.units[kButton].children = {fixture::kTimerId}; }, {}},
};
// clang-format on

TEST(UnitTableMalformed, EachChangeToTheFixtureGivesItsError) {
  for (const auto& m : kMalformed) {
    UnitTable table = fixture::unit_table();
    // Order matters: table changes have to be in place before writing, and byte changes need the
    // written result. Calling an empty std::function would throw, hence the tests.
    if (m.change_table) m.change_table(table);
    auto bytes = write_unit_table(table);
    if (m.change_bytes) m.change_bytes(bytes);
    auto result = read_unit_table(bytes);
    ASSERT_FALSE(result.ok()) << m.name;
    EXPECT_EQ(result.error().code, m.code) << m.name << ": " << result.error().message;
  }
}

TEST(UnitTableMalformed, EveryPrefixFailsCleanly) {
  // Both the header's size word and the last record reach the exact end of the table, so losing
  // even one byte must be noticed.
  const auto bytes = write_unit_table(fixture::unit_table());
  for (size_t n = 0; n < bytes.size(); ++n)
    ASSERT_FALSE(read_unit_table(std::span(bytes).first(n)).ok()) << "prefix of " << n << " bytes";
}

TEST(UnitTableMalformed, ErrorsNameTheRecord) {
  auto bytes = write_unit_table(fixture::unit_table());
  const size_t at = record_at(bytes, kLabel);
  // The size is far larger than the table, so the reader must compare it with the bytes left
  // before using it to find the record's end.
  put_u32(bytes, at, 0x00FFFFFF);
  auto result = read_unit_table(bytes);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "unit table: record 0x16010002 runs past the segment");
  // The offset points at the record's size word, the field that is wrong, while the message
  // identifies the record by its id.
  EXPECT_EQ(result.error().offset, at);
}

}  // namespace
}  // namespace image
