/*
 * Turns the constant tables below into the unit table of the countdown window. Builder walks
 * kUnits once, looks up further settings by unit id in the label, button, editor and event tables,
 * converts texts to GBK and takes pictures from the loaded assets. The first problem is remembered
 * while the walk goes on, and build() then returns it in place of the table. picture_paths() reads
 * the same button table, so the files that get loaded are the ones the builder asks for.
 */
#include "window_definition.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/routine_names.h"
#include "app/units.h"
#include "runtime/services.h"
#include "text/gbk_text.h"

namespace app {

namespace {

using image::UnitKind;
namespace u = unit;
// Container value of units that sit directly on the window. It matches no unit id, so these units
// appear in no children list.
constexpr uint32_t kOnWindow = 0;

// The window's own settings.
constexpr int32_t kWindowLeft = 50, kWindowTop = 50, kWindowWidth = 1112, kWindowHeight = 758;
constexpr std::array<uint32_t, 22> kWindowWords = {0, 1, 0x00606060, 0, 1, 1, 1, 1, 0, 0, 0,
                                                   0, 0, 1,          0, 0, 1, 0, 0, 0, 0, 0};
constexpr const char* kWindowTitle = "青禾书苑倒计时系统";
constexpr uint32_t kOpaque08 = 0x11405F10, kOpaque0C = 0x027A0A84, kWord10 = 0x19010003;

// The kind decides what else a unit needs: a Label must have a row in kLabels and a GraphicButton
// one in kButtons, or the build reports an error. A unit without rows in kEvents is accepted and
// gets no bindings.
struct UnitDef {
  uint32_t id;
  const char* name;
  UnitKind kind;
  // Id of the enclosing unit, or kOnWindow. A container may be listed after its children, as 外形框2
  // is, because unit_record() scans the whole table for them.
  uint32_t container;
  int32_t left, top, width, height;
  bool visible;
  bool hand;
};

// Stacking order: the first listed lies on top.
constexpr UnitDef kUnits[] = {
    {u::停止计时权限, "停止计时权限", UnitKind::EditBox, kOnWindow, 112, 632, 208, 80, false, false},
    {u::标签提示M, "标签提示M", UnitKind::Label, u::外形框2, 792, 24, 16, 32, false, false},
    {u::标签提示H, "标签提示H", UnitKind::Label, u::外形框2, 768, 24, 16, 32, false, false},
    {u::图形按钮_切换窗口, "图形按钮_切换窗口", UnitKind::GraphicButton, kOnWindow, 720, 30, 24, 24, true, true},
    {u::图形按钮_关闭, "图形按钮_关闭", UnitKind::GraphicButton, kOnWindow, 775, 30, 24, 24, true, true},
    {u::图形按钮_最小化, "图形按钮_最小化", UnitKind::GraphicButton, kOnWindow, 672, 30, 24, 24, true, true},
    {u::时钟0, "时钟0", UnitKind::Timer, kOnWindow, 1024, 512, 56, 48, true, false},
    {u::时钟2, "时钟2", UnitKind::Timer, kOnWindow, 1016, 392, 48, 72, true, false},
    {u::编辑框_S, "编辑框_S", UnitKind::EditBox, u::外形框2, 508, -11, 223, 160, false, false},
    {u::编辑框_H, "编辑框_H", UnitKind::EditBox, u::外形框2, 0, -11, 223, 160, false, false},
    {u::编辑框_M, "编辑框_M", UnitKind::EditBox, u::外形框2, 254, -11, 223, 160, false, false},
    {u::数字7, "数字7", UnitKind::GraphicButton, u::外形框_设置时间, 421, 1, 70, 70, true, true},
    {u::数字8, "数字8", UnitKind::GraphicButton, u::外形框_设置时间, 491, 1, 70, 70, true, true},
    {u::数字9, "数字9", UnitKind::GraphicButton, u::外形框_设置时间, 561, 1, 70, 70, true, true},
    {u::数字10, "数字10", UnitKind::GraphicButton, u::外形框_设置时间, 631, 1, 70, 70, true, true},
    {u::数字4, "数字4", UnitKind::GraphicButton, u::外形框_设置时间, 211, 1, 70, 70, true, true},
    {u::数字5, "数字5", UnitKind::GraphicButton, u::外形框_设置时间, 281, 1, 70, 70, true, true},
    {u::数字6, "数字6", UnitKind::GraphicButton, u::外形框_设置时间, 351, 1, 70, 70, true, true},
    {u::数字3, "数字3", UnitKind::GraphicButton, u::外形框_设置时间, 141, 1, 70, 70, true, true},
    {u::数字2, "数字2", UnitKind::GraphicButton, u::外形框_设置时间, 71, 1, 70, 70, true, true},
    {u::外形框_设置时间, "外形框_设置时间", UnitKind::ShapeBox, kOnWindow, 120, 401, 710, 72, false, false},
    {u::数字1, "数字1", UnitKind::GraphicButton, u::外形框_设置时间, 1, 1, 70, 70, true, true},
    {u::透明标签2, "透明标签2", UnitKind::TransparentLabel, u::外形框2, 462, 5, 41, 152, true, false},
    {u::透明标签1, "透明标签1", UnitKind::TransparentLabel, u::外形框2, 208, 3, 41, 152, true, false},
    {u::标签_ms, "标签_ms", UnitKind::Label, u::外形框2, 741, 72, 179, 88, true, false},
    {u::标签_S, "标签_S", UnitKind::Label, u::外形框2, 509, 1, 223, 160, true, true},
    {u::标签_M, "标签_M", UnitKind::Label, u::外形框2, 255, 1, 223, 160, true, true},
    {u::标签_H, "标签_H", UnitKind::Label, u::外形框2, 1, 1, 223, 160, true, true},
    {u::外形框2, "外形框2", UnitKind::ShapeBox, kOnWindow, 120, 176, 928, 162, true, false},
    {u::图形按钮_停止计时, "图形按钮_停止计时", UnitKind::GraphicButton, u::外形框1, 511, 1, 300, 100, true, true},
    {u::图形按钮_开始计时, "图形按钮_开始计时", UnitKind::GraphicButton, u::外形框1, 77, 1, 300, 100, true, true},
    {u::外形框1, "外形框1", UnitKind::ShapeBox, kOnWindow, 56, 472, 928, 102, true, false},
    {u::时钟1, "时钟1", UnitKind::Timer, kOnWindow, 912, 376, 80, 56, true, false},
    {u::标签1, "标签1", UnitKind::Label, kOnWindow, 0, 64, 1112, 56, true, false},
};
// Stops compilation when a row is added or dropped without changing the count. It does not notice
// two rows with the same id.
static_assert(std::size(kUnits) == 34);

// Design fonts as LOGFONTA values.
struct FontDef {
  const char* face;
  // Negative, as LOGFONT has it, for character height instead of cell height. The values fit point
  // sizes at 96 dpi: 100 * 96 / 72 gives 133, 60 gives 80, 36 gives 48 and 12 gives 16.
  int32_t height;
  int32_t weight;
  uint8_t out_precision, clip_precision, quality, pitch_and_family;
};
// log_font() applies this to every font, so FontDef has no charset field.
constexpr uint8_t kCharsetGb2312 = 134;
constexpr FontDef kYaHei100 = {"微软雅黑", -133, 700, 3, 2, 1, 0x22};
constexpr FontDef kYaHei60 = {"微软雅黑", -80, 700, 3, 2, 1, 0x22};
constexpr FontDef kYaHei36 = {"微软雅黑", -48, 700, 3, 2, 1, 0x22};
constexpr FontDef kDefault12 = {"", -16, 400, 0, 0, 0, 0};
constexpr FontDef kChangMeiHei100 = {"文鼎CS长美黑", -133, 700, 3, 2, 1, 0x31};

struct LabelDef {
  uint32_t id;
  const char* caption;
  FontDef font;
  uint32_t alignment;
};
constexpr uint32_t kCentred = image::LabelData::kAlignCentre, kFromLeft = image::LabelData::kAlignLeft;
// Must cover each unit of kind Label in kUnits. Rows are found by id, so their order has no
// effect, unlike that of kUnits.
constexpr LabelDef kLabels[] = {
    {u::标签1, "标签", kYaHei36, kCentred},     {u::标签_H, "00", kYaHei100, kCentred},
    {u::标签_M, "00", kYaHei100, kCentred},     {u::标签_S, "00", kYaHei100, kCentred},
    {u::标签_ms, "000", kYaHei60, kCentred},    {u::标签提示H, ":", kDefault12, kFromLeft},
    {u::标签提示M, ":", kDefault12, kFromLeft},
};
// The alignment word is set per label.
constexpr std::array<uint32_t, 16> kLabelWords = {0, 8, 0,          0x00808080, 0x00FFFFFF, 0x00808080, 0x00FFFFFF, 0,
                                                  1, 0, 0x00808080, 0x00FFFFFF, 0x00808080, 0,          1,          0};

struct ButtonDef {
  uint32_t id;
  const char* slot1;
  const char* slot2;
  // True puts the slot 1 picture into the third slot as well; false leaves that slot as
  // GraphicButtonData sets it up.
  bool slot3_copies_slot1;
};
// The row order is also the order of picture_paths(). 数字10 is the zero key: its pictures are the
// key-0 files, and kEvents binds it to kKey0.
constexpr ButtonDef kButtons[] = {
    {u::图形按钮_最小化, "buttons/minimise-1.png", "buttons/minimise-2.png", true},
    {u::图形按钮_切换窗口, "buttons/switch-1.png", "buttons/switch-2.png", true},
    {u::图形按钮_关闭, "buttons/close-1.png", "buttons/close-2.png", true},
    {u::图形按钮_开始计时, "buttons/start-1.png", "buttons/start-2.png", false},
    {u::图形按钮_停止计时, "buttons/stop-1.png", "buttons/stop-2.png", false},
    {u::数字1, "buttons/key-1-1.png", "buttons/key-1-2.png", false},
    {u::数字2, "buttons/key-2-1.png", "buttons/key-2-2.png", false},
    {u::数字3, "buttons/key-3-1.png", "buttons/key-3-2.png", false},
    {u::数字4, "buttons/key-4-1.png", "buttons/key-4-2.png", false},
    {u::数字5, "buttons/key-5-1.png", "buttons/key-5-2.png", false},
    {u::数字6, "buttons/key-6-1.png", "buttons/key-6-2.png", false},
    {u::数字7, "buttons/key-7-1.png", "buttons/key-7-2.png", false},
    {u::数字8, "buttons/key-8-1.png", "buttons/key-8-2.png", false},
    {u::数字9, "buttons/key-9-1.png", "buttons/key-9-2.png", false},
    {u::数字10, "buttons/key-0-1.png", "buttons/key-0-2.png", false},
};
constexpr std::array<uint32_t, 3> kButtonWords = {0, 0, runtime::kNoColour};
constexpr std::array<uint32_t, 7> kShapeBoxWords = {0, 0, 0, 1, 1, 0x00FFFFFF, runtime::kNoColour};

// The field editors' stored settings; the unlock entry stores none.
constexpr uint32_t kFieldEditors[] = {u::编辑框_H, u::编辑框_M, u::编辑框_S};
// The low byte is red, as in a Windows COLORREF: FF red, 80 green and 00 blue.
constexpr uint32_t kEditBoxOrange = 0x000080FF;
// Their other stored words, by byte offset (the last one is not aligned).
constexpr std::pair<size_t, uint32_t> kEditBoxWords[] = {{12, 1}, {28, 1}, {32, 1}, {36, '*'}, {50, 100}};

struct EventDef {
  uint32_t unit;
  runtime::Event event;
  const char* routine;
};
// A unit may have several rows, as kWindowSelf does with three, and events_of() keeps their order.
// Units with no row, such as 时钟1 and 时钟2, get an empty list.
constexpr EventDef kEvents[] = {
    {u::kWindowSelf, runtime::Event::WindowCreated, routine::kCreated},
    {u::kWindowSelf, runtime::Event::WindowDestroyed, routine::kDestroyed},
    {u::kWindowSelf, runtime::Event::WindowMoved, routine::kMoved},
    {u::图形按钮_开始计时, runtime::Event::Click, routine::kStartAction},
    {u::图形按钮_停止计时, runtime::Event::Click, routine::kStopAction},
    {u::时钟0, runtime::Event::TimerElapsed, routine::kTick},
    {u::数字1, runtime::Event::Click, routine::kKey1},
    {u::数字2, runtime::Event::Click, routine::kKey2},
    {u::数字3, runtime::Event::Click, routine::kKey3},
    {u::数字4, runtime::Event::Click, routine::kKey4},
    {u::数字5, runtime::Event::Click, routine::kKey5},
    {u::数字6, runtime::Event::Click, routine::kKey6},
    {u::数字7, runtime::Event::Click, routine::kKey7},
    {u::数字8, runtime::Event::Click, routine::kKey8},
    {u::数字9, runtime::Event::Click, routine::kKey9},
    {u::数字10, runtime::Event::Click, routine::kKey0},
    {u::标签_H, runtime::Event::LeftButtonDown, routine::kSelectHours},
    {u::标签_M, runtime::Event::LeftButtonDown, routine::kSelectMinutes},
    {u::标签_S, runtime::Event::LeftButtonDown, routine::kSelectSeconds},
    {u::标签_ms, runtime::Event::LeftButtonDown, routine::kClickMillis},
    {u::图形按钮_切换窗口, runtime::Event::Click, routine::kSwitchWindowMode},
    {u::图形按钮_最小化, runtime::Event::Click, routine::kMinimise},
    {u::图形按钮_关闭, runtime::Event::Click, routine::kClose},
    {u::标签1, runtime::Event::DoubleClick, routine::kLock},
    {u::停止计时权限, runtime::Event::ContentChanged, routine::kUnlockCheck},
};

// Linear search that returns the first row with the id, or nullptr, so a repeated id would hide
// the later row. The result points into the table, which must outlive it. Callers name T
// themselves because it cannot be deduced when an array is passed for a span.
template <typename T>
const T* find_by_id(std::span<const T> table, uint32_t id) {
  auto it = std::find_if(table.begin(), table.end(), [id](const T& d) { return d.id == id; });
  return it == table.end() ? nullptr : &*it;
}

// Keeps references to both constructor arguments, so it must not outlive them; make_unit_table()
// creates and uses it within one expression. error_ is not reset, so each instance serves a single
// build().
class Builder {
 public:
  Builder(const Assets& assets, const RoutineOffset& routine_offset)
      : assets_(assets), routine_offset_(routine_offset) {}

  bytes::Expected<image::UnitTable, std::string> build() {
    image::UnitTable table;
    table.window_id = kCountdownWindow;
    table.opaque_08 = kOpaque08;
    table.opaque_0c = kOpaque0C;
    table.word_10 = kWord10;
    // The window's own record comes first and the units follow in kUnits order, which carries
    // their stacking order into the table.
    table.units.push_back(window_record());
    for (const UnitDef& def : kUnits) table.units.push_back(unit_record(def));
    // Checked once, after all records are made. Until then a failed helper returns an empty value
    // and the walk continues, so a table with such gaps must not be handed out.
    if (error_) return bytes::unexpected(*error_);
    return table;
  }

 private:
  std::string gbk(std::string_view utf8) {
    auto converted = text::utf8_to_gbk(utf8, text::Unconvertible::Refuse);
    if (!converted) {
      fail("text has no GBK form: " + std::string(utf8));
      return {};
    }
    return *converted;
  }

  // Looks the picture up by the exact string in kButtons; load_assets() uses the same strings,
  // through picture_paths(), as its keys. Returns a copy, which leaves the assets unchanged.
  Bytes picture(const char* path) {
    auto it = assets_.pictures.find(path);
    if (it == assets_.pictures.end()) {
      fail(std::string("missing picture ") + path);
      return {};
    }
    return it->second;
  }

  // Keeps the first message and drops later ones, so the caller learns of the earliest problem in
  // table order.
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  // Stores the offset and not the routine's name, so routine_offset_ must already give final
  // values when build() runs.
  std::vector<image::EventBinding> events_of(uint32_t id) const {
    std::vector<image::EventBinding> bindings;
    for (const EventDef& e : kEvents)
      if (e.unit == id) bindings.push_back({runtime::to_int(e.event), routine_offset_(e.routine)});
    return bindings;
  }

  // The window has no row in kUnits, so its record is made separately. Name, container, children
  // and cursor stay as UnitRecord sets them up; the title goes into the window data.
  image::UnitRecord window_record() {
    image::UnitRecord r;
    r.id = unit::kWindowSelf;
    r.kind = static_cast<uint32_t>(UnitKind::Window);
    r.left = kWindowLeft;
    r.top = kWindowTop;
    r.width = kWindowWidth;
    r.height = kWindowHeight;
    r.flags = image::kFlagVisible;
    r.events = events_of(r.id);
    image::WindowData data;
    data.words = kWindowWords;
    data.title = gbk(kWindowTitle);
    r.data = data;
    return r;
  }

  image::UnitRecord unit_record(const UnitDef& def) {
    image::UnitRecord r;
    r.id = def.id;
    r.kind = static_cast<uint32_t>(def.kind);
    r.name = gbk(def.name);
    r.left = def.left;
    r.top = def.top;
    r.width = def.width;
    r.height = def.height;
    r.container = def.container;
    // Children are collected in kUnits order, which keeps the stacking order inside a container.
    // For 外形框1 this gives the stop button, then the start button.
    for (const UnitDef& child : kUnits)
      if (child.container == def.id) r.children.push_back(child.id);
    r.cursor = def.hand ? image::kCursorHand : image::kCursorArrow;
    // The two flags are independent. The four edit boxes declared here are all hidden, so they
    // carry kFlagEditBox alone.
    r.flags = (def.visible ? image::kFlagVisible : 0) | (def.kind == UnitKind::EditBox ? image::kFlagEditBox : 0);
    r.events = events_of(def.id);
    set_kind_data(def, r);
    return r;
  }

  // The height is assigned directly after make(), so the value in FontDef is stored as it stands,
  // with no conversion from points.
  image::LogFont log_font(const FontDef& f) {
    image::LogFont font = image::LogFont::make(gbk(f.face), 0, f.weight);
    font.height = f.height;
    font.charset = kCharsetGb2312;
    font.out_precision = f.out_precision;
    font.clip_precision = f.clip_precision;
    font.quality = f.quality;
    font.pitch_and_family = f.pitch_and_family;
    return font;
  }

  // Fills r.data according to the kind. Timers and the unlock entry leave it as UnitRecord sets it
  // up. The Window case does nothing, as kUnits has no row of that kind.
  void set_kind_data(const UnitDef& def, image::UnitRecord& r) {
    switch (def.kind) {
      case UnitKind::Label: {
        const LabelDef* l = find_by_id<LabelDef>(kLabels, def.id);
        // fail() returns void, so this records the problem and leaves in one step, with r.data not
        // set.
        if (!l) return fail("label without settings: " + std::string(def.name));
        image::LabelData data;
        data.words = kLabelWords;
        // Must follow the copy of kLabelWords: the alignment is one of those words, and copying
        // them afterwards would overwrite it.
        data.set_alignment(l->alignment);
        data.font = log_font(l->font);
        data.caption = gbk(l->caption);
        r.data = data;
        return;
      }
      // Both transparent labels share these settings, so they have no table of their own; a third
      // one would look the same.
      case UnitKind::TransparentLabel: {
        image::TransparentLabelData data;
        data.caption_colour = 0x00FFFFFF;
        data.words = {0, 1, 0};
        data.font = log_font(kChangMeiHei100);
        // A plain ASCII colon has the same byte in GBK, so it needs no conversion.
        data.caption = ":";
        r.data = data;
        return;
      }
      case UnitKind::EditBox: {
        // A new edit box also leaves here with defaults unless its id is added to kFieldEditors.
        if (std::find(std::begin(kFieldEditors), std::end(kFieldEditors), def.id) == std::end(kFieldEditors))
          return;  // the unlock entry keeps every default
        image::EditBoxData data;
        data.set_text_colour(kEditBoxOrange);
        for (auto [at, value] : kEditBoxWords) data.set_word_at(at, value);
        r.data = data;
        return;
      }
      case UnitKind::ShapeBox: {
        image::ShapeBoxData data;
        data.words = kShapeBoxWords;
        r.data = data;
        return;
      }
      case UnitKind::GraphicButton: {
        const ButtonDef* b = find_by_id<ButtonDef>(kButtons, def.id);
        if (!b) return fail("button without pictures: " + std::string(def.name));
        image::GraphicButtonData data;
        data.words = kButtonWords;
        data.slots[0] = picture(b->slot1);
        data.slots[1] = picture(b->slot2);
        // Must come after slot 0 is filled. If that picture is missing both slots are empty, but
        // the recorded error keeps the table from being returned.
        if (b->slot3_copies_slot1) data.slots[2] = data.slots[0];
        r.data = data;
        return;
      }
      case UnitKind::Timer:
      case UnitKind::Window: return;
    }
  }

  const Assets& assets_;
  const RoutineOffset& routine_offset_;
  std::optional<std::string> error_;
};

}  // namespace

// Gives slot 1 and then slot 2 of each button, so 15 buttons make 30 paths, from
// buttons/minimise-1.png to buttons/key-0-2.png. Slot 3 adds none because it reuses the picture of
// slot 1.
std::vector<std::string> picture_paths() {
  std::vector<std::string> paths;
  for (const ButtonDef& b : kButtons) {
    paths.emplace_back(b.slot1);
    paths.emplace_back(b.slot2);
  }
  return paths;
}

bytes::Expected<image::UnitTable, std::string> make_unit_table(const Assets& assets,
                                                               const RoutineOffset& routine_offset) {
  return Builder(assets, routine_offset).build();
}

}  // namespace app
