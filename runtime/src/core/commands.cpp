// The commands of the support libraries, one table row each.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bytes/byte_reader.h"
#include "date_time.h"
#include "image/error.h"
#include "gbk.h"
#include "memory_blocks.h"
#include "number_text.h"
#include "runtime_core.h"
#include "trace.h"
#include "whole_file.h"

namespace runtime {

namespace {

using Args = std::span<const Arg>;
using CommandFn = uint64_t (*)(Runtime&, Args);

// A missing argument reads as 0. The cell is 64 bits wide whatever its type, so the narrow types
// keep their low bits and are sign-extended: an Int16 cell holding 0xFFFF gives -1, not 65535. A
// double or date-time is stored as a bit pattern and has to be copied out before it can be
// truncated.
int64_t arg_int(Args a, size_t i) {
  if (i >= a.size()) return 0;
  switch (a[i].type) {
    case TypeCode::Int16: return static_cast<int16_t>(a[i].value);
    case TypeCode::Int32: return static_cast<int32_t>(a[i].value);
    case TypeCode::Double:
    case TypeCode::DateTime: {
      double d;
      std::memcpy(&d, &a[i].value, sizeof d);
      return truncate_to<int64_t>(d);
    }
    default: return static_cast<int64_t>(a[i].value);
  }
}

// Integer cells go through arg_int first, so a negative Int16 or Int32 keeps its sign on the way
// to double.
double arg_double(Args a, size_t i) {
  if (i >= a.size()) return 0;
  if (a[i].type == TypeCode::Double || a[i].type == TypeCode::DateTime) {
    double d;
    std::memcpy(&d, &a[i].value, sizeof d);
    return d;
  }
  return static_cast<double>(arg_int(a, i));
}

// The cell holds the address of a NUL-terminated text; a missing argument and address 0 both read
// as the empty text. The view borrows the program's memory, so a command that needs a C string or
// a lasting copy builds a std::string from it.
std::string_view arg_text(Args a, size_t i) {
  if (i >= a.size() || a[i].value == 0) return {};
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(a[i].value));
}

// Results travel back as one 64-bit word, a double as its bit pattern: 1.0 goes out as
// 0x3FF0000000000000, not as 1.
uint64_t bits(double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}
// Passing through uint32_t clears the upper half of the word: -1 goes out as 0x00000000FFFFFFFF
// instead of being sign-extended to 64 bits.
uint64_t word(int32_t v) { return static_cast<uint32_t>(v); }
uint64_t text_result(std::string_view s) { return reinterpret_cast<uintptr_t>(new_text(s)); }

// A byte set is u32 1, u32 count, bytes, read within what holds it: the
// const segment, or a block of the program's allocator. Anything else, or a
// count running past its holder, is an empty byte set.
std::span<const uint8_t> arg_byte_set(Runtime& rt, Args a, size_t i) {
  if (i >= a.size() || a[i].value == 0) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a[i].value));
  auto holder = rt.const_data();
  if (p >= holder.data() && p < holder.data() + holder.size()) {
    // The holder now starts at the pointer, so the count is measured against what is left of the
    // segment. With 12 bytes left, the two header words take 8 and a count of 5 is refused.
    holder = holder.subspan(static_cast<size_t>(p - holder.data()));
  } else if (auto size = memory::block_size(p)) {
    holder = {p, *size};
  } else {
    return {};
  }
  bytes::ByteReader r(holder);
  auto one = r.u32le();
  auto count = r.u32le();
  if (!one || *one != 1 || !count) return {};
  auto body = r.bytes(*count);
  return body ? *body : std::span<const uint8_t>{};
}

uint64_t whole_part(Runtime&, Args a) { return word(truncate_to<int32_t>(arg_double(a, 0))); }
// Counts bytes, not characters: a two-byte GBK character adds 2.
uint64_t text_length(Runtime&, Args a) { return word(static_cast<int32_t>(arg_text(a, 0).size())); }
uint64_t right_text(Runtime&, Args a) { return text_result(gbk::right(arg_text(a, 0), arg_int(a, 1))); }

// A malformed text gives the zero date-time, 1899-12-30 00:00:00.
uint64_t text_to_date_time(Runtime&, Args a) {
  auto t = parse_date_time(arg_text(a, 0));
  return bits(t ? to_date_time(*t) : 0.0);
}

// The type code picks the formatter. Types without a case of their own are written as integers
// through arg_int.
uint64_t to_text(Runtime&, Args a) {
  if (a.empty()) return text_result("");
  switch (a[0].type) {
    case TypeCode::Double:
    case TypeCode::DateTime: return text_result(double_text(arg_double(a, 0)));
    case TypeCode::Text: return text_result(arg_text(a, 0));
    default: return text_result(integer_text(arg_int(a, 0)));
  }
}

// A text's length is a 32-bit count: a longer result is refused, not attempted.
constexpr uint64_t kLongestText = INT32_MAX;

uint64_t repeat_text(Runtime& rt, Args a) {
  const auto piece = arg_text(a, 1);
  const int64_t n = arg_int(a, 0);
  if (n <= 0 || piece.empty()) return text_result("");
  // Dividing the limit avoids a product that could overflow. A 3-byte piece may be repeated
  // 2147483647 / 3 = 715827882 times and no more. The line above has already ruled out an empty
  // piece, which would divide by zero, and a negative count, which the cast would turn into a huge
  // one.
  if (static_cast<uint64_t>(n) > kLongestText / piece.size()) {
    rt.report_error(static_cast<int32_t>(RuntimeError::OutOfMemory),
                    ("a text repeated " + std::to_string(n) + " times is too long").c_str());
    return text_result("");
  }
  std::string out;
  out.reserve(static_cast<size_t>(n) * piece.size());
  for (int64_t k = 0; k < n; ++k) out += piece;
  return text_result(out);
}

// Units of an interval in seconds, by unit number; years, quarters and months
// have no fixed length and give 0.
constexpr std::array<std::pair<int64_t, int64_t>, 5> kIntervalUnits = {{
    {4, 7 * 86400},
    {5, 86400},
    {6, 3600},
    {7, 60},
    {8, 1},
}};

uint64_t interval(Runtime&, Args a) {
  const int64_t seconds = truncate_to<int64_t>(std::round((arg_double(a, 0) - arg_double(a, 1)) * 86400.0));
  const int64_t unit = arg_int(a, 2);
  for (auto [number, length] : kIntervalUnits)
    if (number == unit) return bits(static_cast<double>(seconds / length));
  return bits(0.0);
}

uint64_t now(Runtime& rt, Args) { return bits(to_date_time(civil_from_system(rt.backend().local_time()))); }

// A new byte set block of the program's allocator (u32 1, u32 count, bytes)
// with the whole file, so other commands can take it; 0 when it cannot be read.
uint64_t read_file(Runtime&, Args a) {
  const std::string path(arg_text(a, 0));
  if (path.empty()) return 0;
  // The size limit leaves room for the header, so that content plus header still fits the 32-bit
  // size handed to the allocator below.
  const auto content = files::read_whole_file(path, UINT32_MAX - kByteSetHeader);
  if (!content) return 0;
  // Once returned, the block belongs to the program; nothing here keeps track of it or frees it.
  auto* block = static_cast<uint8_t*>(memory::allocate(static_cast<uint32_t>(content->size() + kByteSetHeader)));
  if (!block) return 0;
  write_byte_set(block, *content);
  return reinterpret_cast<uintptr_t>(block);
}

uint64_t delete_file(Runtime&, Args a) { return std::remove(std::string(arg_text(a, 0)).c_str()) == 0 ? 1 : 0; }

// Written beside the target, then renamed over it: a reader never sees half.
uint64_t write_file(Runtime& rt, Args a) {
  const std::string path(arg_text(a, 0));
  if (path.empty()) return 0;
  std::vector<std::string_view> parts;
  // Byte set arguments after the path are joined in their order, and arguments of other types are
  // skipped. The parts are views into the program's memory, so they must stay valid until the file
  // has been written. A malformed byte set adds an empty part and does not stop the write.
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i].type != TypeCode::ByteSet) continue;
    auto data = arg_byte_set(rt, a, i);
    parts.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
  }
  // A truthy result from replace_whole_file becomes 0, the same answer an empty path gets.
  return files::replace_whole_file(path, path + ".part", parts) ? 0 : 1;
}

uint64_t screen_width(Runtime& rt, Args) { return word(rt.backend().screen_size().w); }
uint64_t screen_height(Runtime& rt, Args) { return word(rt.backend().screen_size().h); }

uint64_t play_sound(Runtime& rt, Args a) {
  auto wav = arg_byte_set(rt, a, 0);
  // An empty or malformed byte set plays nothing but still answers 1, so the program can't tell it
  // from a sound that played.
  if (wav.empty()) return 1;
  if (Trace& trace = Trace::instance(); trace.on()) trace.line("play " + std::to_string(wav.size()));
  rt.backend().play_wav(wav);
  return 1;
}

uint64_t close_window(Runtime& rt, Args) {
  rt.destroy_window();
  return 0;
}

// Zero and negative times return at once. Longer ones are capped at INT32_MAX before the cast,
// which could otherwise wrap them to a negative time.
uint64_t sleep(Runtime& rt, Args a) {
  const int64_t ms = arg_int(a, 0);
  if (ms > 0) rt.backend().sleep_ms(static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)));
  return 0;
}

uint64_t standard_output(Runtime&, Args a) {
  // Only device 2 is standard error; other numbers, and a missing argument, mean standard output.
  std::FILE* device = arg_int(a, 0) == 2 ? stderr : stdout;
  const auto text = arg_text(a, 1);
  std::fwrite(text.data(), 1, text.size(), device);
  // Flushed at every call, so the text doesn't sit in the C library's buffer when output goes to a
  // pipe or file.
  std::fflush(device);
  return 0;
}

uint64_t text_to_int32(Runtime&, Args a) { return word(parse_int32(arg_text(a, 0))); }
uint64_t text_to_int64(Runtime&, Args a) { return static_cast<uint64_t>(parse_int64(arg_text(a, 0))); }

// Settings that name a time of day are answered against the local clock now.
uint64_t setting(Runtime& rt, Args a) {
  const SystemTime t = rt.backend().local_time();
  // Milliseconds since local midnight: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 =
  // 3723004.
  const int64_t now_ms = ((int64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  const std::string_view key = arg_text(a, 0);
  const std::string value = rt.settings().program_value(key, now_ms);
  // Values the program puts on screen are turned from UTF-8 into GBK; others go back byte for
  // byte.
  return text_result(Settings::screen_text(key) ? rt.backend().gbk_from_utf8(value) : value);
}

uint64_t take_window_press(Runtime& rt, Args) { return rt.take_window_press() ? 1 : 0; }

uint64_t allow_menu(Runtime& rt, Args a) {
  rt.allow_menu(arg_int(a, 0) != 0);
  return 0;
}

uint64_t overlay_area(Runtime& rt, Args a) {
  // Arguments are narrowed to 32 bits, and missing ones become 0, so a short call gives a rect
  // with zero sides.
  const auto word_at = [&a](size_t i) { return static_cast<int32_t>(arg_int(a, i)); };
  rt.set_overlay_area(word_at(0), Rect{word_at(1), word_at(2), word_at(3), word_at(4)});
  return 0;
}

uint64_t report_countdown(Runtime& rt, Args a) {
  const int64_t state = arg_int(a, 0);
  // The range is checked before the cast, so that no number outside Idle to Alarm becomes a
  // CountdownState. Such a number is dropped without an error.
  if (state < to_int(CountdownState::Idle) || state > to_int(CountdownState::Alarm)) return 0;
  rt.report_countdown(static_cast<CountdownState>(state), arg_int(a, 1));
  return 0;
}

// Asked at every tick: no block when nothing waits (0 reads as the empty text).
uint64_t take_room_command(Runtime& rt, Args) {
  const std::string command = rt.take_room_command();
  return command.empty() ? 0 : text_result(command);
}

uint64_t fit_caption(Runtime& rt, Args a) {
  rt.fit_caption(static_cast<uint32_t>(arg_int(a, 0)));
  return 0;
}

struct CommandRule {
  CoreCommand number;
  CommandFn fn;
};
// Searched from the top by call_core, so the first row with a number wins. Keep the array size
// equal to the number of rows: a larger size compiles, but leaves blank rows with a null function.
constexpr std::array<CommandRule, 26> kCoreCommands = {{
    {CoreCommand::WholePart, whole_part},
    {CoreCommand::TextLength, text_length},
    {CoreCommand::RightText, right_text},
    {CoreCommand::TextToDateTime, text_to_date_time},
    {CoreCommand::ToText, to_text},
    {CoreCommand::RepeatText, repeat_text},
    {CoreCommand::Interval, interval},
    {CoreCommand::Now, now},
    {CoreCommand::DeleteFile, delete_file},
    {CoreCommand::ReadFile, read_file},
    {CoreCommand::WriteFile, write_file},
    {CoreCommand::ScreenWidth, screen_width},
    {CoreCommand::ScreenHeight, screen_height},
    {CoreCommand::PlaySound, play_sound},
    {CoreCommand::CloseWindow, close_window},
    {CoreCommand::Sleep, sleep},
    {CoreCommand::StandardOutput, standard_output},
    {CoreCommand::TextToInt32, text_to_int32},
    {CoreCommand::TextToInt64, text_to_int64},
    {CoreCommand::Setting, setting},
    {CoreCommand::TakeWindowPress, take_window_press},
    {CoreCommand::AllowMenu, allow_menu},
    {CoreCommand::OverlayArea, overlay_area},
    {CoreCommand::ReportCountdown, report_countdown},
    {CoreCommand::TakeRoomCommand, take_room_command},
    {CoreCommand::FitCaption, fit_caption},
}};

// The argument is the routine's address itself. The answer 1 means only that an argument was given
// and handed on.
uint64_t start_thread(Runtime& rt, Args a) {
  if (a.empty()) return 0;
  rt.start_thread(reinterpret_cast<Routine>(static_cast<uintptr_t>(a[0].value)));
  return 1;
}

uint64_t special_directory(Runtime& rt, Args a) {
  switch (arg_int(a, 0)) {
    case kSpecialDirectoryFonts: return text_result(rt.backend().font_directory());
    case kSpecialDirectoryLocalAppData: return text_result(rt.backend().state_directory());
    default: return text_result("");
  }
}

// A command number has meaning only within its library, so rows are matched on both. Commands of
// Krnln don't belong here, since call_library sends them to call_core before it searches this
// table.
struct LibraryRule {
  Library library;
  int32_t number;
  CommandFn fn;
};
constexpr std::array<LibraryRule, 2> kLibraryCommands = {{
    {Library::EThread, static_cast<int32_t>(EThreadCommand::StartThread), start_thread},
    {Library::Shell, static_cast<int32_t>(ShellCommand::SpecialDirectory), special_directory},
}};

uint64_t add_font_resource(Runtime& rt, Args a) {
  return rt.backend().add_font_file(std::string(arg_text(a, 0))) ? 1 : 0;
}
uint64_t remove_font_resource(Runtime& rt, Args a) {
  return rt.backend().remove_font_file(std::string(arg_text(a, 0))) ? 1 : 0;
}
// The argument is the address of the program's own buffer, which must have room for a whole
// SystemTime. Address 0 writes nothing.
uint64_t get_local_time(Runtime& rt, Args a) {
  if (a.empty() || a[0].value == 0) return 0;
  SystemTime t = rt.backend().local_time();
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(a[0].value)), &t, sizeof t);
  return 0;
}

constexpr std::array<std::pair<DllFunction, CommandFn>, 3> kDllFunctions = {{
    {DllFunction::AddFontResource, add_font_resource},
    {DllFunction::RemoveFontResource, remove_font_resource},
    {DllFunction::GetLocalTime, get_local_time},
}};

constexpr int32_t kUnknownCommand = static_cast<int32_t>(RuntimeError::UnknownCommand);

}  // namespace

uint64_t Runtime::call_core(int32_t command, std::span<const Arg> args) {
  for (const auto& c : kCoreCommands)
    if (to_int(c.number) == command) return c.fn(*this, args);
  report_error(kUnknownCommand, ("unknown core command " + image::hex(static_cast<uint32_t>(command))).c_str());
  return 0;
}

// A command found in no table is reported and answered with 0, which a caller expecting a text
// reads as the empty one.
uint64_t Runtime::call_library(int32_t library, int32_t command, std::span<const Arg> args) {
  if (library == to_int(Library::Krnln)) return call_core(command, args);
  for (const auto& c : kLibraryCommands)
    if (to_int(c.library) == library && c.number == command) return c.fn(*this, args);
  report_error(kUnknownCommand, ("unknown command " + image::hex(static_cast<uint32_t>(command)) + " of library " +
                                 std::to_string(library))
                                    .c_str());
  return 0;
}

uint64_t Runtime::call_dll(int32_t index, std::span<const Arg> args) {
  // The index is the command's position in the image's DLL list, as the loader stored it. The
  // negative test comes first because the cast to size_t would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= program_.dll.size()) {
    report_error(kUnknownCommand, ("no DLL command " + std::to_string(index)).c_str());
    return 0;
  }
  const DllBinding& binding = program_.dll[static_cast<size_t>(index)];
  // A system binding wins even when the loader has also set one of our own functions for the same
  // command.
  if (binding.system) return binding.system(args);
  for (auto [fn_kind, fn] : kDllFunctions)
    if (fn_kind == binding.own) return fn(*this, args);
  // The loader binds only what a row here answers: this is our own fault.
  report_error(static_cast<int32_t>(RuntimeError::Internal),
               ("DLL command " + std::to_string(index) + " is bound to nothing").c_str());
  return 0;
}

}  // namespace runtime
