// Serial dates (see dates.h), on the days-from-civil algorithm of the proleptic Gregorian
// calendar.
#include "spreadsheet/calc/dates.h"

#include <cmath>
#include <ctime>

namespace spreadsheet::calc {

// Counts years from March, so the leap day ends a year and one formula gives the month offsets, in
// eras of 400 years (146097 days). 2000-03-01 is day 0 of era 5: 5 * 146097 - 719468 = 11017.
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil. mp counts months from March as 0, so 10 and 11 are January and
// February of the next calendar year.
CivilDate CivilFromDays(long z) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp < 10 ? mp + 3 : mp - 9;
  return {int(yoe + era * 400 + (m <= 2)), int(m), int(d)};
}

namespace {

// Serial 1 is 1900-01-01; from 1900-03-01 (serial 61) on, one more for the fictitious leap day.
constexpr long kEpoch1899_12_31 = -25568;  // DaysFromCivil(1899, 12, 31)

}  // namespace

// month must be 1 to 12, since it indexes the table directly.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

double DateSerial(int year, int month, int day) {
  long m0 = month - 1;
  // Divides rounding down: month 0 of 2024 has m0 = -1, which gives 2023 and then m0 = 11,
  // December.
  long y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
  m0 -= (y - year) * 12;
  long days = DaysFromCivil(y, m0 + 1, 1) + day - 1 - kEpoch1899_12_31;
  // 1900-03-01 is day 60 by plain count and becomes 61, leaving 60 free.
  return double(days >= 60 ? days + 1 : days);
}

CivilDate SerialToDate(double serial) {
  long s = long(std::floor(serial));
  if (s == 60) return {1900, 2, 29};
  if (s == 0) return {1900, 1, 0};
  // Takes back the day DateSerial added: 61 becomes 60, which is 1900-03-01.
  return CivilFromDays((s > 60 ? s - 1 : s) + kEpoch1899_12_31);
}

double NowSerial() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return DateSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}

}  // namespace spreadsheet::calc
