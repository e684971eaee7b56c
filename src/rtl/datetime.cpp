#include "rtl/datetime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  out = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixDateDelta;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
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

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  // Before 1899-12-30 the time fraction counts the other way, as in Pascal.
  return date >= 0 ? date + time : date - time;
}

TDateTimeParts DecodeDateTime(TDateTime dt) {
  TDateTimeParts p;
  double days = std::trunc(dt);
  int64_t ms = std::llround(std::fabs(dt - days) * kMSecsPerDay);
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {  // rounding reached midnight
    ms -= static_cast<int64_t>(kMSecsPerDay);
    days += dt >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(days) - static_cast<int64_t>(kUnixDateDelta), p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

int DayOfWeek(TDateTime dt) {
  const int64_t days = static_cast<int64_t>(std::trunc(dt));
  // 1899-12-30 was a Saturday (7).
  int64_t w = (days + 6) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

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
  return UnixToDateTime(static_cast<double>(tv.tv_sec + local.tm_gmtoff) + tv.tv_usec / 1e6);
}

// ---- FormatDateTime --------------------------------------------------------------

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool MatchAt(std::string_view s, size_t i, std::string_view word) {
  if (i + word.size() > s.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (Lower(s[i + k]) != word[k]) return false;
  return true;
}

// True when an am/pm specifier follows before the next hour specifier.
bool TwelveHour(std::string_view f, size_t i) {
  while (i < f.size()) {
    const char c = f[i];
    if (c == '\'' || c == '"') {
      const size_t close = f.find(c, i + 1);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (Lower(c) == 'h') return false;
    if (MatchAt(f, i, "am/pm") || MatchAt(f, i, "a/p") || MatchAt(f, i, "ampm")) return true;
    ++i;
  }
  return false;
}

size_t RunLength(std::string_view f, size_t i) {
  const char c = Lower(f[i]);
  size_t n = 0;
  while (i + n < f.size() && Lower(f[i + n]) == c) ++n;
  return n;
}

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

void FormatInto(std::string& out, std::string_view f, TDateTime dt, const TDateTimeParts& p,
                const TFormatSettings& fs, int depth) {
  bool after_hour = false;
  bool twelve = false;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char lc = Lower(c);
    if (c == '\'' || c == '"') {
      const size_t close = f.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? f.size() : close;
      out.append(f.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? f.size() : close + 1;
      continue;
    }
    if (c == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    if (lc == 'a') {
      const int h = p.hour;
      if (MatchAt(f, i, "am/pm")) {
        out += f.substr(i, 5).substr(h < 12 ? 0 : 3, 2);
        i += 5;
      } else if (MatchAt(f, i, "a/p")) {
        out += f[i + (h < 12 ? 0 : 2)];
        i += 3;
      } else if (MatchAt(f, i, "ampm")) {
        out += h < 12 ? fs.TimeAMString : fs.TimePMString;
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    const size_t run = RunLength(f, i);
    switch (lc) {
      case 'c':
        if (depth < 2) {
          FormatInto(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
          if (p.hour || p.minute || p.second || p.msec) {
            out += ' ';
            FormatInto(out, fs.LongTimeFormat, dt, p, fs, depth + 1);
          }
        }
        i += 1;
        after_hour = false;
        continue;
      case 'd':
        if (run >= 6) {
          if (depth < 2) FormatInto(out, fs.LongDateFormat, dt, p, fs, depth + 1);
          i += 6;
        } else if (run == 5) {
          if (depth < 2) FormatInto(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
          i += 5;
        } else if (run == 4) {
          out += fs.LongDayNames[DayOfWeek(dt) - 1];
          i += 4;
        } else if (run == 3) {
          out += fs.ShortDayNames[DayOfWeek(dt) - 1];
          i += 3;
        } else if (run == 2) {
          out += Two(p.day);
          i += 2;
        } else {
          out += std::to_string(p.day);
          i += 1;
        }
        after_hour = false;
        continue;
      case 'm':
        if (after_hour && run <= 2) {
          out += run == 2 ? Two(p.minute) : std::to_string(p.minute);
          i += run;
        } else if (run >= 4) {
          out += fs.LongMonthNames[p.month - 1];
          i += 4;
        } else if (run == 3) {
          out += fs.ShortMonthNames[p.month - 1];
          i += 3;
        } else {
          out += run == 2 ? Two(p.month) : std::to_string(p.month);
          i += run;
        }
        after_hour = false;
        continue;
      case 'y': {
        if (run >= 3) {
          std::string y = std::to_string(p.year);
          while (y.size() < 4) y.insert(y.begin(), '0');
          out += y;
          i += run >= 4 ? 4 : 3;
        } else {
          out += Two(p.year % 100);
          i += run;
        }
        after_hour = false;
        continue;
      }
      case 'h': {
        twelve = TwelveHour(f, i + run);
        int h = p.hour;
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        const size_t used = run >= 2 ? 2 : 1;
        out += used == 2 ? Two(h) : std::to_string(h);
        i += used;
        after_hour = true;
        continue;
      }
      case 'n': {
        const size_t used = run >= 2 ? 2 : 1;
        out += used == 2 ? Two(p.minute) : std::to_string(p.minute);
        i += used;
        after_hour = false;
        continue;
      }
      case 's': {
        const size_t used = run >= 2 ? 2 : 1;
        out += used == 2 ? Two(p.second) : std::to_string(p.second);
        i += used;
        after_hour = false;
        continue;
      }
      case 'z': {
        if (run >= 3) {
          std::string z = std::to_string(p.msec);
          while (z.size() < 3) z.insert(z.begin(), '0');
          out += z;
          i += 3;
        } else {
          out += std::to_string(p.msec);
          i += 1;
        }
        after_hour = false;
        continue;
      }
      case 't':
        if (depth < 2) FormatInto(out, run >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, dt, p, fs, depth + 1);
        i += run >= 2 ? 2 : 1;
        after_hour = false;
        continue;
      default:
        out += c;
        ++i;
        // Blanks and separators between "h" and "m" keep "m" a minute.
        if (!(c == ' ' || c == '.' || c == ',' || c == '-')) after_hour = false;
        continue;
    }
  }
  (void)twelve;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings) {
  std::string out;
  const TDateTimeParts p = DecodeDateTime(dt);
  FormatInto(out, format.empty() ? std::string_view("c") : format, dt, p, settings, 0);
  return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& settings) {
  return FormatDateTime("c", dt, settings);
}

// ---- parsing ---------------------------------------------------------------------

namespace {

struct Parser {
  std::string_view t;
  size_t pos = 0;
  const TFormatSettings& fs;
  TDateTimeParts p;
  bool pm = false, has_ampm = false;

  bool Number(size_t min_digits, size_t max_digits, int& v) {
    size_t n = 0;
    v = 0;
    while (pos < t.size() && n < max_digits && t[pos] >= '0' && t[pos] <= '9') {
      v = v * 10 + (t[pos] - '0');
      ++pos;
      ++n;
    }
    return n >= min_digits;
  }

  bool Name(const std::array<std::string, 12>& names, int& month) {
    // Longest match first, so "June" is not read as "Jun" + "e".
    int best = -1;
    size_t best_len = 0;
    for (int k = 0; k < 12; ++k) {
      const std::string& n = names[k];
      if (!n.empty() && n.size() > best_len && t.size() - pos >= n.size() &&
          SameText(t.substr(pos, n.size()), n)) {
        best = k;
        best_len = n.size();
      }
    }
    if (best < 0) return false;
    month = best + 1;
    pos += best_len;
    return true;
  }

  bool Run(std::string_view f, int depth) {
    size_t i = 0;
    bool after_hour = false;
    while (i < f.size()) {
      const char c = f[i];
      const char lc = Lower(c);
      if (c == '\'' || c == '"') {
        const size_t close = f.find(c, i + 1);
        const size_t end = close == std::string_view::npos ? f.size() : close;
        const std::string_view lit = f.substr(i + 1, end - i - 1);
        if (t.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        i = close == std::string_view::npos ? f.size() : close + 1;
        continue;
      }
      if (c == '/' || c == ':') {
        const char sep = c == '/' ? fs.DateSeparator : fs.TimeSeparator;
        if (pos >= t.size() || t[pos] != sep) return false;
        ++pos;
        ++i;
        continue;
      }
      if (lc == 'a' && (MatchAt(f, i, "am/pm") || MatchAt(f, i, "ampm") || MatchAt(f, i, "a/p"))) {
        const size_t used = MatchAt(f, i, "am/pm") ? 5 : (MatchAt(f, i, "ampm") ? 4 : 3);
        const std::string am = used == 4 ? fs.TimeAMString : (used == 5 ? "am" : "a");
        const std::string pmw = used == 4 ? fs.TimePMString : (used == 5 ? "pm" : "p");
        if (t.size() - pos >= pmw.size() && SameText(t.substr(pos, pmw.size()), pmw)) {
          pm = true;
          pos += pmw.size();
        } else if (t.size() - pos >= am.size() && SameText(t.substr(pos, am.size()), am)) {
          pos += am.size();
        } else {
          return false;
        }
        has_ampm = true;
        i += used;
        continue;
      }
      const size_t run = RunLength(f, i);
      int v = 0;
      switch (lc) {
        case 'c': {
          if (depth > 1 || !Run(fs.ShortDateFormat, depth + 1)) return false;
          const size_t save = pos;
          if (pos < t.size() && t[pos] == ' ') {
            ++pos;
            if (!Run(fs.LongTimeFormat, depth + 1)) pos = save;
          }
          i += 1;
          continue;
        }
        case 'y':
          if (run >= 3) {
            if (!Number(1, 4, v)) return false;
            p.year = v;
            i += run >= 4 ? 4 : 3;
          } else {
            if (!Number(1, 2, v)) return false;
            p.year = v < 50 ? 2000 + v : 1900 + v;  // Pascal's default two-digit window
            i += run;
          }
          after_hour = false;
          continue;
        case 'm':
          if (after_hour && run <= 2) {
            if (!Number(1, 2, v)) return false;
            p.minute = v;
            i += run;
          } else if (run >= 3) {
            if (!Name(run >= 4 ? fs.LongMonthNames : fs.ShortMonthNames, v)) return false;
            p.month = v;
            i += run >= 4 ? 4 : 3;
          } else {
            if (!Number(1, 2, v)) return false;
            p.month = v;
            i += run;
          }
          after_hour = false;
          continue;
        case 'd':
          if (run >= 5) {
            if (depth > 1 || !Run(run >= 6 ? fs.LongDateFormat : fs.ShortDateFormat, depth + 1)) return false;
            i += run >= 6 ? 6 : 5;
          } else if (run >= 3) {  // day names: skip any letters
            const size_t start = pos;
            while (pos < t.size() && ((t[pos] | 0x20) >= 'a' && (t[pos] | 0x20) <= 'z')) ++pos;
            if (pos == start) return false;
            i += run >= 4 ? 4 : 3;
          } else {
            if (!Number(1, 2, v)) return false;
            p.day = v;
            i += run;
          }
          after_hour = false;
          continue;
        case 'h':
          if (!Number(1, 2, v)) return false;
          p.hour = v;
          i += run >= 2 ? 2 : 1;
          after_hour = true;
          continue;
        case 'n':
          if (!Number(1, 2, v)) return false;
          p.minute = v;
          i += run >= 2 ? 2 : 1;
          after_hour = false;
          continue;
        case 's':
          if (!Number(1, 2, v)) return false;
          p.second = v;
          i += run >= 2 ? 2 : 1;
          after_hour = false;
          continue;
        case 'z':
          if (!Number(1, 3, v)) return false;
          p.msec = v;
          i += run >= 3 ? 3 : 1;
          after_hour = false;
          continue;
        case 't':
          if (depth > 1 || !Run(run >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, depth + 1)) return false;
          i += run >= 2 ? 2 : 1;
          continue;
        default:
          if (c == ' ') {  // one blank in the pattern matches any run of blanks
            if (pos >= t.size() || t[pos] != ' ') return false;
            while (pos < t.size() && t[pos] == ' ') ++pos;
          } else {
            if (pos >= t.size() || t[pos] != c) return false;
            ++pos;
          }
          ++i;
          if (!(c == ' ' || c == '.' || c == ',' || c == '-')) after_hour = false;
          continue;
      }
    }
    return true;
  }
};

}  // namespace

bool TryParseDateTime(std::string_view text, std::string_view format, TDateTime& out,
                      const TFormatSettings& settings) {
  Parser ps{text, 0, settings, {}, false, false};
  if (!ps.Run(format.empty() ? std::string_view("c") : format, 0)) return false;
  if (ps.pos != text.size()) return false;
  TDateTimeParts& p = ps.p;
  if (ps.has_ampm) {
    if (p.hour < 1 || p.hour > 12) return false;
    p.hour = (p.hour % 12) + (ps.pm ? 12 : 0);
  }
  TDateTime date, time;
  if (!TryEncodeDate(p.year, p.month, p.day, date)) {
    // A pattern with only a time keeps the zero date.
    if (!(p.year == 1899 && p.month == 12 && p.day == 30)) return false;
    date = 0;
  }
  if (!TryEncodeTime(p.hour, p.minute, p.second, p.msec, time)) return false;
  out = date >= 0 ? date + time : date - time;
  return true;
}

}  // namespace qel
