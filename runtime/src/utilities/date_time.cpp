/*
 * Converts calendar fields to and from date-time doubles and SystemTime, and reads them from text.
 * The conversions meet in a count of days from 1970-01-01, which std::chrono works out; date-times
 * shift that count to start at 1899-12-30. Time of day is handled apart from it, in whole seconds.
 */
#include "date_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "number_text.h"

namespace runtime {

namespace {

constexpr int64_t kEpochDays1899 = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr double kSecondsPerDay = 86400.0;

// Takes at most digits_max digits and moves i past them; without a digit it fails and i stays put.
// The callers ask for four at most, so v cannot overflow.
bool read_number(std::string_view text, size_t& i, size_t digits_max, int32_t& out) {
  size_t start = i;
  int32_t v = 0;
  while (i < text.size() && i - start < digits_max && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  out = v;
  return i > start;
}

bool expect(std::string_view text, size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

int64_t days_from_civil(int32_t year, int32_t month, int32_t day) {
  namespace ch = std::chrono;
  // The month must be 1 to 12. A day past the end of its month runs on into the next: 2023-02-30
  // counts as 2 March.
  const ch::year_month_day date{ch::year{year}, ch::month{static_cast<unsigned>(month)},
                                ch::day{static_cast<unsigned>(day)}};
  return ch::sys_days{date}.time_since_epoch().count();
}

void civil_from_days(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
  namespace ch = std::chrono;
  const ch::year_month_day date{ch::sys_days{ch::days{days}}};
  year = static_cast<int32_t>(date.year());
  month = static_cast<int32_t>(static_cast<unsigned>(date.month()));
  day = static_cast<int32_t>(static_cast<unsigned>(date.day()));
}

double to_date_time(const CivilTime& t) {
  // Subtracting the negative offset adds 25569, so 1970-01-01 becomes 25569 and 1899-12-30 becomes
  // 0.
  int64_t days = days_from_civil(t.year, t.month, t.day) - kEpochDays1899;
  double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  return static_cast<double>(days) + seconds / kSecondsPerDay;
}

CivilTime from_date_time(double days) {
  // Kept within some 30,000 years either way, inside the calendar's years: a
  // NaN or a huge date-time still gives a date, and nothing overflows.
  constexpr int64_t kFarthest = int64_t{30000} * 365 * 86400;
  // Rounding to whole seconds comes before the split, so a time just short of midnight carries
  // into the next day and never shows 60 seconds.
  const int64_t total = std::clamp(truncate_to<int64_t>(std::round(days * kSecondsPerDay)), -kFarthest, kFarthest);
  // Division rounds down for negative totals too, which keeps seconds within 0 to 86399. For -0.25
  // the total is -21600, the day -1 and the seconds 64800: 1899-12-29 18:00.
  int64_t day_number = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  int64_t seconds = total - day_number * 86400;
  CivilTime t;
  civil_from_days(day_number + kEpochDays1899, t.year, t.month, t.day);
  t.hour = static_cast<int32_t>(seconds / 3600);
  t.minute = static_cast<int32_t>(seconds / 60 % 60);
  t.second = static_cast<int32_t>(seconds % 60);
  return t;
}

std::optional<CivilTime> parse_date_time(std::string_view text) {
  CivilTime t;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (!read_number(text, i, 4, t.year) || !expect(text, i, '-') || !read_number(text, i, 2, t.month) ||
      !expect(text, i, '-') || !read_number(text, i, 2, t.day))
    return std::nullopt;
  t.hour = t.minute = t.second = 0;
  if (i < text.size()) {
    if (!expect(text, i, ' ') || !read_number(text, i, 2, t.hour) || !expect(text, i, ':') ||
        !read_number(text, i, 2, t.minute))
      return std::nullopt;
    // Seconds may be left out, so "2024-01-02 03:04" is 03:04:00, but a space after the date must
    // be followed by hours and minutes.
    if (i < text.size() && (!expect(text, i, ':') || !read_number(text, i, 2, t.second))) return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

CivilTime civil_from_system(const SystemTime& s) {
  return CivilTime{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

SystemTime system_from_civil(const CivilTime& t, int32_t milliseconds) {
  // The weekday adds 11, that is 4 + 7, so that days before 1970 stay positive: day -1 gives 10 %
  // 7 = 3, a Wednesday.
  int64_t days = days_from_civil(t.year, t.month, t.day);
  // 1970-01-01 was a Thursday (day 4, Sunday = 0).
  auto weekday = static_cast<uint16_t>(((days % 7) + 11) % 7);
  return SystemTime{
      static_cast<uint16_t>(t.year),   static_cast<uint16_t>(t.month),     weekday,
      static_cast<uint16_t>(t.day),    static_cast<uint16_t>(t.hour),      static_cast<uint16_t>(t.minute),
      static_cast<uint16_t>(t.second), static_cast<uint16_t>(milliseconds)};
}

}  // namespace runtime
