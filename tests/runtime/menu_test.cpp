// The window's context menu as the core draws it: where its rows go, how it
// looks, and that it takes the input only while it is open.
#include <gtest/gtest.h>

#include "menu_layout.h"
#include "runtime/headless_program.h"
#include "runtime_core.h"
#include "test_program.h"

namespace runtime::test {
namespace {

constexpr uint32_t kLabel = 0x16010019;
constexpr uint32_t kButton = 0x16010012;
// Pointer input goes to the backend in screen coordinates, while pixels and menu layouts are in
// client ones. An origin away from zero makes a mix-up of the two miss by 50 pixels.
constexpr int32_t kX = 50, kY = 50;  // the window's screen position
constexpr Colour kGrey = 0x00606060;
// Widths are counted by byte, 8 pixels each, and a character here takes two bytes: 12 bytes make
// 96 pixels.
const std::string kOpenSettings = "\xB4\xF2\xBF\xAA\xC9\xE8\xD6\xC3\xCE\xC4\xBC\xFE";  // 打开设置文件
const std::string kAbout = "\xB9\xD8\xD3\xDA";                                         // 关于
constexpr const char* kSettingsPath = "/home/someone/.config/qhsy-timeout/settings.ini";

// Checks the layout arithmetic alone, with no program running: the frame is placed first, then the
// rows and the hit test are checked relative to it.
TEST(MenuLayout, RowsStayInsideTheWindow) {
  const std::vector<std::string> two = {kOpenSettings, kAbout};
  // 打开设置文件 is 12 bytes: 96 pixels of text and 12 on either side; the
  // outline adds one pixel all round.
  struct Case {
    const char* what;
    int32_t x, y;
    Size client;
    Rect frame;
    bool in_line;
  };
  // Two stacked rows need 2 * 28 + 2 = 58 pixels. At (390, 290) the frame would overrun 400 x 300,
  // so it moves to 400 - 122 = 278 and 300 - 58 = 242. A 40-pixel window cannot hold 58, so the
  // rows go side by side, 120 + 96 + 2 = 218 wide, and from x = 200 that shifts to 300 - 218 = 82.
  // At 100 pixels wide the shift would give -22, so it stops at 0 and the frame overhangs on the
  // right.
  const Case cases[] = {
      {"at the point", 100, 80, {400, 300}, {100, 80, 122, 58}, false},
      {"shifted in from the right and the bottom", 390, 290, {400, 300}, {278, 242, 122, 58}, false},
      {"the 40-pixel bar: one line", 200, 20, {300, 40}, {82, 10, 122 + 96, 30}, true},
      {"the bar at its left end", 0, 0, {300, 40}, {0, 0, 218, 30}, true},
      {"a window too narrow: from its left edge", 50, 50, {100, 300}, {0, 50, 122, 58}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuLayout layout = layout_menu(two, c.x, c.y, c.client);
    EXPECT_EQ(layout.frame, c.frame);
    ASSERT_EQ(layout.rows.size(), 2u);
    const Rect& first = layout.rows[0];
    const Rect& second = layout.rows[1];
    EXPECT_EQ(first.x, c.frame.x + 1);
    EXPECT_EQ(first.y, c.frame.y + 1);
    EXPECT_EQ(first.h, kMenuRowHeight);
    if (c.in_line) {
      EXPECT_EQ(second.x, first.x + first.w);
      EXPECT_EQ(second.y, first.y);
      EXPECT_EQ(second.w, kMenuMinRowWidth);  // 关于: 32 pixels of text, widened
    } else {
      EXPECT_EQ(second.y, first.y + kMenuRowHeight);
      EXPECT_EQ(second.w, first.w);
    }
    // The hit test returns the row's index. The frame's x + w and y + h are the first point past
    // it, so that corner already gives -1.
    EXPECT_EQ(menu_row_at(layout, second.x + 1, second.y + 1), 1);
    EXPECT_EQ(menu_row_at(layout, c.frame.x + c.frame.w, c.frame.y + c.frame.h), -1);
  }
  // In the bar, a line longer than the window keeps the rows that fit.
  const std::vector<std::string> many = {kOpenSettings, kAbout, kOpenSettings, kAbout};
  // The first two rows take 120 + 96 = 216 pixels; a third of 120 would make 336, past the 300
  // available.
  const MenuLayout line = layout_menu(many, 0, 0, Size{300, 40});
  ASSERT_EQ(line.rows.size(), 2u);
  EXPECT_LE(line.frame.x + line.frame.w, 300);
  // The first row's frame, 122 pixels, is wider than this window too, yet it is kept so that the
  // menu is not left empty.
  EXPECT_EQ(layout_menu(many, 0, 0, Size{100, 40}).rows.size(), 1u) << "the first row always";
}

// Starts a headless program with a label, a button and a two-row menu. The units' routines write
// to log, so an empty log proves that an input stopped at the menu; what the rows do is read from
// the backend's messages and opened paths.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramSpec design;
    design.units = {
        window_unit({kX, kY, 400, 300}, kGrey).on(to_int(Event::WindowCreated), "created"),
        label(kLabel, {0, 0, 400, 200}, "").on(to_int(Event::LeftButtonDown), "down"),
        button(kButton, {10, 220, 60, 40}, {solid_png(60, 40, 0xFF), {}, {}, {}}).on(to_int(Event::Click), "clicked"),
    };
    routines.define_standard_entry();
    // Keeps the context the program hands to its creation routine. s() dereferences it, so it may
    // be used only after this routine has run.
    routines.define("created", [this](const RoutineContext& ctx, int32_t, int32_t, int32_t) {
      context = &ctx;
      return 0;
    });
    for (const char* name : {"down", "clicked"})
      routines.define(name, [this, name](const RoutineContext&, int32_t, int32_t, int32_t) {
        log.push_back(name);
        return 0;
      });
    RunOptions options;
    // These entries reach the backend through program, which is still null here. That works
    // because they run when a row is chosen, after the assignment below.
    options.menu = {
        {kOpenSettings, [this] { (void)b().open_path(kSettingsPath); }},
        {kAbout, [this] { b().show_message(kAbout, "QHSY-TimeOut 1.0.0.0"); }},
    };
    program = std::make_unique<HeadlessProgram>(build_image(design), routines.resolver(), Size{1920, 1080},
                                                std::move(options));
    ASSERT_TRUE(program->start());
  }

  HeadlessBackend& b() { return program->backend(); }
  Services s() const { return Services(*context); }
  // Client coordinates.
  bool right_click(int32_t x, int32_t y) { return b().right_click(kX + x, kY + y); }
  bool click(int32_t x, int32_t y) { return b().click(kX + x, kY + y); }
  bool move(int32_t x, int32_t y) { return b().move_pointer(kX + x, kY + y); }
  // Works the layout out again from the same labels and client size as SetUp. Change either there
  // and this must follow, or the pixel checks look in the wrong place.
  static MenuLayout expected_at(int32_t x, int32_t y) {
    return layout_menu(std::vector<std::string>{kOpenSettings, kAbout}, x, y, Size{400, 300});
  }
  // Light pixels of text in a row's text area (the padding left out).
  int white_in(const Rect& row) {
    // A pixel counts when its three colour channels are each 128 or more, so dim pixels are left
    // out. This finds white text on black; on a lit row the white ground would count as well.
    int n = 0;
    for (int32_t y = row.y; y < row.y + row.h; ++y)
      for (int32_t x = row.x + kMenuPadding; x < row.x + row.w - kMenuPadding; ++x)
        n += (b().pixel(x, y) & 0x808080) == 0x808080;
    return n;
  }
  // Samples the row's ground two pixels in from its corner, inside the 12 pixels of padding where
  // no text falls.
  bool lit(const Rect& row) { return b().pixel(row.x + 2, row.y + 2) == kWhite; }
  // The frame's corner belongs to the white outline. The test tells open from closed only where
  // the window beneath is not white, as on the label's black ground.
  bool menu_shown(const MenuLayout& m) { return b().pixel(m.frame.x, m.frame.y) == kWhite; }

  static constexpr Colour kWhite = 0x00FFFFFF;
  // Members are destroyed from last to first, so the program goes before the routines and the log
  // that its callbacks use.
  Routines routines;
  const RoutineContext* context = nullptr;
  std::vector<std::string> log;
  std::unique_ptr<HeadlessProgram> program;
};

TEST_F(Menu, RightClickOpensItAtThePointWhiteOnBlackInAWhiteOutline) {
  ASSERT_TRUE(right_click(100, 80));
  const MenuLayout m = expected_at(100, 80);
  b().save_png(::testing::TempDir() + "runtime_menu_open.png");
  const Rect& f = m.frame;
  // The last pixel inside is at x + w - 1 and y + h - 1: for the frame {100, 80, 122, 58} the far
  // corner is (221, 137).
  for (auto [x, y] : {std::pair{f.x, f.y}, {f.x + f.w - 1, f.y}, {f.x, f.y + f.h - 1}, {f.x + f.w - 1, f.y + f.h - 1}})
    EXPECT_EQ(b().pixel(x, y), kWhite) << x << "," << y;
  // The pointer rests on the frame's corner, one pixel outside the first row, so no row is lit on
  // opening.
  EXPECT_EQ(b().pixel(f.x + 2, f.y + 2), 0u);  // black ground, nothing lit
  EXPECT_EQ(b().pixel(f.x - 1, f.y - 1), 0u);  // the label's ground around it
  for (const Rect& row : m.rows) EXPECT_GT(white_in(row), 20);
  EXPECT_GT(white_in(m.rows[0]), white_in(m.rows[1]));  // six characters against two
  EXPECT_TRUE(log.empty()) << "the right button reaches no unit";
}

TEST_F(Menu, TheRowUnderThePointerIsLitAndClickingItRunsItsEntry) {
  ASSERT_TRUE(right_click(100, 80));
  const MenuLayout m = expected_at(100, 80);
  ASSERT_TRUE(move(m.rows[1].x + 10, m.rows[1].y + 10));
  EXPECT_TRUE(lit(m.rows[1]));
  EXPECT_FALSE(lit(m.rows[0]));
  EXPECT_GT(white_in(m.rows[0]), 20);
  ASSERT_TRUE(move(m.rows[0].x + 10, m.rows[0].y + 10));
  EXPECT_TRUE(lit(m.rows[0]));
  EXPECT_FALSE(lit(m.rows[1]));
  ASSERT_TRUE(move(10, 10));  // off the menu: nothing lit
  EXPECT_FALSE(lit(m.rows[0]));

  // No row is lit at this point, so the click has to find its row from its own position.
  ASSERT_TRUE(click(m.rows[1].x + 10, m.rows[1].y + 10));
  ASSERT_EQ(b().messages().size(), 1u);
  EXPECT_EQ(b().messages()[0].title, kAbout);
  EXPECT_EQ(b().messages()[0].message, "QHSY-TimeOut 1.0.0.0");
  EXPECT_FALSE(menu_shown(m));
  EXPECT_TRUE(log.empty()) << "the click on the menu went to no unit";

  // Opened at the same point with the same rows, the menu has the same layout, so m still holds.
  ASSERT_TRUE(right_click(100, 80));
  ASSERT_TRUE(click(m.rows[0].x + 10, m.rows[0].y + 10));
  EXPECT_EQ(b().opened_paths(), std::vector<std::string>{kSettingsPath});
  // Still the one message from before: choosing the first row did not run the second one's entry
  // as well.
  EXPECT_EQ(b().messages().size(), 1u);
}

TEST_F(Menu, EscapeTheMenuKeyOrAPressOutsideCloseItAndNothingElse) {
  const MenuLayout m = expected_at(100, 80);
  struct Case {
    const char* what;
    std::function<bool()> close;
  };
  // Both outside points lie clear of the frame, which spans x 100 to 221 and y 80 to 137, and each
  // is on a unit that would log the press if it got through.
  const Case cases[] = {
      {"Escape", [this] { return b().press_key(InputType::KeyEscape); }},
      {"the menu key", [this] { return b().press_key(InputType::MenuKey); }},
      {"a click outside, on the label", [this] { return click(20, 20); }},
      {"a click outside, on the button", [this] { return click(30, 240); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(right_click(100, 80));
    // Without this check a menu that failed to open would pass as one that had closed.
    ASSERT_TRUE(menu_shown(m));
    ASSERT_TRUE(c.close());
    EXPECT_FALSE(menu_shown(m));
    EXPECT_TRUE(log.empty()) << "the press that closes the menu goes no further";
    EXPECT_TRUE(b().messages().empty());
    EXPECT_TRUE(b().opened_paths().empty());
  }
  // Closed, the left button is the units' again.
  ASSERT_TRUE(click(20, 20));
  // The same two points that closed the menu above now reach their units, which shows that the
  // empty log was the menu's doing.
  ASSERT_TRUE(click(30, 240));
  EXPECT_EQ(log, (std::vector<std::string>{"down", "clicked"}));
}

TEST_F(Menu, TheKeyboardOpensItAtThePointerAndChoosesARow) {
  // No pointer seen in the window yet: amid it.
  ASSERT_TRUE(b().press_key(InputType::MenuKey));
  // Half of the 400 x 300 client area is (200, 150), and the frame fits there without being
  // shifted.
  EXPECT_TRUE(menu_shown(expected_at(200, 150)));
  ASSERT_TRUE(b().press_key(InputType::KeyEscape));

  ASSERT_TRUE(move(150, 60));
  ASSERT_TRUE(b().press_key(InputType::MenuKey));
  const MenuLayout m = expected_at(150, 60);
  ASSERT_TRUE(menu_shown(m));
  EXPECT_FALSE(lit(m.rows[0]));
  ASSERT_TRUE(b().press_key(InputType::KeyDown));
  EXPECT_TRUE(lit(m.rows[0]));
  // From no lit row, Down lights 0, then 1, then wraps to 0; Up from 0 wraps to 1.
  ASSERT_TRUE(b().press_key(InputType::KeyDown));
  ASSERT_TRUE(b().press_key(InputType::KeyDown));  // round to the first again
  ASSERT_TRUE(b().press_key(InputType::KeyUp));    // and back to the last
  EXPECT_TRUE(lit(m.rows[1]));
  // Return runs the lit row, here the second, whose entry shows a message.
  ASSERT_TRUE(b().press_key(InputType::KeyReturn));
  EXPECT_EQ(b().messages().size(), 1u);
  EXPECT_FALSE(menu_shown(m));
}

TEST_F(Menu, TheProgramCanTakeItAwayAndGiveItBack) {
  const MenuLayout m = expected_at(100, 80);
  const auto allow = [this](int32_t on) {
    s().core(CoreCommand::AllowMenu, {{static_cast<uint32_t>(on), TypeCode::Int32}});
  };
  allow(0);
  // The backend call succeeds though no menu opens, so its result cannot stand for an open menu;
  // the pixel check below decides.
  ASSERT_TRUE(right_click(100, 80));
  ASSERT_TRUE(b().press_key(InputType::MenuKey));
  EXPECT_FALSE(menu_shown(m));
  EXPECT_TRUE(log.empty()) << "the right button still reaches no unit";

  allow(1);
  ASSERT_TRUE(right_click(100, 80));
  EXPECT_TRUE(menu_shown(m));
  // Taken away while open, it closes.
  allow(0);
  // The change came from the program and not from an input event, so the frame is flushed before
  // its pixels are read.
  ASSERT_TRUE(b().flush());
  EXPECT_FALSE(menu_shown(m));
}

TEST_F(Menu, ItsRowsCanBeReplacedWhileTheProgramRuns) {
  ASSERT_TRUE(right_click(100, 80));
  // Replacing the rows closes what is open; the next menu has the new ones.
  int runs = 0;
  // The entry holds a reference to the local runs, so it must not be called once this test body
  // has returned.
  Runtime::current()->set_menu({{"Ok", [&runs] { ++runs; }}});
  ASSERT_TRUE(b().flush());
  EXPECT_FALSE(menu_shown(expected_at(100, 80)));
  ASSERT_TRUE(right_click(100, 80));
  const MenuLayout one = layout_menu(std::vector<std::string>{"Ok"}, 100, 80, Size{400, 300});
  EXPECT_EQ(one.frame.h, kMenuRowHeight + 2);
  EXPECT_TRUE(menu_shown(one));
  // This point, (100, 110), lay on the outline of the old 58-pixel frame, so black here also shows
  // that the old menu was wiped.
  EXPECT_EQ(b().pixel(one.frame.x, one.frame.y + one.frame.h), 0u) << "no second row";
  ASSERT_TRUE(click(one.rows[0].x + 5, one.rows[0].y + 5));
  EXPECT_EQ(runs, 1);
  // Neither old entry survives the replacement: the click counted in runs and showed no message.
  EXPECT_TRUE(b().messages().empty());
}

}  // namespace
}  // namespace runtime::test
