// Civil dates and times of the proleptic Gregorian calendar from seconds
// since 1970-01-01T00:00:00 UTC, for the ISO 8601 texts of creation and
// modification times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tav {

struct CivilTime {
  int64_t year;
  int64_t month;  // 1-12
  int64_t day;    // 1-31
  int64_t second_of_day;
};

// Days are counted by floor division, so times before 1970 fall on the day
// they belong to.
inline CivilTime CivilFromUnixSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;
  const int64_t second_of_day = seconds - days * 86400;
  days += 719468;  // from 0000-03-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return CivilTime{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day, second_of_day};
}

// "2026-05-01T10:20:30Z".
inline std::string Iso8601Utc(int64_t seconds) {
  const CivilTime t = CivilFromUnixSeconds(seconds);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(t.year), static_cast<long long>(t.month),
                static_cast<long long>(t.day), static_cast<long long>(t.second_of_day / 3600),
                static_cast<long long>(t.second_of_day / 60 % 60),
                static_cast<long long>(t.second_of_day % 60));
  return text;
}

}  // namespace tav
