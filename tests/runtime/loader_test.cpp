// Loading: a valid image runs; every refusal names what is wrong and runs
// nothing of the image.
#include <gtest/gtest.h>

#include "loader.h"
#include "runtime/headless_backend.h"
#include "runtime/headless_program.h"
#include "test_program.h"

namespace runtime::test {
namespace {

// Builds images from a small design and checks that a valid one runs and a wrong one is refused
// before any routine is called. Each test starts from this design, may change it, and turns it
// into bytes with build_image. The bytes then go to a HeadlessProgram for a whole run, or straight
// to load_program and run_image to look at the refusal. Routines are bound by name while loading,
// so a test has to define the names its image mentions, even those it never expects to be called.
ProgramSpec minimal_program() {
  ProgramSpec p;
  p.units = {window_unit().on(to_int(Event::WindowCreated), "created").on(to_int(Event::WindowDestroyed), "destroyed")};
  return p;
}

TEST(Loader, RunsTheEntryRoutineAndOpensTheWindowFromItsRecord) {
  Routines routines;
  routines.define_standard_entry();
  std::vector<std::string> seen;
  routines.define("created", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    seen.push_back("created");
    // Globals start zeroed and stay where they are.
    EXPECT_EQ(ctx.var_size, 56u);
    for (uint32_t i = 0; i < ctx.var_size; ++i) EXPECT_EQ(ctx.var_data[i], 0);
    // The destroyed handler looks for this 7, which shows that both handlers get the same block of
    // globals.
    ctx.var_data[0] = 7;
    return 0;
  });
  routines.define("destroyed", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    seen.push_back("destroyed");
    EXPECT_EQ(ctx.var_data[0], 7);
    return 0;
  });
  HeadlessProgram program(build_image(minimal_program()), routines.resolver());
  ASSERT_TRUE(program.start());
  HeadlessBackend& b = program.backend();
  EXPECT_TRUE(b.window_open());
  EXPECT_EQ(b.window_rect(), (Rect{50, 50, 400, 300}));
  EXPECT_EQ(b.window_title(), "\xC7\xE0\xBA\xCC");
  // The created handler has already run when start() returns.
  EXPECT_EQ(seen, std::vector<std::string>{"created"});

  ASSERT_TRUE(b.request_close());
  EXPECT_EQ(seen, (std::vector<std::string>{"created", "destroyed"}));
  EXPECT_FALSE(b.window_open());
  ASSERT_TRUE(program.wait_finished());
  EXPECT_EQ(program.exit_code(), 0);
  EXPECT_EQ(program.result(), 0);
  EXPECT_TRUE(b.errors().empty());
}

TEST(Loader, ADllCommandTheBackendBindsCallsTheSystemFunction) {
  ProgramSpec design = minimal_program();
  // Command numbers follow the order of this list; the added one comes after the three already
  // there and is called as 3.
  design.dll.push_back({"user32", "MessageBeep"});
  Routines routines;
  routines.define_standard_entry();
  std::vector<uint64_t> beeps;
  routines.define("created", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    Arg kind = int_arg(0x40);
    EXPECT_EQ(ctx.services->CallDllCommand(3, &kind, 1), 1u);
    ctx.services->ExitProgram(0);
    return 0;
  });
  // Does nothing, but the window unit names it, and an unknown handler would stop the image from
  // loading.
  routines.define("destroyed", {});
  HeadlessProgram program(build_image(design), routines.resolver());
  // Set before the start because DLL commands are bound during loading; one the backend cannot
  // bind refuses the whole image.
  program.backend().set_system_function("user32", "MessageBeep", [&](std::span<const Arg> args) -> uint64_t {
    beeps.push_back(args.empty() ? 0 : args[0].value);
    return 1;
  });
  ASSERT_TRUE(program.start());
  ASSERT_TRUE(program.wait_finished());
  EXPECT_EQ(beeps, std::vector<uint64_t>{0x40});
  EXPECT_EQ(program.result(), 0);
}

// One way to spoil the minimal design, with the refusal it must lead to. The change is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct Refusal {
  const char* what;
  void (*change)(ProgramSpec&);
  LoadErrorCode code;
  const char* named;  // the message names this
};

using enum LoadErrorCode;
// Each case breaks one thing and leaves the rest valid, so the code and the name in the message
// can come only from that change. Moving "GetLocalTime" to "user32" shows that a DLL command is
// bound by library and name together, not by name alone.
const Refusal kRefusals[] = {
    {"unknown library", [](ProgramSpec& p) { p.libraries[1] = "design"; }, UnknownLibrary, "\"design\""},
    {"library missing", [](ProgramSpec& p) { p.libraries.pop_back(); }, LibraryList, "library list"},
    {"libraries out of order", [](ProgramSpec& p) { std::swap(p.libraries[2], p.libraries[3]); }, LibraryList,
     "\"shell\""},
    {"unbindable routine", [](ProgramSpec& p) { p.extra_routines = {"NoSuchRoutine"}; }, UnboundRoutine,
     "\"NoSuchRoutine\""},
    {"unbindable handler", [](ProgramSpec& p) { p.units[0].on(3, "MovedNowhere"); }, UnboundRoutine,
     "\"MovedNowhere\""},
    {"unbindable DLL command",
     [](ProgramSpec& p) {
       p.dll.push_back({"user32", "MessageBoxA"});
     },
     UnboundDllCommand, "\"MessageBoxA\""},
    {"DLL command of another library", [](ProgramSpec& p) { p.dll[1].first = "user32"; }, UnboundDllCommand,
     "\"GetLocalTime\""},
    {"first unit not a window",
     [](ProgramSpec& p) {
       p.units[0].record.kind = static_cast<uint32_t>(image::UnitKind::Label);
       // The data goes with the kind; changing only the kind would leave a label that carries a
       // window's data.
       p.units[0].record.data = image::NoKindData{};
     },
     NoWindowUnit, "not a window"},
};

class LoaderRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(LoaderRefusal, IsReportedAndRunsNothing) {
  ProgramSpec design = minimal_program();
  GetParam().change(design);
  Routines routines;
  bool ran = false;
  routines.define("entry", [&](const RoutineContext&, int32_t, int32_t, int32_t) {
    ran = true;
    return 0;
  });
  // Defined so that the only name left unbound is the one the case adds.
  routines.define("created", {});
  routines.define("destroyed", {});
  HeadlessBackend backend;
  const std::vector<uint8_t> image = build_image(design);
  auto loaded = load_program(image, routines.resolver(), backend);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, GetParam().code);
  // Unset because the image itself could be read; the truncated images further down do have it
  // set.
  EXPECT_FALSE(loaded.error().image);
  const int code = run_image(backend, image, routines.resolver());
  EXPECT_EQ(code, kLoadFailedExitCode);
  EXPECT_FALSE(ran);
  // The same backend served load_program and run_image, so a single error means that load_program
  // only returns its refusal and run_image is the one that shows it.
  ASSERT_EQ(backend.errors().size(), 1u);
  EXPECT_EQ(backend.errors()[0].title, "Error");
  EXPECT_NE(backend.errors()[0].message.find(GetParam().named), std::string::npos) << backend.errors()[0].message;
}

// GoogleTest allows only letters, digits and underscores in these names, so a new case's text may
// hold nothing else but spaces, and no two cases may share a text.
std::string refusal_name(const ::testing::TestParamInfo<Refusal>& param) {
  std::string n = param.param.what;
  for (char& c : n)
    if (c == ' ') c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderRefusal, ::testing::ValuesIn(kRefusals), refusal_name);

TEST(Loader, EveryTruncatedOrDamagedImageIsRefusedCleanly) {
  Routines routines;
  bool ran = false;
  for (const char* name : {"entry", "created", "destroyed"})
    routines.define(name, [&](const RoutineContext&, int32_t, int32_t, int32_t) {
      ran = true;
      return 0;
    });
  const std::vector<uint8_t> image = build_image(minimal_program());
  HeadlessBackend backend;
  // Tries every proper prefix, from no bytes at all to all but the last one.
  for (size_t n = 0; n < image.size(); ++n) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    auto loaded = load_program(prefix, routines.resolver(), backend);
    ASSERT_FALSE(loaded) << "prefix " << n;
    EXPECT_EQ(loaded.error().code, LoadErrorCode::DamagedImage) << "prefix " << n;
    ASSERT_TRUE(loaded.error().image) << "prefix " << n;
    ASSERT_EQ(run_image(backend, prefix, routines.resolver()), kLoadFailedExitCode) << "prefix " << n;
  }
  // A routine record's name bytes changed: that routine no longer binds.
  std::vector<uint8_t> damaged = image;
  auto at = std::search(damaged.begin(), damaged.end(), std::begin("created"), std::end("created") - 1);
  ASSERT_NE(at, damaged.end());
  *at = 'X';
  // The new name is as long as the old one, so the layout still holds, but nothing is defined as
  // "Xreated".
  EXPECT_EQ(run_image(backend, damaged, routines.resolver()), kLoadFailedExitCode);
  // The list already holds the errors of all the prefixes, so only the last one belongs to this
  // run.
  EXPECT_NE(backend.errors().back().message.find("Xreated"), std::string::npos);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace runtime::test
