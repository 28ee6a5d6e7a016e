/*
 * Builds the bytes of the const segment and reads single constants back out of them by offset. On
 * the way in, each constant is encoded to its stored form and handed to a pool, which appends it
 * or returns the offset of an equal one already there. The reading functions mirror those
 * encodings and turn a bad offset or short data into an error value.
 */
#include <map>

#include "bytes/byte_reader.h"
#include "bytes/byte_writer.h"
#include "fail.h"
#include "image/program_image.h"

namespace image {

namespace {

constexpr uint32_t kByteSetMarker = 1;

// The stored bytes of a constant; equal bytes of the same kind are one constant.
std::vector<uint8_t> encode(const Constant& c) {
  // A text is its bytes and a NUL, a number its eight bytes. A byte set is the marker, a length
  // and the bytes, so three bytes take 4 + 4 + 3 = 11.
  bytes::ByteWriter w;
  switch (c.kind) {
    case Constant::Kind::Text: w.cstr(c.text); break;
    case Constant::Kind::Number: w.f64le(c.number); break;
    case Constant::Kind::ByteSet:
      w.u32le(kByteSetMarker);
      w.counted(c.bytes);
      break;
  }
  return w.take();
}

class ConstPool {
 public:
  uint32_t place(Constant::Kind kind, std::vector<uint8_t> encoded) {
    // The current end of the output is the offset a new constant will get, so it must be taken
    // before the bytes are appended. Placing the texts "ab", "c", "ab" returns 0, 3, 0 and stores
    // five bytes. Numbers compare by their bytes, so 0.0 and -0.0 stay separate.
    auto [it, fresh] = placed_.try_emplace({kind, encoded}, static_cast<uint32_t>(out_.offset()));
    if (fresh) out_.bytes(encoded);
    return it->second;
  }
  std::vector<uint8_t> take() { return out_.take(); }

 private:
  bytes::ByteWriter out_;
  std::map<std::pair<Constant::Kind, std::vector<uint8_t>>, uint32_t> placed_;
};

uint32_t place_text(ConstPool& pool, const std::string& text) {
  return pool.place(Constant::Kind::Text, encode(Constant{Constant::Kind::Text, {}, text, 0, {}}));
}

}  // namespace

ConstLayout layout_constants(const std::vector<Constant>& constants,
                             const std::vector<std::pair<std::string, std::string>>& dll_names) {
  ConstLayout layout;
  ConstPool pool;
  for (const auto& c : constants) layout.offsets.push_back(pool.place(c.kind, encode(c)));
  // Two passes, because all library names are placed before the first function name; merging the
  // loops would change the layout.
  for (const auto& names : dll_names) layout.dll_library_offsets.push_back(place_text(pool, names.first));
  for (const auto& names : dll_names) layout.dll_function_offsets.push_back(place_text(pool, names.second));
  layout.data = pool.take();
  return layout;
}

// The returned view points into const_data and lives no longer than it. An offset equal to the
// size passes the seek but then fails for want of a NUL.
Result<std::string_view> const_text(std::span<const uint8_t> const_data, uint32_t offset) {
  bytes::ByteReader r(const_data);
  if (!r.seek(offset)) return fail(ErrorCode::Truncated, offset, "const: text at " + hex(offset) + " lies outside");
  auto text = r.cstr();
  if (!text) return fail(ErrorCode::Truncated, offset, "const: text at " + hex(offset) + " has no NUL");
  return *text;
}

Result<double> const_number(std::span<const uint8_t> const_data, uint32_t offset) {
  bytes::ByteReader r(const_data);
  std::optional<double> v;
  // A failed seek leaves v empty, so an offset outside and a number cut short give the same error.
  if (r.seek(offset)) v = r.f64le();
  if (!v) return fail(ErrorCode::Truncated, offset, "const: number at " + hex(offset) + " runs past the segment");
  return *v;
}

Result<std::span<const uint8_t>> const_byte_set(std::span<const uint8_t> const_data, uint32_t offset) {
  bytes::ByteReader r(const_data);
  std::optional<uint32_t> marker;
  if (r.seek(offset)) marker = r.u32le();
  // Only a marker that was read and differs is BadSegment; one that could not be read falls
  // through to Truncated below.
  if (marker && *marker != kByteSetMarker)
    return fail(ErrorCode::BadSegment, offset, "const: byte set at " + hex(offset) + " does not start with 1");
  auto set = marker ? r.counted() : std::nullopt;
  if (!set) return fail(ErrorCode::Truncated, offset, "const: byte set at " + hex(offset) + " runs past the segment");
  return *set;
}

}  // namespace image
