// The rules by which date-time patterns are read, each on its own: the
// 12-hour clock and its look-ahead, nested patterns, names, blanks, and the
// two ways a pattern is run (steps kept for patterns of numbers only, the full
// reader for the rest), which must give the same text.
#include "rtl/datetime.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel;

namespace {

const TFormatSettings& PatternUS() { return TFormatSettings::EnUS(); }

std::string PatternText(std::string_view f, TDateTime dt, const TFormatSettings& fs = PatternUS()) {
  return FormatDateTime(f, dt, fs);
}

}  // namespace

TEST(DateTimePatternRules, EveryAmPmFormTurnsAtNoon) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  struct {
    int hour;
    const char *am_pm, *a_p, *ampm;  // "h am/pm", "h a/p", "h ampm"
  } rows[] = {
      {0, "12 am", "12 a", "12 AM"},  {1, "1 am", "1 a", "1 AM"},  {11, "11 am", "11 a", "11 AM"},
      {12, "12 pm", "12 p", "12 PM"}, {13, "1 pm", "1 p", "1 PM"}, {23, "11 pm", "11 p", "11 PM"},
  };
  for (const auto& r : rows) {
    const TDateTime dt = day + EncodeTime(r.hour, 30, 0, 0);
    EXPECT_EQ(PatternText("h am/pm", dt), r.am_pm) << r.hour;
    EXPECT_EQ(PatternText("h a/p", dt), r.a_p) << r.hour;
    EXPECT_EQ(PatternText("h ampm", dt), r.ampm) << r.hour;
  }
}

TEST(DateTimePatternRules, TheTwelveHourLookAheadEndsAtTheNextHour) {
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(PatternText("hh 'or' hh am/pm", dt), "14 or 02 pm");
  EXPECT_EQ(PatternText("hh 'am/pm' hh", dt), "14 am/pm 14");  // quoted: no am/pm specifier
  EXPECT_EQ(PatternText("hh:nn \"x\" am/pm", dt), "02:07 x pm");
}

TEST(DateTimePatternRules, PatternsNestTwoLevelsDown) {
  TFormatSettings fs = PatternUS();
  fs.LongDateFormat = "dddd 'at' t";  // level 1 names a level-2 pattern
  fs.ShortTimeFormat = "hh:nn c";     // level 2 names another: not expanded
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(PatternText("dddddd", dt, fs), "Tuesday at 14:07 ");
  EXPECT_EQ(PatternText("t", dt, fs), "14:07 3/5/2024 2:07:09 PM");
}

TEST(DateTimePatternRules, StepsAndTheFullReaderGiveTheSameText) {
  // A name in the pattern sends it to the full reader; without it the pattern
  // runs as kept steps. Both must write every number alike.
  const char* patterns[] = {"yyyy-mm-dd hh:nn:ss.zzz",
                            "yy/m/d h:n:s.z",
                            "zzz",
                            "zz",
                            "z",
                            "hhh:nnn:sss",
                            "d.m.yyyy",
                            "'lit' yyyy",
                            "mm/dd",
                            "ddmmyy hhnnsszzz",
                            "y"};
  for (int k = 0; k < 40; ++k) {
    const TDateTime dt = EncodeDateTime(1999 + k, 1 + k % 12, 1 + (k * 7) % 28, (k * 5) % 24, (k * 13) % 60,
                                        (k * 17) % 60, (k * 101) % 1000);
    for (const char* p : patterns) {
      const std::string steps = PatternText(p, dt);
      EXPECT_EQ(PatternText(std::string(p) + "'|'mmm", dt), steps + "|" + PatternUS().ShortMonthNames[(k % 12)])
          << p << " at " << steps;
    }
  }
}

TEST(DateTimePatternRules, ReadingTakesTheLongestNameAndAnyRunOfBlanks) {
  TFormatSettings fs = PatternUS();
  fs.ShortMonthNames[0] = "Ju";  // a prefix of July's name, and listed before it
  fs.ShortMonthNames[6] = "Jul";
  TDateTime out = 0;
  ASSERT_TRUE(TryParseDateTime("5 Jul 2024", "d mmm yyyy", out, fs));
  EXPECT_EQ(out, EncodeDate(2024, 7, 5));
  ASSERT_TRUE(TryParseDateTime("5 Ju 2024", "d mmm yyyy", out, fs));
  EXPECT_EQ(out, EncodeDate(2024, 1, 5));
  // One blank in the pattern takes any run of blanks, but at least one.
  ASSERT_TRUE(TryParseDateTime("5   March  2024", "d mmmm yyyy", out, PatternUS()));
  EXPECT_EQ(out, EncodeDate(2024, 3, 5));
  EXPECT_FALSE(TryParseDateTime("5March 2024", "d mmmm yyyy", out, PatternUS()));
}

TEST(DateTimePatternRules, ReadingRejectsHoursAndDatesOutsideTheirRange) {
  struct {
    const char *text, *format;
  } rows[] = {
      {"0:30 am", "h:nn am/pm"},  // the 12-hour clock has no hour 0
      {"0:30 pm", "h:nn am/pm"}, {"13:30 am", "h:nn am/pm"},
      {"0 10:00", "d hh:nn"},  // a day that is no date of the zero month
      {"32 10:00", "d hh:nn"},   {"00/12 10:00", "dd/mm hh:nn"},
  };
  for (const auto& r : rows) {
    TDateTime out = 42;
    EXPECT_FALSE(TryParseDateTime(r.text, r.format, out, PatternUS())) << r.text;
    EXPECT_EQ(out, 42) << r.text;
  }
  // A pattern of the time only keeps the zero date, 1899-12-30.
  TDateTime out = 42;
  ASSERT_TRUE(TryParseDateTime("12:30 am", "h:nn am/pm", out, PatternUS()));
  EXPECT_EQ(out, EncodeTime(0, 30, 0, 0));
  ASSERT_TRUE(TryParseDateTime("31 10:00", "d hh:nn", out, PatternUS()));  // 1899-12-31 is a date
  EXPECT_EQ(out, 1 + EncodeTime(10, 0, 0, 0));
}
