/*
 * Converts a whole UTF-8 text to GBK in one iconv call, opening and closing a converter each time.
 */
#include "gbk.h"

#include <iconv.h>

#include <vector>

namespace app {

std::optional<std::string> utf8_to_gbk(std::string_view utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(utf8);
  // A GBK character never takes more bytes than its UTF-8 form.
  std::vector<char> out(in.size() + 1);
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // iconv returns -1 for a sequence it cannot convert and for one cut short at the end, so a
  // partial result is dropped.
  if (rc == static_cast<size_t>(-1) || src_left != 0) return std::nullopt;
  return std::string(out.data(), static_cast<size_t>(dst - out.data()));
}

}  // namespace app
