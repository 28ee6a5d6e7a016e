#include "gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace runtime::surface {
namespace {

// glibc's GBK is Windows' code page 936, the euro sign at 0x80 included.
constexpr const char* kGbk = "GBK";

// One iconv descriptor per direction for the process; iconv keeps shift state
// in it, so each use resets it and holds the lock.
class Converter {
 public:
  Converter(const char* to, const char* from, bool from_utf8)
      : cd_(iconv_open(to, from)), from_utf8_(from_utf8) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(std::string_view in) {
    std::string out;
    if (!valid()) {
      out.reserve(in.size());
      for (char c : in) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
      return out;
    }
    std::lock_guard lock(mutex_);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // No character of either encoding takes more than three bytes per input
    // byte in the other, and a replacement takes one.
    out.resize(in.size() * 3);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0 && iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) &&
           errno != E2BIG) {
      // EILSEQ or EINVAL (a truncated sequence at the end): one '?' per
      // character that cannot be converted.
      ++src;
      --src_left;
      while (from_utf8_ && src_left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
        ++src;
        --src_left;
      }
      *dst++ = '?';
      --dst_left;
    }
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  iconv_t cd_;
  bool from_utf8_;
  std::mutex mutex_;
};

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) {
  static Converter converter("UTF-8", kGbk, false);
  return converter.convert(gbk);
}

std::string utf8_to_gbk(std::string_view utf8) {
  static Converter converter(kGbk, "UTF-8", true);
  return converter.convert(utf8);
}

}  // namespace runtime::surface
