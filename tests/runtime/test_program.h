// Small program images for runtime tests, built with the image writers: a
// window and units declared here, routines that are test functions bound by
// name, and a service helper for the routines' side of the table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/program_image.h"
#include "image/unit_table.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace runtime::test {

inline constexpr uint32_t kWindowId = 0x52010001;
inline constexpr uint32_t kWindowUnit = image::kWindowOwnUnit;

// A unit and its event bindings by routine name.
struct UnitSpec {
  image::UnitRecord record;
  std::vector<std::pair<int32_t, std::string>> events;

  UnitSpec& on(int32_t event, std::string routine) {
    events.emplace_back(event, std::move(routine));
    return *this;
  }
  UnitSpec& in(uint32_t container) {
    record.container = container;
    return *this;
  }
  UnitSpec& hidden() {
    record.flags &= ~image::kFlagVisible;
    return *this;
  }
  UnitSpec& hand() {
    record.cursor = image::kCursorHand;
    return *this;
  }
};

UnitSpec window_unit(Rect screen_rect = {50, 50, 400, 300}, Colour ground = 0x00606060);
UnitSpec label(uint32_t id, Rect r, std::string caption, uint32_t align_word = 1);
UnitSpec transparent_label(uint32_t id, Rect r, std::string caption, Colour colour = 0x00FFFFFF);
UnitSpec edit_box(uint32_t id, Rect r);
UnitSpec shape_box(uint32_t id, Rect r);
UnitSpec button(uint32_t id, Rect r, std::array<std::vector<uint8_t>, 4> slots);
UnitSpec timer(uint32_t id);

// A PNG of one colour (0x00BBGGRR), w x h.
std::vector<uint8_t> solid_png(int32_t w, int32_t h, Colour c);
// A RIFF WAVE file of PCM silence lasting ms (8 kHz, mono, 8 bits).
std::vector<uint8_t> silent_wav(int32_t ms);

struct ProgramSpec {
  std::vector<UnitSpec> units;  // stacking order, the window's own unit first
  std::string entry = "entry";
  std::vector<std::string> extra_routines;  // in the directory, bound to no event
  std::vector<std::string> libraries = {"krnln", "iext", "EThread", "shell"};
  std::vector<std::pair<std::string, std::string>> dll = {
      {"", "AddFontResourceA"}, {"kernel32", "GetLocalTime"}, {"", "RemoveFontResourceA"}};
  std::vector<image::Constant> constants = {{image::Constant::Kind::Text, "", "00", 0, {}}};
};

// The image, laid out by the writers; children lists follow the containers.
std::vector<uint8_t> build_image(const ProgramSpec& design);
// The const segment offset of constant i of the design, once built.
uint32_t constant_offset(const ProgramSpec& design, size_t i);

// Routines for one test, by name. Each binds to a native function through a
// fixed pool of trampolines (the resolver hands out one per name).
using Body = std::function<int32_t(const RoutineContext&, int32_t, int32_t, int32_t)>;
class Routines {
 public:
  Routines();
  ~Routines();
  void define(const std::string& name, Body body);
  // The common entry: load the window, run the loop, exit with 0.
  void define_standard_entry(const std::string& name = "entry");
  RoutineResolver resolver();
  // A bound routine's native address, for commands that take a routine.
  Routine address(const std::string& name);
};

// The routines' side of the service table.
class Services {
 public:
  explicit Services(const RoutineContext& ctx) : s_(*ctx.services) {}
  const ServiceTable& table() const { return s_; }
  void write(uint32_t unit, Property p, uint64_t value) const {
    s_.WriteUnitProperty(kWindowId, unit, to_int(p), -1, value);
  }
  void write_text(uint32_t unit, Property p, const std::string& text) const {
    write(unit, p, reinterpret_cast<uintptr_t>(text.c_str()));
  }
  uint64_t read(uint32_t unit, Property p) const { return s_.ReadUnitProperty(kWindowId, unit, to_int(p), -1); }
  int32_t read_int(uint32_t unit, Property p) const { return static_cast<int32_t>(read(unit, p)); }
  std::string read_text(uint32_t unit, Property p) const;
  uint64_t core(CoreCommand c, std::vector<Arg> args = {}) const {
    return s_.CallCoreCommand(to_int(c), args.data(), static_cast<int32_t>(args.size()));
  }
  // A command's text result, freed.
  std::string core_text(CoreCommand c, std::vector<Arg> args) const;
  std::string take_text(uint64_t block) const;
  void exit(int32_t code) const { s_.ExitProgram(code); }
  void close_window() const { core(CoreCommand::CloseWindow, {{kWindowId, TypeCode::Window}, {0, TypeCode::Omitted}}); }

 private:
  const ServiceTable& s_;
};

Arg int_arg(int32_t v);
Arg double_arg(double v);
Arg date_arg(double v);
Arg text_arg(const char* text);
double as_double(uint64_t bits);

}  // namespace runtime::test
