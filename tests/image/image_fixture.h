// Valid program images and unit tables made through the writers, small enough
// to reason about byte by byte, or full-size for the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/program_image.h"
#include "image/unit_table.h"

namespace image::fixture {

inline constexpr uint32_t kWindowId = 0x52010001;
inline constexpr uint32_t kLabelId = 0x16010002;
inline constexpr uint32_t kButtonId = 0x16010012;
inline constexpr uint32_t kTimerId = 0x1601013F;

// "青禾" and "微软雅黑" in GBK.
inline const std::string kTitleGbk = "\xC7\xE0\xBA\xCC";
inline const std::string kFaceGbk = "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";

// The sizes of a generated image; the defaults give the small fixture.
struct Shape {
  uint32_t byte_set_size = 16;  // each of the two byte set constants
  uint32_t extra_units = 0;     // units beyond window, label, button and timer
  uint32_t extra_buttons = 0;   // how many of them are graphic buttons (the first ones)
  uint32_t png_size = 64;       // each filled image slot
};

// A PNG signature and IHDR of the given size, padded to `size` bytes.
std::vector<uint8_t> png_stub(uint32_t width, uint32_t height, uint32_t size);

// The window's own unit, a label, a graphic button and a timer. The label
// sits at negative top, its font face has leftovers after its NUL; the button
// has slots 1 and 2 filled and 3 and 4 empty; the timer has no kind data.
UnitTable unit_table(const Shape& shape = {});

// A complete image: constants (a number at an odd offset, the empty text
// shared with a DLL library name), the unit table, help, a code segment with
// relocations of all four kinds listed out of site order, var without stored
// data, and @reloc1 last.
ProgramImage program_image(const Shape& shape = {});

// The code offsets of the fixture's relocated fields.
struct CodeSites {
  uint32_t const_text, var_global, code_routine, unit_id, dll_index, library_number, kind_number;
};
CodeSites code_sites();

}  // namespace image::fixture
