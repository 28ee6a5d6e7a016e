/*
 * Checks the conversion between GBK and UTF-8 in both directions, first on text that converts
 * whole, then on damaged or unmappable input under each policy, and last on long input that tests
 * the size of the output buffer.
 */
#include "text/gbk_text.h"

#include <gtest/gtest.h>

namespace text {
namespace {

const std::string kGbk = "\xB5\xB9\xBC\xC6\xCA\xB1 12:00";  // 倒计时 12:00
const std::string kUtf8 = "\xE5\x80\x92\xE8\xAE\xA1\xE6\x97\xB6 12:00";

TEST(GbkText, ConvertsBothWays) {
  EXPECT_EQ(gbk_to_utf8(kGbk), kUtf8);
  EXPECT_EQ(utf8_to_gbk(kUtf8), kGbk);
  EXPECT_EQ(gbk_to_utf8(""), "");
}

// One row of the table below: from_utf8 picks the direction, and an out of std::nullopt means the
// conversion must give no result at all.
struct Case {
  const char* what;
  bool from_utf8;
  std::string in;
  Unconvertible policy;
  std::optional<std::string> out;
};

TEST(GbkText, EachPolicyTreatsWhatCannotBeConverted) {
  using enum Unconvertible;
  const Case cases[] = {
      // A lead byte without its trail byte, at the end and in the middle.
      {"GBK cut short, marked", false, "ab\xB5", Mark, "ab?"},
      {"GBK bad lead, marked", false,
       "\xFF"
       "a",
       Mark, "?a"},
      {"GBK cut short, escaped", false, "ab\xB5", Escape, "ab\\xB5"},
      {"GBK bad lead, escaped", false,
       "\xFF"
       "a",
       Escape, "\\xFFa"},
      {"GBK cut short, refused", false, "ab\xB5", Refuse, std::nullopt},
      {"GBK that converts, refusing", false, kGbk, Refuse, kUtf8},
      // An emoji has no GBK form: one '?' for the whole character.
      {"emoji, marked", true,
       "a\xF0\x9F\x98\x80"
       "b",
       Mark, "a?b"},
      {"UTF-8 cut short, marked", true, "a\xC3", Mark, "a?"},
      {"emoji, escaped byte by byte", true, "a\xF0\x9F\x98\x80", Escape, "a\\xF0\\x9F\\x98\\x80"},
      {"emoji, refused", true,
       "a\xF0\x9F\x98\x80"
       "b",
       Refuse, std::nullopt},
      {"UTF-8 that converts, refusing", true, kUtf8, Refuse, kGbk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.from_utf8 ? utf8_to_gbk(c.in, c.policy) : gbk_to_utf8(c.in, c.policy), c.out) << c.what;
}

TEST(GbkText, LongTextsConvertWhole) {
  std::string gbk;
  // Two GBK bytes become three in UTF-8, so 4000 bytes grow to 6000 and must shrink back to the
  // same 4000.
  for (int i = 0; i < 2000; ++i) gbk += "\xB5\xB9";
  EXPECT_EQ(utf8_to_gbk(gbk_to_utf8(gbk)), gbk);
  // Each single byte becomes three, 3000 * 3 = 9000, so a buffer sized like the input would cut
  // the text short.
  EXPECT_EQ(gbk_to_utf8(std::string(3000, '\x80')).size(), 9000u);  // the euro sign
  // Every byte escaped still fits.
  EXPECT_EQ(gbk_to_utf8(std::string(1000, '\xFF'), Unconvertible::Escape)->size(), 4000u);
}

}  // namespace
}  // namespace text
