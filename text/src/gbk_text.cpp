#include "text/gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace text {
namespace {

// glibc's GBK is Windows' code page 936, the euro sign at 0x80 included.
constexpr const char* kGbk = "GBK";

// One iconv descriptor per direction for the process; iconv keeps shift state
// in it, so each use resets it and holds the lock.
class Converter {
 public:
  Converter(const char* to, const char* from, bool from_utf8) : cd_(iconv_open(to, from)), from_utf8_(from_utf8) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::optional<std::string> convert(std::string_view in, Unconvertible policy) {
    std::string out;
    if (!valid()) {
      // No converter on this system: ASCII passes, the rest is unconvertible.
      for (size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) < 0x80)
          out.push_back(in[i]);
        else if (!unconvertible(in, i, policy, out))
          return std::nullopt;
      }
      return out;
    }
    std::lock_guard lock(mutex_);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // No character of either encoding takes more than three bytes per input
    // byte in the other, and an escape takes four.
    out.resize(in.size() * 4);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0 && iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) && errno != E2BIG) {
      // EILSEQ, or EINVAL for a sequence cut short at the end.
      std::string mark;
      const size_t at = static_cast<size_t>(src - in.data());
      if (!unconvertible(in, at, policy, mark)) return std::nullopt;
      src += mark_span(in, at, policy);
      src_left = in.size() - static_cast<size_t>(src - in.data());
      for (char c : mark) *dst++ = c;
      dst_left -= mark.size();
    }
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends what stands for the byte at `at`; false when the policy refuses.
  static bool unconvertible(std::string_view in, size_t at, Unconvertible policy, std::string& out) {
    switch (policy) {
      case Unconvertible::Mark: out.push_back('?'); return true;
      case Unconvertible::Escape: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(in[at]));
        out += hex;
        return true;
      }
      case Unconvertible::Refuse: return false;
    }
    return false;
  }

  // How many bytes the mark stands for: a mark takes a UTF-8 character's
  // continuation bytes with it, an escape only its own byte.
  size_t mark_span(std::string_view in, size_t at, Unconvertible policy) const {
    size_t n = 1;
    if (from_utf8_ && policy == Unconvertible::Mark)
      while (at + n < in.size() && (static_cast<unsigned char>(in[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  }

  iconv_t cd_;
  bool from_utf8_;
  std::mutex mutex_;
};

}  // namespace

std::optional<std::string> gbk_to_utf8(std::string_view gbk, Unconvertible policy) {
  static Converter converter("UTF-8", kGbk, false);
  return converter.convert(gbk, policy);
}

std::optional<std::string> utf8_to_gbk(std::string_view utf8, Unconvertible policy) {
  static Converter converter(kGbk, "UTF-8", true);
  return converter.convert(utf8, policy);
}

}  // namespace text
