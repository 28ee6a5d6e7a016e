// Bounds-checked little-endian cursor over untrusted bytes. Every read checks
// the remaining length first (widened, so offset + n never wraps); a failed
// read leaves the cursor where it was and returns std::nullopt.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace bytes {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data, uint64_t base = 0) : data_(data), base_(base) {}

  [[nodiscard]] uint64_t offset() const { return pos_; }
  // Offset in the enclosing input, for error messages about sub-readers.
  [[nodiscard]] uint64_t absolute_offset() const { return base_ + pos_; }
  [[nodiscard]] uint64_t size() const { return data_.size(); }
  [[nodiscard]] uint64_t remaining() const { return data_.size() - pos_; }
  [[nodiscard]] bool at_end() const { return pos_ == data_.size(); }
  [[nodiscard]] std::span<const uint8_t> data() const { return data_; }

  [[nodiscard]] bool seek(uint64_t offset) {
    if (offset > data_.size()) return false;
    pos_ = offset;
    return true;
  }
  [[nodiscard]] bool skip(uint64_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  [[nodiscard]] std::optional<uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  [[nodiscard]] std::optional<uint16_t> u16le() { return little<uint16_t>(); }
  [[nodiscard]] std::optional<uint32_t> u32le() { return little<uint32_t>(); }
  [[nodiscard]] std::optional<uint64_t> u64le() { return little<uint64_t>(); }
  [[nodiscard]] std::optional<int32_t> i32le() {
    auto v = u32le();
    if (!v) return std::nullopt;
    return static_cast<int32_t>(*v);
  }
  [[nodiscard]] std::optional<double> f64le() {
    auto v = u64le();
    if (!v) return std::nullopt;
    double d;
    std::memcpy(&d, &*v, sizeof d);
    return d;
  }

  [[nodiscard]] std::optional<std::span<const uint8_t>> bytes(uint64_t n) {
    if (n > remaining()) return std::nullopt;
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  // A NUL-terminated text; the NUL must lie inside the input and is consumed.
  [[nodiscard]] std::optional<std::string_view> cstr() {
    const uint8_t* start = data_.data() + pos_;
    const void* nul = std::memchr(start, 0, remaining());
    if (!nul) return std::nullopt;
    uint64_t len = static_cast<const uint8_t*>(nul) - start;
    pos_ += len + 1;
    return std::string_view(reinterpret_cast<const char*>(start), len);
  }

  // A u32 length followed by that many bytes.
  [[nodiscard]] std::optional<std::span<const uint8_t>> counted() {
    uint64_t save = pos_;
    auto n = u32le();
    if (!n) return std::nullopt;
    auto b = bytes(*n);
    if (!b) pos_ = save;
    return b;
  }

  // A reader over [offset, offset + length) of this input, positioned at its start.
  [[nodiscard]] std::optional<ByteReader> sub(uint64_t offset, uint64_t length) const {
    if (offset > data_.size() || length > data_.size() - offset) return std::nullopt;
    return ByteReader(data_.subspan(offset, length), base_ + offset);
  }

 private:
  template <typename T>
  std::optional<T> little() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(data_[pos_ + i]) << (8 * i));
    pos_ += sizeof(T);
    return v;
  }

  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
  uint64_t base_ = 0;
};

}  // namespace bytes
