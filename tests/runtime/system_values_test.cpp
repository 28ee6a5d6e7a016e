// The numbers the program image and the runtime agree on, written here once
// as the system fixes them, independently of the code's own constants: a
// constant changed by mistake fails here, not only in a program that then
// calls the wrong service.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "image/routine_directory.h"
#include "runtime/services.h"

namespace runtime {
namespace {

// Offsets are written as multiples of the pointer size, so the same list holds in a 32-bit and a
// 64-bit build: CallCoreCommand is at 12 in the first and at 24 in the second. Swapping two
// members of the table breaks two lines here even though everything still compiles.
TEST(SystemValues, ServiceSlotsInTheirOrder) {
  constexpr size_t kSlot = sizeof(void*);
  EXPECT_EQ(offsetof(ServiceTable, ReportRuntimeError), 0 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, CallDllCommand), 1 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, CallLibraryCommand), 2 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, CallCoreCommand), 3 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, ReadUnitProperty), 4 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, WriteUnitProperty), 5 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, AllocateMemory), 6 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, ReallocateMemory), 7 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, FreeMemory), 8 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, ExitProgram), 9 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, RunMessageLoop), 10 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, LoadWindow), 11 * kSlot);
  EXPECT_EQ(offsetof(ServiceTable, OtherHelper), 12 * kSlot);
  // The size closes the list: a member appended after OtherHelper would leave each offset above
  // unchanged and show up only here.
  EXPECT_EQ(sizeof(ServiceTable), 13 * kSlot);
}

// The operands are byte offsets in the image's own table, where a slot takes 4 bytes whatever the
// pointer size of the test build. That is why the slot index is multiplied by 4 and not by
// sizeof(void*): the first thunk uses slot 9, ExitProgram, and 9 * 4 = 0x24.
TEST(SystemValues, ThunksJumpThroughTheSlotsInStorageOrder) {
  // ExitProgram, RunMessageLoop, LoadWindow, OtherHelper, FreeMemory,
  // AllocateMemory, WriteUnitProperty, ReadUnitProperty, CallCoreCommand,
  // ReportRuntimeError, CallDllCommand, CallLibraryCommand: operands 0x24 ...
  constexpr uint32_t kOperands[] = {0x24, 0x28, 0x2C, 0x30, 0x20, 0x18, 0x14, 0x10, 0x0C, 0x00, 0x04, 0x08};
  // This has to be an ASSERT, because the loop below indexes both arrays by the length of one.
  ASSERT_EQ(image::kThunkSlots.size(), std::size(kOperands));
  for (size_t i = 0; i < std::size(kOperands); ++i) EXPECT_EQ(image::kThunkSlots[i] * 4, kOperands[i]) << i;
  // FF 25 is the x86 indirect jump through a 32-bit address: two opcode bytes and a four-byte
  // operand make the 6.
  EXPECT_EQ(image::kThunkSize, 6u);
  EXPECT_EQ(image::kThunkOpcode[0], 0xFF);
  EXPECT_EQ(image::kThunkOpcode[1], 0x25);
}

TEST(SystemValues, CommandNumbersAndTypeCodes) {
  const std::pair<CoreCommand, int32_t> commands[] = {
      {CoreCommand::WholePart, 0x60},       {CoreCommand::TextLength, 0x130},  {CoreCommand::RightText, 0x138},
      {CoreCommand::TextToDateTime, 0x160}, {CoreCommand::ToText, 0x168},      {CoreCommand::RepeatText, 0x188},
      {CoreCommand::Interval, 0x1E0},       {CoreCommand::Now, 0x210},         {CoreCommand::DeleteFile, 0x244},
      {CoreCommand::WriteFile, 0x26C},      {CoreCommand::ScreenWidth, 0x2D4}, {CoreCommand::ScreenHeight, 0x2D8},
      {CoreCommand::PlaySound, 0x30C},      {CoreCommand::CloseWindow, 0x360}, {CoreCommand::Sleep, 0x67C},
      {CoreCommand::TextToInt32, 0x9DC},    {CoreCommand::TextToInt64, 0x9E0},
  };
  // The pair carries the expected number as a literal, so an enumerator that was renumbered cannot
  // agree with itself.
  for (auto [command, number] : commands) EXPECT_EQ(to_int(command), number);
  EXPECT_EQ(static_cast<int32_t>(ShellCommand::SpecialDirectory), 0x1C);
  EXPECT_EQ(static_cast<int32_t>(EThreadCommand::StartThread), 0);
  EXPECT_EQ(kSpecialDirectoryFonts, 11);
  EXPECT_EQ(static_cast<int32_t>(Helper::RegisterEndRoutine), 3);
  EXPECT_EQ(to_int(Library::Krnln), 0);
  EXPECT_EQ(to_int(Library::Iext), 1);
  EXPECT_EQ(to_int(Library::EThread), 2);
  EXPECT_EQ(to_int(Library::Shell), 3);

  const std::pair<TypeCode, uint32_t> types[] = {
      {TypeCode::Int16, 0x80000201},    {TypeCode::Int32, 0x80000301},  {TypeCode::Double, 0x80000601},
      {TypeCode::DateTime, 0x80000003}, {TypeCode::Text, 0x80000004},   {TypeCode::ByteSet, 0x80000005},
      {TypeCode::Routine, 0x80000006},  {TypeCode::Window, 0x00010001}, {TypeCode::Omitted, 0},
  };
  // Compared unsigned, since codes such as 0x80000301 have the top bit set and would be negative
  // as int32_t.
  for (auto [type, code] : types) EXPECT_EQ(static_cast<uint32_t>(type), code);
  EXPECT_EQ(kEntryInterfaceNumber, 1000);
}

}  // namespace
}  // namespace runtime
