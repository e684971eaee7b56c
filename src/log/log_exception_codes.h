#pragma once
// The exception codes the framework describes in words, and the two line
// formats of an exception event. Shared by the ordinary exception text and
// by the crash capture, which must find them without allocating. Constant
// tables, thread-safe.
#include <cstdint>

namespace qel {

constexpr uint32_t kExceptionGuardPage = 0x80000001u;
constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002u;
constexpr uint32_t kExceptionBreakpoint = 0x80000003u;
constexpr uint32_t kExceptionSingleStep = 0x80000004u;
constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
constexpr uint32_t kExceptionInPageError = 0xC0000006u;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
constexpr uint32_t kExceptionArrayBoundsExceeded = 0xC000008Cu;
constexpr uint32_t kExceptionFltDenormalOperand = 0xC000008Du;
constexpr uint32_t kExceptionFltDivideByZero = 0xC000008Eu;
constexpr uint32_t kExceptionFltInexactResult = 0xC000008Fu;
constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090u;
constexpr uint32_t kExceptionFltOverflow = 0xC0000091u;
constexpr uint32_t kExceptionFltStackCheck = 0xC0000092u;
constexpr uint32_t kExceptionFltUnderflow = 0xC0000093u;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094u;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095u;
constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096u;
constexpr uint32_t kExceptionStackOverflow = 0xC00000FDu;

// The codes of the run time's own (language) exception objects: the record's
// second parameter is then the address of the exception object.
constexpr uint32_t kLanguageExceptionCode = 0x0EEDFADEu;
constexpr uint32_t kLanguageExceptionCode2 = 0x0EEFFACEu;
constexpr const char* kLanguageExceptionLabel = "Language exception";

struct TExceptionCodeText {
  uint32_t code;
  const char* text;
};

// The texts are the system's own, spelling included.
inline constexpr TExceptionCodeText kExceptionCodeTexts[] = {
    {kExceptionGuardPage, "Guard page fault"},
    {kExceptionDatatypeMisalignment, "Data misalignment"},
    {kExceptionBreakpoint, "Breakpoint"},
    {kExceptionSingleStep, "Single step debug"},
    {kExceptionAccessViolation, "Access violation"},
    {kExceptionInPageError, "In page error"},
    {0xC0000008u, "Invalid handle"},
    {kExceptionIllegalInstruction, "Illegal instruction"},
    {0xC0000025u, "Non-continuable exception"},
    {0xC0000026u, "Invalid disposition"},
    {kExceptionArrayBoundsExceeded, "Array bounts execeeded"},
    {kExceptionFltDenormalOperand, "Float denormal operand"},
    {kExceptionFltDivideByZero, "Float division by zero"},
    {kExceptionFltInexactResult, "Float inexact result"},
    {kExceptionFltInvalidOperation, "Float invalid operation"},
    {kExceptionFltOverflow, "Float overflow"},
    {kExceptionFltStackCheck, "Float stack check"},
    {kExceptionFltUnderflow, "Float underflow"},
    {kExceptionIntDivideByZero, "Integer division by zero"},
    {kExceptionIntOverflow, "Integer overflow"},
    {kExceptionPrivilegedInstruction, "Privileged instruction"},
    {kExceptionStackOverflow, "Stack overflow"},
    {0xC000013Au, "Control-C"},
};

// The text of a code of the table, null for any other. Async-signal-safe.
constexpr const char* exception_code_text(uint32_t code) {
  for (const TExceptionCodeText& row : kExceptionCodeTexts)
    if (row.code == code) return row.text;
  return nullptr;
}

// The lines of an exception event: the description, the address and the
// number of parameters, then one line per parameter.
constexpr const char* kExceptionHeadFormat = "%s at address %p with %d parameters: ";
constexpr const char* kExceptionParamFormat = "Param %d: $%.8X";

}  // namespace qel
