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

// The fields of a local time as one number that orders like the times.
int64_t wall(const struct tm& t) {
  return ((((static_cast<int64_t>(t.tm_year) * 12 + t.tm_mon) * 31 + t.tm_mday - 1) * 24 + t.tm_hour) * 60 +
          t.tm_min) * 60 + t.tm_sec;
}

int64_t wall_at(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return wall(tm);
}

// The host time of a local time whose fields are in range.  A local time
// that does not exist, because the clocks jump over it (the start of summer
// time), is taken as the first one after the jump: 02:30 becomes 03:00:00,
// the nearest real time that does not lie before it (mktime would move it
// on by the whole jump, to 03:30).  *real is set false for such a time.
int64_t local_seconds(int year, int month, int day, int hour, int min, int sec, bool* real) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;  // let the zone decide whether summer time applies
  const int64_t want = wall(tm);
  time_t t = mktime(&tm);
  int64_t got = wall_at(t);
  if (t == static_cast<time_t>(-1) || got == want) return static_cast<int64_t>(t);
  *real = false;
  // The first instant whose local time is not before the one asked for lies
  // between t and a point two days off on the other side of the jump (no
  // zone has jumped by more than a day).
  constexpr time_t SPAN = 2 * 86400;
  time_t lo = got > want ? t - SPAN : t, hi = got > want ? t : t + SPAN;
  if (wall_at(lo) >= want || wall_at(hi) < want) return static_cast<int64_t>(t);
  while (hi - lo > 1) {
    time_t mid = lo + (hi - lo) / 2;
    if (wall_at(mid) >= want) hi = mid;
    else lo = mid;
  }
  return static_cast<int64_t>(hi);
}

}  // namespace

// Returns false for a stamp that names no real time (month 0 or 13-15, day 0
// or past the month's end, hour 24 and more, minute 60 and more, seconds 60
// and 62).  *host_seconds is set either way: for an impossible stamp to the
// nearest real time, each field clamped into its range (month 0 -> 1, day
// 31 April -> 30, hour 24 -> 23, 60 seconds -> 58), so a caller may choose
// to use it.  A local time that the clocks skip (the hour of the start of
// summer time) names no real time either: it becomes the first time after
// the jump, 02:59:58 on that day 03:00:00.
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
  int64_t t = local_seconds(year, month, day, hour, min, sec, &ok);
  if (host_seconds) *host_seconds = t;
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
