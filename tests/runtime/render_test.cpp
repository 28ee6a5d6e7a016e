// What each kind of unit looks like on the headless canvas, and that a frame
// redraws only what changed.
#include <gtest/gtest.h>

#include "runtime/headless_program.h"
#include "test_program.h"

namespace runtime::test {
namespace {

// Each id is given to one unit in SetUp and used again by the tests to write that unit's
// properties, so a changed value here reaches both sides.
constexpr uint32_t kCentred = 0x16010019;
constexpr uint32_t kLeft = 0x16012450;
constexpr uint32_t kColon = 0x16010022;
constexpr uint32_t kEdit = 0x16010054;
constexpr uint32_t kFrame = 0x16010018;
constexpr uint32_t kInner = 0x1601001A;
constexpr uint32_t kButton = 0x16010012;
constexpr uint32_t kSparse = 0x16010013;
// Colours keep red in the low byte, as kRed = 0x000000FF shows; an HTML-style 0xRRGGBB value would
// swap red and blue.
constexpr Colour kGrey = 0x00606060;
constexpr Colour kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000;
// The window's place on the screen. The pointer calls take screen positions while pixel() takes
// window positions, so the tests add kX and kY only to the former: pointer (70, 260) is over pixel
// (20, 210).
constexpr int32_t kX = 50, kY = 50;

// Builds one program with a unit of each kind and starts it afresh for every test, so no test sees
// another's writes.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramSpec design;
    // The edit box starts hidden, and kInner is placed in kFrame by id although the frame comes
    // after it in the list.
    design.units = {
        window_unit({kX, kY, 400, 300}, kGrey).on(to_int(Event::WindowCreated), "created"),
        label(kCentred, {10, 10, 200, 40}, "88", 1),
        label(kLeft, {10, 60, 200, 40}, "88", 0),
        transparent_label(kColon, {220, 10, 40, 40}, ":"),
        edit_box(kEdit, {10, 110, 200, 40}).hidden(),
        label(kInner, {5, 5, 40, 20}, "").in(kFrame),
        shape_box(kFrame, {250, 110, 100, 60}),
        button(kButton, {10, 200, 40, 40},
               {solid_png(40, 40, kRed), solid_png(40, 40, kGreen), solid_png(40, 40, kBlue), {}}),
        button(kSparse, {60, 200, 40, 40}, {solid_png(40, 40, kRed), {}, {}, {}}),
    };
    routines.define_standard_entry();
    // Keeps the address of the context that the running program hands to this routine. It is the
    // tests' only way to Services, so WindowCreated must have fired by the time start() returns.
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      context = &ctx;
      return 0;
    });
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver());
    ASSERT_TRUE(program->start());
    // Saved for a look when a case fails.
    b().save_png(picture_path("start"));
  }

  HeadlessBackend& b() { return program->backend(); }
  static std::string picture_path(const std::string& what) {
    return ::testing::TempDir() + "runtime_render_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + what + ".png";
  }
  Services s() const { return Services(*context); }

  // Columns of a rect that hold a pixel of colour c.
  std::vector<int32_t> columns_with(const Rect& r, Colour c) {
    // Each column is entered once and from left to right, so front() and back() are the leftmost
    // and rightmost ink of a caption. The result is empty when the colour does not occur in the
    // rect.
    std::vector<int32_t> cols;
    for (int32_t x = r.x; x < r.x + r.w; ++x)
      for (int32_t y = r.y; y < r.y + r.h; ++y)
        if (b().pixel(x, y) == c) {
          cols.push_back(x);
          break;
        }
    return cols;
  }

  // Declared before program and so destroyed after it: the program resolves its routines through
  // this object.
  Routines routines;
  const RoutineContext* context = nullptr;
  std::unique_ptr<HeadlessProgram> program;
};

TEST_F(Render, LabelsDrawWhiteCaptionsOnBlackInTheirAlignment) {
  EXPECT_EQ(b().pixel(300, 280), kGrey);  // the window's ground
  EXPECT_EQ(b().pixel(11, 11), 0u);       // a label's ground
  auto centred = columns_with({10, 10, 200, 40}, 0x00FFFFFF);
  auto left = columns_with({10, 60, 200, 40}, 0x00FFFFFF);
  ASSERT_FALSE(centred.empty());
  ASSERT_FALSE(left.empty());
  EXPECT_LT(left.front(), 20);
  // The label covers columns 10 to 209, so its middle is near 110. The tolerance of 3 allows for
  // glyphs whose ink is not symmetric.
  const int32_t middle = (centred.front() + centred.back()) / 2;
  EXPECT_NEAR(middle, 110, 3);
  // A transparent label has no ground: the window shows around its caption.
  EXPECT_EQ(b().pixel(221, 11), kGrey);
  EXPECT_FALSE(columns_with({220, 10, 40, 40}, 0x00FFFFFF).empty());

  // A write is checked only after flush(), which draws the frame that holds the change.
  s().write(kWindowUnit, Property::GroundColour, 0);
  ASSERT_TRUE(b().flush());
  EXPECT_EQ(b().pixel(300, 280), 0u);
}

TEST_F(Render, AFrameRedrawsOnlyTheChangedCaption) {
  const int before = b().frame_count();
  s().write_text(kCentred, Property::Caption, "1");
  ASSERT_TRUE(b().flush());
  EXPECT_EQ(b().frame_count(), before + 1);
  // The whole rect of the label is redrawn, not just the ink, and no other unit's rect is in the
  // list.
  EXPECT_EQ(b().last_frame_rects(), std::vector<Rect>{(Rect{10, 10, 200, 40})});
  auto one = columns_with({10, 10, 200, 40}, 0x00FFFFFF);
  ASSERT_FALSE(one.empty());
  EXPECT_LT(one.back() - one.front(), 40);
  // A move redraws where the unit was and where it is.
  s().write(kColon, Property::Top, 250);
  ASSERT_TRUE(b().flush());
  // The comparison depends on order: the old place comes first, then the new one.
  EXPECT_EQ(b().last_frame_rects(), (std::vector<Rect>{{220, 10, 40, 40}, {220, 250, 40, 40}}));
  EXPECT_TRUE(columns_with({220, 10, 40, 40}, 0x00FFFFFF).empty());
}

TEST_F(Render, ShapeBoxesOutlineInWhiteUntilTheirColourIsSetAndHideTheirContents) {
  // The frame covers columns 250 to 349 and rows 110 to 169, so this pixel and the next one
  // checked are its opposite corners.
  EXPECT_EQ(b().pixel(250, 110), 0x00FFFFFFu);
  EXPECT_EQ(b().pixel(349, 169), 0x00FFFFFFu);
  EXPECT_EQ(b().pixel(251, 111), kGrey);  // no fill
  EXPECT_EQ(b().pixel(256, 116), 0u);     // the inner label's black ground
  s().write(kFrame, Property::OutlineColour, 0);
  ASSERT_TRUE(b().flush());
  EXPECT_EQ(b().pixel(250, 110), 0u);
  // Only the frame is written. The inner label goes with it because it is placed inside.
  s().write(kFrame, Property::Visible, 0);
  ASSERT_TRUE(b().flush());
  EXPECT_EQ(b().pixel(250, 110), kGrey);
  EXPECT_EQ(b().pixel(256, 116), kGrey);
}

TEST_F(Render, EditBoxesShowOrangeTextOnBlackWithoutFrame) {
  s().write(kEdit, Property::Visible, 1);
  char face[] = "DejaVu Sans";
  // The font travels as an address in an integer property, so the record and the face it points to
  // stay alive as locals until the test ends.
  FontRecord font{{0, 0, 0, 0, 0}, 24, face};
  s().write(kEdit, Property::EditFont, reinterpret_cast<uintptr_t>(&font));
  s().write_text(kEdit, Property::Content, "88");
  ASSERT_TRUE(b().flush());
  b().save_png(picture_path("edit"));
  EXPECT_EQ(b().pixel(10, 110), 0u);
  // 0x000080FF is red 255 and green 128 with red in the low byte: orange.
  EXPECT_FALSE(columns_with({10, 110, 200, 40}, 0x000080FF).empty());
}

TEST_F(Render, AButtonShowsTheSlotOfItsStateAndFallsBackToSlotOne) {
  // The pictures stand in the order idle, hovered, pressed: red, green, blue.
  EXPECT_EQ(b().pixel(20, 210), kRed);
  ASSERT_TRUE(b().move_pointer(kX + 20, kY + 210));
  EXPECT_EQ(b().pixel(20, 210), kGreen);
  ASSERT_TRUE(b().press(kX + 20, kY + 210));
  EXPECT_EQ(b().pixel(20, 210), kBlue);
  ASSERT_TRUE(b().release(kX + 20, kY + 210));
  // The pointer is still over the button after the release, so it shows hovered and not idle.
  EXPECT_EQ(b().pixel(20, 210), kGreen);
  ASSERT_TRUE(b().move_pointer(kX + 70, kY + 210));
  EXPECT_EQ(b().pixel(20, 210), kRed);
  EXPECT_EQ(b().pixel(70, 210), kRed);  // hovered, slot 2 empty
  ASSERT_TRUE(b().press(kX + 70, kY + 210));
  // Slot 3 is empty as well, so the pressed state also falls back to the red of slot 1.
  EXPECT_EQ(b().pixel(70, 210), kRed);
}

}  // namespace
}  // namespace runtime::test
