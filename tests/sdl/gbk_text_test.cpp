#include "gbk_text.h"

#include <gtest/gtest.h>

namespace runtime::surface {
namespace {

const std::string kGbk = "\xB5\xB9\xBC\xC6\xCA\xB1 12:00";  // 倒计时 12:00
const std::string kUtf8 = "\xE5\x80\x92\xE8\xAE\xA1\xE6\x97\xB6 12:00";

TEST(GbkText, ConvertsBothWays) {
  EXPECT_EQ(gbk_to_utf8(kGbk), kUtf8);
  EXPECT_EQ(utf8_to_gbk(kUtf8), kGbk);
  EXPECT_EQ(gbk_to_utf8(""), "");
}

TEST(GbkText, ReplacesWhatCannotBeConverted) {
  // A lead byte without its trail byte, at the end and in the middle.
  EXPECT_EQ(gbk_to_utf8("ab\xB5"), "ab?");
  EXPECT_EQ(gbk_to_utf8("\xFF" "a"), "?a");
  // An emoji has no GBK form: one '?' for the whole character.
  EXPECT_EQ(utf8_to_gbk("a\xF0\x9F\x98\x80" "b"), "a?b");
  EXPECT_EQ(utf8_to_gbk("a\xC3"), "a?");
}

TEST(GbkText, LongTextsConvertWhole) {
  std::string gbk;
  for (int i = 0; i < 2000; ++i) gbk += "\xB5\xB9";
  EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(gbk)), gbk);
  EXPECT_EQ(gbk_to_utf8(std::string(3000, '\x80')).size(), 9000u);  // the euro sign
}

}  // namespace
}  // namespace runtime::surface
