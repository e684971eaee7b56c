/*
 * Turns floating-point values into text and back, and fills Pascal-style format strings. A finite
 * value first becomes a string of decimal digits with an exponent, is rounded there by
 * RoundDigits, and is then laid out as fixed, exponent or general text, so no layout does binary
 * arithmetic of its own. FormatArgsTo walks the format string once, takes arguments in order or by
 * index, builds each piece and pads it to its width. It uses FloatToStrF for the floating-point
 * types, and a wrong or absent argument raises EConvertError.
 */
#include "rtl/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// A finite value as decimal digits: value = 0.d1d2d3... * 10^exponent.
struct Decimal {
  // Kept apart from the digits, so that rounding works on the magnitude alone and -2.5 rounds to
  // -3 just as 2.5 rounds to 3. It is set for -0.0 as well.
  bool negative = false;
  // The place of the decimal point relative to the first digit: 12.5 is digits "125" with exponent
  // 2, and 0.05 has exponent -1.
  int exponent = 0;
  std::string digits;  // no leading zeros; empty for zero
};

// 18 significant digits, as Pascal's extended conversion gives them.
Decimal ToDecimal(double v) {
  Decimal d;
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // d.ddddddddddddddddde±xx, exactly as printf's %.17e, without the locale.
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 17);
  *res.ptr = 0;
  const char* e = std::strchr(buf, 'e');
  d.digits += buf[0];
  // Skips buf[1], the point, and takes the digits up to the "e".
  d.digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
  // The scientific form has one digit before the point and Decimal has none, hence the 1: 12.5
  // prints as 1.25e+01 and gets exponent 2.
  d.exponent = std::atoi(e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps `keep` significant digits (may be <= 0), rounding half away from zero.
void RoundDigits(Decimal& d, int keep) {
  // With no digits beyond those to keep, there is nothing to round.
  if (static_cast<int>(d.digits.size()) <= keep) return;
  // The first digit lies at least one place below the last one kept, so the value is less than
  // half a unit and becomes zero.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    // The carry ran through all kept digits. 9.99 kept to 2 digits turns "99" into "00", then
    // "100" with the exponent raised to 2, then "10", which is 10. With keep 0, as for 0.5 without
    // decimals, nothing is left after pop_back and the digit "1" is put in by hand.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
      d.digits.pop_back();
      if (d.digits.empty()) d.digits = "1";
    } else {
      d.digits[i] += 1;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Positions outside the stored digits read as '0'. This supplies the trailing zeros that were
// stripped and the zeros right after the point in small numbers.
char DigitAt(const Decimal& d, int i) {  // i-th significant digit, 0-based
  return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
}

// One rounding to what both the decimals and the significant digits allow.
std::string FixedText(Decimal d, int decimals, int precision, bool thousands, const TFormatSettings& fs) {
  // exponent + decimals is the number of significant digits down to the last decimal: 1234.567
  // with 2 decimals keeps 4 + 2 = 6 and becomes 1234.57. Rounding twice, once for each limit,
  // could push a value up that should stay.
  RoundDigits(d, std::min(d.exponent + decimals, precision));
  std::string out;
  // A value that rounds to zero loses its sign: -0.001 with 2 decimals is "0.00".
  if (d.negative && !d.digits.empty()) out += '-';
  std::string integer;
  if (d.digits.empty() || d.exponent <= 0) {
    integer = "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) integer += DigitAt(d, i);
  }
  if (thousands && fs.ThousandSeparator) {
    std::string grouped;
    const int n = static_cast<int>(integer.size());
    for (int i = 0; i < n; ++i) {
      // A separator goes where the number of digits still to come is a multiple of three: 1234567
      // becomes 1,234,567.
      if (i > 0 && (n - i) % 3 == 0) grouped += fs.ThousandSeparator;
      grouped += integer[i];
    }
    integer = grouped;
  }
  out += integer;
  if (decimals > 0) {
    out += fs.DecimalSeparator;
    // A negative index gives '0', so 0.05 with exponent -1 gets its zero first and then the 5.
    for (int i = 0; i < decimals; ++i) out += d.digits.empty() ? '0' : DigitAt(d, d.exponent + i);
  }
  return out;
}

std::string ExponentText(int exponent, int min_digits, bool always_sign) {
  std::string out = "E";
  if (exponent < 0)
    out += '-';
  else if (always_sign)
    out += '+';
  std::string num = std::to_string(std::abs(exponent));
  while (static_cast<int>(num.size()) < min_digits) num.insert(num.begin(), '0');
  return out + num;
}

std::string SpecialText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  // Limited to 1..18, as ToDecimal supplies no more than 18 digits.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  Decimal d = ToDecimal(value);
  switch (format) {
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
      if (digits < 0) digits = 0;
      if (digits > 18) digits = 18;
      // More integer digits than the precision holds: the general form says
      // what the fixed one cannot.
      if (d.exponent > precision) return FloatToStrF(value, TFloatFormat::ffGeneral, precision, 0, fs);
      return FixedText(d, digits, precision, format == TFloatFormat::ffNumber, fs);
    case TFloatFormat::ffExponent: {
      // 1234.5 with precision 3 and digits 3 gives "1.23E+003". The exponent shown is one less
      // than the stored one, because a digit now stands before the point.
      RoundDigits(d, precision);
      std::string out;
      if (d.negative) out += '-';
      out += d.digits.empty() ? '0' : DigitAt(d, 0);
      if (precision > 1) {
        out += fs.DecimalSeparator;
        for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
      }
      return out + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, std::min(digits, 4), true);
    }
    case TFloatFormat::ffGeneral: {
      RoundDigits(d, precision);
      // Comes before the sign is written, so -0.0 is "0" too.
      if (d.digits.empty()) return "0";
      std::string out;
      if (d.negative) out += '-';
      const int n = static_cast<int>(d.digits.size());
      // Chooses between plain and exponent form after rounding. With precision 15, 1E15 has
      // exponent 16 and uses the exponent form, while 123456789012345 has 15 and stays plain;
      // 0.0001 has -3 and stays plain, 0.00001 has -4 and becomes "1E-5".
      if (d.exponent > precision || d.exponent < -3) {
        out += d.digits[0];
        if (n > 1) {
          out += fs.DecimalSeparator;
          out.append(d.digits, 1, std::string::npos);
        }
        return out + ExponentText(d.exponent - 1, digits, false);
      }
      if (d.exponent <= 0) {
        out += '0';
        out += fs.DecimalSeparator;
        out.append(-d.exponent, '0');
        out += d.digits;
      } else {
        for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
        if (n > d.exponent) {
          out += fs.DecimalSeparator;
          out.append(d.digits, d.exponent, std::string::npos);
        }
      }
      return out;
    }
  }
  return {};
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 shows as "0.3". The
  // price is that reading the text back does not restore every double exactly.
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

// Checks the syntax itself and copies the text into norm with '.' as the point, whatever the
// settings use, before strtod sees it. Thousands separators, hexadecimal forms and words such as
// "inf" are therefore refused. value is not written when the syntax check fails.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  std::string t = Trim(s);
  std::string norm;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
  // One digit on either side of the point is enough: "5." and ".5" pass, a lone point does not.
  bool digits = false, point = false;
  while (i < t.size()) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      norm += c;
    } else if (c == fs.DecimalSeparator && !point) {
      point = true;
      norm += '.';
    } else {
      break;
    }
    ++i;
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    bool exp_digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      norm += t[i++];
      exp_digits = true;
    }
    // An "e" without digits after it, as in "1e", is refused.
    if (!exp_digits) return false;
  }
  if (i != t.size()) return false;
  char* end = nullptr;
  // A number too large for a double comes back as infinity and still counts as read.
  value = std::strtod(norm.c_str(), &end);
  return end && *end == 0;
}

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

// ---- Format ----------------------------------------------------------------------

namespace {

[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

// The width counts characters, not bytes; a text without a width is not
// measured at all.
void Pad(std::string& out, std::string_view text, int width, bool left_align) {
  const int len = width > 0 ? static_cast<int>(Utf8Length(text)) : 0;
  if (width > len && !left_align) out.append(width - len, ' ');
  out += text;
  if (width > len && left_align) out.append(width - len, ' ');
}

}  // namespace

std::string FormatArgs(std::string_view fmt, std::initializer_list<FormatArg> args, const TFormatSettings& settings) {
  return FormatArgs(fmt, args.begin(), args.size(), settings);
}

std::string FormatArgs(std::string_view fmt, const FormatArg* args, size_t count, const TFormatSettings& fs) {
  std::string out;
  // Only an estimate, to save reallocations; the text may grow beyond it.
  out.reserve(fmt.size() + 16 * count);
  FormatArgsTo(out, fmt, args, count, fs);
  return out;
}

// Appends to out and does not clear it. When it raises, the text put in before the failing
// specifier stays in out.
void FormatArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count,
                  const TFormatSettings& fs) {
  size_t next_arg = 0;
  size_t i = 0;
  const size_t n = fmt.size();

  // Moves through the arguments in order. An explicit index resets next_arg, so after "%1:s" a
  // plain "%s" takes argument 2.
  auto take = [&]() -> const FormatArg& {
    if (next_arg >= count) MissingArgument(fmt);
    return args[next_arg++];
  };
  auto read_number = [&](int& value) -> bool {  // digits or "*"
    if (i < n && fmt[i] == '*') {
      // A "*" uses up an argument of its own, so "%*.*f" takes the width, the precision and then
      // the value.
      const FormatArg& a = take();
      if (a.kind() != FormatArg::Kind::Integer && a.kind() != FormatArg::Kind::Int64) InvalidFormat(fmt);
      value = static_cast<int>(a.integer());
      ++i;
      return true;
    }
    bool any = false;
    value = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      // Stops adding digits once the value reaches 100000, which keeps a long row of digits from
      // overflowing the int; the rest are still skipped.
      if (value < 100000) value = value * 10 + (fmt[i] - '0');
      ++i;
      any = true;
    }
    return any;
  };

  while (i < n) {
    const size_t pct = fmt.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, pct - i));
    i = pct + 1;
    if (i >= n) InvalidFormat(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    int number = 0;
    bool left = false;
    int width = -1, precision = -1;
    const size_t spec_start = i;
    // A leading number may be an index or a width, and only the ":" after it tells. Without one,
    // reading starts again at spec_start and the number is read as the width.
    if (read_number(number) && i < n && fmt[i] == ':') {
      next_arg = static_cast<size_t>(number);
      ++i;
    } else {
      i = spec_start;
      // A "*" already consumed an argument for what turned out to be a width:
      // restart cleanly so that it is read again as the width.
      if (fmt[spec_start] == '*') --next_arg;
    }
    if (i < n && fmt[i] == '-') {
      left = true;
      ++i;
    }
    // A negative width or precision given through "*" acts as if it were absent.
    if (read_number(number)) width = number;
    if (i < n && fmt[i] == '.') {
      ++i;
      if (read_number(number))
        precision = number;
      else
        precision = 0;
    }
    if (i >= n) InvalidFormat(fmt);
    const char type = static_cast<char>(fmt[i] | 0x20);  // case-insensitive
    ++i;

    const FormatArg& a = take();
    using K = FormatArg::Kind;
    const bool is_int = a.kind() == K::Integer || a.kind() == K::Int64 || a.kind() == K::UInt64;
    // Most arguments are put in as they are: numbers from a buffer on the
    // stack, texts straight from the argument.
    std::string text;
    // Views text, digits or the argument's own string, so these must stay alive and unchanged
    // until Pad has copied the piece.
    std::string_view piece;
    char digits[32];
    switch (type) {
      case 'd':
      case 'u': {
        if (!is_int) InvalidFormat(fmt);
        bool neg = false;
        uint64_t mag;
        if (type == 'u') {
          // An Integer is taken as 32 bits, so -1 prints as 4294967295; an Int64 of -1 uses all 64
          // bits.
          mag = a.kind() == K::Integer ? static_cast<uint32_t>(a.integer()) : static_cast<uint64_t>(a.integer());
        } else if (a.kind() == K::UInt64) {
          mag = static_cast<uint64_t>(a.integer());
        } else {
          neg = a.integer() < 0;
          // Negates in unsigned arithmetic, because the smallest 64-bit value has no positive
          // counterpart in int64_t.
          mag = neg ? 0 - static_cast<uint64_t>(a.integer()) : static_cast<uint64_t>(a.integer());
        }
        // Starts at the second byte, so a minus sign can go in front without moving the digits.
        char* const end = std::to_chars(digits + 1, digits + sizeof digits, mag).ptr;
        const int count = static_cast<int>(end - (digits + 1));
        // The precision is a least number of digits, without the sign: "%.5d" of -42 gives
        // "-00042".
        if (precision > count) {
          if (neg) text += '-';
          text.append(static_cast<size_t>(precision - count), '0');
          text.append(digits + 1, end);
          piece = text;
        } else if (neg) {
          digits[0] = '-';
          piece = std::string_view(digits, static_cast<size_t>(end - digits));
        } else {
          piece = std::string_view(digits + 1, static_cast<size_t>(count));
        }
        break;
      }
      case 'x': {
        if (!is_int) InvalidFormat(fmt);
        // Cutting an Integer to 32 bits first makes -1 eight hex digits and not sixteen.
        const uint64_t bits =
            a.kind() == K::Integer ? static_cast<uint32_t>(a.integer()) : static_cast<uint64_t>(a.integer());
        text = IntToHex(bits, precision > 0 ? precision : 1);
        piece = text;
        break;
      }
      case 's': {
        if (a.kind() == K::String) {
          piece = a.text();
        } else if (a.kind() == K::Char) {
          Utf8Append(text, static_cast<char32_t>(a.integer()));
          piece = text;
        } else {
          InvalidFormat(fmt);
        }
        // For texts the precision is a largest length in characters, so a cut does not split a
        // UTF-8 sequence.
        if (precision >= 0 && Utf8Length(piece) > static_cast<size_t>(precision)) {
          text = Utf8Left(piece, precision);
          piece = text;
        }
        break;
      }
      case 'f':
      case 'n':
      case 'e':
      case 'g': {
        // Integers are not converted: "%f" with an integer argument raises EConvertError.
        if (a.kind() != K::Extended) InvalidFormat(fmt);
        const double v = a.extended();
        // Without a precision, "f" and "n" show 2 decimals and "e" and "g" use 15 significant
        // digits. For "e" the precision counts all digits, including the one before the point.
        if (type == 'f')
          text = FloatToStrF(v, TFloatFormat::ffFixed, 18, precision >= 0 ? precision : 2, fs);
        else if (type == 'n')
          text = FloatToStrF(v, TFloatFormat::ffNumber, 18, precision >= 0 ? precision : 2, fs);
        else if (type == 'e')
          text = FloatToStrF(v, TFloatFormat::ffExponent, precision >= 0 ? precision : 15, 3, fs);
        else
          text = FloatToStrF(v, TFloatFormat::ffGeneral, precision >= 0 ? precision : 15, 0, fs);
        piece = text;
        break;
      }
      case 'p': {
        if (a.kind() != K::Pointer) InvalidFormat(fmt);
        // Padded to the full size of a pointer, 16 digits where pointers have 8 bytes.
        text = IntToHex(a.pointer(), static_cast<int>(sizeof(void*) * 2));
        piece = text;
        break;
      }
      default:
        InvalidFormat(fmt);
    }
    Pad(out, piece, width, left);
  }
}

}  // namespace qel
