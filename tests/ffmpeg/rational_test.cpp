/*
 * Checks fractions of two 32-bit terms: their text forms, conversion to and from floating point,
 * reduction under a bound, arithmetic, comparison, picture aspects and time stamps. Exact results
 * are compared term by term, approximated ones by value within a tolerance. Special forms recur in
 * the tests: a zero denominator stands for infinity, 0/0 for no value, and AV_NOPTS_VALUE for a
 * time stamp that is missing or cannot be expressed.
 */
#include "ffmpeg/rational.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace qel;

namespace {

// Looks at the terms themselves, since == on fractions would accept 2/4 for 1/2 and 0/0 for
// anything.
void ExpectTerms(AVRational r, int32_t num, int32_t den, const std::string& what) {
  EXPECT_EQ(r.num, num) << what;
  EXPECT_EQ(r.den, den) << what;
}

}  // namespace

// Written pairs are not reduced. A decimal point scales both terms by the same power of ten: 1.5/2
// becomes 15/20, and 1.5/0.25 becomes 150/25. A lone decimal turns into a reduced fraction, with a
// comma read as a point: 1,25 is 5/4. Text without a usable number gives -1/-1, but unreadable
// terms around a slash give 0/1.
TEST(Rational, FromTextKeepsTheWrittenTerms) {
  struct {
    const char* text;
    int32_t num, den;
  } rows
      [] =
          {
              {"4:3", 4, 3},       {"16/9", 16, 9}, {"1.5/2", 15, 20},     {"2/0.5", 20, 5},
              {"1,25", 5, 4},      {"", -1, -1},    {"abc", -1, -1},       {"-1", -1, -1},
              {" 16 / 9 ", 16, 9}, {"x/y", 0, 1},   {"1.5/0.25", 150, 25},  // both with a point: the value 6 is kept
              {"0.5", 1, 2},
          };
  for (const auto& row : rows) ExpectTerms(AVRational::FromText(row.text), row.num, row.den, row.text);
}

TEST(Rational, TextForms) {
  // This form drops a denominator of 1, while ToString below keeps it, as in 30:1.
  EXPECT_EQ(AVRational(25, 1).ToRationalString(), "25");
  EXPECT_EQ(AVRational(30000, 1001).ToRationalString(), "30000/1001");
  EXPECT_EQ(AVRational::Unset().ToRationalString(), "");
  EXPECT_EQ(AVRational(30000, 1001).ToString(":", 255), "30:1") << "reduced to terms of at most 255";
  EXPECT_EQ(AVRational(4, 3).ToString(":", 255), "4:3");
  // A zero in either term gives empty text.
  EXPECT_EQ(AVRational(0, 3).ToString(":", 255), "");
  EXPECT_EQ(AVRational(3, 0).ToString(":", 255), "");
}

TEST(Rational, FloatConversions) {
  EXPECT_EQ(AVRational(1, 0).q2d(), HUGE_VAL);
  EXPECT_EQ(AVRational(-1, 0).q2d(), -HUGE_VAL);
  // 0/0 converts to 0 here, not to NaN, although NaN converts to 0/0 below.
  EXPECT_EQ(AVRational(0, 0).q2d(), 0);
  EXPECT_EQ(static_cast<double>(AVRational(3, 4)), 0.75);
  // INT32_MAX has no exact float form; the nearest float is 2^31.
  EXPECT_EQ(static_cast<float>(AVRational(INT32_MAX, 1)), 2147483648.0f);

  ExpectTerms(AVRational::FromDouble(0.5), 1, 2, "0.5");
  ExpectTerms(AVRational::FromDouble(-2.25), -9, 4, "-2.25");
  ExpectTerms(AVRational::FromDouble(NAN), 0, 0, "NaN");
  ExpectTerms(AVRational::FromDouble(1e10), 1, 0, "beyond INT_MAX + 3");
  ExpectTerms(AVRational::FromDouble(-HUGE_VAL), -1, 0, "minus infinity");
  AVRational third;
  // The second argument bounds the terms. 1/3 fits within 100 and is nearer than 33/100.
  third.d2q(1.0 / 3, 100);
  ExpectTerms(third, 1, 3, "1/3 within 100");
  AVRational r(30000, 1001);
  r.reduce(255);
  ExpectTerms(r, 30, 1, "reduce through floating point");
}

// The return value tells whether the fraction was kept exactly; the terms come back through the
// first two arguments and are set in both cases.
TEST(Rational, ReduceExactAndApproximate) {
  int32_t num = 0, den = 0;
  EXPECT_TRUE(av_reduce(num, den, 3, 6, 255));
  ExpectTerms({num, den}, 1, 2, "3/6");
  // 1/1 is off by about 0.001 and 255/254 by about 0.003, so the nearer fraction is not the one
  // with the largest terms.
  EXPECT_FALSE(av_reduce(num, den, 1000, 999, 255));
  ExpectTerms({num, den}, 1, 1, "1000/999: 1/1 is nearer than 255/254");
  EXPECT_FALSE(av_reduce(num, den, 1001, 3000, 255));
  ExpectTerms({num, den}, 1, 3, "1001/3000 within 255: nearer than 85/254");
  EXPECT_TRUE(av_reduce(num, den, -6, 4, 255));
  ExpectTerms({num, den}, -3, 2, "sign on the numerator");
  EXPECT_TRUE(av_reduce(num, den, 6, -4, 255));
  ExpectTerms({num, den}, -3, 2, "sign of a negative denominator");
  EXPECT_TRUE(av_reduce(num, den, 0, 0, 255));
  ExpectTerms({num, den}, 0, 0, "0/0");
  // A bound above INT_MAX cannot be met by 32-bit terms: the result is the
  // best approximation in 32 bits, not the low halves of 64-bit terms.
  const int64_t big_num = 314159265358979, big_den = 100000000000000;
  EXPECT_FALSE(av_reduce(num, den, big_num, big_den, INT64_MAX));
  EXPECT_GT(num, 1 << 20);
  EXPECT_GT(den, 1 << 20);
  EXPECT_NEAR(double(num) / den, double(big_num) / double(big_den), 1e-15);
  // The magnitude of INT64_MIN is 2^63, one more than int64_t can hold, so negating it as a signed
  // number would overflow.
  EXPECT_TRUE(av_reduce(num, den, INT64_MIN, INT64_MIN, 255)) << "the extreme magnitude is usable";
  ExpectTerms({num, den}, 1, 1, "INT64_MIN / INT64_MIN");
}

TEST(Rational, ArithmeticReducesInto32Bits) {
  ExpectTerms(AVRational(1, 2) + AVRational(1, 3), 5, 6, "1/2 + 1/3");
  ExpectTerms(AVRational(1, 2) - AVRational(1, 3), 1, 6, "1/2 - 1/3");
  ExpectTerms(AVRational(1, 2) * AVRational(2, 1), 1, 1, "1/2 * 2/1");
  ExpectTerms(AVRational(1, 2) / AVRational(1, 4), 2, 1, "1/2 / 1/4");
  // Products of large terms need more than 32 bits; they are approximated,
  // so the value survives.
  const AVRational near_one((1 << 30) + 1, 1 << 30);
  // The exact terms are near 2^60. Cutting them to 32 bits would lose the value, hence the sign
  // checks before the comparison.
  const AVRational square = near_one * near_one;
  EXPECT_GT(square.num, 0);
  EXPECT_GT(square.den, 0);
  EXPECT_NEAR(square.q2d(), near_one.q2d() * near_one.q2d(), 1e-15);
  const AVRational sum = AVRational(INT32_MAX, 3) + AVRational(INT32_MAX, 7);
  // The sum is about 1.02e9, which leaves room for a denominator of at most 2 in 32-bit terms;
  // hence the wide tolerance.
  EXPECT_NEAR(sum.q2d(), INT32_MAX / 3.0 + INT32_MAX / 7.0, 1.0);
}

TEST(Rational, ComparisonsFollowTheValues) {
  EXPECT_TRUE(AVRational(1, 2) == AVRational(2, 4));
  EXPECT_TRUE(AVRational(1, 3) < AVRational(1, 2));
  EXPECT_TRUE(AVRational(1, 2) >= AVRational(1, 2));
  // A negative denominator makes the fraction negative: 1/-2 is below 0.
  EXPECT_TRUE(AVRational(1, -2) < AVRational(0, 1));
  // Two negative terms make a positive value: -1/-2 is 1/2 and above 1/3.
  EXPECT_TRUE(AVRational(-1, -2) > AVRational(1, 3));
  EXPECT_TRUE(AVRational(1, 0) > AVRational(INT32_MAX, 1));
  // 0/0 has no order, but equality compares the cross products, which are
  // 0 for 0/0 against any fraction.
  EXPECT_EQ(av_cmp_q(AVRational(0, 0), AVRational(1, 2)), INT32_MIN);
  // Equality is therefore not transitive: 0/0 equals every fraction, though those differ among
  // themselves. Below, >= is false for a pair that == accepts, so one operator cannot be replaced
  // by another.
  EXPECT_TRUE(AVRational(0, 0) == AVRational(0, 0));
  EXPECT_FALSE(AVRational(0, 0) != AVRational(0, 0));
  EXPECT_TRUE(AVRational(0, 0) == AVRational(1, 2));
  EXPECT_FALSE(AVRational(0, 0) < AVRational(1, 2));
  EXPECT_FALSE(AVRational(0, 0) >= AVRational(1, 2));
  // Both cross products are 0, so infinities of the same sign are equal whatever their numerators.
  EXPECT_TRUE(AVRational(1, 0) == AVRational(7, 0));
  EXPECT_TRUE(AVRational(1, -2) == AVRational(-1, 2));
  EXPECT_FALSE(AVRational(1, -2) == AVRational(1, 2));
  // The products of the largest terms do not overflow.
  EXPECT_FALSE(AVRational(INT32_MAX, INT32_MIN) == AVRational(INT32_MIN, INT32_MAX));
  EXPECT_TRUE(AVRational(INT32_MIN, INT32_MIN) == AVRational(1, 1));
}

TEST(Rational, Aspects) {
  ExpectTerms(AVRational(1, 1).ToScreenAspect(720, 576), 5, 4, "square pixels of 720 x 576");
  // The display aspect is divided by the frame's: 4/3 * 576/720 = 2304/2160 = 16/15.
  ExpectTerms(AVRational(4, 3).ToPixelAspect(720, 576), 16, 15, "4:3 display of 720 x 576");
  // Large sizes and terms do not overflow on the way.
  const AVRational wide = AVRational(INT32_MAX, 1).ToScreenAspect(65536, 1);
  // The numerator on the way is about 2^47, so a 32-bit product could come out negative or zero.
  EXPECT_GT(wide.num, 0);
  EXPECT_FALSE(AVRational(4, 3).Empty());
  EXPECT_TRUE(AVRational::Unset().Empty());
  EXPECT_TRUE(AVRational(0, 5).Zero_or_invalid());
  ExpectTerms(AVRational(3, 4).Swap(), 4, 3, "Swap");
}

TEST(Rational, TimeStampsAndRescaling) {
  // The left operand's type sets the meaning: an integer time stamp gives a double, with NaN for a
  // missing stamp, while a double gives a rounded time stamp, with AV_NOPTS_VALUE where none
  // exists.
  const AVRational ms(1, 1000);
  EXPECT_TRUE(std::isnan(AV_NOPTS_VALUE * ms));
  EXPECT_TRUE(std::isnan(AV_NOPTS_VALUE / ms));
  EXPECT_EQ(int64_t{2000} * ms, 2.0);
  EXPECT_EQ(int32_t{3} / AVRational(1, 25), 75.0);
  EXPECT_EQ(int32_t{INT32_MAX} * AVRational(4, 2), 2.0 * INT32_MAX) << "the product is not cut to 32 bits";
  EXPECT_EQ(2.5 / ms, 2500);
  EXPECT_EQ(2.5 * AVRational(1, 1), 2) << "half to even";
  EXPECT_EQ(3.5 * AVRational(1, 1), 4) << "half to even";
  // The marker has to be recognised before the multiplication; scaled by 1/1000 it would pass for
  // an ordinary time stamp.
  EXPECT_EQ(static_cast<double>(AV_NOPTS_VALUE) * ms, AV_NOPTS_VALUE);
  EXPECT_EQ(1e300 * ms, AV_NOPTS_VALUE) << "no 64-bit form";
  EXPECT_EQ(NAN * ms, AV_NOPTS_VALUE);

  // 3 ticks of 1/25 are 0.12 seconds, or 120 ticks of 1/1000.
  EXPECT_EQ(AVRational(1, 25).rescale(3, ms), 120);
  EXPECT_EQ(AVRational(1, 3).rescale(1, AVRational(1, 2)), 1);  // 0.666... rounds to 1
  EXPECT_EQ(AVRational(1, 25).rescale(AV_NOPTS_VALUE, ms), AV_NOPTS_VALUE);
  EXPECT_EQ(AVRational(1, 25).rescale(5, AVRational(0, 1)), AV_NOPTS_VALUE) << "into a zero time base";
  EXPECT_EQ(AVRational(1, 1).rescale(INT64_MAX, AVRational(1, 1000)), AV_NOPTS_VALUE) << "beyond 64 bits";
}
