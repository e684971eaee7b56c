#pragma once
// Pascal's TDateTime: days since 1899-12-30 as a double, the fraction being
// the time of day. Encoding, decoding, FormatDateTime and a pattern parser.
// Pure and thread-safe except for Now(), which reads the clock.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/format_settings.h"

namespace qel {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
constexpr TDateTime kUnixDateDelta = 25569.0;  // 1970-01-01

struct TDateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// Raise EConvertError for values out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
// Raises EConvertError "Invalid date-time value" outside 0001-01-01 .. 9999-12-31
// (and for NaN), where no calendar date exists.
TDateTimeParts DecodeDateTime(TDateTime dt);
// The same without raising: false (parts unchanged) outside that range.
// Allocates nothing, so a signal handler may call it.
bool TryDecodeDateTime(TDateTime dt, TDateTimeParts& parts) noexcept;
// 1 = Sunday ... 7 = Saturday, as Pascal's DayOfWeek.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The local time now, with milliseconds.
TDateTime Now();
TDateTime UtcNow();
TDateTime UnixToDateTime(double unix_seconds);
double DateTimeToUnix(TDateTime dt);

// FormatDateTime with Pascal's specifiers (case-insensitive; a run of one
// letter is one specifier): c d dd ddd dddd ddddd dddddd m mm mmm mmmm (the
// minute right after an hour) yy yyyy h hh n nn s ss z zzz t tt am/pm a/p
// ampm, / and : for the settings' separators, and literals in '...' or "...".
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& settings = FormatSettings());

// Where FormatDateTimeTo puts its text. The formatting itself allocates
// nothing, so a sink over a fixed buffer lets a signal handler format dates.
class TDateTimeSink {
 public:
  virtual void put(std::string_view text) = 0;
  // Decimal with at least min_digits digits (zeros in front).
  virtual void put_uint(uint64_t value, int min_digits) = 0;

 protected:
  ~TDateTimeSink() = default;
};
// v in decimal with at least min_digits digits (zeros in front), appended to out.
void AppendPaddedUInt(std::string& out, uint64_t v, int min_digits);
// FormatDateTime of the decoded parts of dt into out.
void FormatDateTimeTo(TDateTimeSink& out, std::string_view format, TDateTime dt, const TDateTimeParts& parts,
                      const TFormatSettings& settings);

// Reads a date-time written with a FormatDateTime pattern built from
// yyyy yy m mm mmm mmmm d dd h hh n nn s ss z zzz am/pm ampm, the two
// separators, blanks and literals. Fields not in the pattern stay at
// 1899-12-30 00:00:00.000. "c" stands for the short date, then the long time,
// which may be absent. False (out unchanged) when the text does not match.
bool TryParseDateTime(std::string_view text, std::string_view format, TDateTime& out,
                      const TFormatSettings& settings = FormatSettings());

}  // namespace qel
