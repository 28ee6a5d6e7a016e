/*
 * Converts GBK to UTF-8 with iconv, 256 output bytes at a time, and returns the input unchanged if
 * no converter can be opened.
 */
#include "gbk_text.h"

#include <iconv.h>

#include <cstdio>
#include <vector>

namespace qhimage {

std::string gbk_to_utf8(std::string_view gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(gbk);
  std::string out;
  std::vector<char> in(gbk.begin(), gbk.end());
  char* src = in.data();
  size_t src_left = in.size();
  while (src_left > 0) {
    char buf[256];
    char* dst = buf;
    size_t dst_left = sizeof buf;
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    // A failure after some output just loops again. For "A" followed by 0xFF, the first call
    // writes "A"; the second writes nothing and reaches this branch.
    if (r == static_cast<size_t>(-1) && dst_left == sizeof buf) {
      // Not GBK (or cut short): show the byte and go on after it.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*src));
      out += hex;
      ++src;
      --src_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace qhimage
