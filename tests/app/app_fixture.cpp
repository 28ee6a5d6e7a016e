/*
 * Runs the real program image inside the test process on a headless backend. start loads the
 * image, binds its routines by name and puts a wrapper around the entry routine, which catches the
 * context that the program receives. Tests then act through the backend's clicks and time steps,
 * and read results through the services in that context. Reading properties or globals therefore
 * needs a start that has reached the entry routine.
 */
#include "app_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "app/routine_names.h"
#include "image/program_image.h"
#include "runtime/runtime.h"

namespace app::testing {
namespace {

std::vector<uint8_t> program_image() {
  // A file that cannot be opened gives an empty vector here, not an error.
  std::ifstream in(QHSY_PROGRAM_IMAGE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The context the runtime gives the program's routines, caught on the way
// into the entry routine: the test reads properties through the same services.
const runtime::RoutineContext* g_context = nullptr;
// The program's own entry routine, kept by resolve so that capture_entry can pass the call on.
runtime::Routine g_entry = nullptr;

int32_t capture_entry(const runtime::RoutineContext* ctx, int32_t a, int32_t b, int32_t c) {
  // The context is stored before the call goes on, so it is already there while the entry routine
  // runs.
  g_context = ctx;
  return g_entry(ctx, a, b, c);
}

// The routines are bound by their exported names, as in the real executable.
runtime::Routine resolve(const std::string& name) {
  // A null name gives a handle for the running executable itself, so the routines must be in its
  // dynamic symbol table for dlsym to find them.
  static void* const self = dlopen(nullptr, RTLD_NOW);
  runtime::Routine r = reinterpret_cast<runtime::Routine>(dlsym(self, name.c_str()));
  // Only the entry routine is swapped for the wrapper; a name that is not found goes back as null.
  if (name != routine::kEntry || !r) return r;
  g_entry = r;
  return capture_entry;
}

}  // namespace

std::filesystem::path artifact_path(const std::string& name) {
  std::filesystem::create_directories(QHSY_ARTIFACT_DIR);
  return std::filesystem::path(QHSY_ARTIFACT_DIR) / name;
}

void AppTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id and the test name keep tests that run in parallel processes out of each other's
  // directories. Whatever an earlier run left under the same name is removed first.
  font_dir_ =
      std::filesystem::temp_directory_path() / ("qhsy-app-test-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(font_dir_);
  std::filesystem::create_directories(font_dir_);
  state_dir_ = font_dir_.string() + "-state";
  std::filesystem::remove_all(state_dir_);
  std::filesystem::create_directories(state_dir_);
}

void AppTest::TearDown() {
  // The program ends before its context pointer is cleared and its directories are deleted, since
  // it may use both until then.
  program_.reset();
  g_context = nullptr;
  std::filesystem::remove_all(font_dir_);
  std::filesystem::remove_all(state_dir_);
}

void AppTest::start(runtime::Size screen, const std::vector<std::string>& options,
                    std::vector<runtime::MenuEntry> menu) {
  // A test may call start again: the previous program is gone before the next one is built.
  program_.reset();
  auto command_line = runtime::parse_command_line(options);
  // A failed ASSERT leaves only this function, and the calling test carries on unless it checks
  // for the failure itself.
  ASSERT_TRUE(command_line.ok()) << command_line.error();
  // A default SettingsEnvironment is used in place of the platform's, so the variables and
  // settings file of whoever runs the tests play no part.
  auto settings = runtime::load_settings(*command_line, runtime::SettingsEnvironment{});
  ASSERT_TRUE(settings.ok()) << settings.error();

  std::vector<uint8_t> bytes = program_image();
  auto img = image::read_program_image(bytes);
  ASSERT_TRUE(img.ok());
  auto units = image::read_unit_table(img->segment(image::kFormSegment)->data);
  ASSERT_TRUE(units.ok());
  units_ = std::move(*units);

  // bytes is moved away here, so the unit table had to be read from it before.
  program_ = std::make_unique<runtime::HeadlessProgram>(std::move(bytes), resolve, screen,
                                                        runtime::RunOptions{std::move(*settings), std::move(menu)});
  // The backend gets its clock start, scale and directories before the program starts, so that its
  // first steps already run with them.
  backend().set_local_start(local_start_);
  backend().set_render_scale(render_scale_);
  backend().set_font_directory(font_dir_.string() + "/");
  backend().set_state_directory(state_dir_.string() + "/");
  ASSERT_TRUE(program_->start());
}

Globals& AppTest::globals() { return *reinterpret_cast<Globals*>(g_context->var_data); }

int32_t AppTest::prop(uint32_t unit, Property p) {
  // The service returns 64 bits; a number is in the low 32, while text and font take the same
  // result as an address.
  return static_cast<int32_t>(g_context->services->ReadUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1));
}

std::string AppTest::text(uint32_t unit, Property p) {
  const uint64_t v = g_context->services->ReadUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1);
  char* t = reinterpret_cast<char*>(static_cast<uintptr_t>(v));
  std::string out = t ? t : "";
  // The caller owns the returned text, so it is copied first and then given back through the
  // program's own allocator. A null reads as an empty string.
  if (t) g_context->services->FreeMemory(t);
  return out;
}

std::string AppTest::font(uint32_t unit, Property p) {
  const uint64_t v = g_context->services->ReadUnitProperty(kCountdownWindow, unit, runtime::to_int(p), -1);
  auto* record = reinterpret_cast<runtime::FontRecord*>(static_cast<uintptr_t>(v));
  if (!record) return {};
  std::string out = std::string(record->FaceName ? record->FaceName : "") + " " + std::to_string(record->Size);
  // The face name is a separate block, so it is freed while the record that points to it still
  // exists.
  g_context->services->FreeMemory(record->FaceName);
  g_context->services->FreeMemory(record);
  return out;
}

runtime::Rect AppTest::window_rect() {
  return {prop(u::kWindowSelf, Property::Left), prop(u::kWindowSelf, Property::Top),
          prop(u::kWindowSelf, Property::Width), prop(u::kWindowSelf, Property::Height)};
}

const image::UnitRecord& AppTest::record(uint32_t unit) const {
  const image::UnitRecord* r = units_.find(unit);
  // A function that returns a reference cannot use ASSERT, so an unknown unit throws and fails the
  // test that way.
  if (!r) throw std::runtime_error("no such unit");
  return *r;
}

runtime::Rect AppTest::screen_rect(uint32_t unit) {
  runtime::Rect r{prop(unit, Property::Left), prop(unit, Property::Top), prop(unit, Property::Width),
                  prop(unit, Property::Height)};
  // Positions are relative to the container, so each one up the chain adds its offset until
  // container is 0, and the window's own position comes last. A unit at 5 in a container at 10 in
  // a window at 100 lies at 115.
  for (uint32_t c = record(unit).container; c != 0; c = record(c).container) {
    r.x += prop(c, Property::Left);
    r.y += prop(c, Property::Top);
  }
  const runtime::Rect w = window_rect();
  r.x += w.x;
  r.y += w.y;
  return r;
}

std::string AppTest::display() {
  return text(u::标签_H) + ":" + text(u::标签_M) + ":" + text(u::标签_S) + "." + text(u::标签_ms);
}

void AppTest::click(uint32_t unit) {
  // The rectangle is read from the live properties at each click, so a unit that has moved is
  // still hit at its centre.
  const runtime::Rect r = screen_rect(unit);
  click_at(r.x + r.w / 2, r.y + r.h / 2);
}

void AppTest::click_at(int32_t x, int32_t y) { ASSERT_TRUE(backend().click(x, y)); }

void AppTest::double_click(uint32_t unit) {
  const runtime::Rect r = screen_rect(unit);
  ASSERT_TRUE(backend().double_click(r.x + r.w / 2, r.y + r.h / 2));
}

void AppTest::advance(int64_t ms) { ASSERT_TRUE(backend().advance(ms)); }

void AppTest::key(char digit) {
  // The digit 0 belongs to the tenth key unit. at throws for a character that is not a digit.
  static const std::map<char, uint32_t> kKeys = {{'1', u::数字1}, {'2', u::数字2}, {'3', u::数字3}, {'4', u::数字4},
                                                 {'5', u::数字5}, {'6', u::数字6}, {'7', u::数字7}, {'8', u::数字8},
                                                 {'9', u::数字9}, {'0', u::数字10}};
  click(kKeys.at(digit));
}

void AppTest::enter(uint32_t label, const std::string& digits) {
  // The label is clicked before the digits so that they go to that field; an empty string clicks
  // the label alone.
  click(label);
  for (char d : digits) key(d);
}

void AppTest::start_countdown(const std::string& h, const std::string& m, const std::string& s) {
  enter(u::标签_H, h);
  enter(u::标签_M, m);
  enter(u::标签_S, s);
  click(u::图形按钮_开始计时);
}

}  // namespace app::testing
