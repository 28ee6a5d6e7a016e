// Runs the real program image with the real routines on the headless
// backend, and reaches its units the way a user and its own routines do:
// clicks at screen coordinates, and properties through its service table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/units.h"
#include "globals.h"
#include "image/unit_table.h"
#include "runtime/headless_program.h"

namespace app::testing {

using runtime::Property;
namespace u = app::unit;

// The local clock every test starts from: 2024-01-01 00:00:00.000.
inline constexpr runtime::SystemTime kStartTime = {2024, 1, 1, 1, 0, 0, 0, 0};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the image and runs the entry routine up to the idle window, with the
  // settings that these command-line options give (no file, no variables),
  // and these rows in the window's menu.
  void start(runtime::Size screen = {1920, 1080}, const std::vector<std::string>& options = {},
             std::vector<runtime::MenuEntry> menu = {});
  void start(const std::vector<std::string>& options) { start({1920, 1080}, options); }
  runtime::HeadlessBackend& backend() { return program_->backend(); }
  runtime::HeadlessProgram& program() { return *program_; }
  Globals& globals();

  // Unit properties, read as the routines read them.
  int32_t prop(uint32_t unit, Property p);
  std::string text(uint32_t unit, Property p = Property::Caption);
  // "FACE SIZE" of a label's font (the edit boxes': pass Property::EditFont).
  std::string font(uint32_t unit, Property p = Property::LabelFont);
  bool visible(uint32_t unit) { return prop(unit, Property::Visible) != 0; }
  runtime::Rect window_rect();
  // Screen rectangle of a unit: its container chain and the window added.
  runtime::Rect screen_rect(uint32_t unit);
  // "HH:MM:SS.mmm" as the four display labels show it.
  std::string display();

  // A user at the screen.
  void click(uint32_t unit);
  void click_at(int32_t x, int32_t y);
  void double_click(uint32_t unit);
  void advance(int64_t ms);
  // Opens a field and types its digits on the keypad.
  void enter(uint32_t label, const std::string& digits);
  // Enters a duration and clicks the start button.
  void start_countdown(const std::string& h, const std::string& m, const std::string& s);
  void key(char digit);

  std::filesystem::path font_dir_;
  std::filesystem::path state_dir_;               // kept across the starts of one test
  runtime::SystemTime local_start_ = kStartTime;  // the local clock at the next start()
  double render_scale_ = 1;                       // the headless window's pixels per logical pixel

 private:
  const image::UnitRecord& record(uint32_t unit) const;

  std::unique_ptr<runtime::HeadlessProgram> program_;
  image::UnitTable units_;
};

// Where tests leave pictures for a person to look at.
std::filesystem::path artifact_path(const std::string& name);

}  // namespace app::testing
