/*
 * Turns an expression text into a tree of nodes and computes the tree's value as often as asked.
 * parse runs a recursive-descent parser that looks each run of letters up in a sorted identifier
 * table and hangs the function found on a node. eval then walks the tree: a node calls its
 * function's res, which evaluates the node's parameters through P0 and P1 when it needs them.
 * Slots, loop counter and remaining steps live in the evaluator and are reached through the node's
 * p, so the functions can be shared. parse has to succeed before eval can give anything but NaN.
 */
#include "ffmpeg/float_evaluator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "common/text_utils.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Stands for "no value": no tree, a spent step budget, or a loop whose body never ran.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the run time's pseudo-random generator -------------------------------------

// Pascal's linear congruential generator, one per thread, seeded once from the
// system's entropy.
class TRandom {
 public:
  TRandom() : seed_(static_cast<uint32_t>(std::random_device{}())) {}
  // The unsigned arithmetic wraps modulo 2^32. With an odd increment and a multiplier that is 1
  // modulo 4, the seed passes through all 2^32 values before it repeats.
  uint32_t Next() {
    seed_ = seed_ * 134775813u + 1u;
    return seed_;
  }
  // 0 <= result < range (0 for a range below 1).
  uint32_t Below(uint32_t range) { return static_cast<uint32_t>((uint64_t{Next()} * range) >> 32); }
  // 0 <= result < 1.
  double Unit() { return Next() * (1.0 / 4294967296.0); }

 private:
  uint32_t seed_;
};

// Built at a thread's first use, so threads need no lock and do not disturb each other's
// sequences.
TRandom& Generator() {
  thread_local TRandom generator;
  return generator;
}

// ---- built-ins ------------------------------------------------------------------

double P0(TEvaluator& n) { return n.param0->eval(); }
// Each call evaluates the subtree again, with its side effects (st, random). A function that needs
// a parameter twice must therefore keep it in a local, while the loops call P1 repeatedly on
// purpose.
double P1(TEvaluator& n) { return n.param1->eval(); }

class Tident_abs : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return std::fabs(P0(n)); }
};
class Tident_ceil : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return std::ceil(P0(n)); }
};
class Tident_floor : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return std::floor(P0(n)); }
};
class Tident_round : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return std::nearbyint(P0(n)); }  // ties to even
};
class Tident_random : public TIdent_1param {
 public:
  double res(TEvaluator& n) override {
    // A fractional range is rounded up: random(2.5) draws from 0, 1 and 2.
    const double range = std::ceil(P0(n));
    // NaN has to leave here, because clamp would pass it on and its conversion to an integer is
    // undefined.
    if (std::isnan(range)) return kNaN;
    // A negative range becomes 0, for which Below gives 0.
    return Generator().Below(static_cast<uint32_t>(std::clamp(range, 0.0, 2147483647.0)));
  }
};
class Tident_randg : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    // Both parameters are evaluated before the first draw, so a random inside them takes its
    // numbers from the generator first.
    const double mean = P0(n);
    const double deviation = P1(n);
    // Marsaglia's polar method, as the run time's RandG.
    double u, s;
    // Draws points in the square from -1 to 1 until one falls inside the unit circle. The centre
    // is refused too, since s = 0 would make the logarithm and the division below meaningless.
    do {
      u = 2 * Generator().Unit() - 1;
      const double v = 2 * Generator().Unit() - 1;
      s = u * u + v * v;
    } while (s >= 1 || s == 0);
    // The method yields two independent normal values, one from u and one from v; only the one
    // from u is used, so nothing is carried over to the next call.
    return std::sqrt(-2 * std::log(s) / s) * u * deviation + mean;
  }
};
// A falling S-curve: 0 gives 0.5, large positive values approach 0 and large negative ones
// approach 1.
class Tident_squish : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return 1 / (std::exp(4 * P0(n)) + 1); }
};
// The density of the standard normal distribution; gauss(0) is about 0.3989.
class Tident_gauss : public TIdent_1param {
 public:
  double res(TEvaluator& n) override {
    const double x = P0(n);
    return std::exp(-x * x / 2) / std::sqrt(2 * M_PI);
  }
};
// The result takes the sign of the divisor, unlike fmod: mod(-7, 3) is -7 - 3 * floor(-2.33) = -7
// + 9 = 2. A zero divisor gives NaN.
class Tident_mod : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    const double a = P0(n);
    const double b = P1(n);
    return a - b * std::floor(a / b);
  }
};
// This and the next four give 1 or 0, which while takes as true and false. A NaN operand makes
// each of them 0, so gte and lt can both be 0 for the same pair.
class Tident_eq : public TIdent_2param {
 public:
  double res(TEvaluator& n) override { return P0(n) == P1(n) ? 1 : 0; }
};
class Tident_gte : public TIdent_2param {
 public:
  double res(TEvaluator& n) override { return P0(n) >= P1(n) ? 1 : 0; }
};
class Tident_gt : public TIdent_2param {
 public:
  double res(TEvaluator& n) override { return P0(n) > P1(n) ? 1 : 0; }
};
class Tident_lte : public TIdent_2param {
 public:
  double res(TEvaluator& n) override { return P0(n) <= P1(n) ? 1 : 0; }
};
class Tident_lt : public TIdent_2param {
 public:
  double res(TEvaluator& n) override { return P0(n) < P1(n) ? 1 : 0; }
};
class Tident_max : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    const double a = P0(n);
    const double b = P1(n);
    // A comparison with NaN is false, so the second parameter wins then: max(nan, 1) is 1, but
    // max(1, nan) is NaN. min behaves the same way.
    return a > b ? a : b;
  }
};
class Tident_min : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    const double a = P0(n);
    const double b = P1(n);
    return a < b ? a : b;
  }
};
// The base comes first: logn(2, 8) is 3.
class Tident_logn : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    const double base = P0(n);
    return std::log(P1(n)) / std::log(base);
  }
};

// Slot indices are truncated and clamped to the slots; NaN reads slot 0.
int32_t Slot(double index) {
  // Written as a negated test so that NaN, which fails every comparison, is caught together with
  // the negative values.
  if (!(index >= 0)) return 0;
  // The limit is applied before the conversion, so a huge index such as 1e300 becomes 15 instead
  // of overflowing the integer.
  return static_cast<int32_t>(std::min(std::trunc(index), double{Texpression_evaluator::kSlots - 1}));
}

class Tident_ld : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return n.p->variables[Slot(P0(n))]; }
};
class Tident_st : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    // The order shows when the value itself stores: in st(ld(0), st(0, 3)) the inner st runs
    // first, so ld(0) reads 3 and the outer one writes slot 3.
    const double v = P1(n);  // the value first, then where it goes
    n.p->variables[Slot(P0(n))] = v;
    return v;
  }
};
class Tident_isnan : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return std::isnan(P0(n)) ? 1 : 0; }
};

// fib(n) by halving: fib(n/2) and fib(n/2 + 1) with real halves. Each call is
// one step of the budget, so a huge n ends as NaN instead of running for
// ever; the depth stays below the float exponent's range.
double Fibonacci(Texpression_evaluator& e, double n) {
  if (std::isnan(n) || n == 0) return 0;
  // Ends the recursion: n/2 + 1 is smaller than n only above 2, so halving settles in the range
  // below 3. Negative numbers give 1 as well.
  if (n < 3) return 1;
  // Half of infinity is infinity, so this case would never get smaller.
  if (std::isinf(n)) return n;
  if (!e.ConsumeStep()) return kNaN;
  const double f = Fibonacci(e, n / 2);
  const double g = Fibonacci(e, n / 2 + 1);
  // With k = n/2 the odd case is F(k)^2 + F(k+1)^2 and the even case F(k) * (2F(k+1) - F(k)). For
  // n = 4, f = fib(2) = 1 and g = fib(3) = 2, which gives 1 * (4 - 1) = 3. For n = 5 the halves
  // are 2.5 and 3.5 with the values 1 and 2, which gives 1 + 4 = 5.
  if (std::fmod(std::trunc(n), 2) != 0) return f * f + g * g;
  return f * (2 * g - f);
}

class Tident_fib : public TIdent_1param {
 public:
  double res(TEvaluator& n) override { return Fibonacci(*n.p, P0(n)); }
};

// Gives the value of the last pass through the body, or NaN when the condition fails at once. With
// the slots cleared, while(lt(ld(0), 3), st(0, ld(0) + 1)) makes three passes and gives 3.
class Tident_while : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    double result = kNaN;
    for (;;) {
      const double c = P0(n);
      // NaN is not equal to 0, so without its own test a NaN condition would count as true.
      if (c == 0 || std::isnan(c)) break;
      // The step is taken before the body, so the body does not run again once the budget is
      // spent.
      if (!n.p->ConsumeStep()) return kNaN;
      result = P1(n);
    }
    return result;
  }
};

// The count is evaluated once, before the first pass; changing slots in the body does not alter
// the number of passes.
class Tident_for : public TIdent_2param {
 public:
  double res(TEvaluator& n) override {
    const double count = std::trunc(P0(n));
    // The negated test also catches a NaN count.
    if (!(count >= 1)) return kNaN;
    // The counter is 32-bit; the step budget ends long loops anyway.
    const int64_t last = static_cast<int64_t>(std::min(count, 2147483647.0));
    // Kept so that loops can nest: in for(2, for(3, loopvar) + loopvar) the inner loop gives 3 and
    // the outer counter is back at 2 for the addition, so the result is 5.
    const int32_t saved = n.p->loopvar;
    double result = kNaN;
    // The 64-bit counter can step past 2147483647 and end the loop, where a 32-bit one would
    // overflow.
    for (int64_t i = 1; i <= last; ++i) {
      if (!n.p->ConsumeStep()) {
        result = kNaN;
        // Leaves by break, not return, so that the outer loop's counter is still restored.
        break;
      }
      n.p->loopvar = static_cast<int32_t>(i);
      result = P1(n);
    }
    n.p->loopvar = saved;
    return result;
  }
};

// Outside a for this reads the evaluator's member as it stands: 0 by default, and not cleared by
// eval as the slots are.
class Tident_loopvar : public TIdent_Func {
 public:
  Tident_loopvar() : TIdent_Func(0) {}
  double res(TEvaluator& n) override { return n.p->loopvar; }
};

// These wrappers select the long double overloads and give the table plain function addresses. The
// result is narrowed to double only in TIdent_routine::res.
long double ExtSin(long double x) { return std::sin(x); }
long double ExtCos(long double x) { return std::cos(x); }
long double ExtTan(long double x) { return std::tan(x); }
long double ExtAtan(long double x) { return std::atan(x); }
long double ExtSqrt(long double x) { return std::sqrt(x); }
long double ExtExp(long double x) { return std::exp(x); }

// The same for the double overloads. A value outside a function's domain, as in asin(2), comes
// back as NaN and does not stop the evaluation.
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atanh(double x) { return std::atanh(x); }
double Asinh(double x) { return std::asinh(x); }
double Acosh(double x) { return std::acosh(x); }
double Log10(double x) { return std::log10(x); }
double Ln(double x) { return std::log(x); }

// Digits do not belong to a name here, so an identifier added by a caller is reachable from a text
// only if it consists of these letters and "_".
bool IsIdentChar(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The table's order and every search in it rest on this one comparison; the two must use the same
// case rule or the binary search misses names.
int CompareNames(std::string_view a, std::string_view b, bool case_sensitive) {
  return case_sensitive ? CompareStr(a, b) : CompareText(a, b);
}

}  // namespace

// ---- wrappers of caller routines ------------------------------------------------

template <typename TRoutine>
double TIdent_routine<TRoutine>::res(TEvaluator& node) {
  using TShape = TRoutineShape<TRoutine>;
  static_assert(TShape::kParams == 1 || TShape::kParams == 2);
  const double a = P0(node);
  if constexpr (TShape::kParams == 1) {
    // The branch must be chosen at compile time, because only one of the two calls fits the
    // routine's signature.
    if constexpr (TShape::kOpaque)
      return f_(node.p->opaque(), a);
    else
      return static_cast<double>(f_(a));
  } else {
    const double b = P1(node);
    if constexpr (TShape::kOpaque)
      return f_(node.p->opaque(), a, b);
    else
      return f_(a, b);
  }
}

// The header declares these instantiations extern and res is defined only here, so a further
// routine type needs a line in both places.
template class TIdent_routine<Tspfunc>;
template class TIdent_routine<Tspefunc>;
template class TIdent_routine<Tspofunc>;
template class TIdent_routine<Tdpfunc>;
template class TIdent_routine<Tdpofunc>;

// ---- nodes ----------------------------------------------------------------------

TEvaluator::TEvaluator(Texpression_evaluator* owner, Eexpr_type type, double v) : p(owner), expr_type(type), value(v) {}

// The left operand is put in a local before the right one is evaluated, because C++ leaves the
// order inside one expression open and operands can have side effects.
double TEvaluator::eval() {
  switch (expr_type) {
    case Eexpr_type::e_value:
      return value;
    case Eexpr_type::e_ident:
      return func->res(*this) * value;
    case Eexpr_type::e_pow: {
      const double base = param0->eval();
      return std::pow(base, param1->eval()) * value;
    }
    case Eexpr_type::e_mul: {
      const double a = param0->eval();
      return a * param1->eval() * value;
    }
    case Eexpr_type::e_div: {
      const double a = param0->eval();
      // Division by zero follows floating-point rules and gives an infinity or NaN; it raises no
      // error.
      return value * (a / param1->eval());
    }
    case Eexpr_type::e_add: {
      const double a = param0->eval();
      return value * (a + param1->eval());
    }
    // The left side is evaluated only for its effects: "st(0, 2); ld(0) * 3" gives 6.
    case Eexpr_type::e_last:
      param0->eval();
      return param1->eval() * value;
  }
  return kNaN;
}

// ---- the parser -----------------------------------------------------------------

// Recursive descent over the text's code points. An error ends the parse at
// once with its text (the first error is the one reported).
class Texpression_evaluator::TParser {
 public:
  // Thrown by Fail and caught in parse, so it does not leave the evaluator.
  struct TError {
    std::string text;
  };

  TParser(Texpression_evaluator& owner, std::u32string text) : e_(owner), s_(std::move(text)) {}

  std::unique_ptr<TEvaluator> Parse() {
    auto node = List();
    SkipBlanks();
    // The grammar stops at the first character it cannot use, so a text such as "2)" is only found
    // wrong here.
    if (pos_ < s_.size())
      Fail("Invalid chars '" + CodePointsToUtf8(std::u32string_view(s_).substr(pos_)) + "' at the end of expression");
    return node;
  }
  // After an error this is still the place where the parser stood, which parse reports as
  // char_pos.
  size_t Pos() const { return pos_; }

 private:
  // The exception unwinds through the unique_ptr owners, which frees the half-built tree.
  [[noreturn]] void Fail(std::string text) { throw TError{std::move(text)}; }

  // Gives 0 at the end of the text, which matches no operator; AtEnd tells a real end from a zero
  // character in the text.
  char32_t Cur() const { return pos_ < s_.size() ? s_[pos_] : 0; }
  bool AtEnd() const { return pos_ >= s_.size(); }
  std::string CurText() const { return AtEnd() ? std::string() : CodePointsToUtf8(std::u32string_view(&s_[pos_], 1)); }
  void SkipBlanks() {
    while (pos_ < s_.size() && s_[pos_] <= ' ') ++pos_;
  }

  std::unique_ptr<TEvaluator> Node(Eexpr_type type, double value) {
    return std::make_unique<TEvaluator>(&e_, type, value);
  }
  // Every operator adds a level, even in a flat chain: a sum of 4000 ones has depth 4000 and is
  // accepted, one more term is refused. The limit bounds the recursion of eval and of the nodes'
  // destruction, which TNest does not see.
  std::unique_ptr<TEvaluator> Binary(Eexpr_type type, std::unique_ptr<TEvaluator> a, std::unique_ptr<TEvaluator> b) {
    auto node = Node(type, 1);
    node->depth = 1 + std::max(a->depth, b->depth);
    if (node->depth > kMaxTreeDepth) Fail("Expression too complex");
    node->param0 = std::move(a);
    node->param1 = std::move(b);
    return node;
  }

  // Parentheses and parameter lists nest by recursion; their depth is bounded
  // so that no text can exhaust the stack.
  class TNest {
   public:
    // An object rather than a plain counter, so that the level is given back on every way out of
    // the block.
    explicit TNest(TParser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) p_.Fail("Expression nested too deeply");
    }
    ~TNest() { --p_.nesting_; }

   private:
    TParser& p_;
  };

  std::unique_ptr<TEvaluator> List() {
    SkipBlanks();
    if (AtEnd()) Fail("Expression expected, but end found");
    auto node = Expression();
    for (;;) {
      SkipBlanks();
      if (Cur() != ';') return node;
      ++pos_;
      // Expression is called without the check for an empty text above, so a closing ";" as in
      // "1;" fails in Primary.
      node = Binary(Eexpr_type::e_last, std::move(node), Expression());
    }
  }

  // The "+" or "-" between two terms is left in place: the next term's first
  // primary reads it as its own sign, so a - b is a + (-b) with the sign on
  // b's first primary, as everywhere else. A sign binds tighter than "^"
  // (-2^2 is 4), hence 2-3^2 is 2 + (-3)^2 = 11 and 2*-3^2 is 2 * (-3)^2.
  std::unique_ptr<TEvaluator> Expression() {
    auto node = Term();
    for (;;) {
      SkipBlanks();
      if (Cur() != '+' && Cur() != '-') return node;
      node = Binary(Eexpr_type::e_add, std::move(node), Term());
    }
  }

  std::unique_ptr<TEvaluator> Term() {
    auto node = Power();
    for (;;) {
      SkipBlanks();
      const char32_t c = Cur();
      if (c != '*' && c != '/') return node;
      ++pos_;
      // The tree grows to the left: 8/4*2 is (8/4)*2 = 4.
      node = Binary(c == '*' ? Eexpr_type::e_mul : Eexpr_type::e_div, std::move(node), Power());
    }
  }

  std::unique_ptr<TEvaluator> Power() {
    auto node = Primary();
    for (;;) {
      SkipBlanks();
      if (Cur() != '^') return node;
      ++pos_;
      node = Binary(Eexpr_type::e_pow, std::move(node), Primary());
    }
  }

  // Signs may repeat with blanks between them, and each "-" flips the factor: --3 is 3.
  std::unique_ptr<TEvaluator> Primary() {
    double sign = 1;
    for (;;) {
      SkipBlanks();
      if (Cur() == '+') {
        ++pos_;
      } else if (Cur() == '-') {
        sign = -sign;
        ++pos_;
      } else {
        break;
      }
    }
    if (AtEnd()) Fail("Expression expected");
    if (Cur() == '(') {
      ++pos_;
      SkipBlanks();
      if (Cur() == ')') Fail("Expression expected but ')' found");
      TNest nest(*this);
      // Parentheses hold a whole list, so (a; b) is allowed and has the value of b.
      auto node = List();
      SkipBlanks();
      if (Cur() != ')') Fail("')' expected, but '" + CurText() + "' found");
      ++pos_;
      // Works for every kind of node: a number is negated itself, any other node has its factor
      // turned. In -(1+2) the addition's factor becomes -1 and the result -3.
      node->value *= sign;
      return node;
    }
    const size_t start = pos_;
    const double number = scan_number_si(s_, pos_);
    // An unmoved position is the sign that no number was found; the number's value could not tell,
    // as 0 is a valid one.
    if (pos_ != start) return Node(Eexpr_type::e_value, number * sign);
    if (IsIdentChar(Cur())) return Identifier(sign);
    Fail("Expression expected");
  }

  // Takes the longest known start of the run of letters, so "exp" is not read as "e". What is left
  // of the run is parsed next and is not multiplied implicitly: "pix" reads pi and then fails at
  // "x".
  std::unique_ptr<TEvaluator> Identifier(double sign) {
    size_t run = 0;
    while (pos_ + run < s_.size() && IsIdentChar(s_[pos_ + run])) ++run;
    size_t length = 0;
    auto func = e_.LongestIdent(std::u32string_view(s_).substr(pos_, run), length);
    if (!func) Fail("Undeclared identifier: '" + CodePointsToUtf8(std::u32string_view(s_).substr(pos_, run)) + "'");
    pos_ += length;
    auto node = Node(Eexpr_type::e_ident, sign);
    node->func = func;
    const int32_t count = func->param_count;
    SkipBlanks();
    if (count == 0) {
      if (Cur() == '(') Fail("Missing operator or semicolon");
      return node;
    }
    const std::string not_enough = "Not enough actual parameters (" + IntToStr(count) + ")";
    if (Cur() != '(') Fail(not_enough);
    ++pos_;
    TNest nest(*this);
    // A parameter is a whole list too, so the body of a loop can be a sequence: for(3, a; b).
    node->param0 = List();
    node->depth = 1 + node->param0->depth;
    if (count == 2) {
      SkipBlanks();
      if (Cur() != ',') Fail(not_enough);
      ++pos_;
      node->param1 = List();
      node->depth = std::max(node->depth, 1 + node->param1->depth);
    }
    // Function nodes are not built by Binary, so the depth limit has to be checked here as well.
    if (node->depth > kMaxTreeDepth) Fail("Expression too complex");
    SkipBlanks();
    if (Cur() != ')') Fail("')' expected, but '" + CurText() + "' found");
    ++pos_;
    return node;
  }

  Texpression_evaluator& e_;
  std::u32string s_;
  size_t pos_ = 0;
  int32_t nesting_ = 0;
};

// ---- the evaluator --------------------------------------------------------------

Texpression_evaluator::Texpression_evaluator() { AddBuiltIn(); }

Texpression_evaluator::~Texpression_evaluator() { Clear(false); }

// The case rule, the opaque address and the step budget stay as they are. After Clear(false) only
// numbers and operators can be parsed until identifiers are added.
void Texpression_evaluator::Clear(bool keep_builtin) {
  root.reset();
  idents_.clear();
  longest_name_ = 0;
  if (keep_builtin) AddBuiltIn();
}

// The built-ins hold no state of their own (loops and slots live in the
// evaluator of the node), so one table serves every evaluator and thread.
using TIdentTable = std::vector<std::pair<std::string, std::shared_ptr<TIdent_Func>>>;

namespace {

// The static local is built once, and C++ makes that first build thread-safe. Evaluators copy the
// list but share the function objects.
const TIdentTable& BuiltIns() {
  static const TIdentTable table = [] {
    TIdentTable t;
    auto add = [&t](const char* name, std::shared_ptr<TIdent_Func> f) { t.emplace_back(name, std::move(f)); };
    add("pi", std::make_shared<Tident_const>(3.141592653589793));
    add("e", std::make_shared<Tident_const>(2.718281828459045));
    add("nan", std::make_shared<Tident_const>(kNaN));
    add("sinh", std::make_shared<TIdent_spfunc>(Sinh));
    add("cosh", std::make_shared<TIdent_spfunc>(Cosh));
    add("tanh", std::make_shared<TIdent_spfunc>(Tanh));
    add("asin", std::make_shared<TIdent_spfunc>(Asin));
    add("acos", std::make_shared<TIdent_spfunc>(Acos));
    add("atanh", std::make_shared<TIdent_spfunc>(Atanh));
    add("asinh", std::make_shared<TIdent_spfunc>(Asinh));
    add("acosh", std::make_shared<TIdent_spfunc>(Acosh));
    // "log" is the base-10 logarithm, so log(100) is 2; "ln" is the natural one.
    add("log", std::make_shared<TIdent_spfunc>(Log10));
    add("ln", std::make_shared<TIdent_spfunc>(Ln));
    add("sin", std::make_shared<TIdent_spefunc>(ExtSin));
    add("cos", std::make_shared<TIdent_spefunc>(ExtCos));
    add("tan", std::make_shared<TIdent_spefunc>(ExtTan));
    add("atan", std::make_shared<TIdent_spefunc>(ExtAtan));
    add("sqrt", std::make_shared<TIdent_spefunc>(ExtSqrt));
    add("exp", std::make_shared<TIdent_spefunc>(ExtExp));
    add("max", std::make_shared<Tident_max>());
    add("min", std::make_shared<Tident_min>());
    add("logn", std::make_shared<Tident_logn>());
    add("ceil", std::make_shared<Tident_ceil>());
    add("floor", std::make_shared<Tident_floor>());
    add("round", std::make_shared<Tident_round>());
    add("random", std::make_shared<Tident_random>());
    add("randg", std::make_shared<Tident_randg>());
    add("abs", std::make_shared<Tident_abs>());
    add("squish", std::make_shared<Tident_squish>());
    add("gauss", std::make_shared<Tident_gauss>());
    add("mod", std::make_shared<Tident_mod>());
    add("eq", std::make_shared<Tident_eq>());
    add("gte", std::make_shared<Tident_gte>());
    add("gt", std::make_shared<Tident_gt>());
    add("lte", std::make_shared<Tident_lte>());
    add("lt", std::make_shared<Tident_lt>());
    add("ld", std::make_shared<Tident_ld>());
    add("st", std::make_shared<Tident_st>());
    add("isnan", std::make_shared<Tident_isnan>());
    add("fib", std::make_shared<Tident_fib>());
    add("while", std::make_shared<Tident_while>());
    add("for", std::make_shared<Tident_for>());
    add("loopvar", std::make_shared<Tident_loopvar>());
    // All lower case: the order of either case rule.
    std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return t;
  }();
  return table;
}

}  // namespace

void Texpression_evaluator::AddBuiltIn() {
  if (idents_.empty()) {
    // Copied as a whole, without a search for each name; this relies on the table being sorted
    // already in the order that Find expects.
    idents_ = BuiltIns();
    for (const auto& ident : idents_) longest_name_ = std::max(longest_name_, Utf8Length(ident.first));
    return;
  }
  for (const auto& [name, func] : BuiltIns()) AddIdent(name, func);
}

int32_t Texpression_evaluator::Find(std::string_view name) const {
  size_t lo = 0, hi = idents_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = CompareNames(idents_[mid].first, name, case_sensitive_);
    if (c == 0) return static_cast<int32_t>(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The extra -1 keeps "insert at 0" apart from "found at 0". Looking for b among a and c ends
  // with lo = 1 and gives -2, which AddIdent turns back into index 1.
  return -static_cast<int32_t>(lo) - 1;
}

int32_t Texpression_evaluator::AddIdent(std::string_view name, std::shared_ptr<TIdent_Func> func) {
  const int32_t at = Find(name);
  if (at >= 0) {
    // The stored spelling stays: without case sensitivity, adding "PI" replaces the function of
    // "pi". Trees parsed before keep the old function, later ones get the new.
    idents_[static_cast<size_t>(at)].second = std::move(func);
    return at;
  }
  const int32_t index = -at - 1;
  idents_.insert(idents_.begin() + index, {std::string(name), std::move(func)});
  // Only ever grows until Clear. It is counted in code points because LongestIdent cuts the text
  // by code points.
  longest_name_ = std::max(longest_name_, Utf8Length(name));
  return index;
}

void Texpression_evaluator::AddConstant(std::string_view name, double constant) {
  AddIdent(name, std::make_shared<Tident_const>(constant));
}
void Texpression_evaluator::Addspfunc(std::string_view name, Tspfunc f) {
  AddIdent(name, std::make_shared<TIdent_spfunc>(f));
}
// The routine gets the opaque address that is set when it is called, so set_opaque can follow the
// registration.
void Texpression_evaluator::Addspfunc(std::string_view name, Tspofunc f) {
  AddIdent(name, std::make_shared<Tident_spofunc>(f));
}
void Texpression_evaluator::Adddpfunc(std::string_view name, Tdpfunc f) {
  AddIdent(name, std::make_shared<TIdent_dpfunc>(f));
}
void Texpression_evaluator::Adddpfunc(std::string_view name, Tdpofunc f) {
  AddIdent(name, std::make_shared<Tident_dpofunc>(f));
}

// The names are inserted one by one because the old order may be wrong under the new rule, and
// Find needs a sorted table at every step. The parsed tree is not touched.
void Texpression_evaluator::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  auto old = std::move(idents_);
  idents_.clear();
  for (auto& [name, func] : old)
    if (Find(name) < 0) AddIdent(name, std::move(func));
}

// Tries the longest start first and shortens it by one code point: "pixel" is looked up as pixel,
// pixe, pix and pi, and gives length 2.
std::shared_ptr<TIdent_Func> Texpression_evaluator::LongestIdent(std::u32string_view text, size_t& length) const {
  // No start longer than the longest name can name one: a long run of
  // letters costs as many look-ups as that name has code points, not one a
  // letter of the run.
  for (size_t l = std::min(text.size(), longest_name_); l > 0; --l) {
    const int32_t at = Find(CodePointsToUtf8(text.substr(0, l)));
    if (at >= 0) {
      length = l;
      return idents_[static_cast<size_t>(at)].second;
    }
  }
  length = 0;
  return nullptr;
}

bool Texpression_evaluator::parse(std::string_view S) {
  root.reset();
  Fparsed_string = std::string(S);
  Fchar_pos = 1;
  Ferror_text.clear();
  // The text becomes code points first, so the positions reported count characters, not bytes.
  TParser parser(*this, Utf8ToCodePoints(S));
  // Only the parser's own errors are turned into a text; any other exception, such as running out
  // of memory, passes to the caller.
  try {
    root = parser.Parse();
  } catch (const TParser::TError& error) {
    Ferror_text = error.text;
  }
  // Set after success and failure alike: for "2+" the parser stops behind the sign and this is 3.
  Fchar_pos = static_cast<int32_t>(parser.Pos()) + 1;
  return root != nullptr;
}

bool Texpression_evaluator::ConsumeStep() {
  if (steps_left_ > 0) {
    --steps_left_;
    return true;
  }
  // Remembered separately because an expression can swallow the NaN of a stopped loop:
  // isnan(while(1, 0)) would otherwise give 1.
  exhausted_ = true;
  return false;
}

double Texpression_evaluator::eval() {
  if (!root) return kNaN;
  // Slots do not carry over from one evaluation to the next, but they keep their last values for
  // the caller to read afterwards.
  std::fill(std::begin(variables), std::end(variables), 0.0);
  steps_left_ = step_budget_;
  exhausted_ = false;
  const double result = root->eval();
  return exhausted_ ? kNaN : result;
}

// def stands in only for a text that does not parse. A text that parses but has no value, such as
// 0/0, gives NaN, so callers that need a number must test for it.
double eval_or_default(std::string_view text, double def) {
  Texpression_evaluator evaluator;
  if (!evaluator.parse(text)) return def;
  return evaluator.eval();
}

}  // namespace qel
