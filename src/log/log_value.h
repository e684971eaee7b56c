#pragma once
// The tagged value an event carries: empty, a flag, an integer, a float, a
// text, or a private copy of an operating-system exception record (the
// record the crash capture fills; `TExceptionRecordVariant` is that kind of
// value). Plain values: copy freely, share between threads only as copies.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace qel {

// The operating system's exception record as the framework keeps it.
struct TExceptionRecord {
  static constexpr uint32_t kMaxParameters = 15;

  uint32_t ExceptionCode = 0;
  uint32_t ExceptionFlags = 0;
  uintptr_t ExceptionRecord = 0;  // address of a nested record, never followed
  uintptr_t ExceptionAddress = 0;
  uint32_t NumberParameters = 0;
  std::array<uintptr_t, kMaxParameters> ExceptionInformation{};
};

// An exception record held as an event value.
class TExceptionRecordVariant {
 public:
  TExceptionRecordVariant() : record_(std::make_shared<const TExceptionRecord>()) {}
  explicit TExceptionRecordVariant(const TExceptionRecord& record)
      : record_(std::make_shared<const TExceptionRecord>(record)) {}

  const TExceptionRecord& record() const { return *record_; }
  // "Exception:code=0x<8 hex digits>h,flags=<n>,address=0x<hex>h,nb_parameters=<n>"
  // and, with parameters, ",parameters=[<p0>,<p1>...]". A count above the
  // 15 slots lists the 15 slots only.
  std::string text() const;
  // Conversion to any other type: the exception code as a signed 32-bit integer.
  int32_t as_integer() const { return static_cast<int32_t>(record_->ExceptionCode); }
  // The sign of the 32-bit difference of the two codes.
  int compare(const TExceptionRecordVariant& other) const;
  // Same code, address, number of parameters and parameters.
  bool same_exception(const TExceptionRecord& other) const;
  friend bool operator==(const TExceptionRecordVariant& a, const TExceptionRecordVariant& b) {
    return a.compare(b) == 0;
  }

 private:
  // Held apart, immutable and shared by copies, so that the common values stay small.
  std::shared_ptr<const TExceptionRecord> record_;
};

class TLogValue {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, TExceptionRecordVariant>;

  TLogValue() = default;
  TLogValue(bool v) : v_(v) {}  // NOLINT: implicit, like a variant assignment
  TLogValue(int v) : v_(static_cast<int64_t>(v)) {}
  TLogValue(int64_t v) : v_(v) {}
  TLogValue(double v) : v_(v) {}
  TLogValue(const char* v) : v_(std::string(v)) {}
  TLogValue(std::string v) : v_(std::move(v)) {}
  TLogValue(const TExceptionRecord& v) : v_(TExceptionRecordVariant(v)) {}

  bool empty() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_flag() const { return std::holds_alternative<bool>(v_); }
  const Storage& storage() const { return v_; }
  // The exception record, or null when the value holds none.
  const TExceptionRecordVariant* exception_record() const { return std::get_if<TExceptionRecordVariant>(&v_); }

  // Empty for an empty value, the given strings for a flag, decimal for an
  // integer, FloatToStr for a float, the text, or the record's text.
  std::string as_text(const std::string& true_string, const std::string& false_string) const;

  friend bool operator==(const TLogValue& a, const TLogValue& b);

 private:
  Storage v_;
};

}  // namespace qel
