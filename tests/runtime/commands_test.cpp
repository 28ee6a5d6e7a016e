// The commands of the service table, called as a routine calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "runtime/headless_program.h"
#include "test_program.h"

namespace runtime::test {
namespace {

namespace fs = std::filesystem;

// Runs service commands against a headless program and checks their results, the backend's state
// and the exit code. start() builds an image, runs it until the window-created handler has stored
// its context, and from then on s() issues commands through that context from the test itself. So
// start() comes before any use of s() or backend(), while extra routines and units must be in
// place before it, because the image is built and its routines are bound there. Time passes on the
// backend's fake clock, moved by the tests.
class Commands : public ::testing::Test {
 protected:
  void start(ProgramSpec design = {}) {
    // A design with units of its own gets no default window, so it must itself bind WindowCreated
    // to "created"; otherwise context stays null and s() has nothing to use.
    if (design.units.empty()) design.units = {window_unit().on(to_int(Event::WindowCreated), "created")};
    routines.define_standard_entry();
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      // The pointer is used long after this handler has returned, so the fixture depends on the
      // context living as long as the program.
      context = &ctx;
      return 0;
    });
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver(), Size{1280, 720});
    // Thursday, 1 January 2026, 12:00:00.250; the third value is the day of the week. It is set
    // before the start so that the program never sees another time.
    program->backend().set_local_start(SystemTime{2026, 1, 4, 1, 12, 0, 0, 250});
    ASSERT_TRUE(program->start());
  }
  Services s() const { return Services(*context); }
  HeadlessBackend& backend() { return program->backend(); }

  // Declared before program and therefore destroyed after it, so the routines outlive the program
  // that calls them.
  Routines routines;
  const RoutineContext* context = nullptr;
  std::unique_ptr<HeadlessProgram> program;
};

TEST_F(Commands, TextCommands) {
  start();
  // The length counts bytes: two double-byte characters and two letters give 6. The literal is
  // split because "ab" right after \xCC would be read as more hex digits.
  EXPECT_EQ(s().core(CoreCommand::TextLength, {text_arg("\xC7\xE0\xBA\xCC"
                                                        "ab")}),
            6u);
  // Asking for 3 gives four bytes: the pair BA CC is kept whole and not cut in the middle.
  EXPECT_EQ(s().core_text(CoreCommand::RightText, {text_arg("\xC7\xE0\xBA\xCC"
                                                            "ab"),
                                                   int_arg(3)}),
            "\xBA\xCC"
            "ab");
  EXPECT_EQ(s().core_text(CoreCommand::RepeatText, {int_arg(3), text_arg("0")}), "000");
  EXPECT_EQ(s().core_text(CoreCommand::RepeatText, {int_arg(0), text_arg("0")}), "");
  EXPECT_EQ(s().core_text(CoreCommand::ToText, {int_arg(-42)}), "-42");
  // The argument holds 65529, the low 16 bits of -7; only its type code tells the command to read
  // it as a signed value.
  EXPECT_EQ(s().core_text(CoreCommand::ToText, {Arg{static_cast<uint16_t>(-7), TypeCode::Int16}}), "-7");
  EXPECT_EQ(s().core_text(CoreCommand::ToText, {double_arg(1700000000123.0)}), "1700000000123");
  EXPECT_EQ(s().core_text(CoreCommand::ToText, {double_arg(2.25)}), "2.25");
  EXPECT_EQ(static_cast<int32_t>(s().core(CoreCommand::TextToInt32, {text_arg(" 0042")})), 42);
  EXPECT_EQ(static_cast<int64_t>(s().core(CoreCommand::TextToInt64, {text_arg("1700000000123")})), 1700000000123);
  EXPECT_EQ(static_cast<int32_t>(s().core(CoreCommand::WholePart, {double_arg(3.99)})), 3);
  // Rounding down would give -3 here; the fraction is dropped toward zero.
  EXPECT_EQ(static_cast<int32_t>(s().core(CoreCommand::WholePart, {double_arg(-2.5)})), -2);
}

// A double reaching an integer: truncated toward zero, saturated at the
// target's limits, NaN as 0. Never the undefined plain conversion.
TEST_F(Commands, DoublesOutOfRangeBecomeDefinedIntegers) {
  start();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // RightText takes its count through the same conversion: 0 or less gives an empty text, 3 or
  // more the whole "abc", and 2.9 becomes 2 and gives "bc". The values 2147483647.9 and
  // -2147483648.5 sit right at the edges, where dropping the fraction lands exactly on the limit.
  const struct {
    double in;
    int32_t whole;
    const char* right_of_abc;  // RightText("abc", in)
  } cases[] = {
      {nan, 0, ""},
      {inf, INT32_MAX, "abc"},
      {-inf, INT32_MIN, ""},
      {1e300, INT32_MAX, "abc"},
      {-3e9, INT32_MIN, ""},
      {2147483647.9, INT32_MAX, "abc"},
      {-2147483648.5, INT32_MIN, ""},
      {2.9, 2, "bc"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(static_cast<int32_t>(s().core(CoreCommand::WholePart, {double_arg(k.in)})), k.whole);
    EXPECT_EQ(s().core_text(CoreCommand::RightText, {text_arg("abc"), double_arg(k.in)}), k.right_of_abc);
  }
  // Interval of dates that are no dates: 0 for NaN, the saturated count beyond.
  EXPECT_EQ(as_double(s().core(CoreCommand::Interval, {date_arg(nan), date_arg(0), int_arg(8)})), 0.0);
  EXPECT_EQ(as_double(s().core(CoreCommand::Interval, {date_arg(inf), date_arg(0), int_arg(8)})),
            static_cast<double>(INT64_MAX));
  // The difference saturates in seconds first and is divided into days afterwards, so the expected
  // value is INT64_MIN / 86400, about -1.07e14, and not INT64_MIN itself.
  EXPECT_EQ(as_double(s().core(CoreCommand::Interval, {date_arg(-1e300), date_arg(0), int_arg(5)})),
            static_cast<double>(INT64_MIN / 86400));
  EXPECT_TRUE(backend().errors().empty());
}

// A huge count of an empty text is quick and empty; of a non-empty one, a
// runtime error with its number instead of an allocation of gigabytes.
TEST_F(Commands, RepeatingPastTheLongestTextIsARuntimeError) {
  start();
  // One more than INT32_MAX, so the count has to travel as a double.
  EXPECT_EQ(s().core_text(CoreCommand::RepeatText, {double_arg(2147483648.0), text_arg("")}), "");
  EXPECT_EQ(s().core_text(CoreCommand::RepeatText, {int_arg(INT32_MIN), text_arg("ab")}), "");
  // Checked before the failing call, so the single error counted below can come only from
  // repeating "a".
  EXPECT_TRUE(backend().errors().empty());
  EXPECT_EQ(s().core_text(CoreCommand::RepeatText, {double_arg(2147483648.0), text_arg("a")}), "");
  ASSERT_EQ(backend().errors().size(), 1u);
  EXPECT_NE(backend().errors()[0].message.find("runtime error 101"), std::string::npos);
  EXPECT_EQ(program->exit_code(), static_cast<int32_t>(RuntimeError::OutOfMemory));
}

// A byte set the program built is read within its block of the program's
// allocator; one whose count runs past its block, with another first word,
// or at an address the allocator never gave, is empty.
TEST_F(Commands, AByteSetIsReadOnlyWithinWhatHoldsIt) {
  start();
  const fs::path dir = fs::temp_directory_path() / ("runtime-test-bytes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.bin").string();
  // Builds a byte set as the program would: a first word of 1, the count, then the bytes. The
  // block is exactly 8 bytes plus the body, 11 for "xyz", so a count of 4000 points far beyond it.
  auto block = [&](uint32_t one, uint32_t count, std::string_view body) {
    auto* p = static_cast<uint8_t*>(s().table().AllocateMemory(static_cast<uint32_t>(8 + body.size())));
    std::memcpy(p, &one, 4);
    std::memcpy(p + 4, &count, 4);
    std::memcpy(p + 8, body.data(), body.size());
    return p;
  };
  // The same layout and content as the valid block, written for a little-endian machine; only the
  // address tells the two apart.
  uint8_t on_stack[16] = {1, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
  const struct {
    const char* what;
    uint8_t* set;
    const char* written;
  } cases[] = {
      {"a whole block", block(1, 3, "xyz"), "xyz"},
      {"a count past the block", block(1, 4000, "xyz"), ""},
      {"a first word other than 1", block(2, 3, "xyz"), ""},
      {"memory the allocator never gave", on_stack, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Arg set{reinterpret_cast<uintptr_t>(k.set), TypeCode::ByteSet};
    // An empty set still counts as a successful write. As every case uses the same path, the empty
    // ones must also clear the "xyz" that the first case left.
    EXPECT_EQ(s().core(CoreCommand::WriteFile, {text_arg(path.c_str()), set}), 1u);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), k.written);
    if (k.set != on_stack) s().table().FreeMemory(k.set);
  }
  EXPECT_TRUE(backend().errors().empty());
  fs::remove_all(dir);
}

TEST_F(Commands, TimeCommandsFollowTheBackendsLocalClock) {
  start();
  const double epoch = as_double(s().core(CoreCommand::TextToDateTime, {text_arg("1970-01-01 08:00:00")}));
  // Dates are counted in days, with 1970-01-01 as day 25569, so 8 hours add a third of a day.
  EXPECT_DOUBLE_EQ(epoch, 25569.0 + 8.0 / 24);
  const double now = as_double(s().core(CoreCommand::Now));
  const double seconds = as_double(s().core(CoreCommand::Interval, {date_arg(now), date_arg(epoch), int_arg(8)}));
  // 2026-01-01 12:00:00 is 1767268800 s after 1970-01-01 00:00; the epoch text is 8 hours later.
  EXPECT_EQ(seconds, 1767268800.0 - 8 * 3600);
  // The interval is the first date minus the second, so swapping them only turns the sign.
  EXPECT_EQ(as_double(s().core(CoreCommand::Interval, {date_arg(epoch), date_arg(now), int_arg(8)})), -seconds);

  // Now drops the milliseconds; GetLocalTime keeps them.
  backend().shift_local_clock(-3'600'000 + 500);
  // The shift moves the clock from 12:00:00.250 to 11:00:00.750. Now gives 11:00:00, exactly 3600
  // seconds before the earlier 12:00:00, although the real distance is half a second less.
  const double later = as_double(s().core(CoreCommand::Now));
  EXPECT_EQ(as_double(s().core(CoreCommand::Interval, {date_arg(later), date_arg(now), int_arg(8)})), -3600.0 + 0);
  SystemTime t{};
  // The structure's address travels as the argument's value, and the call fills the structure
  // through it.
  Arg out{reinterpret_cast<uintptr_t>(&t), TypeCode::Int32};
  s().table().CallDllCommand(1, &out, 1);
  EXPECT_EQ((std::array{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}),
            (std::array<uint16_t, 7>{2026, 1, 1, 11, 0, 0, 750}));
  // Days of the week count from Sunday as 0, so Thursday is 4.
  EXPECT_EQ(t.wDayOfWeek, 4);
  // The monotonic clock did not move with it.
  EXPECT_EQ(backend().now(), 0);
}

TEST_F(Commands, ScreenSizeAndSpecialDirectoryComeFromTheBackend) {
  start();
  // The size handed to HeadlessProgram in start().
  EXPECT_EQ(s().core(CoreCommand::ScreenWidth), 1280u);
  EXPECT_EQ(s().core(CoreCommand::ScreenHeight), 720u);
  backend().set_font_directory("/tmp/fonts-here/");
  Arg selector = int_arg(kSpecialDirectoryFonts);
  EXPECT_EQ(s().take_text(s().table().CallLibraryCommand(to_int(Library::Shell), 0x1C, &selector, 1)),
            "/tmp/fonts-here/");
}

TEST_F(Commands, WriteFileReplacesTheFileWholeAndDeleteRemovesIt) {
  ProgramSpec design;
  design.constants.push_back({image::Constant::Kind::ByteSet, "", "", 0, {'a', 'b', 'c'}});
  design.constants.push_back({image::Constant::Kind::ByteSet, "", "", 0, {'d'}});
  start(design);
  const fs::path dir = fs::temp_directory_path() / ("runtime-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.bin").string();
  { std::ofstream(path) << "old content, longer than the new"; }
  // These sets lie in the program's constant data and not in an allocated block, so writing has to
  // accept both sources. The two added above are addressed as 1 and 2.
  auto byte_set = [&](size_t i) {
    return Arg{reinterpret_cast<uintptr_t>(context->const_data + constant_offset(design, i)), TypeCode::ByteSet};
  };
  // Several sets are written one after the other: "abc" and "d" become "abcd", with nothing of the
  // longer old content behind them.
  EXPECT_EQ(s().core(CoreCommand::WriteFile, {text_arg(path.c_str()), byte_set(1), byte_set(2)}), 1u);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcd");
  // One entry means that no helper file of the replacement was left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  EXPECT_EQ(s().core(CoreCommand::DeleteFile, {text_arg(path.c_str())}), 1u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(s().core(CoreCommand::DeleteFile, {text_arg(path.c_str())}), 0u);
  fs::remove_all(dir);
}

// A write that cannot take the file's place fails whole: no half file, and
// nothing beside it.
TEST_F(Commands, WriteFileThatCannotReplaceReturnsZeroAndLeavesNothingBehind) {
  start();
  const fs::path dir = fs::temp_directory_path() / ("runtime-test-fail-" + std::to_string(::getpid()));
  fs::create_directories(dir / "a folder");
  // Nine bytes: two words of four and the single byte 'x'.
  auto* set = static_cast<uint8_t*>(s().table().AllocateMemory(9));
  const uint32_t one = 1, count = 1;
  std::memcpy(set, &one, 4);
  std::memcpy(set + 4, &count, 4);
  set[8] = 'x';
  const struct {
    const char* what;
    fs::path path;
  } cases[] = {
      {"a folder where the file goes", dir / "a folder"},
      {"a folder that does not exist", dir / "missing" / "out.bin"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = k.path.string();
    EXPECT_EQ(s().core(CoreCommand::WriteFile,
                       {text_arg(path.c_str()), Arg{reinterpret_cast<uintptr_t>(set), TypeCode::ByteSet}}),
              0u);
    std::vector<std::string> names;
    // The listing goes into subfolders, so it shows a leftover beside the target or inside "a
    // folder", and also that "missing" was not created to make the write succeed.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a folder"});
  }
  s().table().FreeMemory(set);
  fs::remove_all(dir);
}

TEST_F(Commands, FontFilesAreAddedAndRemovedThroughTheDllCommands) {
  start();
  std::string font;
  for (const char* f :
       {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    if (font.empty() && fs::exists(f)) font = f;
  // The test needs a real font file, and which ones exist depends on the machine.
  if (font.empty()) GTEST_SKIP() << "no font file to add";
  Arg path = text_arg(font.c_str());
  EXPECT_EQ(s().table().CallDllCommand(0, &path, 1), 1u);
  EXPECT_EQ(backend().font_files(), std::vector<std::string>{font});
  EXPECT_EQ(s().table().CallDllCommand(2, &path, 1), 1u);
  EXPECT_TRUE(backend().font_files().empty());
}

TEST_F(Commands, AThreadPlaysSoundsOnTheFakeClockAndExitRunsEndRoutinesOnceThenStopsSound) {
  ProgramSpec design;
  design.extra_routines = {"alarm", "end1", "end2"};
  design.constants.push_back({image::Constant::Kind::ByteSet, "", "", 0, silent_wav(1000)});
  std::vector<std::string> ends;
  routines.define("alarm", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    Arg wav{reinterpret_cast<uintptr_t>(ctx.const_data + constant_offset(design, 1)), TypeCode::ByteSet};
    Arg omitted{0, TypeCode::Omitted};
    // PlaySound blocks until the clip ends, so one round takes 1000 ms of sound and 250 ms of
    // sleep: the plays would start at 0, 1250 and 2500 if nothing cut in.
    for (int i = 0; i < 3; ++i) {
      Services(ctx).core(CoreCommand::PlaySound, {wav, omitted});
      Services(ctx).core(CoreCommand::Sleep, {int_arg(250)});
    }
    return 0;
  });
  routines.define("end1", [&](const RoutineContext&, int32_t, int32_t, int32_t) {
    ends.push_back("end1");
    return 0;
  });
  routines.define("end2", [&](const RoutineContext&, int32_t, int32_t, int32_t) {
    ends.push_back("end2");
    return 0;
  });
  start(design);
  for (const char* end : {"end1", "end2"}) {
    Arg r{reinterpret_cast<uintptr_t>(routines.address(end)), TypeCode::Routine};
    s().table().OtherHelper(static_cast<int32_t>(Helper::RegisterEndRoutine), &r, 1);
  }
  Arg alarm{reinterpret_cast<uintptr_t>(routines.address("alarm")), TypeCode::Routine};
  s().table().CallLibraryCommand(to_int(Library::EThread), 0, &alarm, 1);
  // The thread has to reach its first play before the clock moves, or that sound would not start
  // at 0.
  ASSERT_TRUE(backend().wait_idle());
  // At 1500 the second clip, begun at 1250, is still playing; it would last until 2250.
  ASSERT_TRUE(backend().advance(1500));
  auto sounds = backend().sounds();
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[0].start_ms, 0);
  EXPECT_EQ(sounds[0].duration_ms, 1000);
  EXPECT_EQ(sounds[1].start_ms, 1250);

  // The second clip is cut short by the end of the program; the program
  // waits for its thread, whose third play returns at once.
  s().exit(3);
  // The second exit changes nothing: the end routines do not run again and the exit code stays 3.
  s().exit(4);
  EXPECT_EQ(ends, (std::vector<std::string>{"end1", "end2"}));
  EXPECT_EQ(program->exit_code(), 3);
  // The thread still sleeps after its cut-off clip, from 1500 to 1750, and again after the third
  // play. Without more time on the fake clock it could not finish, and the program would go on
  // waiting for it.
  ASSERT_TRUE(backend().advance(1000));
  ASSERT_TRUE(program->wait_finished());
  EXPECT_EQ(program->result(), 3);
  ASSERT_EQ(backend().sounds().size(), 3u);
  EXPECT_EQ(backend().sounds()[2].start_ms, 1750);
}

TEST_F(Commands, CloseWindowRaisesDestroyedAndEndsTheLoop) {
  ProgramSpec design;
  design.units = {
      window_unit().on(to_int(Event::WindowCreated), "created").on(to_int(Event::WindowDestroyed), "destroyed")};
  int destroyed = 0;
  routines.define("destroyed", [&](const RoutineContext&, int32_t, int32_t, int32_t) {
    ++destroyed;
    return 0;
  });
  start(design);
  s().close_window();
  // Checked right after the call, with no waiting: the handler has run by the time close_window
  // returns.
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(backend().window_open());
  ASSERT_TRUE(program->wait_finished());
  EXPECT_EQ(program->result(), 0);
}

// The display's server ended: the window goes as if closed, so the destroyed
// handler still runs, but the program ends with 1.
TEST_F(Commands, ALostDisplayRunsTheDestroyedHandlerAndEndsWithOne) {
  ProgramSpec design;
  design.units = {
      window_unit().on(to_int(Event::WindowCreated), "created").on(to_int(Event::WindowDestroyed), "destroyed")};
  int destroyed = 0;
  routines.define("destroyed", [&](const RoutineContext&, int32_t, int32_t, int32_t) {
    ++destroyed;
    return 0;
  });
  start(design);
  ASSERT_TRUE(backend().lose_display());
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(backend().window_open());
  ASSERT_TRUE(program->wait_finished());
  EXPECT_EQ(program->exit_code(), kDisplayLostExitCode);
  EXPECT_EQ(program->result(), 1);
}

// A command the runtime does not have is a runtime error naming it: the
// program ends rather than run on with a made-up result.
TEST(UnknownCommands, AreRuntimeErrorsNamingTheCommand) {
  const struct {
    int32_t library, command;
    const char* message;
  } cases[] = {
      {to_int(Library::Krnln), 0x7FFF, "runtime error 103: unknown core command 0x7FFF"},
      {to_int(Library::Shell), 0x63, "runtime error 103: unknown command 0x63 of library 3"},
      {17, 0, "runtime error 103: unknown command 0x0 of library 17"},
  };
  for (const auto& c : cases) {
    Routines routines;
    routines.define_standard_entry();
    // Starts at 1, so the 0 expected later must have come from the call itself.
    uint64_t result = 1;
    routines.define("created", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      result = ctx.services->CallLibraryCommand(c.library, c.command, nullptr, 0);
      return 0;
    });
    ProgramSpec design;
    design.units = {window_unit().on(to_int(Event::WindowCreated), "created")};
    // Declared after the routines and the result, so it is gone before the things its handler
    // refers to.
    HeadlessProgram program(build_image(design), routines.resolver());
    // The failing command runs inside the window-created handler, yet start() still reports
    // success; the error shows only in the backend's list and the exit code.
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.wait_finished()) << c.message;
    EXPECT_EQ(result, 0u) << c.message;
    ASSERT_EQ(program.backend().errors().size(), 1u) << c.message;
    EXPECT_EQ(program.backend().errors()[0].message, c.message);
    EXPECT_EQ(program.exit_code(), static_cast<int32_t>(RuntimeError::UnknownCommand));
  }
}

TEST_F(Commands, RuntimeErrorsAreShownAndEndTheProgramNonZero) {
  start();
  s().table().ReportRuntimeError(6, "stack");
  ASSERT_TRUE(backend().wait_idle());
  ASSERT_EQ(backend().errors().size(), 1u);
  EXPECT_NE(backend().errors()[0].message.find("stack"), std::string::npos);
  // The number given to ReportRuntimeError becomes the exit code.
  EXPECT_EQ(program->exit_code(), 6);
}

TEST_F(Commands, AnUnknownCommandIsARuntimeError) {
  start();
  EXPECT_EQ(s().core(static_cast<CoreCommand>(0x7FF0)), 0u);
  ASSERT_EQ(backend().errors().size(), 1u);
  EXPECT_NE(backend().errors()[0].message.find("0x7FF0"), std::string::npos);
  // value_or(0) makes a program that has not ended at all fail this check too.
  EXPECT_NE(program->exit_code().value_or(0), 0);
}

}  // namespace
}  // namespace runtime::test
