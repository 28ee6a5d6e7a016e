/*
 * Checks that routine names written as a code segment can be read back with their offsets, both
 * through a full image and directly. The writer returns code, relocations and one offset per
 * requested name, and the reader needs the code and relocations together. The damage cases alter
 * one of the two and expect a specific error.
 */
#include <gtest/gtest.h>

#include "image/program_image.h"
#include "image/routine_directory.h"
#include "image_fixture.h"

namespace image {
namespace {

TEST(RoutineDirectory, RoundTripsThroughAnImage) {
  const auto layout = write_routine_directory({"qhsy_entry", "qhsy_on_created", "qhsy_entry"});
  // "qhsy_entry" takes 10 characters and a NUL, which puts the next record at 11. The repeated
  // name gets the first record's offset again instead of a new record.
  EXPECT_EQ(layout.offsets, (std::vector<uint32_t>{0, 11, 0}));

  ProgramImage img = fixture::program_image();
  Segment& code = *img.segment(kCodeSegment);
  code.data = layout.code;
  // The size field is separate from the data and has to follow it by hand when the code is
  // replaced.
  code.size = static_cast<uint32_t>(layout.code.size());
  code.relocations = layout.relocations;
  img.segments.pop_back();  // the fixture's @reloc1 sites belong to its own code
  // The header wants an offset in the image, so the routine's code offset is added to the place
  // the writer will give the code. The segments before it must have their final contents by then.
  img.header.entry_routine = *planned_data_offset(img, kCodeSegment) + layout.offsets[1];

  auto back = read_program_image(write_program_image(img));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*entry_code_offset(*back), 11u);
  const Segment& read_code = *back->segment(kCodeSegment);
  auto routines = read_routine_directory(read_code.data, read_code.relocations);
  ASSERT_TRUE(routines.ok()) << routines.error().message;
  // Two entries come back for three requested names, in order of offset.
  EXPECT_EQ(*routines, (std::vector<RoutineEntry>{{0, "qhsy_entry"}, {11, "qhsy_on_created"}}));
}

TEST(RoutineDirectory, DamagedThunksAndRecordsAreRefused) {
  const auto layout = write_routine_directory({"qhsy_tick"});
  // The thunks are the last 12 blocks of the code, so their start is found by counting back from
  // the end, whatever length the names have.
  const size_t thunks_at = layout.code.size() - 12 * kThunkSize;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, std::vector<uint32_t>&)> change;
    ErrorCode code;
  };
  // With "qhsy_tick" as the first record, byte 2 is the "s" and byte 9 its closing NUL. The edits
  // therefore put a space inside the name and remove its terminator.
  const std::vector<Case> cases = {
      {"opcode", [&](auto& c, auto&) { c[thunks_at + 6] = 0xE9; }, ErrorCode::BadSegment},
      {"slot", [&](auto& c, auto&) { c[thunks_at + 2] = 0x28; }, ErrorCode::BadSegment},
      {"relocation missing", [](auto&, auto& r) { r.erase(r.begin() + 3); }, ErrorCode::BadRelocation},
      {"record not a symbol", [](auto& c, auto&) { c[2] = ' '; }, ErrorCode::BadSegment},
      {"record without NUL", [](auto& c, auto&) { c[9] = 'x'; }, ErrorCode::Truncated},
      {"too short", [](auto& c, auto&) { c.resize(40); }, ErrorCode::Truncated},
  };
  for (const auto& tc : cases) {
    // Code and relocations are copied anew for each case, so a result comes from that case's
    // change alone.
    auto code = layout.code;
    auto relocations = layout.relocations;
    tc.change(code, relocations);
    auto result = read_routine_directory(code, relocations);
    ASSERT_FALSE(result.ok()) << tc.name;
    EXPECT_EQ(result.error().code, tc.code) << tc.name << ": " << result.error().message;
  }
}

}  // namespace
}  // namespace image
