/*
 * Picks one colour for the four digit labels from the time left, the overtime state or the flash
 * phase. The callers all go through set_digit_colour, which keeps the labels alike.
 */
#include "room_settings.h"

namespace app {

namespace {

constexpr runtime::Colour kDigitWhite = 0x00FFFFFF;
constexpr runtime::Colour kDigitBlack = 0x00000000;
constexpr uint32_t kDigitLabels[] = {unit::标签_H, unit::标签_M, unit::标签_S, unit::标签_ms};

void set_digit_colour(const Client& c, runtime::Colour colour) {
  // The seconds label speaks for all four, so colouring one label elsewhere would defeat this
  // test.
  if (static_cast<runtime::Colour>(c.get(unit::标签_S, Property::LabelTextColour)) == colour) return;
  for (uint32_t label : kDigitLabels) c.set(label, Property::LabelTextColour, static_cast<int32_t>(colour));
}

}  // namespace

void colour_for_remaining(const Client& c, int64_t remaining_ms) {
  const int64_t warn_at = c.setting_number("warn_at");
  if (warn_at <= 0) return;
  runtime::Colour colour = kDigitWhite;
  // The narrower test comes first, as the wider one covers it too: with warn_at 60000, the alarm
  // colour starts at 15000.
  if (remaining_ms * 4 <= warn_at)
    colour = static_cast<runtime::Colour>(c.setting_number("alarm_colour"));
  else if (remaining_ms <= warn_at)
    colour = static_cast<runtime::Colour>(c.setting_number("warn_colour"));
  set_digit_colour(c, colour);
}

void reset_digit_colour(const Client& c) { set_digit_colour(c, kDigitWhite); }

void show_alarm_colour(const Client& c) {
  set_digit_colour(c, static_cast<runtime::Colour>(c.setting_number("alarm_colour")));
}

void show_digits(const Client& c, bool shown) { set_digit_colour(c, shown ? kDigitWhite : kDigitBlack); }

}  // namespace app
