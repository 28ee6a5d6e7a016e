// Little-endian writer, the mirror of ByteReader: field for field, the same names.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace bytes {

class ByteWriter {
 public:
  [[nodiscard]] uint64_t offset() const { return out_.size(); }
  [[nodiscard]] const std::vector<uint8_t>& data() const { return out_; }
  [[nodiscard]] std::vector<uint8_t> take() { return std::move(out_); }

  void u8(uint8_t v) { out_.push_back(v); }
  void u16le(uint16_t v) { little(v); }
  void u32le(uint32_t v) { little(v); }
  void u64le(uint64_t v) { little(v); }
  void i32le(int32_t v) { little(static_cast<uint32_t>(v)); }
  void f64le(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    little(v);
  }
  void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void zeros(uint64_t n) { out_.insert(out_.end(), n, 0); }
  void cstr(std::string_view s) {
    bytes(s);
    u8(0);
  }
  void counted(std::span<const uint8_t> b) {
    u32le(static_cast<uint32_t>(b.size()));
    bytes(b);
  }
  void counted(std::string_view s) {
    u32le(static_cast<uint32_t>(s.size()));
    bytes(s);
  }

 private:
  template <typename T>
  void little(T v) {
    // One insert of the whole value: byte-wise push_back makes GCC 12 warn
    // of a read past a fresh allocation where there is none.
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    out_.insert(out_.end(), b, b + sizeof(T));
  }

  std::vector<uint8_t> out_;
};

}  // namespace bytes
