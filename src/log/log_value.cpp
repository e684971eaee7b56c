/*
 * Renders and compares event values. TLogValue works on whichever alternative is stored: as_text
 * hands an exception record to its text(), and equality of two records comes down to compare(),
 * which looks at the exception code alone. same_exception is the stricter match.
 */
#include "log/log_value.h"

#include <algorithm>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

std::string TExceptionRecordVariant::text() const {
  std::string s = "Exception:code=0x" + IntToHex(record_->ExceptionCode, 8) + "h,";
  s += "flags=" + UIntToStr(record_->ExceptionFlags) + ",";
  s += "address=0x" + IntToHex(record_->ExceptionAddress, 1) + "h,";
  s += "nb_parameters=" + UIntToStr(record_->NumberParameters);
  // The count is taken as the record gives it, so it is capped before it indexes the array: 20
  // prints nb_parameters=20 but lists 15 values.
  const uint32_t n = std::min(record_->NumberParameters, TExceptionRecord::kMaxParameters);
  if (n > 0) {
    s += ",parameters=[";
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) s += ",";
      s += UIntToStr(record_->ExceptionInformation[i]);
    }
    s += "]";
  }
  return s;
}

int TExceptionRecordVariant::compare(const TExceptionRecordVariant& other) const {
  // The unsigned subtraction wraps and only then is the sign read: 0xC0000005 against 1 leaves
  // 0xC0000004, which is negative, so the result is -1.
  const auto diff = static_cast<int32_t>(record_->ExceptionCode - other.record_->ExceptionCode);
  return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}

bool TExceptionRecordVariant::same_exception(const TExceptionRecord& other) const {
  if (record_->ExceptionCode != other.ExceptionCode || record_->ExceptionAddress != other.ExceptionAddress ||
      record_->NumberParameters != other.NumberParameters)
    return false;
  // The counts are equal by now, so one n bounds both arrays. Flags and the nested record's
  // address take no part in the match.
  const uint32_t n = std::min(record_->NumberParameters, TExceptionRecord::kMaxParameters);
  return std::equal(record_->ExceptionInformation.begin(), record_->ExceptionInformation.begin() + n,
                    other.ExceptionInformation.begin());
}

std::string TLogValue::as_text(const std::string& true_string, const std::string& false_string) const {
  struct Visitor {
    const std::string& t;
    const std::string& f;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool v) const { return v ? t : f; }
    std::string operator()(int64_t v) const { return IntToStr(v); }
    std::string operator()(double v) const { return FloatToStr(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const TExceptionRecordVariant& v) const { return v.text(); }
  };
  return std::visit(Visitor{true_string, false_string}, v_);
}

// The variant compares the kind before the value, so a flag true and an integer 1 differ.
bool operator==(const TLogValue& a, const TLogValue& b) { return a.v_ == b.v_; }

}  // namespace qel
