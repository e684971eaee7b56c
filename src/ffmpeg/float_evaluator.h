#pragma once
// utils.float_evaluator: floating-point expressions in the manner of FFmpeg's
// expression language. A text is parsed once into a tree of nodes, which can
// then be evaluated any number of times.
//
// The language: numbers as the library's number scanner reads them (with SI
// and binary prefixes: 1k = 1000, 1Ki = 1024), + - * / ^ (all left to right,
// so 2^3^2 = 64), unary signs that bind tighter than ^ (-2^2 = 4; a binary
// minus is the sign of the next primary, so 2-3^2 = 2 + (-3)^2 = 11),
// parentheses, sequences "a; b" (the value of b), and a table of constants and
// functions (43 built-ins; callers add their own). Sixteen storage slots
// (st/ld), a loop counter (for/loopvar) and an opaque address for caller
// functions make small programs possible.
//
// Expressions may come from outside (option values, field paths), so nothing
// in them can run away: parsing refuses nesting deeper than kMaxNesting and
// trees deeper than kMaxTreeDepth with an error text, and one evaluation takes
// at most step_budget() loop iterations and Fibonacci steps; an evaluation that
// runs out of steps gives NaN.
//
// Thread rules: an evaluator is used by one thread at a time; eval_or_default
// is thread-safe. The pseudo-random built-ins use a generator per thread.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

class Texpression_evaluator;
class TEvaluator;

// An identifier of the table: a constant or a function of 0, 1 or 2
// parameters. res computes the value for one tree node (its parameters are
// node.param0 and node.param1); the node's sign factor is applied by the node.
class TIdent_Func {
 public:
  explicit TIdent_Func(int32_t param_count) : param_count(param_count) {}
  virtual ~TIdent_Func() = default;
  virtual double res(TEvaluator& node) = 0;

  const int32_t param_count;
};

class Tident_const : public TIdent_Func {
 public:
  explicit Tident_const(double constant) : TIdent_Func(0), constant(constant) {}
  double res(TEvaluator&) override { return constant; }
  double constant;
};

class TIdent_1param : public TIdent_Func {
 public:
  TIdent_1param() : TIdent_Func(1) {}
};

class TIdent_2param : public TIdent_Func {
 public:
  TIdent_2param() : TIdent_Func(2) {}
};

// The caller routines the table can hold: of one float, of one
// extended-precision float, of the opaque address and one float, of two
// floats, of the opaque address and two floats.
using Tspfunc = double (*)(double);
using Tspefunc = long double (*)(long double);
using Tspofunc = double (*)(void* opaque, double);
using Tdpfunc = double (*)(double, double);
using Tdpofunc = double (*)(void* opaque, double, double);

// Of a caller routine's type: whether it takes the opaque address first, and
// how many parameters it takes from the tree (the others).
template <typename TRoutine>
struct TRoutineShape;
template <typename TResult, typename TFirst, typename... TRest>
struct TRoutineShape<TResult (*)(TFirst, TRest...)> {
  static constexpr bool kOpaque = std::is_same_v<TFirst, void*>;
  static constexpr int32_t kParams = static_cast<int32_t>(1 + sizeof...(TRest)) - (kOpaque ? 1 : 0);
};

// The identifier of a caller routine of one of the types above: res
// evaluates the node's parameters in order, then calls the routine (with the
// evaluator's opaque address first where it takes one).
template <typename TRoutine>
class TIdent_routine final : public TIdent_Func {
 public:
  explicit TIdent_routine(TRoutine f) : TIdent_Func(TRoutineShape<TRoutine>::kParams), f_(f) {}
  double res(TEvaluator& node) override;

 private:
  TRoutine f_;
};

// res is defined for these five, and only these, in float_evaluator.cpp.
extern template class TIdent_routine<Tspfunc>;
extern template class TIdent_routine<Tspefunc>;
extern template class TIdent_routine<Tspofunc>;
extern template class TIdent_routine<Tdpfunc>;
extern template class TIdent_routine<Tdpofunc>;

using TIdent_spfunc = TIdent_routine<Tspfunc>;
using TIdent_spefunc = TIdent_routine<Tspefunc>;
using Tident_spofunc = TIdent_routine<Tspofunc>;
using TIdent_dpfunc = TIdent_routine<Tdpfunc>;
using Tident_dpofunc = TIdent_routine<Tdpofunc>;

enum class Eexpr_type : uint8_t { e_value, e_ident, e_pow, e_mul, e_div, e_add, e_last };

// One node of a parsed tree. value is the number of an e_value node, else the
// sign factor (1 or -1) the node's result is multiplied with. The node keeps
// its identifier alive, so replacing an identifier never leaves a parsed tree
// pointing at a freed one.
class TEvaluator {
 public:
  TEvaluator(Texpression_evaluator* owner, Eexpr_type type, double value);
  double eval();

  Texpression_evaluator* p;
  Eexpr_type expr_type;
  double value;
  std::shared_ptr<TIdent_Func> func;
  std::unique_ptr<TEvaluator> param0;
  std::unique_ptr<TEvaluator> param1;
  int32_t depth = 1;  // levels of the subtree below and with this node
};

class Texpression_evaluator {
 public:
  static constexpr int32_t kSlots = 16;
  static constexpr int32_t kMaxNesting = 200;     // parentheses and parameter lists
  static constexpr int32_t kMaxTreeDepth = 4000;  // operators chained in one tree
  static constexpr int64_t kDefaultStepBudget = 1000000;

  // The table holds the built-ins.
  Texpression_evaluator();
  ~Texpression_evaluator();
  Texpression_evaluator(const Texpression_evaluator&) = delete;
  Texpression_evaluator& operator=(const Texpression_evaluator&) = delete;

  // Frees the tree and every identifier; keep_builtin adds the built-ins again.
  void Clear(bool keep_builtin);
  // Adds name with func, or replaces the function of an existing name (which
  // keeps its place); returns the name's index in the sorted table.
  int32_t AddIdent(std::string_view name, std::shared_ptr<TIdent_Func> func);
  void AddConstant(std::string_view name, double constant);
  void Addspfunc(std::string_view name, Tspfunc f);
  void Addspfunc(std::string_view name, Tspofunc f);
  void Adddpfunc(std::string_view name, Tdpfunc f);
  void Adddpfunc(std::string_view name, Tdpofunc f);
  int32_t IdentCount() const { return static_cast<int32_t>(idents_.size()); }
  const std::string& IdentName(int32_t index) const { return idents_.at(static_cast<size_t>(index)).first; }

  // Case of identifier names; changing it re-sorts the table, keeping the
  // first of names that become equal.
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);

  // Builds the tree of S. False with error_text() holding the reason; the
  // previous tree is gone either way.
  bool parse(std::string_view S);
  // NaN without a tree; else the slots are cleared and the tree evaluated.
  double eval();

  void* opaque() const { return Fopaque; }
  void set_opaque(void* value) { Fopaque = value; }
  const std::string& parsed_string() const { return Fparsed_string; }
  int32_t char_pos() const { return Fchar_pos; }  // 1-based, where parsing stopped
  const std::string& error_text() const { return Ferror_text; }

  int64_t step_budget() const { return step_budget_; }
  void set_step_budget(int64_t steps) { step_budget_ = steps; }
  // One loop iteration or recursion step of the running evaluation: false once
  // the budget is spent (the evaluation then gives NaN).
  bool ConsumeStep();

  double variables[kSlots] = {};
  int32_t loopvar = 0;

 private:
  class TParser;
  void AddBuiltIn();
  // Index of name, or -(insertion index) - 1.
  int32_t Find(std::string_view name) const;
  // The function of the longest start of text that names an identifier, and
  // that start's length; null and 0 when none does.
  std::shared_ptr<TIdent_Func> LongestIdent(std::u32string_view text, size_t& length) const;

  std::vector<std::pair<std::string, std::shared_ptr<TIdent_Func>>> idents_;
  size_t longest_name_ = 0;  // in code points, of any name added since Clear
  bool case_sensitive_ = false;
  void* Fopaque = nullptr;
  std::string Fparsed_string;
  int32_t Fchar_pos = 1;
  std::unique_ptr<TEvaluator> root;
  std::string Ferror_text;
  int64_t step_budget_ = kDefaultStepBudget;
  int64_t steps_left_ = 0;
  bool exhausted_ = false;
};

// A new evaluator parses text: its evaluation, or def when parsing fails.
double eval_or_default(std::string_view text, double def);

}  // namespace qel
