/*
 * Parses numbers out of code-point text, replaces many keys in one pass, fills named templates and
 * pads strings. The scanners are layered: scan_float_at turns a 1-based position into a cursor and
 * calls scan_number_si, which calls scan_number and then applies a unit; an unmoved cursor is how
 * one layer tells the next that nothing was read. Both replacement functions load a TKvDictionnary
 * and share the ReplaceKeys loop. The dictionary's sorted entries, length list and first-character
 * map describe the same keys, so they have to change together. NamedFormat binds names to
 * positions and gets each text from TNamedArg::ToText.
 */
#include "common/text_utils.h"

#include <cxxabi.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtl/strings.h"

namespace qel {

// ---- number scanning ------------------------------------------------------------

namespace {

// Returns -1 for a character that is no digit, so the scanning loops can use one call both as
// their stop test and as the value.
int DigitValue(char32_t c, bool hex) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (hex && c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (hex && c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits (with an optional point and exponent) to the nearest double,
// read in the C locale whatever the process locale says about the point.
double DecimalValue(const std::string& ascii) {
  // Created once, on first use, and kept for the life of the process, so later calls pay nothing
  // for the locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(ascii.c_str(), nullptr, c_locale);
}

}  // namespace

// Works on the local i and stores it in cursor only on success, so a caller can detect "no number"
// by comparing cursor before and after.
double scan_number(std::u32string_view text, size_t& cursor) {
  const size_t n = text.size();
  size_t i = cursor;
  while (i < n && text[i] == ' ') ++i;
  if (i >= n) return 0;
  bool negative = false;
  // Signs may repeat with blanks between them, and each minus flips the result: "- -5" gives 5.
  while (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') negative = !negative;
    ++i;
    while (i < n && text[i] == ' ') ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Decimal digits are collected as text so that the value is the nearest
  // double, not the sum of rounded steps; hexadecimal steps are exact.
  std::string decimal;
  double value = 0;
  bool any = false;
  for (int d; i < n && (d = DigitValue(text[i], hex)) >= 0; ++i) {
    any = true;
    if (hex)
      value = value * 16 + d;
    else
      decimal += static_cast<char>(text[i]);
  }
  if (i < n && text[i] == '.') {
    ++i;
    // The point goes into the collected text too, so "1.25" is converted as a whole by
    // DecimalValue.
    if (!hex) decimal += '.';
    // The first hexadecimal fraction digit counts sixteenths: "$1.8" is 1 + 8/16 = 1.5.
    double weight = 1.0 / 16;
    for (int d; i < n && (d = DigitValue(text[i], hex)) >= 0; ++i) {
      any = true;
      if (hex) {
        value += d * weight;
        weight /= 16;
      } else {
        decimal += static_cast<char>(text[i]);
      }
    }
  }
  // A prefix such as "$" or "0x" without digits also ends here, with nothing consumed.
  if (!any) return negative ? -0.0 : 0.0;  // cursor stays at the start
  // The leading "0" gives strtod_l a digit before the point: ".5" is converted as "0.5".
  if (!hex) value = DecimalValue("0" + decimal);
  // The look-ahead keeps a bare "E" unread, which lets scan_number_si take it as a unit: "5E3" is
  // 5000 here, while "5E" leaves the letter and becomes 5e18 there.
  if (i + 1 < n && (text[i] == 'E' || text[i] == 'e') &&
      (text[i + 1] == '+' || text[i + 1] == '-' || DigitValue(text[i + 1], false) >= 0)) {
    size_t e = i + 1;
    // The exponent is read by the same function, so it may carry signs or a fraction of its own.
    // In "5E+x" no digit follows, e does not move, and the "E" stays unread.
    const double exponent = scan_number(text, e);
    if (e != i + 1) {
      // A whole exponent is joined to the digits and converted in one step, so "1.1e-3" is rounded
      // once. The limit of 1000 keeps the cast to int in range. A fractional or larger exponent
      // goes through pow: "2E0.5" is 2 times the square root of 10.
      if (!hex && exponent == std::trunc(exponent) && std::fabs(exponent) < 1000)
        value = DecimalValue("0" + decimal + "e" + std::to_string(static_cast<int>(exponent)));
      else
        value *= std::pow(10.0, exponent);
      i = e;
    }
  }
  cursor = i;
  return negative ? -value : value;
}

double scan_number_si(std::u32string_view text, size_t& cursor) {
  const size_t start = cursor;
  double value = scan_number(text, cursor);
  // Without a number no unit is consumed, so a lone "k" is not read as 1000.
  if (cursor == start) return value;
  const size_t n = text.size();
  size_t i = cursor;
  if (i < n) {
    int power = 0;
    size_t used = 1;
    switch (text[i]) {
      case 'Y':
        power = 24;
        break;
      case 'Z':
        power = 21;
        break;
      case 'E':
        power = 18;
        break;
      case 'P':
        power = 15;
        break;
      case 'T':
        power = 12;
        break;
      case 'G':
        power = 9;
        break;
      case 'M':
        power = 6;
        break;
      case 'K':
      case 'k':
        power = 3;
        break;
      case 'h':
        power = 2;
        break;
      case 'd':
        // "da" has to be tested before plain "d", or "5da" would give 0.5 and leave the "a"
        // behind.
        if (i + 1 < n && text[i + 1] == 'a') {
          power = 1;
          used = 2;
        } else {
          power = -1;
        }
        break;
      case 'c':
      case '%':
        power = -2;
        break;
      case 'm':
        power = -3;
        break;
      case 'u':
      case U'\u00B5':
        power = -6;
        break;
      case 'n':
        power = -9;
        break;
      case 'p':
        power = -12;
        break;
      case 'f':
        power = -15;
        break;
      case 'a':
        power = -18;
        break;
      case 'z':
        power = -21;
        break;
      case 'y':
        power = -24;
        break;
      default:
        // Zero means no prefix: the scale step is skipped, but a "B" at this place is still
        // recognised below.
        used = 0;
        break;
    }
    if (used) {
      i += used;
      if (i < n && text[i] == 'i') {
        // Three decimal powers correspond to ten binary ones: for "Mi" 6 * 10 / 3 = 20, a factor
        // of 2^20.
        value *= std::exp2(power * 10.0 / 3.0);  // 10^3 -> 2^10
        ++i;
      } else if (power >= 0) {
        value *= std::pow(10.0, power);
      } else {
        // Dividing by the positive power is more accurate than multiplying by the negative one:
        // 1000 is exact in a double and 0.001 is not.
        value /= std::pow(10.0, -power);
      }
    }
  }
  // Tested with or without a prefix: "2B" gives 16, and "1KiB" gives 1024 * 8 = 8192.
  if (i < n && text[i] == 'B') {
    value *= 8;
    ++i;
  }
  cursor = i;
  return value;
}

double scan_float_at(std::u32string_view text, int32_t pos, int32_t& next_pos) {
  const auto n = static_cast<int64_t>(text.size());
  if (pos > n) {
    next_pos = static_cast<int32_t>(n + 1);
    return 0;
  }
  // Converts to a 0-based cursor. When nothing is read the cursor does not move, so next_pos
  // equals pos, or 1 for a pos below 1.
  size_t cursor = pos < 1 ? 0 : static_cast<size_t>(pos - 1);
  const double v = scan_number_si(text, cursor);
  next_pos = static_cast<int32_t>(cursor + 1);
  return v;
}

double scan_float_at(std::string_view utf8, int32_t pos, int32_t& next_pos) {
  // The converted text is a temporary that lives until the inner call returns. Positions count
  // characters, not bytes, in this overload as well.
  return scan_float_at(std::u32string_view(Utf8ToCodePoints(utf8)), pos, next_pos);
}

bool scan_integer(std::u32string_view text, size_t& cursor, size_t end, int32_t& value, bool hex) {
  // The clamp lets callers pass an end beyond the text.
  end = std::min(end, text.size());
  value = 0;
  size_t i = cursor;
  bool negative = false;
  // Prefix characters may come in any order and repeat: "$-F" gives -15. Only "0x" or a first
  // digit ends the prefix, so a sign after "0x" is not accepted as one.
  for (;;) {
    // The text ran out before any digit, which counts as an empty number: success with value 0.
    if (i >= end) {
      cursor = i;
      return true;
    }
    const char32_t c = text[i];
    if (c == ' ' || c == '+') {
      ++i;
    } else if (c == '#' || c == '$') {
      hex = true;
      ++i;
    } else if (c == '&') {
      if (i + 1 < end && (text[i + 1] == 'h' || text[i + 1] == 'H')) {
        hex = true;
        i += 2;
      } else {
        cursor = i;
        return false;
      }
    } else if (c == '-') {
      negative = !negative;
      ++i;
    } else if (c == '0' && i + 1 < end && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      hex = true;
      i += 2;
      break;
    } else if (DigitValue(c, hex) >= 0) {
      break;
    } else {
      cursor = i;
      return false;
    }
  }
  // Accumulating in unsigned arithmetic makes overflow wrap in a defined way: "4294967295" ends as
  // -1.
  uint32_t acc = 0;
  for (int d; i < end && (d = DigitValue(text[i], hex)) >= 0; ++i)
    acc = acc * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
  cursor = i;
  if (i < end) {
    // On this failure value is still 0, and cursor stands on the character that spoiled the
    // number: for "12ab", on the "a".
    const char32_t c = text[i];
    // A letter right after the digits means the text is a word, not a number.
    if (IsAsciiLetter(c) || c >= 0x20AC) return false;
  }
  // Negating while unsigned avoids signed overflow, so "-2147483648" comes out right.
  value = static_cast<int32_t>(negative ? 0u - acc : acc);
  return true;
}

// ---- dictionary -----------------------------------------------------------------

void TKvDictionnary::clear() {
  // The case setting survives; only the keys and what is derived from them are dropped.
  entries_.clear();
  lengths_.clear();
  std::fill(std::begin(first_chars_), std::end(first_chars_), false);
}

// Three-way order by character, where a key sorts before its own extensions: "ab" comes before
// "abc". Folding is done per character, so keys of different lengths are never equal.
int TKvDictionnary::Compare(std::u32string_view a, std::u32string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const char32_t ca = case_sensitive_ ? a[k] : FoldCase(a[k]);
    const char32_t cb = case_sensitive_ ? b[k] : FoldCase(b[k]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TKvDictionnary::Mark(char32_t first) {
  auto mark = [&](char32_t c) {
    // Characters from 256 on need no mark, because can_start_with lets them all through to the
    // real search.
    if (c < 256) first_chars_[c] = true;
  };
  mark(first);
  if (!case_sensitive_) {
    // Every case form a case-insensitive key can be met in.
    mark(FoldCase(first));
    mark(UpperCaseChar(first));
  }
}

void TKvDictionnary::RebuildIndex() {
  // Binary search relies on the order given by Compare, so a change of the case rule requires a
  // new sort before any lookup.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [this](const Tkeyval& a, const Tkeyval& b) { return Compare(a.key, b.key) < 0; });
  // Keys that became equal under the new comparison: the first added stays.
  std::vector<Tkeyval> unique;
  for (Tkeyval& e : entries_) {
    if (!unique.empty() && Compare(unique.back().key, e.key) == 0) {
      // Equal keys arrive in their old sorted order, not in order of insertion, so the counter
      // decides. With "b" added as 0 and "B" as 1, "B" sorts first, and the swap puts "b" back in
      // its place.
      if (e.index < unique.back().index) std::swap(unique.back(), e);
      continue;
    }
    unique.push_back(std::move(e));
  }
  entries_ = std::move(unique);
  std::fill(std::begin(first_chars_), std::end(first_chars_), false);
  lengths_.clear();
  for (const Tkeyval& e : entries_) {
    // Reading the first character is valid because add_key refuses empty keys.
    Mark(e.key[0]);
    if (std::find(lengths_.begin(), lengths_.end(), e.key.size()) == lengths_.end()) lengths_.push_back(e.key.size());
  }
  // Sorting through reverse iterators puts the longest length first, the order find_repl depends
  // on.
  std::sort(lengths_.rbegin(), lengths_.rend());
}

void TKvDictionnary::set_case_sensitive(bool value) {
  if (value == case_sensitive_) return;
  // The flag must change before the rebuild, since Compare and Mark read it. Keys merged when case
  // is ignored do not come back when it is respected again.
  case_sensitive_ = value;
  RebuildIndex();
}

bool TKvDictionnary::find_key(std::u32string_view in_key, int32_t cmp_len, int32_t& index) const {
  // A negative cmp_len gives an empty key, and one beyond in_key is cut to its length.
  const std::u32string_view key = in_key.substr(0, static_cast<size_t>(std::max(cmp_len, 0)));
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Compare(entries_[mid].key, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The search stops at the first entry not less than the key, which is either the match or the
  // place where add_key inserts.
  index = static_cast<int32_t>(lo);
  return lo < entries_.size() && Compare(entries_[lo].key, key) == 0;
}

bool TKvDictionnary::find_repl(std::u32string_view text, int32_t& index) const {
  if (text.empty() || !can_start_with(text[0])) return false;
  // Lengths run from longest to shortest, so the first hit is the longest key: with "ab" and "abc"
  // stored, the text "abcd" gives "abc". Each length costs one binary search.
  for (size_t len : lengths_) {
    if (len > text.size()) continue;
    if (find_key(text, static_cast<int32_t>(len), index)) return true;
  }
  return false;
}

int32_t TKvDictionnary::add_key(std::u32string_view in_key) {
  if (in_key.empty()) return -1;
  int32_t index;
  if (find_key(in_key, static_cast<int32_t>(in_key.size()), index)) return index;
  Tkeyval e;
  // Taken before the insertion, so the first key gets 0. Unlike the returned sorted position,
  // which later insertions may shift, this number stays with the entry.
  e.index = Count();
  e.key = std::u32string(in_key);
  e.key_len = static_cast<int32_t>(in_key.size());
  entries_.insert(entries_.begin() + index, std::move(e));
  Mark(in_key[0]);
  if (std::find(lengths_.begin(), lengths_.end(), in_key.size()) == lengths_.end()) {
    lengths_.push_back(in_key.size());
    std::sort(lengths_.rbegin(), lengths_.rend());
  }
  return index;
}

int32_t TKvDictionnary::add_keyval(std::u32string_view in_key, std::string_view in_value) {
  if (in_key.empty()) return -1;
  const int32_t before = Count();
  const int32_t index = add_key(in_key);
  // A changed count is the sign that the key was new. An existing key is left alone, even if it
  // was added without a value.
  if (Count() != before) {
    entries_[index].value = std::string(in_value);
    entries_[index].value_established = true;
  }
  return index;
}

// ---- replacement ----------------------------------------------------------------

namespace {

// One pass over UTF-8 text: at each character, the longest key found there is
// replaced by what value_of gives; anything else, bytes that are not UTF-8
// included, is copied as it is.
template <typename ValueOf>
std::string ReplaceKeys(std::string_view text, const TKvDictionnary& dict, size_t longest, ValueOf value_of) {
  std::string out;
  out.reserve(text.size() + 128);
  std::u32string window;
  // A match is measured in characters but the text advances in bytes, and this table links the
  // two.
  std::vector<size_t> ends;  // byte offset after each decoded character
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    const char32_t first = Utf8Next(text, j);
    int32_t index;
    // The cheap test spares most characters the decoding of a window.
    if (dict.can_start_with(first)) {
      window.assign(1, first);
      ends.assign(1, j);
      // Decodes only as far as the longest key can reach.
      for (size_t k = j; window.size() < longest && k < text.size();) {
        window += Utf8Next(text, k);
        ends.push_back(k);
      }
      if (dict.find_repl(window, index)) {
        const Tkeyval& e = dict[index];
        out += value_of(e);
        // Continues after the last character of the key. For a key of two characters taking 2 and
        // 1 bytes, ends[1] is i + 3. Keys are not empty, so the loop always advances.
        i = ends[e.key.size() - 1];
        continue;
      }
    }
    // Copies the source bytes rather than the decoded character, which is what preserves malformed
    // input.
    out.append(text.substr(i, j - i));
    i = j;
  }
  return out;
}

size_t LongestKey(const TKvDictionnary& dict) {
  size_t longest = 0;
  for (int32_t k = 0; k < dict.Count(); ++k) longest = std::max(longest, dict[k].key.size());
  return longest;
}

}  // namespace

std::string ReplaceMulti(std::string_view text, const std::vector<std::string>& pairs) {
  TKvDictionnary dict;
  // When a key occurs twice, its first value wins, as add_keyval does not overwrite.
  for (size_t k = 0; k < pairs.size(); k += 2)
    dict.add_keyval(Utf8ToCodePoints(pairs[k]), k + 1 < pairs.size() ? pairs[k + 1] : std::string());
  if (dict.Count() == 0) return std::string(text);
  return ReplaceKeys(text, dict, LongestKey(dict), [](const Tkeyval& e) { return e.value; });
}

std::string ReplaceWithGetter(std::string_view text, const std::vector<std::string>& keys, const TValueGetter& getter) {
  TKvDictionnary dict;
  for (const std::string& k : keys) dict.add_key(Utf8ToCodePoints(k));
  if (dict.Count() == 0) return std::string(text);
  // The keys were added without values, and results are not stored, so the getter runs again for
  // each occurrence. An empty getter replaces keys with nothing.
  return ReplaceKeys(text, dict, LongestKey(dict), [&](const Tkeyval& e) {
    if (e.value_established) return e.value;
    std::string value;
    if (getter) getter(e.index, CodePointsToUtf8(e.key), value);
    return value;
  });
}

// ---- named format ---------------------------------------------------------------

TNamedArg TNamedArg::ClassRef(std::string_view name) {
  TNamedArg a;
  a.tag_ = Tag::Class;
  a.s_ = std::string(name);
  return a;
}

TNamedArg TNamedArg::Currency(int64_t ten_thousandths) {
  TNamedArg a;
  a.tag_ = Tag::Currency;
  // Held as a scaled integer so that ToText can print it without floating-point rounding.
  a.i_ = ten_thousandths;
  return a;
}

TNamedArg TNamedArg::Variant(std::string_view text) {
  TNamedArg a;
  a.tag_ = Tag::Variant;
  a.s_ = std::string(text);
  return a;
}

std::string TNamedArg::TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so it is released with free, after the copy
  // into name. If demangling fails, the raw type name is used.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  // Drop namespaces and enclosing classes, but not the scopes inside template arguments.
  const size_t angle = name.find('<');
  // Searching backwards from the first "<" leaves template arguments whole: "a::B<c::D>" becomes
  // "B<c::D>".
  const size_t scope = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
  if (scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

std::string TNamedArg::ToText(const TFormatSettings& settings) const {
  switch (tag_) {
    case Tag::Integer:
    case Tag::Int64:
      return std::to_string(i_);
    case Tag::UInt64:
      // The constructor stored the bits in a signed field; the cast restores values above the
      // signed range.
      return std::to_string(static_cast<uint64_t>(i_));
    case Tag::Boolean:
      return i_ ? "-1" : "0";
    case Tag::Char: {
      std::string s;
      Utf8Append(s, static_cast<char32_t>(i_));
      return s;
    }
    case Tag::Extended:
      return FloatToStr(f_, settings);
    case Tag::String:
    case Tag::Variant:
      return s_;
    case Tag::Pointer:
      return "0x" + IntToHex(p_, 8) + "h";
    case Tag::Object:
    case Tag::Interface:
      return p_ ? s_ + "@" + IntToHex(p_, 8) : "Nil";
    case Tag::Class:
      return s_.empty() ? std::string() : "class " + s_;
    case Tag::Currency: {
      // Exact: integer part, then up to four decimals without trailing zeros.
      const bool negative = i_ < 0;
      // Negating as unsigned also handles the smallest int64_t, whose magnitude does not fit the
      // signed type.
      const uint64_t mag = negative ? 0 - static_cast<uint64_t>(i_) : static_cast<uint64_t>(i_);
      std::string out = (negative ? "-" : "") + std::to_string(mag / 10000);
      std::string frac = std::to_string(mag % 10000);
      // Restores the zeros lost in the conversion: 10005 has the remainder 5, padded to "0005",
      // and prints as 1.0005 with a point as separator.
      frac.insert(0, 4 - frac.size(), '0');
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      if (!frac.empty()) out += settings.DecimalSeparator + frac;
      return out;
    }
  }
  return {};
}

FormatArg TNamedArg::ToFormatArg() const {
  switch (tag_) {
    case Tag::Integer:
      return FormatArg(static_cast<int32_t>(i_));
    case Tag::Int64:
      return FormatArg(i_);
    case Tag::UInt64:
      return FormatArg(static_cast<uint64_t>(i_));
    case Tag::Boolean:
      return FormatArg(i_ != 0);
    case Tag::Char:
      return FormatArg(static_cast<char32_t>(i_));
    case Tag::Extended:
      return FormatArg(f_);
    case Tag::Pointer:
      return FormatArg(reinterpret_cast<const void*>(p_));
    case Tag::Currency:
      // Very large amounts can be rounded here, because a double holds whole numbers exactly only
      // up to 2^53; ToText stays exact.
      return FormatArg(static_cast<double>(i_) / 10000.0);
    case Tag::String:
    case Tag::Variant:
      return FormatArg(std::string_view(s_));
    case Tag::Object:
    case Tag::Interface:
    case Tag::Class:
      break;
  }
  // Kinds that Format has no specifier for pass their text.
  formatted_ = ToText();
  // The text is kept in a member because a view of a local string would dangle after the return.
  return FormatArg(std::string_view(formatted_));
}

namespace {

// The separators are all ASCII, so a byte-wise test cannot split a multi-byte UTF-8 character in a
// name.
bool EndsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '.' || c == ':' || c == ';' || c == '}' ||
         c == '{';
}

}  // namespace

std::string NamedFormat(std::string_view t, const std::vector<TNamedArg>& args, const TFormatSettings& settings) {
  static const std::string kInvalid = "fmt: invalid string format";
  size_t i = 0;
  while (i < t.size() && static_cast<unsigned char>(t[i]) <= ' ') ++i;
  if (i >= t.size() || t[i] != '{') return kInvalid;
  const size_t close = t.find('}', i + 1);
  if (close == std::string_view::npos) return kInvalid;

  // Names in order of binding: the header's first, then those the body adds.
  std::vector<std::string_view> names;
  for (size_t k = i + 1; k < close;) {
    // Runs of separators are skipped one by one, so "{a, b}" yields two names and no empty one.
    if (EndsName(t[k])) {
      ++k;
      continue;
    }
    const size_t start = k;
    while (k < close && !EndsName(t[k])) ++k;
    // A name repeated in the header still takes a slot: in "{a a b}", b is bound to the third
    // argument.
    names.push_back(t.substr(start, k - start));
  }

  std::string out;
  const std::string_view body = t.substr(close + 1);
  out.reserve(body.size() + 32 * args.size());
  size_t k = 0;
  while (k < body.size()) {
    const size_t open = body.find('{', k);
    if (open == std::string_view::npos) break;
    out.append(body.substr(k, open - k));
    size_t e = open + 1;
    while (e < body.size() && !EndsName(body[e])) ++e;
    // Only the brace is copied and scanning resumes right after it, so in "{a{b}" the inner "{b}"
    // is still replaced.
    if (e == open + 1 || e >= body.size() || body[e] != '}') {  // not a placeholder
      out += '{';
      k = open + 1;
      continue;
    }
    const std::string_view name = body.substr(open + 1, e - open - 1);
    // The place in names is also the argument number. For "{a}{a} {b}" with 1 and 2, a is found at
    // 0, b is missing and is added at 1, and the result is "1 2".
    const auto arg = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    if (arg == names.size()) names.push_back(name);
    if (arg < args.size())
      out += args[arg].ToText(settings);
    else
      out.append(body.substr(open, e - open + 1));
    k = e + 1;
  }
  out.append(body.substr(std::min(k, body.size())));
  return out;
}

// ---- padding --------------------------------------------------------------------

std::string PadText(std::string_view text, int32_t width, int32_t mode, std::string_view pattern) {
  const std::u32string t = Utf8ToCodePoints(text), p = Utf8ToCodePoints(pattern);
  // The size is compared as int64_t, so a very long text is not narrowed to int32_t.
  if (width <= 0 || p.empty() || static_cast<int64_t>(t.size()) >= width) return std::string(text);
  const size_t n = static_cast<size_t>(width) - t.size();
  const size_t k = p.size();
  // The i-th (0-based) pad character going forward (P1, P2, .., then the last
  // allowed one repeated) or backward (Pk, .., P1, then P1 repeated).
  auto forward = [&](size_t i, size_t last) { return p[std::min(i, last)]; };
  // For "abc" and five places this gives "cbaaa"; the forward form gives "abccc".
  auto backward = [&](size_t i) { return p[i < k ? k - 1 - i : 0]; };
  std::u32string out;
  out.reserve(t.size() + n);
  switch (mode) {
    case 0:
      out = t;
      for (size_t i = 0; i < n; ++i) out += forward(i, k - 1);
      break;
    case 1: {
      // With an odd count the extra character goes to the right. "x" padded to 8 with "abc" has n
      // = 7, so 3 go left and 4 right: "abbxcbaa".
      const size_t left = n / 2;
      // The limit is the middle of the pattern, rounded up: index 1 for three characters and also
      // for four.
      for (size_t i = 0; i < left; ++i) out += forward(i, (k + 1) / 2 - 1);
      out += t;
      for (size_t i = 0; i < n - left; ++i) out += backward(i);
      break;
    }
    case 2:
      for (size_t i = 0; i < n; ++i) out += backward(i);
      out += t;
      break;
    default:
      return std::string(text);
  }
  return CodePointsToUtf8(out);
}

}  // namespace qel
