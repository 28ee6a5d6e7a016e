// The text, number and date rules the commands are built on.
#include <gtest/gtest.h>

#include <climits>

#include "date_time.h"
#include "gbk.h"
#include "number_text.h"

namespace runtime {
namespace {

// The count is in characters while the strings are bytes: two characters from the right of three
// GBK ones are four bytes. A count beyond the length returns the whole text, and zero or a
// negative count returns none.
TEST(TextRules, RightCountsAGbkLeadAndTrailByteAsOneCharacter) {
  struct Case {
    std::string text;
    int64_t n;
    std::string right;
  };
  const Case cases[] = {
      {"abc", 2, "bc"},
      {"\xC7\xE0\xBA\xCC\xCA\xE9", 2, "\xBA\xCC\xCA\xE9"},  // 青禾书 -> 禾书
      {"a\xC7\xE0", 1, "\xC7\xE0"},
      {"\xC7\xE0"
       "a",
       2,
       "\xC7\xE0"
       "a"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"", 3, ""},
      {"a\xC7", 1, "\xC7"},  // a lead byte without its trail stands alone
  };
  for (const auto& c : cases) EXPECT_EQ(gbk::right(c.text, c.n), c.right) << c.text << " " << c.n;
  // Both bytes of the last character go together; removing one would leave a lone lead byte.
  EXPECT_EQ(gbk::drop_last("1\xC7\xE0"), "1");
  EXPECT_EQ(gbk::drop_last("12"), "1");
  EXPECT_EQ(gbk::drop_last(""), "");
}

// The 32-bit parser clamps and does not cut off high bits: 2147483648 becomes INT32_MAX, where
// keeping the low 32 bits would give INT32_MIN.
TEST(TextRules, DecimalTextToIntegersSaturatesAndStopsAtTheFirstNonDigit) {
  struct Case {
    const char* text;
    int64_t as64;
    int32_t as32;
  };
  const Case cases[] = {
      {"0012", 12, 12},
      {"  -7x", -7, -7},
      {"+15", 15, 15},
      {"abc", 0, 0},
      {"", 0, 0},
      {"1700000000000", 1700000000000, INT32_MAX},
      {"-99999999999", -99999999999, INT32_MIN},
      {"2147483648", 2147483648, INT32_MAX},
      {"-2147483648", -2147483648LL, INT32_MIN},
      {"99999999999999999999999", INT64_MAX, INT32_MAX},
      {"-9223372036854775808", INT64_MIN, INT32_MIN},
      {"-99999999999999999999999", INT64_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_int64(c.text), c.as64) << c.text;
    EXPECT_EQ(parse_int32(c.text), c.as32) << c.text;
  }
}

TEST(TextRules, NumbersToDecimalTextWithoutGroupingOrNeedlessFraction) {
  EXPECT_EQ(integer_text(-5), "-5");
  EXPECT_EQ(double_text(12.0), "12");
  EXPECT_EQ(double_text(-3.0), "-3");
  // Too large for 32 bits, and still expected as plain digits without an exponent.
  EXPECT_EQ(double_text(1700000000123.0), "1700000000123");
  EXPECT_EQ(double_text(1.5), "1.5");
  // 0.1 has no exact binary form, so printing too many digits would show here.
  EXPECT_EQ(double_text(0.1), "0.1");
}

TEST(TextRules, DateTimesCountDaysFrom18991230) {
  EXPECT_DOUBLE_EQ(to_date_time({1899, 12, 30, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(to_date_time({1970, 1, 1, 8, 0, 0}), 25569.0 + 8.0 / 24);
  // Time runs straight through zero: noon on the day before is -1 + 0.5 = -0.5. OLE automation
  // dates would write that moment as -1.5.
  EXPECT_DOUBLE_EQ(to_date_time({1899, 12, 29, 12, 0, 0}), -0.5);
  auto t = parse_date_time("2026-03-04 05:06:07");
  // Must stop the test on failure, because t is dereferenced next.
  ASSERT_TRUE(t);
  const CivilTime back = from_date_time(to_date_time(*t));
  EXPECT_EQ((std::array{back.year, back.month, back.day, back.hour, back.minute, back.second}),
            (std::array{2026, 3, 4, 5, 6, 7}));
  for (const char* bad : {"", "2026-13-01 00:00:00", "2026/01/01", "2026-01-01 24:00:00", "x"})
    EXPECT_FALSE(parse_date_time(bad)) << bad;
  EXPECT_TRUE(parse_date_time("2026-01-01"));
  // 2026-01-01 was a Thursday.
  EXPECT_EQ(system_from_civil({2026, 1, 1, 0, 0, 0}, 0).wDayOfWeek, 4);
}

}  // namespace
}  // namespace runtime
