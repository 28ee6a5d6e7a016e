// The service table: the one boundary through which a program image's routines
// reach the runtime. Routines address the platform only by window ID, unit ID,
// property number and command number; every text crossing it is GBK.
//
// This header is the whole contract between an application and the runtime:
// it includes nothing of either side.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace runtime {

// Type code of a command argument.
enum class TypeCode : uint32_t {
  Omitted = 0,
  Int16 = 0x80000201,
  Int32 = 0x80000301,
  Double = 0x80000601,
  DateTime = 0x80000003,  // a double: days since 1899-12-30 00:00, local time
  Text = 0x80000004,      // const char*, NUL-terminated GBK
  ByteSet = 0x80000005,   // pointer to a byte set: u32 1, u32 count, bytes
  Routine = 0x80000006,   // a runtime::Routine
  Window = 0x00010001,    // a window ID
};

// A command argument: a value of two 32-bit words (read as one 64-bit payload:
// an integer in the low word, a double's bits, or a pointer) and its type.
struct Arg {
  uint64_t value;
  TypeCode type;
};

struct ServiceTable;

// What a native routine of the image sees: the services and the image's own
// segments. Globals live only in var_data (zeroed at load, kept for the life
// of the program); constants are read in place from const_data.
struct RoutineContext {
  const ServiceTable* services;
  const uint8_t* const_data;
  uint32_t const_size;
  uint8_t* var_data;
  uint32_t var_size;
};

// Every routine has this shape. Mouse events pass their three words; other
// events and direct calls pass zeros. The result is used only by callers that
// want one.
using Routine = int32_t (*)(const RoutineContext* ctx, int32_t w1, int32_t w2, int32_t w3);

// The 13 slots, in order. Slot n sits at byte offset 4 * n in the image's
// 32-bit numbering (the operand of the code's service thunks).
// clang-format off
struct ServiceTable {
  void (*ReportRuntimeError)(int32_t code, const char* detail);                      // 0
  uint64_t (*CallDllCommand)(int32_t index, const Arg* args, int32_t count);          // 1
  uint64_t (*CallLibraryCommand)(int32_t library, int32_t command, const Arg* args,   // 2
                                 int32_t count);
  uint64_t (*CallCoreCommand)(int32_t command, const Arg* args, int32_t count);       // 3
  // Texts come back as a new block that the caller frees with FreeMemory.
  uint64_t (*ReadUnitProperty)(uint32_t window, uint32_t unit, int32_t property,      // 4
                               int32_t index);
  // Texts and font records are copied; the effect is immediate (an edit box's
  // content write raises its content-changed event before this returns).
  void (*WriteUnitProperty)(uint32_t window, uint32_t unit, int32_t property,         // 5
                            int32_t index, uint64_t value);
  void* (*AllocateMemory)(uint32_t bytes);                                            // 6
  void* (*ReallocateMemory)(void* block, uint32_t bytes);                             // 7
  void (*FreeMemory)(void* block);                                                    // 8
  void (*ExitProgram)(int32_t code);                                                  // 9
  void (*RunMessageLoop)();                                                           // 10
  int32_t (*LoadWindow)(uint32_t window);                                             // 11
  int64_t (*OtherHelper)(int32_t number, const Arg* args, int32_t count);             // 12
};
// clang-format on
// Codes of ReportRuntimeError. The runtime shows the detail, then ends the
// program with a non-zero exit code.
enum class RuntimeError : int32_t {
  StackMismatch = 6,
  InvalidSetting = 100,  // detail: which setting and why
  OutOfMemory = 101,     // detail: what could not be made
  Internal = 102,        // a fault of the runtime itself; detail: what
  UnknownCommand = 103,  // a command or DLL command the runtime does not have; detail: which
};

// OtherHelper numbers.
enum class Helper : int32_t {
  RegisterEndRoutine = 3,  // one argument of type Routine, run once at ExitProgram
};

// Core commands (CallCoreCommand). Results: 32-bit integers in the low word,
// 64-bit integers whole, doubles and date-times as their bits, texts as a new
// block the caller frees.
// clang-format off
enum class CoreCommand : int32_t {
  WholePart = 0x60,       // (double) -> int32, truncated
  TextLength = 0x130,     // (text) -> int32, bytes
  RightText = 0x138,      // (text, int32 n) -> text: the rightmost n characters
  TextToDateTime = 0x160, // (text "YYYY-MM-DD hh:mm:ss") -> date-time
  ToText = 0x168,         // (int16 | int32 | double) -> decimal text
  RepeatText = 0x188,     // (int32 n, text) -> text repeated n times
  Interval = 0x1E0,       // (date-time a, date-time b, int32 unit) -> double; unit 8 = seconds
  Now = 0x210,            // () -> date-time, local
  DeleteFile = 0x244,     // (text path) -> int32 1 on success
  ReadFile = 0x268,       // (text path) -> byte set (u32 1, u32 count, bytes), new block; 0 when unreadable
  WriteFile = 0x26C,      // (text path, byte set...) -> int32 1 on success; replaces the file
  ScreenWidth = 0x2D4,    // () -> int32
  ScreenHeight = 0x2D8,   // () -> int32
  PlaySound = 0x30C,      // (byte set: a whole WAV file, omitted) -> returns when the clip has played
  CloseWindow = 0x360,    // (window, omitted)
  Sleep = 0x67C,          // (int32 ms)
  StandardOutput = 0x6A4, // (int32 device: 1 standard output, 2 standard error, text) -> nothing
  TextToInt32 = 0x9DC,    // (text) -> int32
  TextToInt64 = 0x9E0,    // (text) -> int64
  // The runtime's own commands: what settings add reaches the program through
  // these, so the image declares nothing beyond what it always did.
  Setting = 0x10000,         // (text key) -> text: the program's value of the setting, "" when it has none
  TakeWindowPress = 0x10001, // () -> int32 1 when the left button was pressed anywhere on the window since the last call
  AllowMenu = 0x10002,       // (int32 0 | 1): whether a right click or the menu key may open the window's menu (1 at start)
  // Overlays: what the runtime draws over the window (a message to the room,
  // the clock, a mark that the time is over), each in an area the program
  // gives in window client pixels; an empty area draws nothing.
  OverlayArea = 0x10003,     // (int32 OverlayArea, int32 left, top, width, height)
  // The countdown as the program runs it, for the clock's end time, the
  // menu's extra time and whoever asks for the room's state.
  ReportCountdown = 0x10004, // (int32 CountdownState, double remaining_ms)
  // The next room command for the program ("add_ms 60000"), as the menu or a
  // transport gave it; 0, the empty text, when none waits.
  TakeRoomCommand = 0x10005, // () -> text
  // A label's caption drawn smaller where it would not fit its width.
  FitCaption = 0x10006,      // (int32 unit ID)
};
// clang-format on

enum class OverlayArea : int32_t {
  Message = 1,      // the message in full
  MessageMark = 2,  // a mark that a message waits, where there is no room for it (the bar)
  Clock = 3,        // the time of day, and the end while a countdown runs
  OverMark = 4,     // the sign that the time is over (shown while the area is not empty)
};
enum class CountdownState : int32_t { Idle = 0, Running = 1, Stopped = 2, Alarm = 3 };
// Room commands the program takes: a verb, and for some a space and a
// decimal argument. They are the buttons': a start is the start button with
// that time, a stop the stop button, lock and unlock the stop lock's.
inline constexpr const char* kRoomStart = "start";  // "start" (the display's time) or "start MS"
inline constexpr const char* kRoomStop = "stop";
inline constexpr const char* kRoomClear = "clear";  // zeros on the display, nothing kept
inline constexpr const char* kRoomAddMs = "add_ms";
inline constexpr const char* kRoomLock = "lock";
inline constexpr const char* kRoomUnlock = "unlock";
// The first argument of a timer's event when the runtime raises it because
// room commands wait, whether or not the timer runs.
inline constexpr int32_t kRoomCommandsWaiting = 1;

// Library numbers: positions in the image's library list.
enum class Library : int32_t { Krnln = 0, Iext = 1, EThread = 2, Shell = 3 };
enum class EThreadCommand : int32_t { StartThread = 0 };        // (routine, omitted, omitted)
enum class ShellCommand : int32_t { SpecialDirectory = 0x1C };  // (int32 selector) -> text ending in a separator
inline constexpr int32_t kSpecialDirectoryFonts = 11;
// The program's own per-user state folder, created on demand; it survives a reboot.
inline constexpr int32_t kSpecialDirectoryLocalAppData = 28;

// Property numbers. 0 to 5 mean the same for every kind; the rest per kind.
enum class Property : int32_t {
  Left = 0,
  Top = 1,
  Width = 2,
  Height = 3,
  Visible = 5,
  // window
  GroundColour = 10,
  WindowState = 18,  // 2 = minimised
  DragAnywhere = 27,
  StayOnTop = 29,
  // label
  Caption = 8,
  LabelTextColour = 14,  // a Colour
  LabelFont = 15,
  // edit box
  Content = 8,
  EditFont = 12,
  // timer
  Interval = 8,
  // shape box
  OutlineColour = 13,
};
inline constexpr int32_t kWindowStateMinimised = 2;

// Event numbers, per kind; negative ones are mouse events of any unit.
enum class Event : int32_t {
  WindowCreated = 0,
  WindowDestroyed = 2,
  WindowMoved = 3,
  Click = 0,           // graphic button
  TimerElapsed = 0,    // timer
  ContentChanged = 0,  // edit box
  LeftButtonDown = -1,
  DoubleClick = -3,
};

// The runtime's font value: what a label's or edit box's font property takes.
struct FontRecord {
  int32_t attributes[5];  // further attributes, 0 = defaults
  int32_t Size;           // points
  char* FaceName;         // GBK, owned by the record
};

// The Windows SYSTEMTIME that GetLocalTime fills.
struct SystemTime {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// A 0x00BBGGRR colour; kNoColour stands for none.
using Colour = uint32_t;
inline constexpr Colour kNoColour = 0xFF000000u;

// A byte set in memory, as commands take and give it: u32 1, u32 count, then
// the bytes. block holds kByteSetHeader + count bytes.
inline constexpr uint32_t kByteSetHeader = 8;
inline void write_byte_set(uint8_t* block, std::string_view bytes) {
  const uint32_t one = 1, count = static_cast<uint32_t>(bytes.size());
  std::memcpy(block, &one, sizeof one);
  std::memcpy(block + sizeof one, &count, sizeof count);
  if (count) std::memcpy(block + kByteSetHeader, bytes.data(), count);
}
// The bytes of a byte set the runtime made (it checks its own).
inline std::string_view byte_set_bytes(const uint8_t* set) {
  uint32_t count = 0;
  std::memcpy(&count, set + sizeof(uint32_t), sizeof count);
  return {reinterpret_cast<const char*>(set + kByteSetHeader), count};
}

inline constexpr int32_t to_int(Property p) { return static_cast<int32_t>(p); }
inline constexpr int32_t to_int(Event e) { return static_cast<int32_t>(e); }
inline constexpr int32_t to_int(CoreCommand c) { return static_cast<int32_t>(c); }
inline constexpr int32_t to_int(Library l) { return static_cast<int32_t>(l); }
inline constexpr int32_t to_int(OverlayArea a) { return static_cast<int32_t>(a); }
inline constexpr int32_t to_int(CountdownState s) { return static_cast<int32_t>(s); }

}  // namespace runtime

// The runtime library's one export, looked up by the launcher.
// GetNewSock(kEntryInterfaceNumber) gives the entry function; any other
// number gives 0.
// The entry function takes the address of the program image's first byte.
using RuntimeEntry = int (*)(const unsigned char* image);
inline constexpr int kEntryInterfaceNumber = 1000;

// The executable that carries an image also exports its length, so the runtime
// never reads past it: a uint32_t named by kImageSizeSymbol, bound like the
// image's routines.
inline constexpr const char* kImageSizeSymbol = "qhsy_program_image_size";
