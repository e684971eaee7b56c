/*
 * Checks the conversion between calendar fields and TDateTime, a double that counts days from
 * 1899-12-30, and then the writing and reading of such values through text patterns. The numeric
 * tests come first because the text tests build their inputs and expected values with the same
 * encode functions, so an encoding fault shows up in both. The Try forms are held to returning
 * false and leaving the output alone, the plain forms to throwing EConvertError. Parsing is tested
 * both on fixed texts and on what FormatDateTime has just written.
 */
#include "rtl/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

using namespace qel;

namespace {

// Passing these settings explicitly keeps the expected names, separators and order of day and
// month independent of any default settings.
const TFormatSettings& US() { return TFormatSettings::EnUS(); }

std::string FD(std::string_view f, TDateTime dt) { return FormatDateTime(f, dt, US()); }

// Tuesday 2024-03-05 14:07:09.045
TDateTime Sample() { return EncodeDateTime(2024, 3, 5, 14, 7, 9, 45); }

}  // namespace

// Each row is checked in both directions. Whole days are exact in a double, so plain equality is
// right here, and the decoded date is packed into one number: 2024-02-29 becomes 20240229.
TEST(DateTime, EncodeDateCountsDaysFrom1899_12_30) {
  struct {
    int y, m, d;
    double days;
  } rows[] = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},    {1899, 12, 29, -1},      {2000, 1, 1, 36526},
      {1970, 1, 1, 25569}, {2024, 2, 29, 45351}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(EncodeDate(r.y, r.m, r.d), r.days) << r.y << "-" << r.m << "-" << r.d;
    const TDateTimeParts p = DecodeDateTime(r.days);
    EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, r.y * 10000 + r.m * 100 + r.d);
  }
  // One output variable serves all the failing calls and is looked at only after the loop, so a
  // single write by any of them would show.
  TDateTime out = 123;
  // Only the first entry names its type; the list's element type is deduced from it, and the bare
  // braces that follow depend on that. 1900-02-29 is invalid because a century year is a leap year
  // only when 400 divides it.
  for (auto bad : {std::array<int, 3>{2023, 2, 29},
                   {1900, 2, 29},
                   {2024, 13, 1},
                   {2024, 0, 1},
                   {2024, 4, 31},
                   {0, 1, 1},
                   {10000, 1, 1},
                   {2024, 1, 0}}) {
    EXPECT_FALSE(TryEncodeDate(bad[0], bad[1], bad[2], out));
    EXPECT_THROW(EncodeDate(bad[0], bad[1], bad[2]), EConvertError);
  }
  EXPECT_EQ(out, 123);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTime, TimesBeforeTheEpochCountBackwards) {
  // -1.25 is 1899-12-29 06:00: the whole part is the day, the fraction's size the time.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  const TDateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(p.year, 1899);
  EXPECT_EQ(p.month, 12);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 6);
  EXPECT_EQ(FD("yyyy-mm-dd hh:nn", EncodeDateTime(1800, 7, 4, 18, 30, 0, 0)), "1800-07-04 18:30");
  // The day is found by dropping the fraction towards zero, -1.25 to -1. Rounding down would give
  // -2, which is a Thursday.
  EXPECT_EQ(DayOfWeek(-1.25), 6);  // a Friday
}

TEST(DateTime, DecodeRoundsToTheMillisecond) {
  const TDateTimeParts p = DecodeDateTime(Sample());
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 5);
  EXPECT_EQ(p.hour, 14);
  EXPECT_EQ(p.minute, 7);
  EXPECT_EQ(p.second, 9);
  EXPECT_EQ(p.msec, 45);
  // A hair before midnight is the next day at 00:00:00.000, on both sides of the epoch.
  const TDateTimeParts up = DecodeDateTime(0.9999999999);
  // The value lies about 9 microseconds before midnight, less than half a millisecond, so it
  // becomes 1899-12-31 at hour 0: 31 * 100 + 0.
  EXPECT_EQ(up.day * 100 + up.hour, 3100);
  const TDateTimeParts down = DecodeDateTime(-1.9999999999);
  EXPECT_EQ(down.day * 100 + down.hour, 2800);
  EXPECT_EQ(DayOfWeek(Sample()), 3);  // Tuesday
  // Near day 45000 neighbouring doubles are a little under a microsecond apart, so the seconds
  // cannot be expected back exactly.
  EXPECT_NEAR(DateTimeToUnix(UnixToDateTime(1700000000.5)), 1700000000.5, 1e-4);
  // Values without a calendar date raise rather than index month names out of range.
  for (double bad : {-693594.0, 2958466.0, std::nan(""), 1e300}) EXPECT_THROW(FD("mmmm", bad), EConvertError) << bad;
  // The last valid day still accepts a time. 0.999 of a day is 1438.56 minutes, and the minute is
  // cut to 23:58, not rounded up.
  EXPECT_EQ(FD("yyyy-mm-dd hh:nn", 2958465.999), "9999-12-31 23:58");
}

// The sample's month 3, day 5, minute 7, second 9 and hour 14 all differ, so a specifier that
// reads the wrong field cannot pass by chance. This matters most for m, which is a month or a
// minute depending on what precedes it: in "h:mm:ss mm" the first run follows the hour and gives
// 07, while the second follows the seconds and gives 03.
TEST(FormatDateTime, Specifiers) {
  const TDateTime dt = Sample();
  struct {
    const char *format, *expected;
  } rows[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"yy/m/d", "24/3/5"},
      {"y", "24"},
      {"d dd ddd dddd", "5 05 Tue Tuesday"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"h n s z", "14 7 9 45"},
      {"hh nn ss zzz", "14 07 09 045"},
      {"ddddd", "3/5/2024"},
      {"dddddd", "Tuesday, March 5, 2024"},
      {"c", "3/5/2024 2:07:09 PM"},
      {"t", "2:07 PM"},
      {"tt", "2:07:09 PM"},
      {"", "3/5/2024 2:07:09 PM"},
      // A run of one letter is one specifier, however long.
      {"yyyyy", "2024"},
      {"hhh:nnn", "14:07"},
      {"mmmmm", "March"},
      {"ddddddd", "Tuesday, March 5, 2024"},
      {"zzzz", "045"},
      // 12-hour clock when an am/pm specifier follows the hour.
      {"h am/pm", "2 pm"},
      {"h AM/PM", "2 PM"},
      {"h Am/Pm", "2 Pm"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"hh", "14"},
      // Literals.
      {"'at' hh", "at 14"},
      {"\"h\"h", "h14"},
      {"yyyy'-'mm", "2024-03"},
      {"'unterminated", "unterminated"},
      {"x!", "x!"},
      // m right after an hour is the minute; another letter in between ends that.
      {"h:m", "14:7"},
      {"hh:mm", "14:07"},
      {"hh mm", "14 07"},
      {"hh_mm", "14_07"},
      {"hh'h'mm", "14h07"},
      {"hh dd mm", "14 05 03"},
      {"mm/dd", "03/05"},
      {"h:mm:ss mm", "14:07:09 03"},
  };
  for (const auto& r : rows) EXPECT_EQ(FD(r.format, dt), r.expected) << r.format;
}

TEST(FormatDateTime, HoursAroundNoonAndMidnight) {
  // Adding a time to a date works because this day number is positive; before day 0 the fraction
  // would have to be subtracted.
  const TDateTime day = EncodeDate(2024, 3, 5);
  struct {
    int hour, minute;
    const char* expected;
  } rows[] = {{0, 30, "12:30 am"}, {11, 59, "11:59 am"}, {12, 0, "12:00 pm"}, {23, 5, "11:05 pm"}};
  for (const auto& r : rows) EXPECT_EQ(FD("h:nn am/pm", day + EncodeTime(r.hour, r.minute, 0, 0)), r.expected);
  // "c" leaves the time out at midnight exactly, but not a millisecond later.
  EXPECT_EQ(FD("c", day), "3/5/2024");
  // The long time format shows no milliseconds, so the text reads 12:00:00 although the time is
  // not zero.
  EXPECT_EQ(FD("c", day + EncodeTime(0, 0, 0, 1)), "3/5/2024 12:00:00 AM");
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings) {
  // This is a copy, so the changes below do not reach the shared settings that the other tests
  // use.
  TFormatSettings de = US();
  de.DateSeparator = '.';
  de.TimeSeparator = '-';
  de.ShortDateFormat = "dd/mm/yyyy";
  de.LongTimeFormat = "hh:nn:ss";
  // A slash or colon in a pattern stands for the separator in the settings. "c" expands to the
  // short date and the long time format, so "dd/mm/yyyy" comes out as 05.03.2024.
  EXPECT_EQ(FormatDateTime("c", Sample(), de), "05.03.2024 14-07-09");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", Sample(), de), "2024.03.05");
}

TEST(TryParseDateTime, ReadsWhatFormatDateTimeWrites) {
  const TDateTime dt = Sample();
  // Fields that a pattern does not mention are read as zero, so texts without seconds or
  // milliseconds are compared with these shortened values.
  const TDateTime minute = EncodeDateTime(2024, 3, 5, 14, 7, 0, 0);
  const TDateTime second = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  struct {
    const char *text, *format;
    TDateTime expected;
  } rows[] = {
      {"2024-03-05 14:07:09.045", "yyyy-mm-dd hh:nn:ss.zzz", dt},
      {"2024-03-05T14:07", "yyyy-mm-dd'T'hh:nn", minute},
      {"5 March 2024 14:07", "d mmmm yyyy hh:mm", minute},
      {"5 Mar 2024 2:07:09 pm", "d mmm yyyy h:nn:ss am/pm", second},
      {"Tuesday 5/3/24 14:07", "dddd d/m/yy hh:nn", minute},
      {"3/5/2024 2:07:09 PM", "c", second},
      {"3/5/2024", "c", EncodeDate(2024, 3, 5)},
      {"3/5/2024", "ddddd", EncodeDate(2024, 3, 5)},
      {"12:30 am", "h:nn am/pm", EncodeTime(0, 30, 0, 0)},
      {"12:30 PM", "h:nn ampm", EncodeTime(12, 30, 0, 0)},
      {"07:30 p", "hh:nn a/p", EncodeTime(19, 30, 0, 0)},
      {"1899-12-29 06:00", "yyyy-mm-dd hh:nn", -1.25},
      {"05/03/49", "dd/mm/yy", EncodeDate(2049, 3, 5)},
      {"05/03/50", "dd/mm/yy", EncodeDate(1950, 3, 5)},
  };
  for (const auto& r : rows) {
    TDateTime out = 0;
    ASSERT_TRUE(TryParseDateTime(r.text, r.format, out, US())) << r.text;
    // The tolerance of 1e-9 days is about 86 microseconds: wide enough for rounding in the sum of
    // date and time, and too narrow to hide an error of one millisecond.
    EXPECT_NEAR(out, r.expected, 1e-9) << r.text;
  }
  for (const char* f : {"yyyy-mm-dd hh:nn:ss.zzz", "c", "dddddd tt", "d mmm yy h:nn am/pm"}) {
    TDateTime out = 0;
    // Seconds and milliseconds are zero so that the pattern ending at minutes loses nothing on the
    // way. The two-digit year 31 has to come back as 2031.
    const TDateTime in = EncodeDateTime(2031, 11, 28, 9, 41, 0, 0);
    ASSERT_TRUE(TryParseDateTime(FD(f, in), f, out, US())) << f;
    EXPECT_NEAR(out, in, 1e-9) << f;
  }
}

// The rows fail for different reasons: a field outside its range, a date the month does not have,
// text left over after the pattern, a literal that is missing or different, and an unknown month
// name.
TEST(TryParseDateTime, RejectsWhatDoesNotMatch) {
  struct {
    const char *text, *format;
  } rows[] = {
      {"2024-13-01", "yyyy-mm-dd"},
      {"2024-02-30", "yyyy-mm-dd"},
      {"2024-03-05x", "yyyy-mm-dd"},
      {"2024/03/05", "yyyy-mm-dd"},
      {"25:00", "hh:nn"},
      {"13:00 pm", "h:nn am/pm"},
      {"", "yyyy"},
      {"5 Mrz 2024", "d mmm yyyy"},
      {"2024-03-05", "yyyy-mm-dd'T'"},
      {"12:60", "hh:nn"},
      {"3/5/2024 25:00:00 PM", "c"},
  };
  for (const auto& r : rows) {
    // The value 42 is set afresh for each row, so a partly read text that leaks into the output is
    // reported against its own row.
    TDateTime out = 42;
    EXPECT_FALSE(TryParseDateTime(r.text, r.format, out, US())) << r.text;
    EXPECT_EQ(out, 42) << r.text;
  }
}
