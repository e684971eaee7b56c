#pragma once
// Pascal's TFormatSettings: separators, date and time patterns and the names of
// months and days. EnUS() is the built-in table; UserLocale() is read once from
// the process's locale (LC_ALL/LC_TIME/LC_NUMERIC, falling back to EnUS for the
// C and POSIX locales). FormatSettings() is the process-wide default used by
// Format and FormatDateTime; it starts as UserLocale() and may be replaced at
// start-up (tests pin it to EnUS()).
#include <array>
#include <string>

namespace qel {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Index 0 is Sunday, as in Pascal.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

  static const TFormatSettings& EnUS();
  // Built from the locale named (empty: the process environment's locale).
  static TFormatSettings FromLocale(const std::string& locale_name = "");
  static const TFormatSettings& UserLocale();
};

// The process-wide settings. Not synchronised: set them at start-up only.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Turns a strftime pattern (as nl_langinfo gives it) into a Pascal pattern.
std::string StrftimeToPascalPattern(const std::string& strftime_pattern);

}  // namespace qel
