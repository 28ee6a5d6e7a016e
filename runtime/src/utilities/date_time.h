// The date-time value: days since 1899-12-30 00:00 local time, as a double
// whose fraction is the time of day.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/services.h"

namespace runtime {

struct CivilTime {
  int32_t year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

double to_date_time(const CivilTime& t);
CivilTime from_date_time(double days);
// "YYYY-MM-DD hh:mm:ss"; the time may be left out. nullopt when malformed.
std::optional<CivilTime> parse_date_time(std::string_view text);

// Whole seconds of a SystemTime (its milliseconds are dropped).
CivilTime civil_from_system(const SystemTime& t);
SystemTime system_from_civil(const CivilTime& t, int32_t milliseconds);

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int32_t year, int32_t month, int32_t day);
void civil_from_days(int64_t days, int32_t& year, int32_t& month, int32_t& day);

}  // namespace runtime
