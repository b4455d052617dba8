// SPDX-License-Identifier: MIT
// DOS packed date and time <-> host time, in local time.
//
// Packed date: day bits 0-4, month 5-8, year - 1980 9-15; packed time:
// seconds / 2 bits 0-4, minutes 5-10, hours 11-15.  The fields are checked
// before they are converted: an impossible field is never rolled over into
// the next month, day or minute.
#include <ctime>

#include "dos/fs/dir.h"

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

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The zone's offset from UTC at host time t, in seconds.
int64_t offset_at(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

// The host time of a local time whose fields are in range.  Worked out with
// localtime_r alone, which reads the zone once per run (mktime looks at the
// zone file again at every call): the offsets in force up to 15 hours either
// side are tried, and the earliest instant that shows the time asked for is
// taken (in the hour that comes twice in autumn, the first of the two).  A
// local time that does not exist, because the clocks jump over it (the start
// of summer time), is taken as the first one after the jump: 02:30 becomes
// 03:00:00, the nearest real time that does not lie before it.  *real is set
// false for such a time.
int64_t local_seconds(int year, int month, int day, int hour, int min, int sec, bool* real) {
  struct tm want_tm {};
  want_tm.tm_year = year - 1900;
  want_tm.tm_mon = month - 1;
  want_tm.tm_mday = day;
  want_tm.tm_hour = hour;
  want_tm.tm_min = min;
  want_tm.tm_sec = sec;
  const int64_t want = wall(want_tm);
  // The fields read as UTC; the answer is that less the offset then in force.
  const int64_t u = days_from_civil(year, month, day) * 86400 + hour * 3600 + min * 60 + sec;
  constexpr int64_t NEAR = 15 * 3600;
  int64_t offs[3] = {offset_at(static_cast<time_t>(u - NEAR)), offset_at(static_cast<time_t>(u)),
                     offset_at(static_cast<time_t>(u + NEAR))};
  bool found = false;
  int64_t best = 0, lo_off = offs[0], hi_off = offs[0];
  for (int64_t o : offs) {
    lo_off = o < lo_off ? o : lo_off;
    hi_off = o > hi_off ? o : hi_off;
    int64_t t = u - o;
    if (wall_at(static_cast<time_t>(t)) == want && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  if (found) return best;
  *real = false;
  // In a jump: the first instant whose local time is not before the one
  // asked for lies between the times the smallest and largest offsets give.
  time_t lo = static_cast<time_t>(u - hi_off - 1), hi = static_cast<time_t>(u - lo_off + 1);
  if (wall_at(lo) >= want || wall_at(hi) < want) return u - offs[1];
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
  // The hour's start and end, worked out once for the stamps of one hour
  // (those of an archive's members mostly are): when the clocks do not jump
  // within it, every time in it lies that far from its start.
  // (The zone as tzset last read it is part of the key.)
  static struct {
    int year = 0, month = 0, day = 0, hour = -1;
    const char* zone[2] = {};
    long offset = 0;
    bool linear = false;
    int64_t start = 0;
  } last;
  if (last.year != year || last.month != month || last.day != day || last.hour != hour ||
      last.zone[0] != tzname[0] || last.zone[1] != tzname[1] || last.offset != timezone) {
    bool r0 = true, r1 = true;
    last = {};
    last.start = local_seconds(year, month, day, hour, 0, 0, &r0);
    int64_t end = local_seconds(year, month, day, hour, 59, 58, &r1);
    last.linear = r0 && r1 && end - last.start == 59 * 60 + 58;
    last.year = year, last.month = month, last.day = day, last.hour = hour;
    last.zone[0] = tzname[0], last.zone[1] = tzname[1], last.offset = timezone;
  }
  int64_t t = last.linear ? last.start + min * 60 + sec : local_seconds(year, month, day, hour, min, sec, &ok);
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
