/*
 * Converts between calendar fields and TDateTime, writes dates through a pattern and reads them
 * back through the same kind of pattern. Encoding and decoding go through a day count from
 * 1970-01-01, shifted by kUnixDateDelta. Formatting first looks the pattern up in a small
 * per-thread cache: a pattern of numbers, separators and literals runs as prepared steps, and
 * others are read by the recursive FormatInto. The parser walks pattern and text side by side,
 * gathers the fields unchecked, and leaves ranges and the am/pm shift to TryParseDateTime. Writer
 * and parser share ReadToken, AmPmAt and QuotedLiteral, so a change in one of these changes both
 * directions.
 */
#include "rtl/datetime.h"

#include <sys/time.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day is the last day of its year.
  y -= m <= 2;
  // Division in C++ truncates toward zero; taking 399 off a negative year makes this a floor,
  // which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March: the (153 * x + 2) / 5 term gives the days before month x,
  // with March as 0. For 1 January x is 10, so doy is 1532 / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 the year is 1969, era 4 and yoe 369, so doe is 135080 and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: the same 400-year eras and years starting in March, taken apart
// from the largest unit down. The caller keeps z in a range whose year fits an int.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Floor division again, so that doe stays within 0..146096 for days before the first era too.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count before dividing by 365. The terms stand for 4, 100
  // and 400 years; without the last one, day 146096, the leap day that ends an era, would fall
  // into a year 400 that does not exist.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March = 0, so 0..9 are March to December and 10 and 11 are January and
  // February, which the next line moves into the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

// 2000 and 2024 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

// A month outside 1..12 gives 0, so no day number can be valid in it.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Leaves out alone when it returns false. 1970-01-01 gives 0 + 25569, and 1899-12-30 gives exactly
// 0.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixDateDelta;
  return true;
}

// Strict clock ranges: 24:00 and a second of 60 are refused, so the result is always below 1.
// Leaves out alone when it returns false.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // The 60.0 makes the whole sum a double. 06:00 is 21600000 ms, divided by 86400000 that is 0.25.
  out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

// Either part out of range raises EConvertError from the call that encodes it. 1899-12-29 06:00
// has date -1 and time 0.25 and becomes -1.25, not -0.75.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  // Before 1899-12-30 the time fraction counts the other way, as in Pascal.
  return date >= 0 ? date + time : date - time;
}

// The range test is written as a negated "inside", so NaN, for which every comparison is false, is
// refused as well. The lower bound lies one day below 0001-01-01 because the time of a negative
// date moves the value further down: -693593.75 is still that first day, at 18:00.
bool TryDecodeDateTime(TDateTime dt, TDateTimeParts& parts) noexcept {
  // Outside 0001-01-01 .. 9999-12-31 there is no calendar date to give (and
  // no month name to look up when formatting).
  if (!(dt > -693594.0 && dt < 2958466.0)) return false;
  TDateTimeParts p;
  double days = std::trunc(dt);
  // The distance from the whole day is the time on both sides of zero: -1.25 gives day -1 and
  // 21600000 ms, 1899-12-29 06:00. Rounding to whole milliseconds hides the error of the binary
  // fraction, which truncation would turn into a time one millisecond early.
  int64_t ms = std::llround(std::fabs(dt - days) * kMSecsPerDay);
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {  // rounding reached midnight
    ms -= static_cast<int64_t>(kMSecsPerDay);
    days += dt >= 0 ? 1 : -1;
  }
  // Moves the count from 1899-12-30 to the 1970 base that CivilFromDays expects: day 25569 becomes
  // 0.
  CivilFromDays(static_cast<int64_t>(days) - static_cast<int64_t>(kUnixDateDelta), p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  parts = p;
  return true;
}

// Raising counterpart of TryDecodeDateTime, for callers that cannot go on without a date.
TDateTimeParts DecodeDateTime(TDateTime dt) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(dt, p)) throw EConvertError("Invalid date-time value");
  return p;
}

// Only the whole days count, and truncation is right for negative values too, as their fraction is
// the time of day. 25569 gives (25569 + 6) % 7 = 4, so 1970-01-01 is day 5, a Thursday.
int DayOfWeek(TDateTime dt) {
  const int64_t days = static_cast<int64_t>(std::trunc(dt));
  // 1899-12-30 was a Saturday (7).
  int64_t w = (days + 6) % 7;
  // The remainder of a negative number is negative in C++: day -1 gives 5, but day -7 gives -1,
  // which becomes 6 and so Saturday.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

// 43200 seconds are half a day, so they give 25569.5, noon on 1970-01-01.
TDateTime UnixToDateTime(double unix_seconds) { return unix_seconds / kSecsPerDay + kUnixDateDelta; }
double DateTimeToUnix(TDateTime dt) { return (dt - kUnixDateDelta) * kSecsPerDay; }

TDateTime UtcNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return UnixToDateTime(static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6);
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  const time_t t = tv.tv_sec;
  localtime_r(&t, &local);
  // tm_gmtoff is the zone's offset in seconds east of UTC at that moment, summer time included.
  // Adding it before the conversion makes the result local wall-clock time; one hour east adds
  // 3600.
  return UnixToDateTime(static_cast<double>(tv.tv_sec + local.tm_gmtoff) + tv.tv_usec / 1e6);
}

// ---- FormatDateTime --------------------------------------------------------------
//
// Pattern reading follows Pascal's rules, which both the writer and the parser
// below share:
// - a specifier is a run of one letter written the same way ("yyyy", "hh");
//   the whole run is one specifier, however long it is;
// - "m" right after an hour specifier is the minute; only another letter ends
//   that (separators, blanks and quoted literals in between do not);
// - an hour is on the 12-hour clock when, looking ahead from it, the first
//   letter "a" outside quotes starts am/pm, a/p or ampm before another hour.

namespace {

// Folds ASCII only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only s is folded, so upper_word must be given in upper case. A word that would run past the end
// of s does not match.
bool MatchAt(std::string_view s, size_t i, std::string_view upper_word) {
  if (i + upper_word.size() > s.size()) return false;
  for (size_t k = 0; k < upper_word.size(); ++k)
    if (Upper(s[i + k]) != upper_word[k]) return false;
  return true;
}

// Length of the am/pm specifier at f[i] (5, 3 or 4), or 0.
size_t AmPmAt(std::string_view f, size_t i) {
  if (MatchAt(f, i, "AM/PM")) return 5;
  if (MatchAt(f, i, "A/P")) return 3;
  if (MatchAt(f, i, "AMPM")) return 4;
  return 0;
}

// Called with i just after an hour specifier. "hh:nn am/pm" gives true; in "hh:nn hh am/pm" the
// first hour meets another hour first and gives false. The first unquoted "a" decides, even if it
// starts no am/pm specifier.
bool TwelveHourAhead(std::string_view f, size_t i) {
  bool quoted = false;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '\'' || c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == 'a' || c == 'A')) {
      return AmPmAt(f, i) != 0;
    } else if (!quoted && (c == 'h' || c == 'H')) {
      return false;
    }
  }
  return false;
}

// The text of the literal quoted at f[i] (to the same quote, or to the end
// when it is not closed); i moves past it.
std::string_view QuotedLiteral(std::string_view f, size_t& i) {
  const size_t close = f.find(f[i], i + 1);
  const size_t end = close == std::string_view::npos ? f.size() : close;
  const std::string_view text = f.substr(i + 1, end - i - 1);
  i = close == std::string_view::npos ? f.size() : close + 1;
  return text;
}

// Compares the exact character, so "hhH" is a run of two followed by a run of one. f[i] must
// exist.
size_t RunLength(std::string_view f, size_t i) {
  size_t n = 1;
  while (i + n < f.size() && f[i + n] == f[i]) ++n;
  return n;
}

// A negative value is put as zero, since the cast to unsigned would turn it into a huge number.
void PutPadded(TDateTimeSink& out, int v, size_t digits) {
  out.put_uint(static_cast<uint64_t>(v < 0 ? 0 : v), static_cast<int>(digits));
}

// Reads the specifier at f[i]: its letter (upper case, "M" turned into "N"
// after an hour) and run length. Updates the last letter seen.
struct Token {
  char letter;
  size_t count;
};
Token ReadToken(std::string_view f, size_t i, char& last_letter) {
  char letter = Upper(f[i]);
  // In "hh:mm mm" the first "mm" is the minute; it leaves 'N' as the last letter, so the second
  // one is the month.
  if (letter == 'M' && last_letter == 'H') letter = 'N';
  last_letter = letter;
  return {letter, RunLength(f, i)};
}

// Numbers come from p and day names from dt, so both must describe the same moment. A nested
// pattern from the settings starts with its own last letter and its own clock mode; nothing of
// these carries over in either direction. The depth limit ends the recursion when a setting such
// as ShortDateFormat itself contains "c": at depth 2 nested specifiers put nothing.
void FormatInto(TDateTimeSink& out, std::string_view f, TDateTime dt, const TDateTimeParts& p,
                const TFormatSettings& fs, int depth) {
  char last_letter = ' ';
  bool twelve = false;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '\'' || c == '"') {
      out.put(QuotedLiteral(f, i));
      continue;
    }
    if (c == '/' || c == ':') {
      const char sep = c == '/' ? fs.DateSeparator : fs.TimeSeparator;
      // A separator of zero in the settings means none, and nothing is put for it.
      if (sep) out.put(std::string_view(&sep, 1));
      ++i;
      continue;
    }
    if (!IsLetter(c)) {
      // Goes out byte by byte, so a UTF-8 character reaches the sink in several calls, in order.
      out.put(f.substr(i, 1));
      ++i;
      continue;
    }
    const Token t = ReadToken(f, i, last_letter);
    const bool nest = depth < 2;  // nested patterns stop two levels down
    switch (t.letter) {
      case 'A': {
        const size_t used = AmPmAt(f, i);
        if (used == 5) {
          // The letters are taken from the pattern itself, which keeps their case: "am/pm" gives
          // "am" or "pm", "AM/PM" gives "AM" or "PM". Offset 3 skips "am/"; for a/p it is 2. Only
          // ampm uses the texts of the settings.
          out.put(f.substr(i + (p.hour < 12 ? 0 : 3), 2));
        } else if (used == 3) {
          out.put(f.substr(i + (p.hour < 12 ? 0 : 2), 1));
        } else if (used == 4) {
          out.put(p.hour < 12 ? fs.TimeAMString : fs.TimePMString);
        } else {
          // An "a" that starts no specifier is plain text and goes out alone, not as a whole run.
          out.put(f.substr(i, 1));
        }
        // Also covers hours that follow the specifier, as in "am/pm h", where looking ahead from
        // the hour finds nothing.
        if (used) twelve = true;
        i += used ? used : 1;
        continue;
      }
      case 'C':
        if (nest) {
          FormatInto(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
          // At exactly midnight "c" gives the date alone. The parser accepts that form, as it
          // treats the time after "c" as optional.
          if (p.hour || p.minute || p.second || p.msec) {
            out.put(" ");
            FormatInto(out, fs.LongTimeFormat, dt, p, fs, depth + 1);
          }
        }
        break;
      case 'D':
        if (t.count <= 2)
          PutPadded(out, p.day, t.count);
        else if (t.count == 3)
          out.put(fs.ShortDayNames[DayOfWeek(dt) - 1]);
        else if (t.count == 4)
          out.put(fs.LongDayNames[DayOfWeek(dt) - 1]);
        else if (nest)
          FormatInto(out, t.count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, p, fs, depth + 1);
        break;
      case 'M':
        if (t.count <= 2)
          PutPadded(out, p.month, t.count);
        else if (t.count == 3)
          out.put(fs.ShortMonthNames[p.month - 1]);
        else
          out.put(fs.LongMonthNames[p.month - 1]);
        break;
      case 'Y':
        // One or two letters give the last two digits, so 2005 is "05" for "y" too. Longer runs
        // give at least four digits, so year 33 is "0033".
        PutPadded(out, t.count <= 2 ? p.year % 100 : p.year, t.count <= 2 ? 2 : 4);
        break;
      case 'H': {
        if (TwelveHourAhead(f, i + t.count)) twelve = true;
        int h = p.hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        PutPadded(out, h, std::min<size_t>(t.count, 2));
        break;
      }
      case 'N':
        PutPadded(out, p.minute, std::min<size_t>(t.count, 2));
        break;
      case 'S':
        PutPadded(out, p.second, std::min<size_t>(t.count, 2));
        break;
      case 'Z':
        // Whole milliseconds, not a decimal fraction: 5 ms is "5" with "z" and "005" with "zzz".
        PutPadded(out, p.msec, std::min<size_t>(t.count, 3));
        break;
      case 'T':
        if (nest) FormatInto(out, t.count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, p, fs, depth + 1);
        break;
      default:
        // Letters without a meaning are copied as they stand, the whole run at once.
        out.put(f.substr(i, t.count));
        break;
    }
    i += t.count;
  }
}

// Patterns of numbers, separators and literals only (a log writes one such
// time for every line) are read once into steps and kept, a few per thread;
// names, nested patterns and the 12-hour clock take the full reader above,
// whose results the steps give byte for byte.
class TSimpleDatePattern {
 public:
  // False when the pattern needs the full reader.
  bool Compile(std::string_view f) {
    // Stored before anything can fail, because KnownDatePattern compares it to recognise patterns
    // that are not simple as well. The literal steps hold offsets into this copy, so it must not
    // change while the steps are in use.
    pattern_.assign(f);
    steps_.clear();
    if (f.size() > 256) return false;  // kept only to be known as not simple
    char last_letter = ' ';
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      if (c == '\'' || c == '"') {
        // Taken before QuotedLiteral moves i past the closing quote; the step needs the offset of
        // the text inside the quotes.
        const size_t start = i + 1;
        Literal(start, QuotedLiteral(f, i).size());
        continue;
      }
      if (c == '/' || c == ':') {
        steps_.push_back({c == '/' ? Op::kDateSep : Op::kTimeSep, 0, 0, 0, 0});
        ++i;
        continue;
      }
      if (!IsLetter(c)) {
        Literal(i, 1);
        ++i;
        continue;
      }
      const Token t = ReadToken(f, i, last_letter);
      switch (t.letter) {
        case 'A':
        case 'C':
        case 'T':
          // Leaves the steps read so far in place, so Run may be called only after Compile has
          // returned true.
          return false;
        case 'D':
          if (t.count > 2) return false;
          Number(kDay, t.count);
          break;
        case 'M':
          if (t.count > 2) return false;
          Number(kMonth, t.count);
          break;
        case 'Y':
          if (t.count <= 2)
            Number(kYear2, 2);
          else
            Number(kYear4, 4);
          break;
        case 'H':
          // An am/pm specifier later on makes it a 12-hour clock.
          if (TwelveHourAhead(f, i + t.count)) return false;
          Number(kHour, std::min<size_t>(t.count, 2));
          break;
        case 'N':
          Number(kMinute, std::min<size_t>(t.count, 2));
          break;
        case 'S':
          Number(kSecond, std::min<size_t>(t.count, 2));
          break;
        case 'Z':
          Number(kMsec, std::min<size_t>(t.count, 3));
          break;
        default:
          Literal(i, t.count);
          break;
      }
      i += t.count;
    }
    return true;
  }

  const std::string& pattern() const { return pattern_; }

  // Puts the steps in pattern order. The separators are looked up here and not in Compile, so one
  // cached pattern serves callers with different settings.
  void Run(TDateTimeSink& out, const TDateTimeParts& p, const TFormatSettings& fs) const {
    for (const Step& s : steps_) {
      switch (s.op) {
        case Op::kLiteral:
          out.put(std::string_view(pattern_).substr(s.at, s.size));
          break;
        case Op::kDateSep:
        case Op::kTimeSep: {
          const char sep = s.op == Op::kDateSep ? fs.DateSeparator : fs.TimeSeparator;
          if (sep) out.put(std::string_view(&sep, 1));
          break;
        }
        case Op::kNumber: {
          // The index is the step's Field, so this order must follow that enum. Each Field in turn
          // names the number that Compile chose.
          const int values[] = {p.year % 100, p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec};
          PutPadded(out, values[s.field], s.digits);
          break;
        }
      }
    }
  }

 private:
  enum class Op : uint8_t { kLiteral, kDateSep, kTimeSep, kNumber };
  // The numbers a step may put, in the order of Run's table.
  enum Field : uint8_t { kYear2, kYear4, kMonth, kDay, kHour, kMinute, kSecond, kMsec };
  // "hh:nn" becomes three steps: a number kHour with 2 digits, a time separator, and a number
  // kMinute with 2 digits. field and digits matter only to kNumber, at and size only to kLiteral.
  struct Step {
    Op op;
    uint8_t field;
    uint8_t digits;
    uint32_t at, size;  // a literal's bytes in the pattern
  };
  void Number(Field field, size_t digits) { steps_.push_back({Op::kNumber, field, static_cast<uint8_t>(digits), 0, 0}); }
  void Literal(size_t at, size_t size) {
    // An empty literal such as '' leaves no step.
    if (size) steps_.push_back({Op::kLiteral, 0, 0, static_cast<uint32_t>(at), static_cast<uint32_t>(size)});
  }

  std::string pattern_;
  std::vector<Step> steps_;
};

// The last patterns this thread formatted, simple or not.
struct TKnownDatePattern {
  TSimpleDatePattern steps;
  bool simple = false;
  bool used = false;
};

// The reference points into this thread's cache and holds until the slot is taken over, so callers
// should use it at once and not keep it. Lookup is a plain search over four slots.
const TKnownDatePattern& KnownDatePattern(std::string_view f) {
  constexpr size_t kKept = 4;
  thread_local std::array<TKnownDatePattern, kKept> known;
  thread_local size_t next = 0;
  for (const TKnownDatePattern& k : known)
    if (k.used && k.steps.pattern() == f) return k;
  TKnownDatePattern& k = known[next];
  // Slots are replaced in turn, regardless of how recently they were used: a fifth pattern
  // overwrites the first.
  next = (next + 1) % kKept;
  // Cleared while the slot is rebuilt, so that if storing the pattern throws, a half-filled slot
  // is never matched later.
  k.used = false;
  k.simple = k.steps.Compile(f);
  k.used = true;
  return k;
}

}  // namespace

void FormatDateTimeTo(TDateTimeSink& out, std::string_view format, TDateTime dt, const TDateTimeParts& parts,
                      const TFormatSettings& settings) {
  // An empty pattern means the short date and the long time, as in TryParseDateTime.
  if (format.empty()) format = "c";
  const TKnownDatePattern& known = KnownDatePattern(format);
  if (known.simple) {
    known.steps.Run(out, parts, settings);
    return;
  }
  FormatInto(out, format, dt, parts, settings, 0);
}

void AppendPaddedUInt(std::string& out, uint64_t v, int min_digits) {
  // The digits and the zeros before them are made on the stack and go in as one piece.
  char digits[32];
  size_t n = 0;
  // Fills the buffer from its end, lowest digit first. The loop runs at least once, so 0 gives
  // "0"; a 64-bit value has at most 20 digits and fits. 7 with min_digits 3 gives "007".
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (min_digits > static_cast<int>(sizeof digits)) out.append(static_cast<size_t>(min_digits) - n, '0');
  while (static_cast<int>(n) < min_digits && n < sizeof digits) digits[sizeof digits - 1 - n++] = '0';
  out.append(digits + sizeof digits - n, n);
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings) {
  class StringSink final : public TDateTimeSink {
   public:
    std::string text;
    void put(std::string_view s) override { text.append(s); }
    void put_uint(uint64_t v, int min_digits) override { AppendPaddedUInt(text, v, min_digits); }
  } out;
  // DecodeDateTime raises EConvertError for a value outside the calendar, so no partial text is
  // returned.
  FormatDateTimeTo(out, format, dt, DecodeDateTime(dt), settings);
  // A member of a local object is not moved implicitly on return; without std::move the text would
  // be copied.
  return std::move(out.text);
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& settings) { return FormatDateTime("c", dt, settings); }

// ---- parsing ---------------------------------------------------------------------

namespace {

// State of one parse. pos never goes beyond the end of t, which substr and the subtraction in
// TextAt rely on. p starts at 1899-12-30 00:00, so fields the pattern lacks keep those values. The
// am/pm mark is only noted here, because it may come before the hour it applies to.
struct Parser {
  std::string_view t;
  size_t pos = 0;
  const TFormatSettings& fs;
  TDateTimeParts p;
  bool pm = false, has_ampm = false;

  // Takes at most max_digits digits and fails when there is none; signs and leading blanks are not
  // skipped. The limit splits fields written without separators: "20240131" read with "yyyymmdd"
  // gives 2024, 1 and 31. Ranges are not checked here, so a month of 13 passes until the date is
  // encoded.
  bool Number(size_t max_digits, int& v) {
    size_t n = 0;
    v = 0;
    while (pos < t.size() && n < max_digits && t[pos] >= '0' && t[pos] <= '9') {
      v = v * 10 + (t[pos] - '0');
      ++pos;
      ++n;
    }
    return n > 0;
  }

  bool TextAt(std::string_view word) const {
    // An empty word never matches, so an empty name or am/pm text in the settings cannot succeed
    // without reading anything.
    return !word.empty() && t.size() - pos >= word.size() && SameText(t.substr(pos, word.size()), word);
  }

  // The longest of the names that the text continues with, so that "June" is
  // not read as "Jun" + "e". Gives its 1-based index.
  template <size_t N>
  bool Name(const std::array<std::string, N>& names, int& index) {
    int best = -1;
    size_t best_len = 0;
    for (size_t k = 0; k < N; ++k) {
      if (names[k].size() > best_len && TextAt(names[k])) {
        best = static_cast<int>(k);
        best_len = names[k].size();
      }
    }
    if (best < 0) return false;
    index = best + 1;
    pos += best_len;
    return true;
  }

  // Reads f against the text from pos on and stops at the first mismatch. A false result can leave
  // pos and p partly advanced, so the caller must drop them or, as "c" does for its optional time,
  // set pos back.
  bool Run(std::string_view f, int depth) {
    char last_letter = ' ';
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      if (c == '\'' || c == '"') {
        const std::string_view lit = QuotedLiteral(f, i);
        // Literal text must match exactly, upper and lower case included.
        if (t.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        continue;
      }
      if (c == '/' || c == ':') {
        const char sep = c == '/' ? fs.DateSeparator : fs.TimeSeparator;
        // A zero separator was written as nothing, so nothing is expected for it.
        if (sep) {
          if (pos >= t.size() || t[pos] != sep) return false;
          ++pos;
        }
        ++i;
        continue;
      }
      if (!IsLetter(c)) {
        if (c == ' ') {  // one blank in the pattern matches any run of blanks
          if (pos >= t.size() || t[pos] != ' ') return false;
          while (pos < t.size() && t[pos] == ' ') ++pos;
        } else {
          if (pos >= t.size() || t[pos] != c) return false;
          ++pos;
        }
        ++i;
        continue;
      }
      const Token tk = ReadToken(f, i, last_letter);
      const bool nest = depth < 2;
      int v = 0;
      switch (tk.letter) {
        case 'A': {
          const size_t used = AmPmAt(f, i);
          if (!used) {
            if (pos >= t.size() || t[pos] != c) return false;
            ++pos;
            ++i;
            continue;
          }
          // The texts for am/pm and a/p are fixed, while ampm takes those of the settings, as the
          // writer does.
          const std::string am = used == 4 ? fs.TimeAMString : (used == 5 ? "am" : "a");
          const std::string pmw = used == 4 ? fs.TimePMString : (used == 5 ? "pm" : "p");
          if (TextAt(pmw)) {
            pm = true;
            pos += pmw.size();
          } else if (TextAt(am)) {
            pos += am.size();
          } else {
            return false;
          }
          has_ampm = true;
          i += used;
          continue;
        }
        case 'C': {
          if (!nest || !Run(fs.ShortDateFormat, depth + 1)) return false;
          // pos returns to the blank when no time follows, so the rest of the pattern, or the end
          // check in TryParseDateTime, sees what comes after the date.
          const size_t save = pos;
          if (pos < t.size() && t[pos] == ' ') {
            ++pos;
            if (!Run(fs.LongTimeFormat, depth + 1)) pos = save;
          }
          break;
        }
        case 'Y':
          // With one or two letters, 49 means 2049 and 50 means 1950. Longer runs take one to four
          // digits as they stand, so "24" is then the year 24.
          if (!Number(tk.count <= 2 ? 2 : 4, v)) return false;
          // Two digits: Pascal's default window, 50 years either side of 2000.
          p.year = tk.count <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
          break;
        case 'M':
          if (tk.count <= 2 ? !Number(2, v) : !Name(tk.count == 3 ? fs.ShortMonthNames : fs.LongMonthNames, v))
            return false;
          p.month = v;
          break;
        case 'D':
          if (tk.count <= 2) {
            if (!Number(2, v)) return false;
            p.day = v;
          } else if (tk.count <= 4) {  // the day's name says nothing the date does not
            // The name has to be a known one and pos moves past it, but its index in v is dropped;
            // it is not compared with the date.
            if (!Name(tk.count == 3 ? fs.ShortDayNames : fs.LongDayNames, v)) return false;
          } else if (!nest || !Run(tk.count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, depth + 1)) {
            return false;
          }
          break;
        case 'H':
          // "h" and "hh" both take one or two digits. Whether 0..23 or 1..12 is valid depends on
          // an am/pm mark that may still follow, so the check waits until the end.
          if (!Number(2, v)) return false;
          p.hour = v;
          break;
        case 'N':
          if (!Number(2, v)) return false;
          p.minute = v;
          break;
        case 'S':
          if (!Number(2, v)) return false;
          p.second = v;
          break;
        case 'Z':
          // The digits are a count of milliseconds: "5" is 5 ms, not half a second.
          if (!Number(3, v)) return false;
          p.msec = v;
          break;
        case 'T':
          if (!nest || !Run(tk.count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth + 1)) return false;
          break;
        default:
          // Other letters are literal text, compared with their case.
          if (t.substr(pos, tk.count) != f.substr(i, tk.count)) return false;
          pos += tk.count;
          break;
      }
      i += tk.count;
    }
    return true;
  }
};

}  // namespace

bool TryParseDateTime(std::string_view text, std::string_view format, TDateTime& out, const TFormatSettings& settings) {
  Parser ps{text, 0, settings, {}, false, false};
  if (!ps.Run(format.empty() ? std::string_view("c") : format, 0)) return false;
  // Text left over after the pattern makes the parse fail.
  if (ps.pos != text.size()) return false;
  TDateTimeParts& p = ps.p;
  if (ps.has_ampm) {
    // With an am/pm mark the hour must be 1..12. A pattern with the mark but no hour fails here
    // too, as the hour is still 0.
    if (p.hour < 1 || p.hour > 12) return false;
    // 12 am becomes 0, 12 pm stays 12 and 1 pm becomes 13.
    p.hour = (p.hour % 12) + (ps.pm ? 12 : 0);
  }
  TDateTime date, time;
  if (!TryEncodeDate(p.year, p.month, p.day, date)) {
    // A pattern with only a time keeps the zero date.
    if (!(p.year == 1899 && p.month == 12 && p.day == 30)) return false;
    date = 0;
  }
  if (!TryEncodeTime(p.hour, p.minute, p.second, p.msec, time)) return false;
  // The same sign rule as in EncodeDateTime. This is the only write to out, so a failed parse
  // leaves it unchanged.
  out = date >= 0 ? date + time : date - time;
  return true;
}

}  // namespace qel
