// Small helpers over the service table, the routines' only way to the
// runtime: unit properties of the countdown window, constants read in place,
// commands, and the runtime's memory for texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "app/const_offsets.h"
#include "app/units.h"
#include "globals.h"
#include "runtime/services.h"

namespace app {

using runtime::Property;
namespace co = const_offset;

// DLL commands by index, as the image declares them.
inline constexpr int32_t kAddFontResource = 0;
inline constexpr int32_t kGetLocalTime = 1;
inline constexpr int32_t kRemoveFontResource = 2;

runtime::Arg int_arg(int32_t v);
runtime::Arg double_arg(double v);
runtime::Arg text_arg(const char* text);
runtime::Arg byte_set_arg(const uint8_t* byte_set);
runtime::Arg routine_arg(runtime::Routine routine);
runtime::Arg window_arg(uint32_t window);
runtime::Arg pointer_arg(void* p);
runtime::Arg omitted_arg();

class Client;

// A text block of the runtime's memory, freed when it goes.
class Text {
 public:
  Text(const Client& client, char* text) : client_(client), text_(text) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();
  // Never null: a missing text reads as empty.
  const char* c_str() const { return text_ ? text_ : ""; }
  char* release();

 private:
  const Client& client_;
  char* text_;
};

class Client {
 public:
  explicit Client(const runtime::RoutineContext* ctx) : ctx_(ctx) {}

  const runtime::RoutineContext* context() const { return ctx_; }
  Globals& globals() const;

  // Properties of a unit of the countdown window.
  int32_t get(uint32_t unit, Property p) const;
  void set(uint32_t unit, Property p, int32_t value) const;
  Text text(uint32_t unit, Property p) const;
  void set_text(uint32_t unit, Property p, const char* text) const;
  void set_font(uint32_t unit, Property p, const runtime::FontRecord* font) const;
  bool visible(uint32_t unit) const { return get(unit, Property::Visible) != 0; }
  void show(uint32_t unit) const { set(unit, Property::Visible, 1); }
  void hide(uint32_t unit) const { set(unit, Property::Visible, 0); }
  // Properties of the window itself.
  int32_t window(Property p) const { return get(unit::kWindowSelf, p); }
  void set_window(Property p, int32_t value) const { set(unit::kWindowSelf, p, value); }

  // Constants, read in place.
  const char* const_text(uint32_t offset) const;
  double const_number(uint32_t offset) const;
  const uint8_t* const_byte_set(uint32_t offset) const;
  // a > b as the program compares numbers: a - b beyond the const margin.
  bool greater(double a, double b) const;

  uint64_t core(runtime::CoreCommand command, std::initializer_list<runtime::Arg> args = {}) const;
  uint64_t library(runtime::Library library, int32_t command, std::initializer_list<runtime::Arg> args) const;
  uint64_t dll(int32_t index, std::initializer_list<runtime::Arg> args) const;
  Text core_text(runtime::CoreCommand command, std::initializer_list<runtime::Arg> args) const;
  Text library_text(runtime::Library library, int32_t command, std::initializer_list<runtime::Arg> args) const;
  int32_t screen_width() const;
  int32_t screen_height() const;
  // Whether the window's menu may open: not while the stop lock is on.
  void allow_menu(bool allowed) const;

  // A value of the program's settings as the runtime gives it (milliseconds,
  // colours and switches as decimal numbers); `fallback` where it has none.
  // Asked of the runtime by command, like the clock: the image declares no
  // reader of settings.
  std::string setting(const char* key, const char* fallback = "") const;
  int64_t setting_number(const char* key) const;

  // Texts in the runtime's memory.
  char* copy(const char* text) const;
  char* concat(const char* a, const char* b) const;
  void free(void* block) const;
  // A global text or record takes a new block; the old one is freed.
  void replace(char*& global, char* fresh) const;

 private:
  const runtime::RoutineContext* ctx_;
};

// trunc(x): every computed position, size or time goes back to an integer
// toward zero.
inline int32_t trunc32(double x) { return static_cast<int32_t>(x); }
inline int64_t trunc64(double x) { return static_cast<int64_t>(x); }

}  // namespace app
