// The trace's lines, as the end-to-end tests and the benchmarks read them:
// "<steady ms> write <unit, 8 hex digits> <property> <value>", "<ms> frame",
// "<ms> play <bytes>". Its own executable: the trace is opened once per
// process, where it starts: main opens it before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/headless_program.h"
#include "test_program.h"
#include "trace.h"

namespace runtime::test {
namespace {

std::string g_trace_path;

// IDs with letters: the unit is written in upper-case hex.
constexpr uint32_t kLabel = 0x1601001A, kColon = 0x1601002B, kEditor = 0x1601003C, kTimer = 0x1601004D;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The event of a line "<ms> <event>", or nothing when the line is not of the
// format: "frame", "play <bytes>" or "write <8 upper-case hex digits>
// <property> <value>".
std::optional<std::string> event_of(std::string_view line, int64_t& ms) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || !digits(line.substr(0, space))) return std::nullopt;
  ms = std::stoll(std::string(line.substr(0, space)));
  const std::string_view event = line.substr(space + 1);
  if (event == "frame") return std::string(event);
  if (event.starts_with("play ")) return digits(event.substr(5)) ? std::optional(std::string(event)) : std::nullopt;
  if (!event.starts_with("write ") || event.size() < 17 || event[14] != ' ') return std::nullopt;
  const std::string_view unit = event.substr(6, 8);
  if (!std::all_of(unit.begin(), unit.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
    return std::nullopt;
  std::string_view rest = event.substr(15);
  const size_t property_end = rest.find(' ');
  if (property_end == std::string_view::npos) return std::nullopt;
  std::string_view property = rest.substr(0, property_end);
  if (property.starts_with('-')) property.remove_prefix(1);
  return digits(property) ? std::optional(std::string(event)) : std::nullopt;
}

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(Trace, EachWriteFrameAndSoundIsOneLineOfItsFormat) {
  ProgramSpec design;
  design.units = {window_unit().on(to_int(Event::WindowCreated), "created"), label(kLabel, {0, 0, 80, 30}, "00"),
                  transparent_label(kColon, {90, 0, 20, 30}, ":"), edit_box(kEditor, {0, 40, 80, 30}), timer(kTimer)};
  design.extra_routines = {"alarm"};
  design.constants.push_back({image::Constant::Kind::ByteSet, "", "", 0, silent_wav(100)});
  const size_t wav_size = silent_wav(100).size();
  Routines routines;
  routines.define_standard_entry();
  routines.define("alarm", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    Arg wav{reinterpret_cast<uintptr_t>(ctx.const_data + constant_offset(design, 1)), TypeCode::ByteSet};
    Services(ctx).core(CoreCommand::PlaySound, {wav, Arg{0, TypeCode::Omitted}});
    return 0;
  });
  routines.define("created", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    Services s(ctx);
    s.write_text(kLabel, Property::Caption, "\xC7\xE0 12");  // GBK, spaces and all
    static char face[] = "DejaVu Sans";
    static const FontRecord font{{0, 0, 0, 0, 0}, 24, face};
    s.write(kColon, Property::LabelFont, reinterpret_cast<uintptr_t>(&font));
    s.write_text(kEditor, Property::Content, "34");
    s.write(kTimer, Property::Interval, static_cast<uint32_t>(-1));
    s.write(kTimer, Property::Interval, 0);
    s.write(kLabel, Property::Visible, 0);
    Arg alarm{reinterpret_cast<uintptr_t>(routines.address("alarm")), TypeCode::Routine};
    s.table().CallLibraryCommand(to_int(Library::EThread), static_cast<int32_t>(EThreadCommand::StartThread), &alarm,
                                 1);
    return 0;
  });
  const int64_t before = steady_ms();
  HeadlessProgram program(build_image(design), routines.resolver());
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.backend().advance(200));
  ASSERT_TRUE(program.backend().request_close());
  ASSERT_TRUE(program.wait_finished());
  const int64_t after = steady_ms();

  std::vector<std::string> events;
  int64_t last = before;
  std::ifstream in(g_trace_path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    int64_t ms = 0;
    const auto event = event_of(line, ms);
    ASSERT_TRUE(event) << line;
    EXPECT_GE(ms, last) << line;  // the steady clock's ms, in order
    EXPECT_LE(ms, after) << line;
    last = ms;
    if (*event != "frame" || events.empty() || events.back() != "frame") events.push_back(*event);
  }
  // The handler's writes in order, then a frame and the sound, whose threads
  // may meet the trace in either order.
  const std::vector<std::string> writes = {"write 1601001A 8 \xC7\xE0 12", "write 1601002B 15 font",
                                           "write 1601003C 8 34",          "write 1601004D 8 -1",
                                           "write 1601004D 8 0",           "write 1601001A 5 0"};
  ASSERT_GE(events.size(), writes.size() + 2);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6), writes);
  const std::vector<std::string> rest(events.begin() + 6, events.end());
  EXPECT_NE(std::find(rest.begin(), rest.end(), "frame"), rest.end());
  EXPECT_NE(std::find(rest.begin(), rest.end(), "play " + std::to_string(wav_size)), rest.end());
}

}  // namespace
}  // namespace runtime::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string path =
      (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/qhsy-trace-test-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return 1;
  ::close(fd);
  runtime::test::g_trace_path = path;
  runtime::Trace::open(path.c_str());
  const int result = RUN_ALL_TESTS();
  ::unlink(path.c_str());
  return result;
}
