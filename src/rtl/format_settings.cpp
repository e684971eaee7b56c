/*
 * Builds the separators, patterns and names for formatting from the C library's locale data and
 * holds the process-wide copy in use. FromLocale starts from the built-in defaults, picks a
 * locale, converts its strftime patterns to Pascal ones and then rewrites their separators as "/"
 * and ":". UserLocale caches that result, and Current starts as a copy of it, which FormatSettings
 * hands out and SetFormatSettings overwrites. A C or POSIX locale, or one that cannot be opened,
 * leaves the defaults in place.
 */
#include "rtl/format_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <mutex>

namespace qel {

const TFormatSettings& TFormatSettings::EnUS() {
  static const TFormatSettings kEnUS{};
  return kEnUS;
}

// Text that is neither a specifier nor a separator collects in literal and goes out in double
// quotes, so that its letters are not read as Pascal specifiers. "%d.%m.%Y" gives dd.mm.yyyy,
// while "%Hh%M" gives hh"h"nn.
std::string StrftimeToPascalPattern(const std::string& f) {
  std::string out;
  std::string literal;
  auto flush_literal = [&] {
    if (literal.empty()) return;
    out += '"' + literal + '"';
    literal.clear();
  };
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    // A lone "%" at the very end has no specifier after it and is kept as literal text.
    if (c != '%' || i + 1 >= f.size()) {
      // Separators and blanks the Pascal pattern would not read as specifiers.
      if (c == '/' || c == ':' || c == ' ' || c == '.' || c == ',' || c == '-') {
        flush_literal();
        out += c;
      } else {
        literal += c;
      }
      continue;
    }
    char k = f[++i];
    // Flags and the E and O modifiers are skipped, so "%-d" and "%Od" both give dd. The bound
    // check stops the scan at the last character.
    while ((k == 'E' || k == 'O' || k == '-' || k == '_' || k == '0' || k == '^' || k == '#') && i + 1 < f.size())
      k = f[++i];
    // Pending literal text must go out before the specifier's own output, or the two would change
    // places.
    flush_literal();
    switch (k) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      case 'H':
        out += "hh";
        break;
      case 'k':
        out += "h";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        // Minutes are nn because mm already stands for the month.
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
      case 'P':
        out += "AMPM";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'D':
        out += "mm/dd/yy";
        break;
      case 'F':
        out += "yyyy-mm-dd";
        break;
      case 'T':
        out += "hh:nn:ss";
        break;
      case 'R':
        out += "hh:nn";
        break;
      case 'r':
        out += "hh:nn:ss AMPM";
        break;
      case '%':
        literal += '%';
        break;
      default:
        break;  // time zones and the like have no Pascal form
    }
  }
  flush_literal();
  return out;
}

namespace {

// Quoted text is passed over, so a dot inside a literal is not taken for the separator. yyyy-mm-dd
// gives "-"; a pattern without an unquoted separator gives the fallback.
char FirstSeparator(const std::string& pattern, char fallback) {
  bool quoted = false;
  for (char c : pattern) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == '/' || c == '.' || c == '-' || c == ':'))
      return c;
  }
  return fallback;
}

// Pascal patterns write separators through "/" and ":"; turn the locale's own
// separator into them so that DateSeparator/TimeSeparator stay meaningful.
std::string UseSeparatorSymbol(std::string pattern, char sep, char symbol) {
  if (sep == symbol) return pattern;
  bool quoted = false;
  for (char& c : pattern) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == sep)
      c = symbol;
  }
  return pattern;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const std::string& locale_name) {
  TFormatSettings fs;
  std::string name = locale_name;
  if (name.empty()) {
    // The first variable that is set and not empty wins, with LC_ALL ahead of the other two.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
  }
  if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return fs;
  locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loc) return fs;

  // Copies each string at once, because the pointer from nl_langinfo_l must not be used after
  // freelocale.
  auto info = [&](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
  const std::string radix = info(RADIXCHAR), thousands = info(THOUSEP);
  // The field holds a single char, so a multi-byte radix leaves the default "." in place.
  if (radix.size() == 1) fs.DecimalSeparator = radix[0];
  // An absent or multi-byte thousands separator is replaced by whichever of "." and "," the
  // decimal separator does not use.
  fs.ThousandSeparator = thousands.size() == 1 ? thousands[0] : (fs.DecimalSeparator == ',' ? '.' : ',');
  // If both still coincide, the thousands separator becomes 0, so the two can never be confused.
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = 0;

  std::string date = StrftimeToPascalPattern(info(D_FMT));
  std::string time = StrftimeToPascalPattern(info(T_FMT));
  if (!date.empty()) {
    // The separator is read before the pattern is rewritten, since the rewriting removes it:
    // dd.mm.yyyy gives "." here and is then stored as dd/mm/yyyy.
    fs.DateSeparator = FirstSeparator(date, '/');
    fs.ShortDateFormat = UseSeparatorSymbol(date, fs.DateSeparator, '/');
  }
  if (!time.empty()) {
    fs.TimeSeparator = FirstSeparator(time, ':');
    fs.LongTimeFormat = UseSeparatorSymbol(time, fs.TimeSeparator, ':');
    // The short form is the long one without seconds.
    std::string s = fs.LongTimeFormat;
    // The search relies on the separators already being ":". hh.nn.ss was stored as hh:nn:ss and
    // is cut to hh:nn; without a match the short form equals the long one.
    const size_t sec = s.find(":ss");
    if (sec != std::string::npos) s.erase(sec, 3);
    fs.ShortTimeFormat = s;
  }
  // glibc has no long date pattern; follow the short one's order of day and month.
  const size_t day_at = fs.ShortDateFormat.find('d'), month_at = fs.ShortDateFormat.find('m');
  fs.LongDateFormat = month_at < day_at ? "dddd, mmmm d, yyyy" : "dddd, d mmmm yyyy";
  const std::string am = info(AM_STR), pm = info(PM_STR);
  fs.TimeAMString = am;
  fs.TimePMString = pm;
  static const nl_item kMon[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                   MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item kAbMon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                     ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item kDay[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static const nl_item kAbDay[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  for (int k = 0; k < 12; ++k) {
    fs.LongMonthNames[k] = info(kMon[k]);
    fs.ShortMonthNames[k] = info(kAbMon[k]);
  }
  for (int k = 0; k < 7; ++k) {  // DAY_1 is Sunday, as Pascal's index 0
    fs.LongDayNames[k] = info(kDay[k]);
    fs.ShortDayNames[k] = info(kAbDay[k]);
  }
  // The locale may be released only after the last call of info; the earlier returns come before
  // it is opened or when opening failed.
  freelocale(loc);
  return fs;
}

const TFormatSettings& TFormatSettings::UserLocale() {
  // Evaluated on the first call only, so later changes to the environment have no effect.
  static const TFormatSettings kUser = FromLocale();
  return kUser;
}

namespace {
TFormatSettings& Current() {
  // A copy, so replacing the current settings leaves UserLocale untouched.
  static TFormatSettings current = TFormatSettings::UserLocale();
  return current;
}
}  // namespace

const TFormatSettings& FormatSettings() { return Current(); }
// Assigns into the existing object: references from FormatSettings stay valid and show the new
// values, but strings or views taken from its fields earlier may not survive.
void SetFormatSettings(const TFormatSettings& settings) { Current() = settings; }

}  // namespace qel
