// QR codes of the remote links: square, of a size a QR version has, and
// refused for a text no version holds.
#include "qr_code.h"

#include <gtest/gtest.h>

#include <string>

namespace runtime::remote {
namespace {

// The three finder patterns: a dark 7x7 ring around a 3x3 core, in the
// corners other than the bottom right. Any real encoding has them.
void expect_finder(const QrCode& code, int32_t left, int32_t top) {
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const bool ring = x == 0 || x == 6 || y == 0 || y == 6;
      const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      EXPECT_EQ(code.at(left + x, top + y), ring || core)
          << "finder at " << left << "," << top << ": " << x << "," << y;
    }
}

TEST(QrCode, LinksBecomeSquareCodesOfAQrVersionsSize) {
  for (const std::string text : {"http://127.0.0.1:8765/#control=AbCdEfGhIjKlMnOpQrStUv-_",
                                 "http://192.168.100.200:65535/#view=AbCdEfGhIjKlMnOpQrStUv-_", "x"}) {
    const auto code = make_qr_code(text);
    ASSERT_TRUE(code) << text;
    EXPECT_GE(code->size, 21) << text;
    EXPECT_LE(code->size, 177) << text;
    EXPECT_EQ((code->size - 21) % 4, 0) << text;
    ASSERT_EQ(code->dark.size(), static_cast<size_t>(code->size * code->size)) << text;
    for (uint8_t module : code->dark) ASSERT_LE(module, 1) << text;
    expect_finder(*code, 0, 0);
    expect_finder(*code, code->size - 7, 0);
    expect_finder(*code, 0, code->size - 7);
  }
}

TEST(QrCode, LongerTextsGetLargerCodes) {
  const auto short_link = make_qr_code("http://127.0.0.1:8765/");
  const auto long_link = make_qr_code("http://127.0.0.1:8765/#control=" + std::string(200, 'A'));
  ASSERT_TRUE(short_link && long_link);
  EXPECT_GT(long_link->size, short_link->size);
}

TEST(QrCode, TextsNoCodeHoldsAreRefused) {
  for (const std::string& text : {std::string(5000, 'a'), std::string(""), std::string("a\0b", 3)})
    EXPECT_FALSE(make_qr_code(text)) << text.size() << " bytes";
}

}  // namespace
}  // namespace runtime::remote
