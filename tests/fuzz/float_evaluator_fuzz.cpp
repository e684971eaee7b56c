// fuzz-link: qel_ffmpeg
// The expression evaluator with hostile text: parsing either builds a tree
// or gives an error text, and evaluating a tree always ends (nesting, tree
// depth and loop steps are bounded), whatever the expression says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ffmpeg/float_evaluator.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

double Opaque(void* opaque, double x) { return *static_cast<double*>(opaque) + x; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qel::Texpression_evaluator e;
  double base = 2;
  e.set_opaque(&base);
  e.Addspfunc("plus", Opaque);
  e.set_step_budget(20000);  // keeps each input fast; the bound itself is what is tried
  const bool parsed = e.parse(text);
  Check(parsed == e.error_text().empty());
  Check(e.char_pos() >= 1);
  if (parsed) {
    (void)e.eval();
    (void)e.eval();  // a tree evaluates any number of times
  } else {
    Check(std::isnan(e.eval()));
  }
  e.SetCaseSensitive(true);
  (void)e.parse(text);
  return 0;
}
