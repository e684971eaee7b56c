/*
 * Checks the expression evaluator from source text to number or error message. Table rows go
 * through two small helpers that build a new evaluator for each text, so no slot, name or limit
 * carries over from row to row. The other tests keep one evaluator and look at what lasts between
 * parses, evaluations and clears. A text has to parse before eval gives its value; after a refused
 * parse eval gives NaN, which loops without a round or beyond the step budget give as well.
 */
#include "ffmpeg/float_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace qel;

namespace {

// Uses EXPECT, because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a refused parse the caller therefore still gets a number, the NaN of an
// empty evaluator.
double Eval(const std::string& text) {
  Texpression_evaluator e;
  EXPECT_TRUE(e.parse(text)) << text << ": " << e.error_text();
  return e.eval();
}

// The message is read after eval, so a row also fails if evaluating without a tree changes the
// error text.
std::string ParseError(const std::string& text) {
  Texpression_evaluator e;
  EXPECT_FALSE(e.parse(text)) << text;
  EXPECT_TRUE(std::isnan(e.eval())) << "a failed parse leaves no tree: " << text;
  return e.error_text();
}

}  // namespace

// Some rows fix rules that are easy to miss. Powers group from the left: 2^3^2 is 8^2 = 64. In
// 2KiB the B multiplies by 8: 2 * 1024 * 8 = 16384. A slot index past either end means the nearest
// slot, so st(15) and ld(20) meet and ld(-4) reads slot 0. A loop gives its last body value, and
// loopvar counts from 1: for(4, ...) sums 1+2+3+4 = 10. An inner loop gives the outer loopvar
// back, and a loop without a round is NaN.
TEST(FloatEvaluator, Values) {
  const double nan = NAN;
  struct {
    const char* text;
    double value;
  } rows[] = {
      // precedence, signs and associativity: a sign binds tighter than "^",
      // and a binary minus is the sign of the next primary (a - b = a + -b)
      {"1+2*3", 7},
      {"2^3^2", 64},
      {"-2^2", 4},
      {"-(1+2)", -3},
      {"2-3", -1},
      {"1-1", 0},
      {"10-2-3", 5},
      {"--2", 2},
      {"2-3^2", 11},
      {"2--3^2", 11},
      {"2+-3^2", 11},
      {"2-(3^2)", -7},
      {"1-2*3", -5},
      {"2*-3^2", 18},
      {"1;-2^2", 4},
      {"2*-3", -6},
      {"2^-1", 0.5},
      {" 1 +\t2 ", 3},
      {"8/2/2", 2},
      {"1;2;3", 3},
      {"-(1;2)", -2},
      {"1/0", HUGE_VAL},
      // numbers with prefixes
      {"1k", 1000},
      {"1Ki", 1024},
      {"1.5M", 1.5e6},
      {"2KiB", 16384},
      {"50%", 0.5},
      {"3da", 30},
      {"$ff", 255},
      {"0x10", 16},
      {"1e3", 1000},
      {".5", 0.5},
      // built-ins
      {"pi", 3.141592653589793},
      {"PI", 3.141592653589793},
      {"-e", -2.718281828459045},
      {"gauss(0)", 0.3989422804014327},
      {"fib(10)", 55},
      {"fib(0)", 0},
      {"fib(2)", 1},
      {"fib(nan)", 0},
      {"lt(1, 2)", 1},
      {"lt(2, 2)", 0},
      {"eq(2, 2)", 1},
      {"gte(2, 2)", 1},
      {"gt(2, 2)", 0},
      {"lte(3, 2)", 0},
      {"max(1, 2)", 2},
      {"min(1, 2)", 1},
      {"mod(-7, 3)", 2},
      {"round(2.5)", 2},
      {"round(3.5)", 4},
      {"ceil(1.2)", 2},
      {"floor(-1.2)", -2},
      {"abs(-3)", 3},
      {"logn(2, 8)", 3},
      {"log(1000)", 3},
      {"ln(e)", 1},
      {"sqrt(16)", 4},
      {"squish(0)", 0.5},
      {"isnan(nan)", 1},
      {"isnan(1)", 0},
      {"sinh(0)+cosh(0)+tanh(0)", 1},
      {"exp(0)+sin(0)+cos(0)+tan(0)+atan(0)", 2},
      {"asin(1)*2", 3.141592653589793},
      // slots and loops
      {"st(0, 5); ld(0)*2", 10},
      {"st(15, 7); ld(20)", 7},
      {"st(0, 3); ld(-4)", 3},
      {"ld(1)", 0},
      {"for(3, loopvar)", 3},
      {"for(4, st(0, ld(0) + loopvar))", 10},
      {"for(2, for(3, 1); loopvar)", 2},
      {"for(0, 1)", nan},
      {"for(nan, 1)", nan},
      {"while(0, 1)", nan},
      {"st(0, 3); while(ld(0), st(0, ld(0) - 1))", 0},
      {"while(nan, 1)", nan},
      {"loopvar", 0},
  };
  // NaN is unequal to itself, so rows that expect it need their own branch. The others allow a few
  // units in the last place, and an infinity still matches the same infinity.
  for (const auto& row : rows) {
    const double v = Eval(row.text);
    if (std::isnan(row.value))
      EXPECT_TRUE(std::isnan(v)) << row.text << " gave " << v;
    else
      EXPECT_DOUBLE_EQ(v, row.value) << row.text;
  }
}

// The wording depends on where the parser stops. Text after a complete expression is quoted to its
// end, a missing right operand gives the short message, and blank text names the end. Function
// arguments need parentheses, and a constant refuses them.
TEST(FloatEvaluator, ParseErrors) {
  struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"1+2x", "Invalid chars 'x' at the end of expression"},
      {"1 )", "Invalid chars ')' at the end of expression"},
      {"foo(1)", "Undeclared identifier: 'foo'"},
      {"max(1)", "Not enough actual parameters (2)"},
      {"max 1, 2", "Not enough actual parameters (2)"},
      {"sin 1", "Not enough actual parameters (1)"},
      {"pi(1)", "Missing operator or semicolon"},
      {"", "Expression expected, but end found"},
      {"   ", "Expression expected, but end found"},
      {"()", "Expression expected but ')' found"},
      {"(1", "')' expected, but '' found"},
      {"(1 2)", "')' expected, but '2' found"},
      {"sin(1 2)", "')' expected, but '2' found"},
      {"1+", "Expression expected"},
      {"*2", "Expression expected"},
      {"1;", "Expression expected"},
  };
  for (const auto& row : rows) EXPECT_EQ(ParseError(row.text), row.error) << row.text;
}

TEST(FloatEvaluator, IdentifiersAreTheLongestKnownName) {
  // "pie" is not a name, but "pi" is: the rest is left over.
  EXPECT_EQ(ParseError("pie"), "Invalid chars 'e' at the end of expression");
  // No start of xyz is a name, so the message quotes the whole run of letters instead of a
  // leftover part.
  EXPECT_EQ(ParseError("2*xyz"), "Undeclared identifier: 'xyz'");
  Texpression_evaluator e;
  // With both pi and pie known, the longer one wins, so the text that failed above now parses
  // whole.
  e.AddConstant("pie", 7);
  ASSERT_TRUE(e.parse("pie"));
  EXPECT_EQ(e.eval(), 7);
  // A name longer than every built-in one is found whole, after a Clear too.
  e.AddConstant("a_much_longer_name_than_any", 2);
  ASSERT_TRUE(e.parse("a_much_longer_name_than_any*pie")) << e.error_text();
  EXPECT_EQ(e.eval(), 14);
  // The added names go and the built-ins come back, which is why pi resolves in the sum below.
  e.Clear(true);
  e.AddConstant("another_name_of_some_length", 3);
  ASSERT_TRUE(e.parse("another_name_of_some_length+pi")) << e.error_text();
  EXPECT_NEAR(e.eval(), 3 + M_PI, 1e-12);
}

// A start of a run of letters longer than the longest name names nothing:
// a run of a million letters is refused after as many look-ups as that name
// has letters (each start of the run looked up took hours).
TEST(FloatEvaluator, ALongRunOfLettersIsRefusedInOnePass) {
  const std::string run(1000000, 'q');
  EXPECT_EQ(ParseError(run), "Undeclared identifier: '" + run + "'");
  // Here the run starts with a name, so pi is taken and the failure moves to the letters left
  // over, again quoted in full.
  EXPECT_EQ(ParseError("pi" + run), "Invalid chars '" + run + "' at the end of expression");
}

// st returns what it stores. Without the clearing, the second evaluation would read the 1 left by
// the first and give 2.
TEST(FloatEvaluator, SlotsAreClearedBeforeEveryEvaluation) {
  Texpression_evaluator e;
  ASSERT_TRUE(e.parse("st(0, ld(0) + 1)"));
  EXPECT_EQ(e.eval(), 1);
  EXPECT_EQ(e.eval(), 1);
  // Clearing happens before an evaluation and not after it, so the caller can read the final slot
  // values here.
  EXPECT_EQ(e.variables[0], 1);
}

TEST(FloatEvaluator, CallerIdentifiersAndCase) {
  Texpression_evaluator e;
  double scale = 3;
  // The evaluator hands this pointer to the functions that take a void* first; scale has to
  // outlive the evaluations. With scale 3, scaled(2) is 6 and blend(1, 1) is 1 + 3 * 1 = 4.
  e.set_opaque(&scale);
  e.Addspfunc("twice", [](double x) { return 2 * x; });
  e.Addspfunc("scaled", [](void* opaque, double x) { return *static_cast<double*>(opaque) * x; });
  e.Adddpfunc("hyp", [](double a, double b) { return std::hypot(a, b); });
  e.Adddpfunc("blend", [](void* opaque, double a, double b) { return a + *static_cast<double*>(opaque) * b; });
  e.AddConstant("k", 10);
  ASSERT_TRUE(e.parse("twice(k) + scaled(2) + hyp(3, 4) + blend(1, 1)")) << e.error_text();
  EXPECT_EQ(e.eval(), 20 + 6 + 5 + 4);

  // A replaced identifier keeps its place; a tree parsed before still works
  // with what it was parsed with.
  ASSERT_TRUE(e.parse("K*2"));
  const int32_t count = e.IdentCount();
  // Names match without regard to case by default, so K replaces k and the count stays. The tree
  // parsed above keeps the old 10 and still gives 20.
  e.AddConstant("K", 1);
  EXPECT_EQ(e.IdentCount(), count);
  EXPECT_EQ(e.eval(), 20);
  ASSERT_TRUE(e.parse("k*2"));
  EXPECT_EQ(e.eval(), 2);

  // The built-in is stored as pi, so PI stops matching once case counts.
  e.SetCaseSensitive(true);
  EXPECT_FALSE(e.parse("PI"));
  EXPECT_EQ(e.error_text(), "Undeclared identifier: 'PI'");
  EXPECT_TRUE(e.parse("pi"));

  e.Clear(true);
  // Adding or removing a built-in changes this number.
  EXPECT_EQ(e.IdentCount(), 43) << "the built-ins";
  EXPECT_FALSE(e.parse("twice(1)"));
  e.Clear(false);
  EXPECT_EQ(e.IdentCount(), 0);
  EXPECT_FALSE(e.parse("pi"));
}

// The default replaces only text that does not parse.
TEST(FloatEvaluator, EvalOrDefault) {
  EXPECT_EQ(eval_or_default("oops", 7), 7);
  EXPECT_EQ(eval_or_default("2*360", 7), 720);
  EXPECT_TRUE(std::isnan(eval_or_default("while(0, 1)", 7))) << "a NaN result is not a parse failure";
}

TEST(FloatEvaluator, PseudoRandomBuiltIns) {
  Texpression_evaluator e;
  ASSERT_TRUE(e.parse("random(10)"));
  // One tree is evaluated again and again; each draw has to be a whole number from 0 to 9, so the
  // argument itself is excluded.
  for (int i = 0; i < 200; ++i) {
    const double v = e.eval();
    EXPECT_TRUE(v >= 0 && v <= 9 && v == std::floor(v)) << v;
  }
  EXPECT_EQ(Eval("random(0)"), 0);
  // A second argument of 0 leaves no spread, so the result is exactly the first.
  EXPECT_EQ(Eval("randg(5, 0)"), 5);
}

// Expressions may come from outside: nothing in them runs away or exhausts
// the stack.
TEST(FloatEvaluator, HostileExpressionsEnd) {
  // Work beyond the step budget ends in NaN, not in a partial result. The nested for loops ask for
  // 1000 * 1000000 rounds, and the last text puts a costly call inside an endless loop.
  for (const char* text :
       {"while(1, 1)", "for(1e12, 1)", "fib(1e300)", "for(1000, for(1000000, 1))", "while(1, fib(1e300))"})
    EXPECT_TRUE(std::isnan(Eval(text))) << text;
  // An infinite argument gives infinity, unlike the huge finite one above, which gives NaN.
  EXPECT_EQ(Eval("fib(1/0)"), HUGE_VAL);

  Texpression_evaluator e;
  // Pins the limit exactly: ten rounds use up ten steps and the eleventh is one too many. The
  // budget also stays set across the second parse.
  e.set_step_budget(10);
  ASSERT_TRUE(e.parse("for(10, loopvar)"));
  EXPECT_EQ(e.eval(), 10);
  ASSERT_TRUE(e.parse("for(11, loopvar)"));
  EXPECT_TRUE(std::isnan(e.eval()));

  const std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  EXPECT_EQ(ParseError(deep), "Expression nested too deeply");
  // Nested calls meet the same depth limit as bare parentheses.
  std::string calls;
  for (int i = 0; i < 1000; ++i) calls += "abs(";
  EXPECT_EQ(ParseError(calls + "1" + std::string(1000, ')')), "Expression nested too deeply");

  // A flat chain has a limit of its own, somewhere between 3000 and 5000 additions. The accepted
  // one gives 1 + 3000 = 3001.
  std::string chain = "1";
  for (int i = 0; i < 3000; ++i) chain += "+1";
  EXPECT_EQ(Eval(chain), 3001);
  for (int i = 0; i < 2000; ++i) chain += "+1";
  EXPECT_EQ(ParseError(chain), "Expression too complex");
  // The number of signs is even, so they cancel and leave 2.
  std::string signs(100000, '-');
  EXPECT_EQ(Eval(signs + "2"), 2) << "signs are a loop, not a recursion";
}

TEST(FloatEvaluator, ParsePosition) {
  Texpression_evaluator e;
  EXPECT_FALSE(e.parse("1+2x"));
  // Positions count from 1: x is the fourth character. After a complete parse of 1+2 the position
  // is one past the end, again 4.
  EXPECT_EQ(e.char_pos(), 4);
  EXPECT_EQ(e.parsed_string(), "1+2x");
  EXPECT_TRUE(e.parse("1+2"));
  EXPECT_EQ(e.char_pos(), 4);
  // A successful parse also removes the message of the failed one before it.
  EXPECT_EQ(e.error_text(), "");
}
