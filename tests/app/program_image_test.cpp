// The generated program image: it reads back whole, and carries the window,
// the constants, the globals and the routine directory the routines rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/const_offsets.h"
#include "app/globals_layout.h"
#include "app/routine_names.h"
#include "app/units.h"
#include "image/program_image.h"
#include "image/routine_directory.h"
#include "image/unit_table.h"

namespace {

// Reads the generated program image once and checks it at three levels: raw bytes at fixed
// offsets, the parsed header and segments, and the units, routines and constants found inside the
// segments. The suite's set-up parses in dependency order, from file bytes to image, then the unit
// table from the form segment and the routine directory from the code segment. The tests share
// these results and only read them. Handlers are compared by routine name, looked up from their
// code offset. An unreadable file gives an empty vector here, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parsed objects are static, so one parse serves the whole suite; a test that changed them
// would affect the tests after it.
class GeneratedImage : public ::testing::Test {
 protected:
  // Each step needs the one before it. A failed assertion returns at once and leaves the later
  // pointers null.
  static void SetUpTestSuite() {
    // The raw bytes are kept beside the parsed image because tests compare them with the
    // written-back image and read single offsets.
    bytes_ = new std::vector<uint8_t>(read_file(QHSY_PROGRAM_IMAGE_PATH));
    auto img = image::read_program_image(*bytes_);
    ASSERT_TRUE(img.ok()) << img.error().message;
    image_ = new image::ProgramImage(std::move(*img));
    auto units = image::read_unit_table(image_->segment(image::kFormSegment)->data);
    ASSERT_TRUE(units.ok()) << units.error().message;
    units_ = new image::UnitTable(std::move(*units));
    const auto* code = image_->segment(image::kCodeSegment);
    // The directory reader takes the code segment's relocations along with its data.
    auto routines = image::read_routine_directory(code->data, code->relocations);
    ASSERT_TRUE(routines.ok()) << routines.error().message;
    routines_ = new std::vector<image::RoutineEntry>(std::move(*routines));
  }
  // Frees in the reverse order of creation; deleting a pointer that is still null after a failed
  // set-up does nothing.
  static void TearDownTestSuite() {
    delete routines_;
    delete units_;
    delete image_;
    delete bytes_;
  }

  // Matches only the exact start of a routine. An offset inside a routine or outside the directory
  // gives an empty name, which then fails the comparison with the expected one.
  static std::string routine_at(uint32_t offset) {
    for (const auto& r : *routines_)
      if (r.offset == offset) return r.name;
    return {};
  }
  // A view into image_, not a copy, so it must not be used after the suite is torn down.
  static std::span<const uint8_t> const_data() { return image_->segment(image::kConstSegment)->data; }

  static std::vector<uint8_t>* bytes_;
  static image::ProgramImage* image_;
  static image::UnitTable* units_;
  static std::vector<image::RoutineEntry>* routines_;
};
// These start as null so that tear-down also works when set-up stopped early.
std::vector<uint8_t>* GeneratedImage::bytes_ = nullptr;
image::ProgramImage* GeneratedImage::image_ = nullptr;
image::UnitTable* GeneratedImage::units_ = nullptr;
std::vector<image::RoutineEntry>* GeneratedImage::routines_ = nullptr;

TEST_F(GeneratedImage, HeaderLibrariesAndSegmentsAreThoseOfTheProgram) {
  // A round trip: writing the parsed image back must give the same bytes, which catches fields the
  // reader drops as well as padding or order that the writer would not produce.
  EXPECT_EQ(image::write_program_image(*image_), *bytes_) << "the image is not in its canonical layout";
  const auto& h = image_->header;
  EXPECT_EQ(h.field_28, 1u);
  EXPECT_EQ(h.field_2c, 3u);
  EXPECT_EQ(h.field_30, 0u);
  EXPECT_EQ(h.field_34, 0x16EDCu);
  EXPECT_EQ(h.field_38, 3u);
  // Two header words hold the same offset as the const segment's header, because const is the
  // first segment of the chain.
  EXPECT_EQ(h.field_54, h.first_segment);
  EXPECT_EQ(h.const_header, h.first_segment);

  std::vector<std::string> libraries;
  // Each library becomes one string of name, guid and version, so a failure shows the complete
  // entry.
  for (const auto& lib : image_->libraries)
    libraries.push_back(lib.name + "/" + lib.guid + "/" + lib.major + "." + lib.minor);
  EXPECT_EQ(libraries,
            (std::vector<std::string>{
                "krnln/d09f2340818511d396f6aaf844c7e325/5.7", "iext/27bb20fdd3e145e4bee3db39ddd6e64c/2.0",
                "EThread/5F99C1642A2F4e03850721B4F5D7C3F8/2.0", "shell/52F260023059454187AF826A3C07AF2A/3.0"}));
  // "系统核心支持库" in GBK.
  EXPECT_EQ(image_->libraries[0].description, "\xCF\xB5\xCD\xB3\xBA\xCB\xD0\xC4\xD6\xA7\xB3\xD6\xBF\xE2");

  // An assertion, because the checks below index the three commands.
  ASSERT_EQ(image_->dll_commands.size(), 3u);
  EXPECT_EQ(image_->dll_commands[0].library, "");
  EXPECT_EQ(image_->dll_commands[0].function, "AddFontResourceA");
  EXPECT_EQ(image_->dll_commands[1].library, "kernel32");
  EXPECT_EQ(image_->dll_commands[1].function, "GetLocalTime");
  EXPECT_EQ(image_->dll_commands[2].library, "");
  EXPECT_EQ(image_->dll_commands[2].function, "RemoveFontResourceA");
  // The empty library names share the program's empty text; the other texts
  // close the const segment, library names first, each once.
  EXPECT_EQ(image_->dll_commands[0].library_name_offset, app::const_offset::EmptyText);
  EXPECT_EQ(image_->dll_commands[2].library_name_offset, app::const_offset::EmptyText);
  // The texts are packed with their closing zero: kernel32 takes 8 + 1 = 9 bytes, AddFontResourceA
  // 17, GetLocalTime 13 and RemoveFontResourceA 20. Each offset is therefore the previous one plus
  // that length.
  const uint32_t dll_texts = image_->dll_commands[1].library_name_offset;
  EXPECT_EQ(image_->dll_commands[0].function_name_offset, dll_texts + 9);
  EXPECT_EQ(image_->dll_commands[1].function_name_offset, dll_texts + 9 + 17);
  EXPECT_EQ(image_->dll_commands[2].function_name_offset, dll_texts + 9 + 17 + 13);
  // The last text ends where the segment ends, so anything appended behind these names fails here.
  EXPECT_EQ(const_data().size(), dll_texts + 9 + 17 + 13 + 20);

  std::vector<std::string> chain;
  // The chain order counts, not just the set of names.
  for (const auto& s : image_->segments) chain.push_back(s.name);
  EXPECT_EQ(chain, (std::vector<std::string>{"const", "form", "help", "code", "var", "@reloc1"}));
  const auto* var = image_->segment(image::kVarSegment);
  // The var segment has a size but no bytes in the file.
  EXPECT_FALSE(var->stored);
  EXPECT_EQ(var->flags, 0x13u);
  // The layout is computed for this build's pointer width, so the image must have been generated
  // for the same width as the test.
  EXPECT_EQ(var->size, app::var_layout(sizeof(void*)).size);
  EXPECT_EQ(image_->segment(image::kHelpSegment)->data, std::vector<uint8_t>(56, 0));
  EXPECT_EQ(image_->segment(image::kCodeSegment)->flags, 0x5u);
  auto groups = image::read_relocation_groups(*image_->segment(image::kRelocSegment));
  ASSERT_TRUE(groups.ok());
  // The relocation segment must be readable and still list nothing; the code segment's own
  // relocations are checked separately below.
  for (const auto& g : groups->groups) EXPECT_TRUE(g.empty());
  EXPECT_TRUE(image::check_code_relocations(*image_).ok());
}

// Reads little-endian, so the bytes 62 01 00 00 give 0x162. The top byte is cast before its shift
// because a value of 0x80 or more would not fit a signed int after moving 24 bits. at() throws
// when the image is too short, rather than reading past its end.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// The bytes the program's image has always had where nothing of ours sizes
// them: the header's fixed words, the library list ending right in front of
// the first segment, and the const segment's header there. Settings and
// overlays must never add a DLL command, a library or a binding.
TEST_F(GeneratedImage, HeaderBytesAreThoseTheProgramWasMadeWith) {
  for (size_t i = 0; i < 0x24; ++i) EXPECT_EQ(bytes_->at(i), 0) << "zero area byte " << i;
  struct Word {
    size_t at;
    uint32_t value;
  };
  // 0x162 appears three times as the offset of the first segment's header. That header is 56 bytes
  // long, so its data begins at 0x162 + 0x38 = 0x19A, the value expected at 0x2C within it.
  for (const Word& w : {Word{0x24, 0x162}, Word{0x28, 1}, Word{0x2C, 3}, Word{0x30, 0}, Word{0x34, 0x16EDC},
                        Word{0x38, 3}, Word{0x40, 0x162}, Word{0x54, 0x162},
                        // the const segment's header: size, flags, no relocations, data behind it
                        Word{0x162, 56}, Word{0x162 + 0x08, 1}, Word{0x162 + 0x20, 0}, Word{0x162 + 0x2C, 0x19A},
                        Word{0x162 + 0x30, 0}, Word{0x162 + 0x34, 0}})
    EXPECT_EQ(u32_at(*bytes_, w.at), w.value) << "image offset 0x" << std::hex << w.at;
  // The library list starts behind the two arrays of three and ends with the
  // empty record at 0x161.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_->data() + 0x70), 5), "krnln");
  EXPECT_EQ(bytes_->at(0x160), 0);
  EXPECT_EQ(bytes_->at(0x161), 0);
  // This constructor reads up to a zero byte, so the name must match in full and be terminated
  // there; the library name above is compared over 5 characters only.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes_->data() + 0x162 + 0x0C)), "const");
  // The other segments' headers are where the chain puts them.
  const auto& h = image_->header;
  // The word at 4 in a segment header leads to the next header, and the form header follows
  // directly behind the const data.
  EXPECT_EQ(u32_at(*bytes_, 0x162 + 0x04), h.form_header);
  EXPECT_EQ(h.form_header, 0x19A + image_->segment(image::kConstSegment)->data.size());
  EXPECT_EQ(u32_at(*bytes_, h.var_header + 0x28), 0u);
  // Where the const header holds its data offset, the var header holds all ones, in line with its
  // data not being stored.
  EXPECT_EQ(u32_at(*bytes_, h.var_header + 0x2C), 0xFFFFFFFFu);
}

// Each unit handles exactly the events the program has handlers for; a
// press anywhere reaches the program through a command, not a binding.
TEST_F(GeneratedImage, BindingsAreTheProgramsHandlersAndNoMore) {
  using namespace app::unit;
  // Each binding becomes a line of unit id, event number and routine name. An offset without a
  // routine leaves the name empty, so the line cannot match.
  std::vector<std::string> bindings;
  for (const auto& u : units_->units)
    for (const auto& e : u.events) {
      // Eight hexadecimal digits and the closing zero fit with room to spare for a 32-bit id.
      char id[16];
      std::snprintf(id, sizeof id, "%08X", u.id);
      bindings.push_back(std::string(id) + " " + std::to_string(e.event) + " " + routine_at(e.handler));
    }
  // Sorting makes the result independent of the unit order, which has its own test. The expected
  // list must stay in string order too, so a new binding belongs at its sorted place, not at the
  // end.
  std::sort(bindings.begin(), bindings.end());
  // clang-format off
  EXPECT_EQ(bindings, (std::vector<std::string>{
                          "06010000 0 qhsy_created",
                          "06010000 2 qhsy_destroyed",
                          "06010000 3 qhsy_moved",
                          "16010002 -3 qhsy_lock",
                          "16010012 0 qhsy_start_action",
                          "16010013 0 qhsy_stop_action",
                          "16010019 -1 qhsy_select_hours",
                          "1601001A -1 qhsy_select_minutes",
                          "1601001B -1 qhsy_select_seconds",
                          "1601001C -1 qhsy_click_millis",
                          "1601002B 0 qhsy_key_1",
                          "1601002C 0 qhsy_key_2",
                          "1601002D 0 qhsy_key_3",
                          "1601002E 0 qhsy_key_4",
                          "1601002F 0 qhsy_key_5",
                          "16010030 0 qhsy_key_6",
                          "16010031 0 qhsy_key_7",
                          "16010032 0 qhsy_key_8",
                          "16010033 0 qhsy_key_9",
                          "16010034 0 qhsy_key_0",
                          "1601013F 0 qhsy_tick",
                          "160101DE 0 qhsy_close",
                          "160101DF 0 qhsy_minimise",
                          "160123DD 0 qhsy_switch_window_mode",
                          "16012488 0 qhsy_unlock_check",
                      }));
  // clang-format on
}

TEST_F(GeneratedImage, EntryAndEveryBindingNameARoutineOfTheDirectory) {
  auto entry = image::entry_code_offset(*image_);
  ASSERT_TRUE(entry.ok());
  // The entry offset must be the exact start of a routine, since routine_at() finds nothing in
  // between.
  EXPECT_EQ(routine_at(*entry), app::routine::kEntry);

  std::set<std::string> directory;
  for (const auto& r : *routines_) directory.insert(r.name);
  // Equal sets mean that a routine left out of the directory fails as much as an extra one.
  // Repeated names would merge into one.
  EXPECT_EQ(directory, std::set<std::string>(std::begin(app::routine::kAll), std::end(app::routine::kAll)));

  std::set<std::string> bound;
  for (const auto& u : units_->units)
    for (const auto& e : u.events) {
      const std::string name = routine_at(e.handler);
      // Checked before the insert, so the message names the unit and event of an unresolved
      // handler instead of only upsetting the count.
      EXPECT_FALSE(name.empty()) << std::hex << u.id << " event " << e.event;
      bound.insert(name);
    }
  // Every routine but the ones the program calls itself is bound to an event.
  EXPECT_EQ(bound.size(), 25u);
  const auto* window = units_->find(app::unit::kWindowSelf);
  ASSERT_NE(window, nullptr);
  // Not sorted, so this also fixes the order in which the window's events are stored.
  std::vector<std::string> window_events;
  for (const auto& e : window->events) window_events.push_back(std::to_string(e.event) + ":" + routine_at(e.handler));
  EXPECT_EQ(window_events, (std::vector<std::string>{"0:qhsy_created", "2:qhsy_destroyed", "3:qhsy_moved"}));
  EXPECT_EQ(routine_at(units_->find(app::unit::标签1)->events.at(0).handler), app::routine::kLock);
  EXPECT_EQ(units_->find(app::unit::标签1)->events.at(0).event, -3);
  // The unit numbered 10 is the key for 0, so the number in a unit's name is not always its digit.
  EXPECT_EQ(routine_at(units_->find(app::unit::数字10)->events.at(0).handler), app::routine::kKey0);
}

TEST_F(GeneratedImage, UnitTableHoldsTheWindowAndItsUnitsInStackingOrder) {
  using namespace app::unit;
  EXPECT_EQ(units_->window_id, app::kCountdownWindow);
  EXPECT_EQ(units_->opaque_08, 0x11405F10u);
  EXPECT_EQ(units_->opaque_0c, 0x027A0A84u);
  EXPECT_EQ(units_->word_10, 0x19010003u);
  // The table order is the stacking order, so moving a unit here changes what lies on top of what.
  // Containers do not have to come before their children: 数字1 follows its frame while the other
  // keys precede it.
  const std::vector<uint32_t> order = {kWindowSelf,
                                       停止计时权限,
                                       标签提示M,
                                       标签提示H,
                                       图形按钮_切换窗口,
                                       图形按钮_关闭,
                                       图形按钮_最小化,
                                       时钟0,
                                       时钟2,
                                       编辑框_S,
                                       编辑框_H,
                                       编辑框_M,
                                       数字7,
                                       数字8,
                                       数字9,
                                       数字10,
                                       数字4,
                                       数字5,
                                       数字6,
                                       数字3,
                                       数字2,
                                       外形框_设置时间,
                                       数字1,
                                       透明标签2,
                                       透明标签1,
                                       标签_ms,
                                       标签_S,
                                       标签_M,
                                       标签_H,
                                       外形框2,
                                       图形按钮_停止计时,
                                       图形按钮_开始计时,
                                       外形框1,
                                       时钟1,
                                       标签1};
  std::vector<uint32_t> ids;
  for (const auto& u : units_->units) ids.push_back(u.id);
  EXPECT_EQ(ids, order);

  // The window is the first entry, as the order above requires.
  const auto& window = units_->units[0];
  // This is the size stored in the image; start-up replaces it with the full screen.
  EXPECT_EQ(std::tie(window.left, window.top, window.width, window.height), std::make_tuple(50, 50, 1112, 758));
  const auto& wd = std::get<image::WindowData>(window.data);
  EXPECT_EQ(wd.ground(), 0x00606060u);
  EXPECT_EQ(wd.title.size(), 18u);

  // Children are listed in the same relative order as in the table above, so a change of stacking
  // has to be made in both places.
  EXPECT_EQ(units_->find(外形框2)->children,
            (std::vector<uint32_t>{标签提示M, 标签提示H, 编辑框_S, 编辑框_H, 编辑框_M, 透明标签2, 透明标签1, 标签_ms,
                                   标签_S, 标签_M, 标签_H}));
  EXPECT_EQ(units_->find(外形框_设置时间)->children,
            (std::vector<uint32_t>{数字7, 数字8, 数字9, 数字10, 数字4, 数字5, 数字6, 数字3, 数字2, 数字1}));
  EXPECT_EQ(units_->find(外形框1)->children, (std::vector<uint32_t>{图形按钮_停止计时, 图形按钮_开始计时}));

  int hands = 0;
  // The comparison adds 1 for each unit with the hand cursor.
  for (const auto& u : units_->units) hands += u.cursor == image::kCursorHand;
  EXPECT_EQ(hands, 18);
  const auto* editor = units_->find(编辑框_H);
  // Relative to the container 外形框2, so a negative top places the field's upper edge above the
  // frame's.
  EXPECT_EQ(editor->top, -11);
  EXPECT_FALSE(editor->visible());
  EXPECT_TRUE(editor->flags & image::kFlagEditBox);
  const auto& editor_data = std::get<image::EditBoxData>(editor->data);
  // An assertion on the size first, since the byte table below is meant for exactly 78 bytes.
  ASSERT_EQ(editor_data.raw.size(), 78u);
  // The same colour shows in the raw bytes: FF at 4 and 80 at 5, low byte first, read as
  // 0x000080FF.
  EXPECT_EQ(editor_data.text_colour(), 0x000080FFu);
  const std::vector<std::pair<size_t, uint8_t>> nonzero = {{4, 0xFF}, {5, 0x80}, {12, 1},  {28, 1},
                                                           {32, 1},   {36, '*'}, {50, 100}};
  // Every byte is checked, with 0 expected for those not listed, so a stray value fails with its
  // index.
  for (size_t i = 0; i < editor_data.raw.size(); ++i) {
    auto it = std::find_if(nonzero.begin(), nonzero.end(), [i](const auto& b) { return b.first == i; });
    EXPECT_EQ(editor_data.raw[i], it == nonzero.end() ? 0 : it->second) << "byte " << i;
  }
  // This unit has the edit box flag but carries no edit box data, so code must not infer the
  // data's type from the flag.
  EXPECT_TRUE(std::holds_alternative<image::NoKindData>(units_->find(停止计时权限)->data));
  EXPECT_TRUE(units_->find(停止计时权限)->flags & image::kFlagEditBox);
  EXPECT_TRUE(std::holds_alternative<image::NoKindData>(units_->find(时钟0)->data));
  // The keypad is stored hidden, which is why it stays out of sight until a time label is clicked.
  EXPECT_FALSE(units_->find(外形框_设置时间)->visible());
}

TEST_F(GeneratedImage, LabelFontsAndButtonPicturesAreAsDesigned) {
  using namespace app::unit;
  struct Expected {
    uint32_t id;
    int32_t height, weight;
    uint8_t pitch;
    uint32_t alignment;
    std::string caption;
  };
  // The caption of 标签1 here is only what the image stores; start-up replaces it with the title.
  for (const Expected& e :
       {Expected{标签1, -48, 700, 0x22, 1, "\xB1\xEA\xC7\xA9"}, Expected{标签_H, -133, 700, 0x22, 1, "00"},
        Expected{标签_ms, -80, 700, 0x22, 1, "000"}, Expected{标签提示H, -16, 400, 0, 0, ":"}}) {
    // std::get throws if the unit holds another kind of data, so the label type is checked along
    // with its values.
    const auto& label = std::get<image::LabelData>(units_->find(e.id)->data);
    EXPECT_EQ(label.font.height, e.height) << std::hex << e.id;
    EXPECT_EQ(label.font.weight, e.weight);
    EXPECT_EQ(label.font.charset, 134);
    EXPECT_EQ(label.font.pitch_and_family, e.pitch);
    EXPECT_EQ(label.alignment(), e.alignment);
    EXPECT_EQ(label.caption, e.caption);
  }
  // The transparent label has a data type of its own, so it cannot join the loop above.
  const auto& colon = std::get<image::TransparentLabelData>(units_->find(透明标签1)->data);
  EXPECT_EQ(colon.caption, ":");
  EXPECT_EQ(colon.font.pitch_and_family, 0x31);

  const auto& close = std::get<image::GraphicButtonData>(units_->find(图形按钮_关闭)->data);
  EXPECT_FALSE(close.slots[0].empty());
  // Slots 0 and 2 of the close button hold the same picture, while the start button below leaves
  // slot 2 empty, so an empty slot is a valid state.
  EXPECT_EQ(close.slots[2], close.slots[0]);
  EXPECT_TRUE(close.slots[3].empty());
  const auto& start = std::get<image::GraphicButtonData>(units_->find(图形按钮_开始计时)->data);
  // The picture is stored as the file's own bytes, without conversion, so any edit to the asset
  // needs a newly generated image.
  EXPECT_EQ(start.slots[0], read_file(std::string(QHSY_ASSETS_DIR) + "/buttons/start-1.png"));
  EXPECT_TRUE(start.slots[2].empty());
  const auto& zero = std::get<image::GraphicButtonData>(units_->find(数字10)->data);
  EXPECT_EQ(zero.slots[0], read_file(std::string(QHSY_ASSETS_DIR) + "/buttons/key-0-1.png"));
}

TEST_F(GeneratedImage, ConstantOffsetsReadTheConstantsInPlace) {
  namespace co = app::const_offset;
  EXPECT_EQ(co::DigitsText00, 0u);
  // The text 00 and its closing zero take 3 bytes, so the next constant begins at 3.
  EXPECT_EQ(co::DigitsText000, 3u);
  // The generated size must match the segment that was read; otherwise the offsets belong to
  // another image.
  EXPECT_EQ(co::kConstSegmentSize, const_data().size());
  struct TextCase {
    uint32_t offset;
    std::string text;
  };
  for (const TextCase& t :
       {TextCase{co::DigitText3, "3"}, TextCase{co::FontFileNameText, "LCD-BOLD.TTF"}, TextCase{co::EmptyText, ""},
        TextCase{co::FontFaceText, "LCD"}, TextCase{co::EpochText, "1970-01-01 08:00:00"},
        TextCase{co::UnlockCodeText, "241314"}, TextCase{co::DefaultFaceText, "\xCB\xCE\xCC\xE5"}}) {
    // An offset that does not lead to a readable text is reported as an error and stops the test
    // before the value is used.
    auto text = image::const_text(const_data(), t.offset);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, t.text);
  }
  // Compared exactly, which works because the image should hold the same double as the literal.
  // Two of them place buttons: on a 1920 wide screen 1920 - 54 = 1866 and 960 - 450 = 510.
  for (auto [offset, value] : {std::pair{co::CloseButtonFromRight, 54.0}, std::pair{co::MsPerHour, 3600000.0},
                               std::pair{co::CompareEpsilon, 1e-07}, std::pair{co::StartButtonLeftOfCentre, 450.0}}) {
    auto number = image::const_number(const_data(), offset);
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(*number, value);
  }
  for (auto [offset, file] :
       {std::pair{co::LcdFontData, "/font/LCD-BOLD.TTF"}, std::pair{co::AlarmSound1, "/sounds/alarm-signal.wav"},
        std::pair{co::AlarmSound2, "/sounds/alarm-announcement.wav"}}) {
    auto set = image::const_byte_set(const_data(), offset);
    ASSERT_TRUE(set.ok());
    // Ranges of different length are not equal, so a truncated or extended asset fails as well as
    // a changed byte.
    EXPECT_TRUE(std::ranges::equal(*set, read_file(std::string(QHSY_ASSETS_DIR) + file))) << file;
  }
}

}  // namespace
