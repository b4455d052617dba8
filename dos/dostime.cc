// DOS packed date and time <-> host time, in local time.
//
// Packed date: day bits 0-4, month 5-8, year - 1980 9-15; packed time:
// seconds / 2 bits 0-4, minutes 5-10, hours 11-15.  The fields are checked
// before mktime sees them, because mktime quietly rolls impossible fields
// over into the next month, day or minute.
#include <ctime>

#include "dos/dir.h"

namespace dos {
namespace {

constexpr int DOS_EPOCH_YEAR = 1980;
constexpr int DOS_LAST_YEAR = 2107;  // year field of 7 bits

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int month, int year) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

int64_t local_seconds(int year, int month, int day, int hour, int min, int sec) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;  // let the zone decide whether summer time applies
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace

// Returns false for a stamp that names no real time (month 0 or 13-15, day 0
// or past the month's end, hour 24 and more, minute 60 and more, seconds 60
// and 62).  *host_seconds is set either way: for an impossible stamp to the
// nearest real time, each field clamped into its range (month 0 -> 1, day
// 31 April -> 30, hour 24 -> 23, 60 seconds -> 58), so a caller may choose
// to use it.  A local time that falls into a summer-time gap is taken as
// mktime moves it (one hour on).
bool dostime_to_host(uint16_t time, uint16_t date, int64_t* host_seconds) {
  int sec = (time & 0x1F) * 2, min = (time >> 5) & 0x3F, hour = time >> 11;
  int day = date & 0x1F, month = (date >> 5) & 0x0F, year = DOS_EPOCH_YEAR + (date >> 9);
  bool ok = true;
  if (month < 1) month = 1, ok = false;
  if (month > 12) month = 12, ok = false;
  if (day < 1) day = 1, ok = false;
  if (day > days_in(month, year)) day = days_in(month, year), ok = false;
  if (hour > 23) hour = 23, ok = false;
  if (min > 59) min = 59, ok = false;
  if (sec > 58) sec = 58, ok = false;
  if (host_seconds) *host_seconds = local_seconds(year, month, day, hour, min, sec);
  return ok;
}

// Host times before 1980-01-01 00:00:00 local come out as that moment, times
// after 2107-12-31 23:59:58 as that one; odd seconds round down.
void host_to_dostime(int64_t host_seconds, uint16_t* time, uint16_t* date) {
  time_t t = static_cast<time_t>(host_seconds);
  struct tm tm {};
  int year = 0;
  if (localtime_r(&t, &tm)) year = tm.tm_year + 1900;
  if (year < DOS_EPOCH_YEAR) {
    tm = {};
    tm.tm_mday = 1;
    year = DOS_EPOCH_YEAR;
  } else if (year > DOS_LAST_YEAR) {
    tm = {};
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    year = DOS_LAST_YEAR;
  }
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in its minute
  if (time)
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  if (date)
    *date = static_cast<uint16_t>(((year - DOS_EPOCH_YEAR) << 9) | ((tm.tm_mon + 1) << 5) |
                                  tm.tm_mday);
}

}  // namespace dos
