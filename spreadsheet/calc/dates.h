// Dates as serial numbers, as spreadsheet programs count them: day 1 is 1900-01-01, and the
// serial numbers keep the fictitious 1900-02-29 (serial 60) that the first spreadsheet
// programs had, so dates from 1900-03-01 on match every other reader. A time is the
// fraction of a day.
#pragma once

namespace spreadsheet::calc {

/// Days of a month of the Gregorian calendar.
int DaysInMonth(int year, int month);

/// The serial number of a day. Months and days outside their range carry over
/// (month 13 is January of the next year, day 0 the last day of the month before).
double DateSerial(int year, int month, int day);

struct CivilDate {
  int year = 1900, month = 1, day = 1;
};

/// Days from 1970-01-01 of a date of the proleptic Gregorian calendar (month 1..12), and the
/// date of such a day.
long DaysFromCivil(long year, long month, long day);
CivilDate CivilFromDays(long days);

/// The calendar day of a serial number (its fraction ignored); serial 60 is 1900-02-29,
/// serial 0 is 1900-01-00 as spreadsheet programs show it.
CivilDate SerialToDate(double serial);

/// Now as a serial number in local time (with the time of day).
double NowSerial();

}  // namespace spreadsheet::calc
