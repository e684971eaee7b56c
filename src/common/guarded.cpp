#include "common/guarded.h"

#include "common/debug_output.h"
#include "rtl/exceptions.h"

namespace qel {

std::string RaisedInLine(std::string_view place, const std::exception* e) {
  std::string line = "raised in ";
  line += place;
  if (!e) return line + ": unknown exception";
  line += ": ";
  line += ExceptionClassName(*e);
  line += ": ";
  line += e->what();
  return line;
}

void ReportRaisedIn(std::string_view place, const std::exception* e) noexcept {
  try {
    DebugOutput(RaisedInLine(place, e));
  } catch (...) {
    // No memory left for the line: the failure result still tells the caller.
  }
}

}  // namespace qel
