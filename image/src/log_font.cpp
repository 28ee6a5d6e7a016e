/*
 * Converts fonts between points and device units and moves them in and out of their stored 60-byte
 * form. Reading keeps both the face text and all 32 raw face bytes; writing lays the text back
 * over those raw bytes through face_bytes, so an unchanged font is written back byte for byte. The
 * two field tables give reader and writer one shared field order.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "log_font_io.h"

namespace image {

namespace {

constexpr double kDotsPerInch = 96;
constexpr double kPointsPerInch = 72;

constexpr std::array<int32_t LogFont::*, 5> kLongs = {&LogFont::height, &LogFont::width, &LogFont::escapement,
                                                      &LogFont::orientation, &LogFont::weight};
constexpr std::array<uint8_t LogFont::*, 8> kBytes = {
    &LogFont::italic,        &LogFont::underline,      &LogFont::strike_out, &LogFont::charset,
    &LogFont::out_precision, &LogFont::clip_precision, &LogFont::quality,    &LogFont::pitch_and_family};

// The stored face bytes: the face and its NUL over the leftovers of face_raw.
std::array<uint8_t, 32> face_bytes(const LogFont& font) {
  // Bytes behind the NUL come from face_raw and survive; a face of 32 bytes or more is cut to 32
  // and gets no NUL.
  std::array<uint8_t, 32> out = font.face_raw;
  const size_t n = std::min(font.face.size(), out.size());
  std::copy_n(font.face.begin(), n, out.begin());
  if (n < out.size()) out[n] = 0;
  return out;
}

}  // namespace

int32_t LogFont::height_for_points(int32_t points) {
  // Ten points give 10 * 96 / 72 = 13.33, rounded to 13 and stored as -13; points() turns that
  // into 9.75 and rounds back to 10.
  return -static_cast<int32_t>(std::lround(points * kDotsPerInch / kPointsPerInch));
}

int32_t LogFont::points() const {
  return static_cast<int32_t>(std::lround(std::abs(static_cast<double>(height)) * kPointsPerInch / kDotsPerInch));
}

LogFont LogFont::make(std::string face_gbk, int32_t points, int32_t weight) {
  LogFont f;
  f.height = height_for_points(points);
  f.weight = weight;
  f.face = std::move(face_gbk);
  f.face_raw = face_bytes(f);
  return f;
}

std::optional<LogFont> read_log_font_blob(bytes::ByteReader& r) {
  const uint64_t start = r.offset();
  auto blob = r.counted();
  // A failed read puts the cursor back in front of the blob's count.
  if (!blob || blob->size() != kLogFontSize) {
    (void)r.seek(start);
    return std::nullopt;
  }
  bytes::ByteReader f(*blob);
  LogFont font;
  // The size test above covers these unchecked reads: 5 * 4 + 8 + 32 = 60 bytes.
  for (auto field : kLongs) font.*field = *f.i32le();
  for (auto field : kBytes) font.*field = *f.u8();
  auto raw = *f.bytes(font.face_raw.size());
  std::copy(raw.begin(), raw.end(), font.face_raw.begin());
  auto nul = std::find(raw.begin(), raw.end(), uint8_t{0});
  font.face.assign(raw.begin(), nul);
  return font;
}

void write_log_font_blob(bytes::ByteWriter& w, const LogFont& font) {
  w.u32le(kLogFontSize);
  for (auto field : kLongs) w.i32le(font.*field);
  for (auto field : kBytes) w.u8(font.*field);
  w.bytes(face_bytes(font));
}

}  // namespace image
