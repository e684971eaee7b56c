// The library's FFmpeg-compatible rationals and its expression evaluator
// against FFmpeg's own libavutil, on the same random inputs.
//
// Our headers come first: libavutil defines macros (AV_NOPTS_VALUE and
// others) that would otherwise rename our declarations. Nothing here uses
// "using namespace qel", since libavutil's inline av_cmp_q and ours share
// their name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ffmpeg/float_evaluator.h"
#include "ffmpeg/rational.h"

extern "C" {
#include <libavutil/eval.h>
#include <libavutil/log.h>
#include <libavutil/rational.h>
}

namespace {

// Terms of every size class: small, near the 32-bit limits, and 64-bit ones
// up to 2^62 (FFmpeg's own arithmetic is undefined beyond).
int64_t RandomTerm(std::mt19937_64& gen) {
  const int64_t magnitude = [&]() -> int64_t {
    switch (gen() % 4) {
      case 0:
        return static_cast<int64_t>(gen() % 1000);
      case 1:
        return static_cast<int64_t>(gen() % (uint64_t{1} << 31));
      case 2:
        return static_cast<int64_t>(uint64_t{1} << 31) - static_cast<int64_t>(gen() % 5);
      default:
        return static_cast<int64_t>(gen() >> 2);
    }
  }();
  return gen() % 2 ? -magnitude : magnitude;
}

int32_t RandomTerm32(std::mt19937_64& gen) {
  switch (gen() % 3) {
    case 0:
      return static_cast<int32_t>(gen() % 21) - 10;
    case 1:
      return static_cast<int32_t>(gen() % 200001) - 100000;
    default:
      return static_cast<int32_t>(gen() % (uint64_t{1} << 31)) - (1 << 30);
  }
}

::AVRational Theirs(qel::AVRational q) { return ::AVRational{q.num, q.den}; }

class QuietAvLog : public ::testing::Environment {
 public:
  void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietAvLog);

}  // namespace

TEST(AvutilRational, ReduceMatchesAvReduce) {
  std::mt19937_64 gen(29);
  const int64_t bounds[] = {1, 2, 255, 65535, 1000000, INT32_MAX};
  for (int i = 0; i < 200000; ++i) {
    const int64_t num = RandomTerm(gen);
    const int64_t den = RandomTerm(gen);
    const int64_t max = i % 7 == 6 ? static_cast<int64_t>(gen() % INT32_MAX) + 1 : bounds[i % 6];
    int32_t our_num = 0, our_den = 0;
    int their_num = 0, their_den = 0;
    const bool our_exact = qel::av_reduce(our_num, our_den, num, den, max);
    const int their_exact = ::av_reduce(&their_num, &their_den, num, den, max);
    ASSERT_EQ(our_num, their_num) << num << "/" << den << " max " << max;
    ASSERT_EQ(our_den, their_den) << num << "/" << den << " max " << max;
    ASSERT_EQ(our_exact, their_exact != 0) << num << "/" << den << " max " << max;
    ASSERT_LE(std::gcd(int64_t{our_num}, int64_t{our_den}), 1) << "lowest terms: " << num << "/" << den;
  }
}

TEST(AvutilRational, ConversionsAndComparisonsMatch) {
  std::mt19937_64 gen(2929);
  for (int i = 0; i < 200000; ++i) {
    const qel::AVRational a(RandomTerm32(gen), RandomTerm32(gen));
    const qel::AVRational b(RandomTerm32(gen), RandomTerm32(gen));
    // FFmpeg's 0/0 is NaN; the library's is 0 (no value to speak of).
    if (!(a.num == 0 && a.den == 0)) {
      const double ours = a.q2d();
      const double theirs = ::av_q2d(Theirs(a));
      ASSERT_TRUE(ours == theirs || (std::isnan(ours) && std::isnan(theirs))) << a.num << "/" << a.den;
    }
    ASSERT_EQ(qel::av_cmp_q(a, b), ::av_cmp_q(Theirs(a), Theirs(b)))
        << a.num << "/" << a.den << " vs " << b.num << "/" << b.den;
    // The four operators reduce as FFmpeg's do.
    const struct {
      qel::AVRational ours;
      ::AVRational theirs;
      const char* op;
    } results[] = {
        {a + b, av_add_q(Theirs(a), Theirs(b)), "+"},
        {a - b, av_sub_q(Theirs(a), Theirs(b)), "-"},
        {a * b, av_mul_q(Theirs(a), Theirs(b)), "*"},
        {a / b, av_div_q(Theirs(a), Theirs(b)), "/"},
    };
    for (const auto& r : results) {
      ASSERT_EQ(r.ours.num, r.theirs.num) << a.num << "/" << a.den << r.op << b.num << "/" << b.den;
      ASSERT_EQ(r.ours.den, r.theirs.den) << a.num << "/" << a.den << r.op << b.num << "/" << b.den;
    }
  }
}

TEST(AvutilRational, DoubleToRationalMatchesAvD2q) {
  std::mt19937_64 gen(292929);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 100000; ++i) {
    const double d = unit(gen) * std::pow(10.0, static_cast<int>(gen() % 24) - 12);
    qel::AVRational ours;
    ours.d2q(d, INT32_MAX);
    const ::AVRational theirs = av_d2q(d, INT32_MAX);
    ASSERT_EQ(ours.num, theirs.num) << d;
    ASSERT_EQ(ours.den, theirs.den) << d;
  }
  for (const double d : {0.0, double(NAN), HUGE_VAL, -HUGE_VAL, 3e9, -3e9, 2147483650.0, 1e-300}) {
    qel::AVRational ours;
    ours.d2q(d, INT32_MAX);
    const ::AVRational theirs = av_d2q(d, INT32_MAX);
    EXPECT_EQ(ours.num, theirs.num) << d;
    EXPECT_EQ(ours.den, theirs.den) << d;
  }
}

namespace {

const char* const kConstNames[] = {"pi", "e", nullptr};
const double kConstValues[] = {3.141592653589793, 2.718281828459045};

// Parse and evaluate apart: av_expr_parse_and_eval reports a NaN result as
// an error.
bool TheirEval(const std::string& text, double& result) {
  AVExpr* expr = nullptr;
  if (av_expr_parse(&expr, text.c_str(), kConstNames, nullptr, nullptr, nullptr, nullptr, 0, nullptr) < 0) return false;
  result = av_expr_eval(expr, kConstValues, nullptr);
  av_expr_free(expr);
  return true;
}

// Equal, or both NaN, or equal within a few units in the last place: the
// library computes sin, cos, tan, atan, sqrt and exp in extended precision.
bool SameValue(double ours, double theirs) {
  if (std::isnan(ours) || std::isnan(theirs)) return std::isnan(ours) && std::isnan(theirs);
  if (ours == theirs) return true;
  if (std::isinf(ours) || std::isinf(theirs)) return false;
  return std::fabs(ours - theirs) <= 1e-13 * std::max(std::fabs(theirs), 1.0);
}

// Both parse text and give the same value.
::testing::AssertionResult SameAsAvExprEval(const std::string& text) {
  qel::Texpression_evaluator e;
  if (!e.parse(text)) return ::testing::AssertionFailure() << text << ": " << e.error_text();
  double theirs = 0;
  if (!TheirEval(text, theirs)) return ::testing::AssertionFailure() << text << ": FFmpeg cannot parse it";
  const double ours = e.eval();
  if (!SameValue(ours, theirs)) return ::testing::AssertionFailure() << text << ": " << ours << " vs " << theirs;
  return ::testing::AssertionSuccess();
}

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return v < 0 ? "(" + std::string(buf) + ")" : std::string(buf);
}

// Built-ins that both languages have with the same meaning.
const char* const kShared1[] = {"sinh", "cosh", "tanh", "sin",  "cos",   "tan",  "atan",   "asin",
                                "acos", "exp",  "abs",  "sqrt", "floor", "ceil", "squish", "gauss"};
const char* const kShared2[] = {"max", "min", "mod", "eq", "gte", "gt", "lte", "lt"};

// A random expression of the language both evaluators speak: numbers, one
// sign before a primary, the five operators, parentheses, sequences, the
// shared built-ins, slots 0 to 9 and loops that end (loops count down in a
// slot of their depth, 4 to 8, that nothing else stores into; FFmpeg's loops
// have no budget).
class TExpressionMaker {
 public:
  explicit TExpressionMaker(uint64_t seed) : gen_(seed) {}

  std::string Make(int depth) {
    if (depth <= 0) return Leaf();
    // depth stays below 6: the loops' slots are 9 - depth.
    switch (gen_() % 10) {
      case 0:
        return Leaf();
      case 1:
        return "(-" + Parenthesised(depth - 1) + ")";
      case 2: {
        static const char ops[] = "+-*";
        const char op = ops[gen_() % 3];
        std::string right = Make(depth - 1);
        // A minus is the sign of the power that follows it: of its base here
        // (2-3^2 is 2 + (-3)^2), of the whole power in FFmpeg (2 - 3^2). The
        // power goes into parentheses, where both mean the same.
        if (op == '-' && LeadsWithPower(right)) right = "(" + right + ")";
        return Make(depth - 1) + op + right;
      }
      case 3:
        // FFmpeg divides by a zero of either sign as by +0; a divisor of at
        // least 1 keeps the comparison to what both define alike.
        return Make(depth - 1) + "/(1+abs(" + Make(depth - 1) + "))";
      case 4:
        return Parenthesised(depth - 1) + "^" + Leaf();
      case 5: {
        // FFmpeg drops a sign written before squish or gauss (1-squish(0) is
        // 1.5 there); a product keeps the sign off those two.
        const std::string name = kShared1[gen_() % std::size(kShared1)];
        const std::string call = name + "(" + Make(depth - 1) + ")";
        return name == "squish" || name == "gauss" ? "(1*" + call + ")" : call;
      }
      case 6:
        return std::string(kShared2[gen_() % std::size(kShared2)]) + "(" + Make(depth - 1) + ", " + Make(depth - 1) +
               ")";
      case 7: {
        const std::string slot = std::to_string(gen_() % 4);
        return "st(" + slot + ", " + Make(depth - 1) + "); ld(" + slot + ")*" + Leaf();
      }
      case 8: {
        // A countdown that both languages end after at most 20 rounds.
        const std::string slot = std::to_string(9 - depth);
        return "(st(" + slot + ", " + std::to_string(gen_() % 20) + "); while(gt(ld(" + slot + "), 0), st(" + slot +
               ", ld(" + slot + ") - 1) + " + Make(depth - 1) + "))";
      }
      default:
        return Parenthesised(depth - 1);
    }
  }

 private:
  std::string Parenthesised(int depth) { return "(" + Make(depth) + ")"; }
  // Whether text starts with a power. The only powers made have a
  // parenthesised base, so: whether the partner of a leading "(" is followed
  // by "^".
  static bool LeadsWithPower(const std::string& text) {
    if (text.empty() || text[0] != '(') return false;
    int open = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(') ++open;
      if (text[i] == ')' && --open == 0) return i + 1 < text.size() && text[i + 1] == '^';
    }
    return false;
  }
  std::string Leaf() {
    static const char* const prefixed[] = {"1k", "2.5M", "3m", "4u", "1Ki", "2Mi", "1KiB", "5d", "7h", "0.5G"};
    switch (gen_() % 6) {
      case 0:
        return prefixed[gen_() % std::size(prefixed)];
      case 1:
        return gen_() % 2 ? "pi" : "e";
      case 2:
        return std::to_string(gen_() % 10);
      default:
        return Number(std::uniform_real_distribution<double>(-10, 10)(gen_));
    }
  }

  std::mt19937_64 gen_;
};

}  // namespace

TEST(AvutilExpressions, TableMatchesAvExprEval) {
  // The cases whose meaning both languages share. Not among them: a sign
  // before a power, unary or binary, which binds tighter than "^" here (-2^2
  // is 4, 2-3^2 is 11) and looser in FFmpeg (-4 and -7).
  for (const char* text : {"1+2*3",
                           "2^3^2",
                           "(-2)^2",
                           "2-(3^2)",
                           "-(1+2)",
                           "2-3",
                           "1-1",
                           "10-2-3",
                           "1-2*3",
                           "--2",
                           "1k",
                           "1Ki",
                           "2KiB",
                           "3m",
                           "1.5G",
                           "st(0, 5); ld(0)*2",
                           "gauss(0)",
                           "squish(0)",
                           "mod(-7, 3)",
                           "max(1, 2)",
                           "min(1, 2)",
                           "lt(1, 2)",
                           "eq(2, 2)",
                           "gte(2, 2)",
                           "isnan(0)",
                           "2*-3",
                           "8/2/2",
                           "1;2;3",
                           "st(1, 3); while(ld(1), st(1, ld(1) - 1))"}) {
    ASSERT_TRUE(SameAsAvExprEval(text));
  }
}

TEST(AvutilExpressions, SharedBuiltInsOnRandomInputs) {
  std::mt19937_64 gen(29029);
  std::uniform_real_distribution<double> wide(-50, 50), narrow(-1.2, 1.2);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (i % 2) {
      const char* name = kShared1[gen() % std::size(kShared1)];
      text = std::string(name) + "(" + Number(gen() % 3 ? narrow(gen) : wide(gen)) + ")";
    } else {
      const char* name = kShared2[gen() % std::size(kShared2)];
      const double a = gen() % 4 ? wide(gen) : std::floor(wide(gen));
      const double b = gen() % 4 ? a : std::floor(wide(gen));  // equal operands for eq, gte, lte
      text = std::string(name) + "(" + Number(a) + ", " + Number(gen() % 2 ? b : wide(gen)) + ")";
    }
    ASSERT_TRUE(SameAsAvExprEval(text));
  }
}

TEST(AvutilExpressions, RandomExpressionsMatchAvExprEval) {
  TExpressionMaker maker(2929029);
  for (int i = 0; i < 5000; ++i) {
    const std::string text = maker.Make(1 + i % 5);
    ASSERT_TRUE(SameAsAvExprEval(text));
  }
}
