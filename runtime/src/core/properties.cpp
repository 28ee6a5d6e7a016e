// Unit properties by kind and number: one table row per property.
#include <array>
#include <cstdlib>
#include <string>

#include "runtime_core.h"
#include "trace.h"

namespace runtime {

namespace {

using image::UnitKind;
using Getter = uint64_t (*)(Runtime&, Unit&);
using Setter = void (*)(Runtime&, Unit&, uint64_t);

// One bit per unit kind, so that one table row can serve several kinds. kAllBits is the seven bits
// together: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127 = 0x7F, and must grow with a new kind.
enum KindBit : uint32_t {
  kWindowBit = 1u << 0,
  kLabelBit = 1u << 1,
  kTransparentBit = 1u << 2,
  kEditBit = 1u << 3,
  kShapeBit = 1u << 4,
  kButtonBit = 1u << 5,
  kTimerBit = 1u << 6,
  kAllBits = 0x7F,
};

// A kind that is not listed gives 0, which shares no bit with a rule, so such a unit has no
// properties.
uint32_t kind_bit(UnitKind k) {
  static constexpr std::array<std::pair<UnitKind, uint32_t>, 7> kBits = {{
      {UnitKind::Window, kWindowBit},
      {UnitKind::Label, kLabelBit},
      {UnitKind::TransparentLabel, kTransparentBit},
      {UnitKind::EditBox, kEditBit},
      {UnitKind::ShapeBox, kShapeBit},
      {UnitKind::GraphicButton, kButtonBit},
      {UnitKind::Timer, kTimerBit},
  }};
  for (auto [kind, bit] : kBits)
    if (kind == k) return bit;
  return 0;
}

// Property values travel in 64 bits, but numbers use only the low half: 0xFFFFFFFF reads as -1
// whatever the upper half holds.
int32_t low(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// The step through uint32_t keeps the upper half zero: -1 becomes 0x00000000FFFFFFFF, not 64 set
// bits.
uint64_t word(int32_t v) { return static_cast<uint32_t>(v); }
bool is_window(const Unit& u) { return u.kind == UnitKind::Window; }

// Geometry: a unit redraws where it was and where it is; the window moves on
// the screen and says so through its moved event.
template <int32_t Rect::*Field>
void set_geometry(Runtime& rt, Unit& u, uint64_t v) {
  const int32_t value = low(v);
  if (is_window(u)) {
    const bool moves = Field == &Rect::x || Field == &Rect::y;
    u.rect.*Field = value;
    // The backend gets the rect as bounded() returns it, while the unit keeps the number as
    // written, and that is what a later read gives back.
    rt.backend().set_window_rect(bounded(u.rect));
    rt.mark_all_dirty();
    // Raised last, so that the stored position and the backend's window are already new when the
    // event is handled. A change of width or height raises nothing here.
    if (moves) rt.raise(u, to_int(Event::WindowMoved));
    return;
  }
  rt.mark_dirty(u);
  u.rect.*Field = value;
  rt.mark_dirty(u);
}
template <int32_t Rect::*Field>
uint64_t get_geometry(Runtime&, Unit& u) {
  return word(u.rect.*Field);
}

void set_visible(Runtime& rt, Unit& u, uint64_t v) {
  // Marked on both sides of the change, as for geometry, so the area is marked whichever of the
  // two states is the shown one.
  rt.mark_dirty(u);
  u.visible = low(v) != 0;
  rt.mark_dirty(u);
}
uint64_t get_visible(Runtime&, Unit& u) { return u.visible ? 1 : 0; }

// The value is the address of a C string; null reads as the empty string, since std::string must
// not be built from a null pointer.
const char* as_text(uint64_t v) {
  const char* p = reinterpret_cast<const char*>(static_cast<uintptr_t>(v));
  return p ? p : "";
}
uint64_t get_text(Runtime&, Unit& u) { return reinterpret_cast<uintptr_t>(new_text(u.text)); }
void set_caption(Runtime& rt, Unit& u, uint64_t v) {
  u.text = as_text(v);
  rt.mark_dirty(u);
}
// Goes through the Runtime's own set_content, where a caption is simply stored and redrawn.
void set_content(Runtime& rt, Unit& u, uint64_t v) { rt.set_content(u, as_text(v)); }

// Font records are copied; the attributes stay at their defaults.
void set_font(Runtime& rt, Unit& u, uint64_t v) {
  const auto* record = reinterpret_cast<const FontRecord*>(static_cast<uintptr_t>(v));
  // A null record leaves the font as it was; a null face name inside a record becomes an empty
  // one.
  if (!record) return;
  u.font = FontSpec{record->FaceName ? record->FaceName : "", record->Size, 400};
  // font_id is what paint_unit draws with, so it must be renewed with each change of font.
  u.font_id = rt.font_for(u.font);
  rt.mark_dirty(u);
}
uint64_t get_font(Runtime&, Unit& u) {
  // calloc zeroes the record, so the fields not filled in below read as 0. No pointer to it is
  // kept here; the caller gets the address, or 0 when memory runs out.
  auto* record = static_cast<FontRecord*>(std::calloc(1, sizeof(FontRecord)));
  if (!record) return 0;
  record->Size = u.font.points;
  record->FaceName = new_text(u.font.face);
  return reinterpret_cast<uintptr_t>(record);
}

void set_text_colour(Runtime& rt, Unit& u, uint64_t v) {
  u.text_colour = static_cast<Colour>(v);
  rt.mark_dirty(u);
}
uint64_t get_text_colour(Runtime&, Unit& u) { return u.text_colour; }

void set_interval(Runtime& rt, Unit& u, uint64_t v) {
  // Zero and negative intervals are both stored as 0.
  u.interval = low(v) > 0 ? low(v) : 0;
  // Each write starts the wait anew, even with the same interval: 1000 written at time 5000 sets
  // the deadline to 6000.
  u.deadline = rt.backend().monotonic_ms() + u.interval;
  ++u.timer_epoch;
}
uint64_t get_interval(Runtime&, Unit& u) { return word(u.interval); }

void set_outline(Runtime& rt, Unit& u, uint64_t v) {
  u.outline = static_cast<Colour>(v);
  rt.mark_dirty(u);
}
uint64_t get_outline(Runtime&, Unit& u) { return u.outline; }

void set_ground(Runtime& rt, Unit& u, uint64_t v) {
  u.ground = static_cast<Colour>(v);
  // The window's ground lies under every unit in paint_frame, so the whole window has to be drawn
  // again.
  rt.mark_all_dirty();
}
uint64_t get_ground(Runtime&, Unit& u) { return u.ground; }

void set_state(Runtime& rt, Unit& u, uint64_t v) {
  // Any value but the minimised one just clears the flag; the backend is not called for it.
  u.minimised = low(v) == kWindowStateMinimised;
  if (u.minimised) rt.backend().minimise();
}
uint64_t get_state(Runtime&, Unit& u) { return u.minimised ? kWindowStateMinimised : 0; }

void set_drag(Runtime& rt, Unit& u, uint64_t v) {
  u.drag_anywhere = low(v) != 0;
  rt.backend().set_drag_anywhere(u.drag_anywhere);
}
uint64_t get_drag(Runtime&, Unit& u) { return u.drag_anywhere ? 1 : 0; }

void set_on_top(Runtime& rt, Unit& u, uint64_t v) {
  u.stay_on_top = low(v) != 0;
  rt.backend().set_stay_on_top(u.stay_on_top);
}
uint64_t get_on_top(Runtime&, Unit& u) { return u.stay_on_top ? 1 : 0; }

// How a write shows in the trace: texts as written, fonts by name, numbers in decimal.
enum class Traced { Number, Text, Font };

// A property is found by unit kind and number together, so each row names the kinds it holds for.
struct PropertyRule {
  uint32_t kinds;
  Property number;
  Getter get;
  Setter set;
  Traced traced = Traced::Number;
};

// A timer is not drawn: 0x7F without 0x40 leaves 0x3F.
constexpr uint32_t kDrawnBits = kAllBits & ~kTimerBit;
constexpr uint32_t kLabelBits = kLabelBit | kTransparentBit;

// The array's size must be raised along with a new row. Label and edit fonts have separate numbers
// but share their functions.
constexpr std::array<PropertyRule, 16> kRules = {{
    {kAllBits, Property::Left, get_geometry<&Rect::x>, set_geometry<&Rect::x>},
    {kAllBits, Property::Top, get_geometry<&Rect::y>, set_geometry<&Rect::y>},
    {kAllBits, Property::Width, get_geometry<&Rect::w>, set_geometry<&Rect::w>},
    {kAllBits, Property::Height, get_geometry<&Rect::h>, set_geometry<&Rect::h>},
    {kDrawnBits, Property::Visible, get_visible, set_visible},
    {kLabelBits, Property::Caption, get_text, set_caption, Traced::Text},
    {kLabelBits, Property::LabelFont, get_font, set_font, Traced::Font},
    {kLabelBits, Property::LabelTextColour, get_text_colour, set_text_colour},
    {kEditBit, Property::Content, get_text, set_content, Traced::Text},
    {kEditBit, Property::EditFont, get_font, set_font, Traced::Font},
    {kTimerBit, Property::Interval, get_interval, set_interval},
    {kShapeBit, Property::OutlineColour, get_outline, set_outline},
    {kWindowBit, Property::GroundColour, get_ground, set_ground},
    {kWindowBit, Property::WindowState, get_state, set_state},
    {kWindowBit, Property::DragAnywhere, get_drag, set_drag},
    {kWindowBit, Property::StayOnTop, get_on_top, set_on_top},
}};

// Null when the unit's kind lacks the property: Visible on a timer tests 0x3F & 0x40, which is 0.
const PropertyRule* rule_for(const Unit& u, int32_t property) {
  const uint32_t bit = kind_bit(u.kind);
  for (const auto& r : kRules)
    if ((r.kinds & bit) && to_int(r.number) == property) return &r;
  return nullptr;
}

// Must be called after the setter, because a text is taken from the unit and not from the value.
// Numbers print as signed 32 bits, so 0xFFFFFFFF shows as -1.
std::string traced_value(const PropertyRule& rule, const Unit& u, uint64_t value) {
  switch (rule.traced) {
    case Traced::Text: return u.text;
    case Traced::Font: return "font";
    case Traced::Number: break;
  }
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace

// Gives 0 before the units exist, for another window's id, an unknown unit or a property its kind
// lacks; a caller cannot tell this from a stored 0.
uint64_t Runtime::read_property(uint32_t window, uint32_t unit, int32_t property) {
  if (!tree_ || window != program_.units.window_id) return 0;
  Unit* u = tree_->find(unit);
  const PropertyRule* rule = u ? rule_for(*u, property) : nullptr;
  return rule ? rule->get(*this, *u) : 0;
}

void Runtime::write_property(uint32_t window, uint32_t unit, int32_t property, uint64_t value) {
  if (!tree_ || window != program_.units.window_id) return;
  Unit* u = tree_->find(unit);
  const PropertyRule* rule = u ? rule_for(*u, property) : nullptr;
  // Such a write is dropped without an error and leaves no line in the trace.
  if (!rule) return;
  rule->set(*this, *u, value);
  if (Trace& trace = Trace::instance(); trace.on()) trace.write(unit, property, traced_value(*rule, *u, value));
}

}  // namespace runtime
