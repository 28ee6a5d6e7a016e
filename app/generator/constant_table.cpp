/*
 * Builds the list of labelled constants for the program image from one static array. A row holds
 * its value directly or, for the font and the two sounds, a tag naming the loaded asset that
 * supplies the bytes. constant_table() walks the rows in order, converts texts to GBK and gives up
 * at the first one that does not convert. The DLL command names come from a separate function that
 * needs no assets.
 */
#include "constant_table.h"

#include "text/gbk_text.h"

namespace app {

namespace {

using Kind = image::Constant::Kind;

enum class Source { Inline, LcdFont, AlarmSignal, AlarmAnnouncement };

// The kind decides which field is read: text for Text, number for Number, source for ByteSet. The
// helpers below give the other fields neutral values, so rows are best written through them.
struct ConstantDef {
  const char* label;
  Kind kind;
  const char* text;  // UTF-8
  double number;
  Source source;
};

constexpr ConstantDef text(const char* label, const char* value) {
  return {label, Kind::Text, value, 0, Source::Inline};
}
constexpr ConstantDef number(const char* label, double value) {
  return {label, Kind::Number, "", value, Source::Inline};
}
constexpr ConstantDef byte_set(const char* label, Source source) { return {label, Kind::ByteSet, "", 0, source}; }

// In the order the code first refers to them.
constexpr ConstantDef kConstants[] = {
    text("DigitsText00", "00"),
    text("DigitsText000", "000"),
    text("DigitText3", "3"),
    text("FontFileNameText", "LCD-BOLD.TTF"),
    byte_set("LcdFontData", Source::LcdFont),
    text("EmptyText", ""),
    text("FontFaceText", "LCD"),
    number("CloseButtonFromRight", 54),
    number("SwitchButtonFromRight", 84),
    number("MinimiseButtonFromRight", 114),
    text("TitleText", "青禾书苑倒计时系统 V2.1"),
    number("Halving", 2),
    number("KeypadGapBelowDisplay", 20),
    number("StartButtonLeftOfCentre", 450),
    number("StopButtonRightOfCentre", 150),
    text("DigitText4", "4"),
    text("DigitText0", "0"),
    text("DigitText9", "9"),
    text("DigitText5", "5"),
    text("DigitText8", "8"),
    number("BarSwitchButtonFromRight", 30),
    text("DigitText2", "2"),
    text("DigitText1", "1"),
    number("MsPerHour", 3600000),
    number("MsPerMinute", 60000),
    number("MsPerSecond", 1000),
    number("TimestampMillisDigits", 3),
    text("EpochText", "1970-01-01 08:00:00"),
    byte_set("AlarmSound1", Source::AlarmSignal),
    byte_set("AlarmSound2", Source::AlarmAnnouncement),
    number("SecondsPerHour", 3600),
    number("SecondsPerMinute", 60),
    number("CompareEpsilon", 1e-07),
    text("DigitText7", "7"),
    text("DigitText6", "6"),
    text("UnlockCodeText", "241314"),
    text("DefaultFaceText", "宋体"),
};

const Bytes& source_bytes(const Assets& assets, Source source) {
  switch (source) {
    case Source::LcdFont: return assets.lcd_font;
    case Source::AlarmSignal: return assets.alarm_signal;
    case Source::AlarmAnnouncement: return assets.alarm_announcement;
    case Source::Inline: break;
  }
  // Inline ends up here. The result is a reference, so the empty vector is static to outlive the
  // call.
  static const Bytes kNone;
  return kNone;
}

}  // namespace

bytes::Expected<std::vector<image::Constant>, std::string> constant_table(const Assets& assets) {
  std::vector<image::Constant> constants;
  for (const ConstantDef& def : kConstants) {
    image::Constant c;
    c.kind = def.kind;
    c.label = def.label;
    switch (def.kind) {
      case Kind::Text: {
        // One text that fails ends the whole table; the label in the message leads back to its
        // row.
        auto gbk = text::utf8_to_gbk(def.text, text::Unconvertible::Refuse);
        if (!gbk) return bytes::unexpected(std::string("constant ") + def.label + " has no GBK form");
        c.text = std::move(*gbk);
        break;
      }
      case Kind::Number: c.number = def.number; break;
      case Kind::ByteSet: c.bytes = source_bytes(assets, def.source); break;
    }
    // Appending in array order makes a row's place in kConstants its place in the result, so
    // inserting a row shifts all that follow.
    constants.push_back(std::move(c));
  }
  return constants;
}

// The place in the list is the command number, GetLocalTime being 1, so reordering entries
// renumbers them.
std::vector<std::pair<std::string, std::string>> dll_commands() {
  return {{"", "AddFontResourceA"}, {"kernel32", "GetLocalTime"}, {"", "RemoveFontResourceA"}};
}

}  // namespace app
