// Format's integer and text specifiers against C's printf, which pads and
// zero-fills them the same way, over every width and precision to 12; and the
// limits of the float forms.
#include "rtl/format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

using namespace qel;

namespace {

std::string CFormat(const char* spec, int width, int precision, const char* conversion, auto value) {
  std::string f = "%";
  f += spec;
  if (width >= 0) f += std::to_string(width);
  if (precision >= 0) f += "." + std::to_string(precision);
  f += conversion;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, f.c_str(), value);
  return buffer;
}

std::string PascalSpec(const char* spec, int width, int precision, char type) {
  std::string f = "%";
  f += spec;
  if (width >= 0) f += std::to_string(width);
  if (precision >= 0) f += "." + std::to_string(precision);
  return f + type;
}

}  // namespace

TEST(FormatPrintf, IntegersHexadecimalAndTextsPadAsPrintfDoes) {
  const auto& us = TFormatSettings::EnUS();
  int wrong = 0;
  const auto check = [&wrong](const std::string& actual, const std::string& expected, const std::string& what) {
    if (actual != expected && ++wrong <= 10)
      ADD_FAILURE() << what << ": '" << actual << "', printf '" << expected << "'";
  };
  for (const char* align : {"", "-"})
    for (int width = -1; width <= 12; ++width)
      for (int precision = -1; precision <= 12; ++precision) {
        const std::string d = PascalSpec(align, width, precision, 'd'), x = PascalSpec(align, width, precision, 'x'),
                          u = PascalSpec(align, width, precision, 'u'), s = PascalSpec(align, width, precision, 's');
        for (int32_t v : {0, 7, -7, 42, -42, 12345, -2147483647 - 1, 2147483647}) {
          // C writes nothing for a zero with precision 0; Pascal writes the 0.
          if (v == 0 && precision == 0) continue;
          const std::string of = " of " + std::to_string(v);
          check(Format(us, d, v), CFormat(align, width, precision, "d", v), d + of);
          check(Format(us, x, v), CFormat(align, width, precision, "X", static_cast<uint32_t>(v)), x + of);
          check(Format(us, u, v), CFormat(align, width, precision, "u", static_cast<uint32_t>(v)), u + of);
        }
        check(Format(us, d, int64_t{-9000000000}), CFormat(align, width, precision, PRId64, int64_t{-9000000000}),
              d + " of -9000000000");
        for (const char* text : {"", "a", "abc", "abcdefghijklmnop"})
          check(Format(us, s, text), CFormat(align, width, precision, "s", text), s + " of '" + text + "'");
      }
  EXPECT_EQ(wrong, 0);
}

TEST(FormatPrintf, FloatFormsAtTheirLimits) {
  const auto& us = TFormatSettings::EnUS();
  struct {
    const char* expected;
    std::string actual;
  } rows[] = {
      // The general form is fixed while the integer digits fit the precision.
      {"123", FloatToStrF(123, TFloatFormat::ffGeneral, 3, 0, us)},
      {"1.23E3", FloatToStrF(1234, TFloatFormat::ffGeneral, 3, 0, us)},
      {"123", Format(us, "%.3g", 123.0)},
      {"100000000000000", FloatToStr(1e14, us)},
      {"1E15", FloatToStr(1e15, us)},
      // The fixed form keeps as many integer digits as the precision, padding
      // the decimals; one more and it turns general.
      {"123.00", FloatToStrF(123.456, TFloatFormat::ffFixed, 3, 2, us)},
      {"1.23E3", FloatToStrF(1234.5, TFloatFormat::ffFixed, 3, 2, us)},
      {"123.00", FloatToStrF(123.456, TFloatFormat::ffNumber, 3, 2, us)},
      // Below 1E-4 the general form turns to the exponent.
      {"0.0001", FloatToStrF(0.0001, TFloatFormat::ffGeneral, 15, 0, us)},
      {"1.5E-5", FloatToStrF(0.000015, TFloatFormat::ffGeneral, 15, 0, us)},
      // 18 significant digits at most: the double nearest 0.1 shows its error there.
      {"0.100000000000000006", FloatToStrF(0.1, TFloatFormat::ffGeneral, 18, 0, us)},
      {"0.100000000000000006", FloatToStrF(0.1, TFloatFormat::ffGeneral, 25, 0, us)},
      {"0.10000000000000001", FloatToStrF(0.1, TFloatFormat::ffGeneral, 17, 0, us)},
      {"1.00000000000000006E-1", FloatToStrF(0.1, TFloatFormat::ffExponent, 18, 0, us)},
  };
  for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected);
}
