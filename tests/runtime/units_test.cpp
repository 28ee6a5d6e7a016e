// Units: properties per kind, hit-testing through containers and stacking,
// dispatch through the bindings, edit boxes and the window's own settings.
#include <gtest/gtest.h>

#include "runtime/headless_program.h"
#include "test_program.h"

namespace runtime::test {
namespace {

constexpr uint32_t kEdit = 0x16010054;
constexpr uint32_t kTitle = 0x16010002;
constexpr uint32_t kChild = 0x16010019;
constexpr uint32_t kLow = 0x1601001A;
constexpr uint32_t kFrame = 0x16010018;
constexpr uint32_t kButton = 0x16010012;
constexpr uint32_t kTimer = 0x1601013F;
constexpr uint32_t kUnder = 0x1601001C;
constexpr uint32_t kPad = 0x16010028;
constexpr uint32_t kKey = 0x1601002B;
constexpr int32_t kX = 50, kY = 50;  // the window's screen position

class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramSpec design;
    design.units = {
        window_unit({kX, kY, 400, 300})
            .on(to_int(Event::WindowMoved), "moved")
            .on(to_int(Event::WindowCreated), "created"),
        edit_box(kEdit, {0, -11, 100, 60}).in(kFrame).hidden().on(to_int(Event::ContentChanged), "changed"),
        label(kTitle, {10, 10, 100, 40}, "T").on(to_int(Event::DoubleClick), "title_double"),
        label(kChild, {1, 1, 100, 50}, "00").in(kFrame).hand().on(to_int(Event::LeftButtonDown), "child_down"),
        label(kLow, {60, 20, 100, 40}, "L").on(to_int(Event::LeftButtonDown), "low_down"),
        shape_box(kFrame, {100, 100, 200, 100}),
        button(kButton, {10, 220, 60, 40}, {solid_png(60, 40, 0xFF), {}, {}, {}})
            .hand()
            .on(to_int(Event::Click), "clicked"),
        timer(kTimer),
        label(kUnder, {100, 100, 200, 100}, "U").on(to_int(Event::LeftButtonDown), "under_down"),
        // Listed above the key it holds, as the keypad frame is.
        shape_box(kPad, {300, 10, 80, 80}).on(to_int(Event::LeftButtonDown), "pad_down"),
        button(kKey, {10, 10, 30, 30}, {solid_png(30, 30, 0xFF), {}, {}, {}}).in(kPad).on(to_int(Event::Click), "key"),
    };
    routines.define_standard_entry();
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      context = &ctx;
      return 0;
    });
    for (const char* name :
         {"moved", "title_double", "child_down", "low_down", "clicked", "under_down", "pad_down", "key"})
      routines.define(name, [this, name](const RoutineContext&, int32_t w1, int32_t w2, int32_t w3) {
        log.push_back(std::string(name) + " " + std::to_string(w1) + " " + std::to_string(w2) + " " +
                      std::to_string(w3));
        return 0;
      });
    routines.define("changed", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      log.push_back("changed " + Services(ctx).read_text(kEdit, Property::Content));
      return 0;
    });
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver());
    ASSERT_TRUE(program->start());
    ASSERT_NE(context, nullptr);
  }

  Services services() const { return Services(*context); }
  HeadlessBackend& backend() { return program->backend(); }
  bool click(int32_t x, int32_t y) { return backend().click(kX + x, kY + y); }
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  Routines routines;
  const RoutineContext* context = nullptr;
  std::vector<std::string> log;
  std::unique_ptr<HeadlessProgram> program;
};

TEST_F(Units, PropertiesReadBackWhatWasWrittenPerKind) {
  struct Row {
    uint32_t unit;
    Property property;
    uint64_t value;
  };
  const Row rows[] = {
      {kChild, Property::Left, 7},
      {kChild, Property::Top, static_cast<uint32_t>(-3)},
      {kChild, Property::Width, 90},
      {kChild, Property::Height, 20},
      {kChild, Property::Visible, 0},
      {kButton, Property::Visible, 0},
      {kTimer, Property::Interval, 50},
      {kTimer, Property::Interval, 0},
      {kFrame, Property::OutlineColour, 0},
      {kFrame, Property::OutlineColour, kNoColour},
      {kWindowUnit, Property::GroundColour, 0},
  };
  for (const auto& r : rows) {
    services().write(r.unit, r.property, r.value);
    EXPECT_EQ(services().read(r.unit, r.property), r.value) << std::hex << r.unit << " " << to_int(r.property);
  }
  // Texts are copied in and read out as new blocks.
  std::string caption = "12";
  services().write_text(kChild, Property::Caption, caption);
  caption[0] = 'X';
  EXPECT_EQ(services().read_text(kChild, Property::Caption), "12");
  // A number that means something else for another kind is no property here.
  EXPECT_EQ(services().read(kFrame, Property::Caption), 0u);
  // Fonts are copied from the program's record.
  char face[] = "LCD";
  FontRecord font{{0, 0, 0, 0, 0}, 150, face};
  services().write(kChild, Property::LabelFont, reinterpret_cast<uintptr_t>(&font));
  face[0] = 'X';
  auto* back = reinterpret_cast<FontRecord*>(services().read(kChild, Property::LabelFont));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Size, 150);
  EXPECT_STREQ(back->FaceName, "LCD");
  services().table().FreeMemory(back->FaceName);
  services().table().FreeMemory(back);
}

TEST_F(Units, WindowSettingsGoToTheBackendAndAMoveRaisesTheMovedEvent) {
  services().write(kWindowUnit, Property::Left, 0);
  EXPECT_EQ(take_log(), std::vector<std::string>{"moved 0 0 0"});
  services().write(kWindowUnit, Property::Width, 300);
  services().write(kWindowUnit, Property::Height, 40);
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(backend().window_rect(), (Rect{0, kY, 300, 40}));
  services().write(kWindowUnit, Property::WindowState, kWindowStateMinimised);
  services().write(kWindowUnit, Property::DragAnywhere, 1);
  services().write(kWindowUnit, Property::StayOnTop, 1);
  EXPECT_TRUE(backend().minimised());
  EXPECT_TRUE(backend().drag_anywhere());
  EXPECT_TRUE(backend().stay_on_top());
  services().write(kWindowUnit, Property::StayOnTop, 0);
  EXPECT_FALSE(backend().stay_on_top());

  ASSERT_TRUE(backend().move_window(200, 10));
  EXPECT_EQ(take_log(), std::vector<std::string>{"moved 0 0 0"});
  EXPECT_EQ(services().read_int(kWindowUnit, Property::Left), 200);
}

TEST_F(Units, ClicksReachTheTopmostShownUnitThroughItsContainer) {
  // The child lies at (1, 1) in the frame at (100, 100): positions are relative.
  ASSERT_TRUE(click(106, 106));
  EXPECT_EQ(take_log(), std::vector<std::string>{"child_down 5 5 0"});
  // The title lies above the low label and has no -1 binding: the press is
  // its own and ignored, never passed down.
  ASSERT_TRUE(click(70, 30));
  EXPECT_TRUE(take_log().empty());
  ASSERT_TRUE(click(150, 30));
  EXPECT_EQ(take_log(), std::vector<std::string>{"low_down 90 10 0"});

  // A container's contents lie above it, whatever the list order. The key
  // has no -1 binding: its press is ignored, not passed to its frame; its
  // click is its own.
  ASSERT_TRUE(click(320, 30));
  EXPECT_EQ(take_log(), (std::vector<std::string>{"key 0 0 0"}));
  ASSERT_TRUE(click(370, 80));
  EXPECT_EQ(take_log(), std::vector<std::string>{"pad_down 70 70 0"});

  // Moving the frame carries its contents.
  services().write(kFrame, Property::Left, 150);
  ASSERT_TRUE(click(156, 106));
  EXPECT_EQ(take_log(), std::vector<std::string>{"child_down 5 5 0"});
  EXPECT_EQ(services().read_int(kChild, Property::Left), 1);

  // A hidden frame hides its contents, whose own visibility is unchanged: the
  // click reaches the label below.
  services().write(kFrame, Property::Visible, 0);
  ASSERT_TRUE(click(156, 106));
  EXPECT_EQ(take_log(), std::vector<std::string>{"under_down 56 6 0"});
  EXPECT_EQ(services().read_int(kChild, Property::Visible), 1);
}

// The runtime keeps a press anywhere for the program to take, bound or not;
// taking it clears it.
TEST_F(Units, APressAnywhereIsKeptForTheProgramOnce) {
  const auto take = [this] { return services().core(CoreCommand::TakeWindowPress); };
  EXPECT_EQ(take(), 0u);
  for (auto [x, y] : {std::pair{70, 30}, {320, 30}, {390, 290}}) {
    ASSERT_TRUE(click(x, y));
    EXPECT_EQ(take(), 1u) << x << "," << y;
    EXPECT_EQ(take(), 0u);
  }
}

// A damaged image may put units in each other. Pressing one must neither hang
// nor reach a handler it does not have.
TEST(UnitsOfADamagedImage, APressOnAContainerLoopIsIgnored) {
  constexpr uint32_t kA = 0x16010019, kB = 0x1601001A;
  ProgramSpec design;
  const RoutineContext* context = nullptr;
  design.units = {
      window_unit({0, 0, 400, 300}).on(to_int(Event::WindowCreated), "created"),
      // At 0, 0 each, so that the loop still places them on the window.
      label(kA, {0, 0, 100, 40}, "A").in(kB),
      label(kB, {0, 0, 100, 40}, "B").in(kA),
  };
  Routines routines;
  routines.define_standard_entry();
  routines.define("created", [&context](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    context = &ctx;
    return 0;
  });
  HeadlessProgram program(build_image(design), routines.resolver());
  ASSERT_TRUE(program.start());
  ASSERT_NE(context, nullptr);
  for (auto [x, y] : {std::pair{5, 5}, {50, 30}, {99, 39}}) {
    ASSERT_TRUE(program.backend().click(x, y));
    ASSERT_TRUE(program.backend().double_click(x, y));
  }
  EXPECT_EQ(Services(*context).core(CoreCommand::TakeWindowPress), 1u);
}

// Geometry is whatever a program writes: sums of positions and sizes at the
// ends of int32 must neither overflow (UBSan stops the test) nor hit or draw
// anything unexpected, and the values read back unchanged.
TEST_F(Units, GeometryAtTheEndsOfInt32DrawsAndHitsWithoutOverflow) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  const struct {
    uint32_t unit;
    Property property;
    int32_t value;
  } writes[] = {
      {kFrame, Property::Left, kMax},  {kFrame, Property::Top, kMax},    {kChild, Property::Left, kMax},
      {kChild, Property::Width, kMax}, {kChild, Property::Height, kMax}, {kLow, Property::Left, -1000},
      {kLow, Property::Width, kMax},   {kLow, Property::Top, -1000},     {kLow, Property::Height, kMax},
      {kEdit, Property::Width, kMax},  {kEdit, Property::Height, kMax},  {kWindowUnit, Property::Left, kMin},
  };
  services().write(kEdit, Property::Visible, 1);
  for (const auto& w : writes) services().write(w.unit, w.property, static_cast<uint32_t>(w.value));
  take_log();
  for (const auto& w : writes) EXPECT_EQ(services().read_int(w.unit, w.property), w.value);

  // The low label now spans the client area, under every other unit there.
  const Rect at = backend().window_rect();
  ASSERT_TRUE(backend().click(at.x + 390, at.y + 290));
  EXPECT_EQ(take_log(), std::vector<std::string>{"low_down 1390 1290 0"});
}

TEST_F(Units, AButtonClicksOnPressAndReleaseInsideIt) {
  ASSERT_TRUE(click(20, 230));
  EXPECT_EQ(take_log(), std::vector<std::string>{"clicked 0 0 0"});
  ASSERT_TRUE(backend().press(kX + 20, kY + 230));
  ASSERT_TRUE(backend().release(kX + 200, kY + 280));
  ASSERT_TRUE(backend().press(kX + 200, kY + 280));
  ASSERT_TRUE(backend().release(kX + 20, kY + 230));
  EXPECT_TRUE(take_log().empty());
  // Outside the window nothing is delivered.
  ASSERT_TRUE(backend().click(kX - 5, kY + 230));
  EXPECT_TRUE(take_log().empty());
}

TEST_F(Units, DoubleClickRaisesMinusThreeAndTheCursorFollowsTheUnitUnderThePointer) {
  ASSERT_TRUE(backend().double_click(kX + 15, kY + 15));
  EXPECT_EQ(take_log(), std::vector<std::string>{"title_double 5 5 0"});
  ASSERT_TRUE(backend().move_pointer(kX + 106, kY + 106));
  EXPECT_EQ(backend().cursor(), Cursor::Hand);
  ASSERT_TRUE(backend().move_pointer(kX + 390, kY + 290));
  EXPECT_EQ(backend().cursor(), Cursor::Arrow);
}

TEST_F(Units, AShownEditBoxCoversItsLabelTakesFocusAndTyping) {
  services().write(kEdit, Property::Visible, 1);
  ASSERT_TRUE(click(106, 106));
  EXPECT_TRUE(take_log().empty());
  ASSERT_TRUE(backend().type("1"));
  ASSERT_TRUE(backend().type("\xC7\xE0"));  // one GBK character
  EXPECT_EQ(take_log(), (std::vector<std::string>{"changed 1", "changed 1\xC7\xE0"}));
  ASSERT_TRUE(backend().backspace());
  EXPECT_EQ(take_log(), std::vector<std::string>{"changed 1"});
  // A hidden edit box keeps its focus but takes no typing.
  services().write(kEdit, Property::Visible, 0);
  ASSERT_TRUE(backend().type("2"));
  EXPECT_TRUE(take_log().empty());
  EXPECT_EQ(services().read_text(kEdit, Property::Content), "1");
}

TEST_F(Units, ContentWrittenInsideItsOwnChangedEventRunsTheHandlerOnceMore) {
  int calls = 0, depth = 0, deepest = 0;
  routines.define("changed", [&](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
    ++calls;
    deepest = std::max(deepest, ++depth);
    Services s(ctx);
    if (!s.read_text(kEdit, Property::Content).empty()) s.write_text(kEdit, Property::Content, "");
    --depth;
    return 0;
  });
  // Never shown, yet a program write raises the event, synchronously.
  services().write_text(kEdit, Property::Content, "7");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(deepest, 2);
  EXPECT_EQ(services().read_text(kEdit, Property::Content), "");
}

}  // namespace
}  // namespace runtime::test
