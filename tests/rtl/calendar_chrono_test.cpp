// The calendar against the standard library's proleptic Gregorian one
// (std::chrono), day by day over the years 1 to 9999.
#include "rtl/datetime.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace qel;
namespace chr = std::chrono;

namespace {

// 1899-12-30, day 0 of a TDateTime.
constexpr chr::sys_days kCalendarEpoch = chr::sys_days{chr::year{1899} / 12 / 30};

}  // namespace

TEST(CalendarChrono, EveryDayEncodesDecodesAndNamesItsWeekday) {
  const chr::sys_days first = chr::year{1} / 1 / 1, last = chr::year{9999} / 12 / 31;
  int wrong = 0;
  for (chr::sys_days day = first; day <= last && wrong < 10; day += chr::days{1}) {
    const chr::year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year()), m = static_cast<int>(unsigned{ymd.month()}),
              d = static_cast<int>(unsigned{ymd.day()});
    const double serial = static_cast<double>((day - kCalendarEpoch).count());
    TDateTime dt = -1e9;
    TDateTimeParts p;
    // Pascal numbers the weekdays from Sunday (1) to Saturday (7); before day 0
    // a time of the day counts away from it too.
    const double evening = serial >= 0 ? serial + 0.75 : serial - 0.75;
    const int weekday = static_cast<int>(chr::weekday{day}.c_encoding()) + 1;
    if (!TryEncodeDate(y, m, d, dt) || dt != serial || !TryDecodeDateTime(serial, p) || p.year != y || p.month != m ||
        p.day != d || DayOfWeek(serial) != weekday || DayOfWeek(evening) != weekday) {
      ADD_FAILURE() << y << "-" << m << "-" << d << ": encoded " << dt << " (want " << serial << "), decoded " << p.year
                    << "-" << p.month << "-" << p.day << ", weekday " << DayOfWeek(serial) << " (want " << weekday
                    << ")";
      ++wrong;
    }
  }
}

TEST(CalendarChrono, LeapYearsAndMonthLengths) {
  for (int y = 1; y <= 9999; ++y) {
    const chr::year year{y};
    ASSERT_EQ(IsLeapYear(y), year.is_leap()) << y;
    for (unsigned m = 1; m <= 12; ++m) {
      const int days = static_cast<int>(unsigned{chr::year_month_day_last{year / chr::month{m} / chr::last}.day()});
      ASSERT_EQ(DaysInMonth(y, static_cast<int>(m)), days) << y << "-" << m;
      TDateTime dt = 0;
      // The last day of the month is a date, the one after it is not.
      ASSERT_TRUE(TryEncodeDate(y, static_cast<int>(m), days, dt)) << y << "-" << m << "-" << days;
      ASSERT_FALSE(TryEncodeDate(y, static_cast<int>(m), days + 1, dt)) << y << "-" << m << "-" << days + 1;
    }
  }
  EXPECT_EQ(DaysInMonth(2024, 0), 0);
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
}

TEST(CalendarChrono, EveryTimeOfDayWithinItsLimits) {
  // Each field from below its range to above it; only values inside encode.
  struct {
    int hour, minute, second, msec;
    bool valid;
  } rows[] = {
      {0, 0, 0, 0, true},     {23, 59, 59, 999, true}, {24, 0, 0, 0, false},    {-1, 0, 0, 0, false},
      {0, 60, 0, 0, false},   {0, -1, 0, 0, false},    {0, 0, 60, 0, false},    {0, 0, -1, 0, false},
      {0, 0, 0, 1000, false}, {0, 0, 0, -1, false},    {12, 30, 30, 500, true},
  };
  for (const auto& r : rows) {
    TDateTime dt = 7;
    EXPECT_EQ(TryEncodeTime(r.hour, r.minute, r.second, r.msec, dt), r.valid)
        << r.hour << ":" << r.minute << ":" << r.second << "." << r.msec;
    if (r.valid) {
      const chr::milliseconds ms =
          chr::hours{r.hour} + chr::minutes{r.minute} + chr::seconds{r.second} + chr::milliseconds{r.msec};
      EXPECT_DOUBLE_EQ(dt, static_cast<double>(ms.count()) / 86400000.0);
    } else {
      EXPECT_EQ(dt, 7);
    }
  }
  // Every millisecond of a day decodes to its own fields (a coarser grid of
  // seconds over the whole day, every millisecond around the edges).
  for (int64_t ms = 0; ms < 86400000; ms += ms < 2000 || ms > 86398000 ? 1 : 997) {
    TDateTimeParts p;
    ASSERT_TRUE(TryDecodeDateTime(45000 + static_cast<double>(ms) / 86400000.0, p));
    const chr::hh_mm_ss<chr::milliseconds> t{chr::milliseconds{ms}};
    ASSERT_EQ(
        p.hour * 3600000 + p.minute * 60000 + p.second * 1000 + p.msec,
        t.hours().count() * 3600000 + t.minutes().count() * 60000 + t.seconds().count() * 1000 + t.subseconds().count())
        << ms;
    ASSERT_EQ(p.day, 15) << ms;  // 45000 is 2023-03-15: no time rounds into the next day
  }
  // A fraction within half a millisecond of midnight is the next day's midnight.
  TDateTimeParts p;
  ASSERT_TRUE(TryDecodeDateTime(45000 + (86400000 - 0.25) / 86400000.0, p));
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 20230316);
  EXPECT_EQ(p.hour + p.minute + p.second + p.msec, 0);
}

TEST(CalendarChrono, OnlyTheYears1To9999Decode) {
  const double first = static_cast<double>((chr::sys_days{chr::year{1} / 1 / 1} - kCalendarEpoch).count());
  const double after = static_cast<double>((chr::sys_days{chr::year{10000} / 1 / 1} - kCalendarEpoch).count());
  TDateTimeParts p;
  EXPECT_TRUE(TryDecodeDateTime(after - 0.5, p));
  EXPECT_EQ(p.year, 9999);
  EXPECT_FALSE(TryDecodeDateTime(after, p));
  // Before day 0 the fraction counts backwards: first - 0.5 is noon of 0001-01-01.
  EXPECT_TRUE(TryDecodeDateTime(first - 0.5, p));
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 10101);
  EXPECT_EQ(p.hour, 12);
  EXPECT_FALSE(TryDecodeDateTime(first - 1, p));
}
