/*
 * Maps any exception to a Pascal-style class name: the library's own classes name themselves,
 * three standard ones are translated, and the rest become "Exception".
 */
#include "rtl/exceptions.h"

#include <new>
#include <typeinfo>

namespace qel {

const char* ExceptionClassName(const std::exception& e) {
  if (auto* ours = dynamic_cast<const Exception*>(&e)) return ours->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "ERangeError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "EArgumentException";
  return "Exception";
}

}  // namespace qel
