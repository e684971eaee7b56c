#pragma once
// The exception classes of the run time. Every exception the library raises on
// purpose derives from Exception, which carries the Pascal class name so that
// log lines can name it ("EConvertError: ...").
#include <stdexcept>
#include <string>

namespace qel {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
  virtual const char* ClassName() const { return "Exception"; }
};

#define QEL_EXCEPTION_CLASS(name, base)                      \
  class name : public base {                                 \
   public:                                                   \
    using base::base;                                        \
    const char* ClassName() const override { return #name; } \
  };

QEL_EXCEPTION_CLASS(EConvertError, Exception)
QEL_EXCEPTION_CLASS(EStringListError, Exception)
QEL_EXCEPTION_CLASS(EArgumentException, Exception)
QEL_EXCEPTION_CLASS(EInOutError, Exception)
QEL_EXCEPTION_CLASS(EListError, Exception)
QEL_EXCEPTION_CLASS(EAbort, Exception)
QEL_EXCEPTION_CLASS(EInvalidOp, Exception)

// Raised where the code meets a case that cannot happen ("Wrong case value").
// The text names the source unit and line, as Pascal's Assert does.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& text, const char* unit, int line)
      : Exception(text + " (" + unit + ", line " + std::to_string(line) + ")"), text_(text) {}
  const char* ClassName() const override { return "EAssertionFailed"; }
  const std::string& ShortText() const { return text_; }

 private:
  std::string text_;
};

// Throws EAssertionFailed when the condition is false. Never compiled out.
#define QEL_ASSERT(cond, text, unit)                                      \
  do {                                                                    \
    if (!(cond)) throw ::qel::EAssertionFailed((text), (unit), __LINE__); \
  } while (0)

// The class name of any exception object: ours, or the C++ type for the rest.
const char* ExceptionClassName(const std::exception& e);

}  // namespace qel
