/*
 * Converts the per-kind fields of a unit record between bytes and the KindData variant. Reading
 * goes through a table that pairs each kind number with its version and reader function; writing
 * picks a write_fields overload by the type the variant holds. Each reader and its overload must
 * handle the same fields in the same order, or data would not survive a round trip. The version
 * word is only reported here, not read or written with the fields.
 */
#include "kind_data.h"

#include <algorithm>
#include <type_traits>

#include "log_font_io.h"

namespace image {

namespace {

template <size_t N>
bool read_words(bytes::ByteReader& r, std::array<uint32_t, N>& words) {
  // Stops at the first word that is missing; the words before it have already been overwritten.
  for (auto& w : words) {
    auto v = r.u32le();
    if (!v) return false;
    w = *v;
  }
  return true;
}

template <size_t N>
void write_words(bytes::ByteWriter& w, const std::array<uint32_t, N>& words) {
  for (uint32_t v : words) w.u32le(v);
}

bool read_word(bytes::ByteReader& r, uint32_t& out) {
  // On failure out keeps its old value and the cursor does not move.
  auto v = r.u32le();
  if (v) out = *v;
  return v.has_value();
}

bool read_counted_text(bytes::ByteReader& r, std::string& out) {
  auto b = r.counted();
  if (b) out.assign(b->begin(), b->end());
  return b.has_value();
}

bool read_font(bytes::ByteReader& r, LogFont& out) {
  auto f = read_log_font_blob(r);
  if (f) out = std::move(*f);
  return f.has_value();
}

bool read_blob(bytes::ByteReader& r, std::vector<uint8_t>& out) {
  auto b = r.counted();
  if (b) out.assign(b->begin(), b->end());
  return b.has_value();
}

// The variant is switched to WindowData before anything is read, so after a failure out holds a
// partly filled value that the caller must not use. The && chain runs left to right, which makes
// it the stored field order, and stops at the first short field. With an empty title the fields
// take 88 + 4 + 4 = 96 bytes.
bool read_window(bytes::ByteReader& r, KindData& out) {
  auto& d = out.emplace<WindowData>();
  return read_words(r, d.words) && read_counted_text(r, d.title) && read_word(r, d.last_word);
}

bool read_label(bytes::ByteReader& r, KindData& out) {
  auto& d = out.emplace<LabelData>();
  return read_words(r, d.words) && read_font(r, d.font) && read_word(r, d.word18) && read_counted_text(r, d.caption) &&
         read_word(r, d.word20) && read_word(r, d.word21);
}

bool read_transparent_label(bytes::ByteReader& r, KindData& out) {
  auto& d = out.emplace<TransparentLabelData>();
  return read_word(r, d.word1) && read_word(r, d.caption_colour) && read_words(r, d.words) && read_font(r, d.font) &&
         read_counted_text(r, d.caption);
}

bool read_edit_box(bytes::ByteReader& r, KindData& out) {
  // Taken as one block because 78 bytes do not divide into whole words. Unlike the other readers,
  // this one leaves out untouched when the input is too short.
  auto raw = r.bytes(EditBoxData::kSize);
  if (raw) out.emplace<EditBoxData>().raw.assign(raw->begin(), raw->end());
  return raw.has_value();
}

bool read_shape_box(bytes::ByteReader& r, KindData& out) { return read_words(r, out.emplace<ShapeBoxData>().words); }

bool read_graphic_button(bytes::ByteReader& r, KindData& out) {
  auto& d = out.emplace<GraphicButtonData>();
  bool ok = read_words(r, d.words);
  // Once a read fails, ok keeps the remaining slots from being read. An empty slot still has its
  // zero length stored, so four lengths are expected.
  for (auto& slot : d.slots) ok = ok && read_blob(r, slot);
  return ok;
}

// A timer has no reader, so users of the table must test for null before calling it. The versions
// come from the same constants that kind_version returns.
constexpr std::array<KindLayout, 7> kKindLayouts = {{
    {UnitKind::Window, WindowData::kVersion, read_window},
    {UnitKind::EditBox, EditBoxData::kVersion, read_edit_box},
    {UnitKind::ShapeBox, ShapeBoxData::kVersion, read_shape_box},
    {UnitKind::Label, LabelData::kVersion, read_label},
    {UnitKind::Timer, NoKindData::kVersion, nullptr},
    {UnitKind::GraphicButton, GraphicButtonData::kVersion, read_graphic_button},
    {UnitKind::TransparentLabel, TransparentLabelData::kVersion, read_transparent_label},
}};

void write_fields(bytes::ByteWriter&, const NoKindData&) {}

void write_fields(bytes::ByteWriter& w, const WindowData& d) {
  write_words(w, d.words);
  w.counted(d.title);
  w.u32le(d.last_word);
}

void write_fields(bytes::ByteWriter& w, const LabelData& d) {
  write_words(w, d.words);
  write_log_font_blob(w, d.font);
  w.u32le(d.word18);
  w.counted(d.caption);
  w.u32le(d.word20);
  w.u32le(d.word21);
}

void write_fields(bytes::ByteWriter& w, const TransparentLabelData& d) {
  w.u32le(d.word1);
  w.u32le(d.caption_colour);
  write_words(w, d.words);
  write_log_font_blob(w, d.font);
  w.counted(d.caption);
}

// Writes raw at whatever length it has, so it must stay at kSize bytes for read_edit_box to take
// it back.
void write_fields(bytes::ByteWriter& w, const EditBoxData& d) { w.bytes(d.raw); }

void write_fields(bytes::ByteWriter& w, const ShapeBoxData& d) { write_words(w, d.words); }

void write_fields(bytes::ByteWriter& w, const GraphicButtonData& d) {
  write_words(w, d.words);
  for (const auto& slot : d.slots) w.counted(slot);
}

}  // namespace

// Returns null for an unknown kind; otherwise the pointer refers to the constant table and stays
// valid for the whole run.
const KindLayout* find_kind_layout(uint32_t kind) {
  auto it = std::find_if(kKindLayouts.begin(), kKindLayouts.end(),
                         [&](const KindLayout& k) { return static_cast<uint32_t>(k.kind) == kind; });
  return it == kKindLayouts.end() ? nullptr : &*it;
}

uint32_t kind_version(const KindData& data) {
  // d is a const reference, so its type has to be decayed before the static kVersion can be named.
  return std::visit([](const auto& d) { return std::decay_t<decltype(d)>::kVersion; }, data);
}

uint32_t EditBoxData::word_at(size_t at) const {
  uint32_t v = 0;
  // Each byte is widened to uint32_t before the shift, since a plain uint8_t would become a signed
  // int. The bytes 78 56 34 12 (hex) give 0x12345678. at() throws std::out_of_range if the word
  // runs past raw.
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{raw.at(at + i)} << (8 * i);
  return v;
}

void EditBoxData::set_word_at(size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) raw.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void write_kind_fields(bytes::ByteWriter& w, const KindData& data) {
  // A type added to KindData without its own write_fields overload fails to compile here.
  std::visit([&](const auto& d) { write_fields(w, d); }, data);
}

}  // namespace image
