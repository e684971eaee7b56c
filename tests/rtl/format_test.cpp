/*
 * Checks Format, the Pascal-style formatter whose specifiers must match the type of their
 * argument, and the conversions between floats and text. F calls Format with the US settings, and
 * ErrorOf calls F and turns a raised EConvertError into its message, so that failures can be
 * listed in tables like results. ExpectRows compares such a table row by row. The specifier tests
 * come first, then argument errors, and last FloatToStrF and the way back through TryStrToFloat
 * and StrToFloat.
 */
#include "rtl/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

using namespace qel;

namespace {

// The argument types reach Format unchanged, and they decide the result: -1 as an int and as an
// int64_t print differently under %x. Rows that need a certain width therefore spell the type out.
template <typename... A>
std::string F(std::string_view fmt, const A&... args) {
  return Format(TFormatSettings::EnUS(), fmt, args...);
}

// The actual text is computed while the table is being built, so an exception from one call ends
// the test before any row is compared.
struct Row {
  const char* expected;
  std::string actual;
};

void ExpectRows(const std::vector<Row>& rows) {
  // The index counts from 0 within the table, and comment lines between the rows do not count.
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].actual, rows[k].expected) << "row " << k;
}

// Only EConvertError is caught; any other exception leaves the function and fails the test.
template <typename... A>
std::string ErrorOf(std::string_view fmt, const A&... args) {
  try {
    F(fmt, args...);
  } catch (const EConvertError& e) {
    return e.what();
  }
  // This text matches none of the expected messages, so a call that wrongly succeeds still fails
  // its row.
  return "no error";
}

}  // namespace

// For decimals the precision is a minimum count of digits, without the sign, and is applied before
// the width: 7 under "%5.3d" becomes 007 and then gets two blanks. A width that is too small cuts
// nothing. Under %u, -10 becomes 4294967296 - 10 = 4294967286.
TEST(Format, Integers) {
  ExpectRows({
      {"42", F("%d", 42)},
      {"-42", F("%d", -42)},
      {"   42", F("%5d", 42)},
      {"42   |", F("%-5d|", 42)},
      {"007", F("%.3d", 7)},
      {"-007", F("%.3d", -7)},
      {"  007", F("%5.3d", 7)},
      {"12345", F("%2d", 12345)},
      {"-9000000000", F("%d", int64_t{-9000000000})},
      {"4294967295", F("%d", uint32_t{4294967295u})},
      {"18446744073709551615", F("%d", uint64_t{18446744073709551615u})},
      {"-2147483648", F("%d", std::numeric_limits<int32_t>::min())},
      // A negative Integer read as %u is its 32-bit pattern; an Int64 its 64-bit one.
      {"4294967295", F("%u", -1)},
      {"4294967286", F("%u", -10)},
      {"18446744073709551615", F("%u", int64_t{-1})},
      {"17", F("%u", 17)},
      // Hexadecimal is upper case whatever the letter's case.
      {"FF", F("%x", 255)},
      {"FF", F("%X", 255)},
      {"00FF", F("%.4x", 255)},
      {"FFFFFFFF", F("%x", -1)},
      {"FFFFFFFFFFFFFFFF", F("%x", int64_t{-1})},
      {"DEADBEEF", F("%x", 0xDEADBEEFu)},
  });
}

// A star takes its value from the argument list in order, so "%*.*d" with 6, 3, 5 means width 6,
// precision 3, value 5. An index moves the position for what follows as well: after "%1:s" the
// next plain %s takes argument 2, which gives "b c".
TEST(Format, StarsIndexesAndPercent) {
  ExpectRows({
      {"   42", F("%*d", 5, 42)},
      {"42   |", F("%-*d|", 5, 42)},
      {"0042", F("%.*d", 4, 42)},
      {"   005", F("%*.*d", 6, 3, 5)},
      {"3.14159", F("%.*f", 5, 3.14159265)},
      {"b a", F("%1:s %0:s", "a", "b")},
      {"b c", F("%1:s %s", "a", "b", "c")},
      {"a a", F("%0:s %0:s", "a")},
      {"x=  7", F("%s=%1:3d", "x", 7)},
      {"100%", F("%d%%", 100)},
      {"%", F("%%")},
      {"no specifiers", F("no specifiers")},
      {"", F("")},
  });
}

// Precision cuts the text first and the width then pads it: "%5.2s" turns abcdef into ab and adds
// three blanks. The char 0xE9 is taken as code point U+00E9 and written as two UTF-8 bytes. The
// null needs its cast to count as text, since a bare nullptr is a pointer argument. The accented
// sample has 3 characters in 5 bytes, so width 6 adds three blanks.
TEST(Format, Texts) {
  ExpectRows({
      {"abc", F("%s", "abc")},
      {"   ab", F("%5s", "ab")},
      {"ab   |", F("%-5s|", "ab")},
      {"ab", F("%.2s", "abcdef")},
      {"   ab", F("%5.2s", "abcdef")},
      {"c", F("%s", 'c')},
      {"\xC3\xA9", F("%s", '\xE9')},
      {"\xE2\x82\xAC", F("%s", U'\u20AC')},
      {"x", F("%s", std::string("x"))},
      {"view", F("%s", std::string_view("view"))},
      {"", F("%s", static_cast<const char*>(nullptr))},
      // Width and precision count characters, not bytes.
      {"   \xC3\xA9t\xC3\xA9", F("%6s", "\xC3\xA9t\xC3\xA9")},
      {"\xC3\xA9t", F("%.2s", "\xC3\xA9t\xC3\xA9")},
  });
}

TEST(Format, Floats) {
  ExpectRows({
      {"1.00", F("%f", 1.0)},
      {"3.14", F("%f", 3.14159)},
      {"    3.14", F("%8.2f", 3.14159)},
      {"3.14    |", F("%-8.2f|", 3.14159)},
      {"0.667", F("%.3f", 2.0 / 3)},
      // Rounding is half away from zero on the decimal form.
      {"0.13", F("%f", 0.125)},
      {"-0.13", F("%f", -0.125)},
      {"3", F("%.0f", 2.5)},
      {"1", F("%.0f", 0.5)},
      {"2.67", F("%f", 2.675)},  // the double nearest 2.675 is 2.67499999999999982...
      {"1.00", F("%f", 0.999)},
      {"0.00", F("%f", 0.004)},
      {"0.01", F("%f", 0.006)},
      {"1234567.89", F("%f", 1234567.891)},
      {"1,234,567.89", F("%n", 1234567.891)},
      {"-1,234.50", F("%n", -1234.5)},
      {"1,235", F("%.0n", 1234.5)},
      {"1,000.00", F("%n", 999.999)},
      {"999.00", F("%n", 999.0)},
      {"1.23450000000000E+003", F("%e", 1234.5)},
      {"1.23E+003", F("%.3e", 1234.5)},
      {"-1.23450000000000E-004", F("%e", -0.00012345)},
      {"0.00000000000000E+000", F("%e", 0.0)},
      {"1.00E+001", F("%.3e", 9.9999)},
      {"1234.5", F("%g", 1234.5)},
      {"0.333333333333333", F("%g", 1.0 / 3)},
      {"0.0001", F("%g", 0.0001)},
      {"1E-5", F("%g", 0.00001)},
      {"1E15", F("%g", 1e15)},
      {"1.23E3", F("%.3g", 1234.5)},
      {"0", F("%g", 0.0)},
      {"2.5", F("%g", 2.5f)},
      {"NAN", F("%f", std::nan(""))},
      {"INF", F("%g", std::numeric_limits<double>::infinity())},
      {"-INF", F("%e", -std::numeric_limits<double>::infinity())},
  });
}

TEST(Format, UsesTheSeparatorsOfTheSettings) {
  // A copy is changed here, so the shared US settings stay as they are for the other tests.
  TFormatSettings de = TFormatSettings::EnUS();
  de.DecimalSeparator = ',';
  de.ThousandSeparator = '.';
  EXPECT_EQ(Format(de, "%n|%f|%e|%g", 1234.5, 0.5, 1.5, 2.25), "1.234,50|0,50|1,50000000000000E+000|2,25");
}

TEST(Format, Pointers) {
  const void* p = reinterpret_cast<const void*>(uintptr_t{0x1234ABCD});
  // A pointer is written with two digits for each of its bytes. With 8-byte pointers that makes 16
  // digits, eight zeros before 1234ABCD; with 4-byte pointers no zeros are added.
  EXPECT_EQ(F("%p", p), std::string(sizeof(void*) * 2 - 8, '0') + "1234ABCD");
  EXPECT_EQ(F("%p", nullptr), std::string(sizeof(void*) * 2, '0'));
}

// No argument is converted to suit a specifier: the integer 1 is refused by %f just as 1.5 is by
// %d. A star accepts only an integer. An unknown letter and a specifier cut off by the end of the
// text give the same message.
TEST(Format, MismatchesRaise) {
  struct {
    std::string fmt, error;
  } rows[] = {
      {"%d", ErrorOf("%d", "x")},
      {"%d", ErrorOf("%d", 1.5)},
      {"%d", ErrorOf("%d", true)},
      {"%d", ErrorOf("%d", 'c')},
      {"%x", ErrorOf("%x", 1.5)},
      {"%u", ErrorOf("%u", "1")},
      {"%s", ErrorOf("%s", 1)},
      {"%s", ErrorOf("%s", 1.5)},
      {"%s", ErrorOf("%s", true)},
      {"%f", ErrorOf("%f", 1)},
      {"%e", ErrorOf("%e", "1")},
      {"%g", ErrorOf("%g", int64_t{1})},
      {"%n", ErrorOf("%n", 'c')},
      {"%p", ErrorOf("%p", 1)},
      {"%k", ErrorOf("%k", 1)},
      {"abc%", ErrorOf("abc%", 1)},
      {"%5", ErrorOf("%5", 1)},
      {"%*d", ErrorOf("%*d", "x", 1)},
      {"%.*f", ErrorOf("%.*f", 2.0, 1.0)},
  };
  // The message quotes the whole format text, not just the specifier at fault, which is why each
  // row repeats it.
  for (const auto& r : rows) EXPECT_EQ(r.error, "Format '" + r.fmt + "' invalid or incompatible with argument");
}

TEST(Format, MissingArgumentsRaise) {
  EXPECT_EQ(ErrorOf("%d %d", 1), "No argument for format '%d %d'");
  EXPECT_EQ(ErrorOf("%2:d", 1, 2), "No argument for format '%2:d'");
  // The star uses up the 5 as its width, so nothing is left for the value. In the line above,
  // index 2 means the third argument, and only two are given.
  EXPECT_EQ(ErrorOf("%*d", 5), "No argument for format '%*d'");
  EXPECT_EQ(ErrorOf("%s"), "No argument for format '%s'");
  // Surplus arguments are no error.
  EXPECT_EQ(F("%d", 1, 2, 3), "1");
}

// The last number means decimals for the fixed and number forms, but the least count of exponent
// digits for the exponent form: 2 gives E+03, 0 gives E+3 and 4 gives E-0003. Rounding 1.249 first
// to 1.25 and then to one decimal would give 1.3. 1E20 has 21 integer digits, more than the
// precision of 18, so the fixed form falls back to the general one.
TEST(FloatToStrF, Forms) {
  const auto& us = TFormatSettings::EnUS();
  ExpectRows({
      {"1234.57", FloatToStrF(1234.5678, TFloatFormat::ffFixed, 15, 2, us)},
      {"1,234.57", FloatToStrF(1234.5678, TFloatFormat::ffNumber, 15, 2, us)},
      {"1234", FloatToStrF(1234.4, TFloatFormat::ffFixed, 15, 0, us)},
      // Fixed keeps at most precision significant digits, then pads.
      {"1.2300", FloatToStrF(1.23456, TFloatFormat::ffFixed, 3, 4, us)},
      {"1.2", FloatToStrF(1.249, TFloatFormat::ffFixed, 3, 1, us)},  // rounded once, not twice
      {"1.235E+03", FloatToStrF(1234.5678, TFloatFormat::ffExponent, 4, 2, us)},
      {"1.235E+3", FloatToStrF(1234.5678, TFloatFormat::ffExponent, 4, 0, us)},
      {"-1.235E-0003", FloatToStrF(-0.0012345678, TFloatFormat::ffExponent, 4, 4, us)},
      {"1234.57", FloatToStrF(1234.5678, TFloatFormat::ffGeneral, 6, 0, us)},
      {"1.2345E-5", FloatToStrF(0.000012345, TFloatFormat::ffGeneral, 15, 0, us)},
      {"1E100", FloatToStrF(1e100, TFloatFormat::ffGeneral, 15, 0, us)},
      {"1.23456789012346E20", FloatToStr(123456789012345680000.0, us)},
      {"0.1", FloatToStr(0.1, us)},
      {"100", FloatToStr(100.0, us)},
      {"-1.5", FloatToStr(-1.5, us)},
      {"1E-7", FloatToStr(1e-7, us)},
      {"4.94065645841247E-324", FloatToStr(std::numeric_limits<double>::denorm_min(), us)},
      {"1.79769313486232E308", FloatToStr(std::numeric_limits<double>::max(), us)},
      {"1E20", FloatToStrF(1e20, TFloatFormat::ffFixed, 18, 2, us)},
  });
}

TEST(FloatToStrF, TextBackToFloat) {
  const auto& us = TFormatSettings::EnUS();
  // Only the decimal separator differs, so the same text "1,5" is a number under these settings
  // and is refused under the US ones below.
  TFormatSettings comma = us;
  comma.DecimalSeparator = ',';
  double v = 0;
  // Blanks around the number are accepted, and so is a missing digit before the point in the next
  // case.
  EXPECT_TRUE(TryStrToFloat(" -2.5e3 ", v, us));
  EXPECT_EQ(v, -2500);
  EXPECT_TRUE(TryStrToFloat(".5", v, us));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(TryStrToFloat("1,5", v, comma));
  EXPECT_EQ(v, 1.5);
  for (const char* bad : {"", "1,5", "1.5.2", "e5", "1e", "1x", "--1", "."}) {
    // Set again on each pass, so a rejected text that changes the output is reported by name.
    v = 7;
    EXPECT_FALSE(TryStrToFloat(bad, v, us)) << bad;
    EXPECT_EQ(v, 7) << bad;
  }
  EXPECT_THROW(StrToFloat("abc", us), EConvertError);
  // Every general text reads back to the same double.
  for (double x : {0.1, 0.375, 123456.789, 1e-300, 6.02214076e23, -2.5})
    EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(x, us), us), x);
}
