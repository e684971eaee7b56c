#pragma once
// Pascal's Format and float-to-text routines.
//
// Format(fmt, args...) follows Object Pascal: specifiers are
//   % [index ":"] ["-"] [width] ["." precision] type
// with type one of d u x X s f g e n p (case-insensitive; x and X both give
// upper-case digits, as Pascal does) and "%%" for a percent sign. Width and
// precision may be "*", taken from the next integer argument.
//   %d %u %x  integer arguments only; precision = minimum digit count
//   %s        text or character arguments; precision = maximum length
//   %f %n     float arguments only; precision = decimals, 2 when absent
//   %e        float; precision = significant digits (15), exponent E+ddd
//   %g        float; precision = significant digits (15), shortest form
//   %p        pointer, upper-case hexadecimal of pointer width
// A specifier whose argument has the wrong type raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument"; a missing argument
// raises EConvertError "No argument for format '<fmt>'". Pure and thread-safe.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "rtl/format_settings.h"

namespace qel {

// One argument of Format, tagged with its Pascal kind.
class FormatArg {
 public:
  enum class Kind { Integer, Int64, UInt64, Extended, String, Char, Boolean, Pointer };

  template <typename T>
  FormatArg(const T& v) {  // NOLINT: implicit by design, like Pascal's array of const
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::Boolean;
      i_ = v ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char>) {
      kind_ = Kind::Char;  // a lone byte is a Latin-1 character, never half a UTF-8 one
      i_ = static_cast<unsigned char>(v);
    } else if constexpr (std::is_same_v<U, char32_t>) {
      kind_ = Kind::Char;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && sizeof(U) <= 4) {
      kind_ = Kind::Integer;
      i_ = v;
    } else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U> && sizeof(U) < 4) {
      kind_ = Kind::Integer;
      i_ = v;
    } else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U> && sizeof(U) == 4) {
      kind_ = Kind::Int64;  // a Cardinal keeps its value
      i_ = v;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind_ = Kind::Int64;
      i_ = v;
    } else if constexpr (std::is_integral_v<U>) {
      kind_ = Kind::UInt64;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_enum_v<U>) {
      kind_ = Kind::Integer;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::Extended;
      f_ = static_cast<double>(v);
    } else if constexpr (std::is_null_pointer_v<U>) {
      kind_ = Kind::Pointer;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      kind_ = Kind::String;
      if constexpr (std::is_pointer_v<T>) {  // a bare pointer may be null
        if (v) s_ = std::string_view(v);
      } else {
        s_ = std::string_view(v);
      }
    } else if constexpr (std::is_pointer_v<U>) {
      kind_ = Kind::Pointer;
      p_ = reinterpret_cast<uintptr_t>(static_cast<const void*>(v));
    } else {
      static_assert(sizeof(U) == 0, "type cannot be passed to Format");
    }
  }

  Kind kind() const { return kind_; }
  int64_t integer() const { return i_; }
  double extended() const { return f_; }
  std::string_view text() const { return s_; }
  uintptr_t pointer() const { return p_; }

 private:
  Kind kind_ = Kind::Integer;
  int64_t i_ = 0;
  double f_ = 0;
  std::string_view s_;
  uintptr_t p_ = 0;
};

std::string FormatArgs(std::string_view fmt, std::initializer_list<FormatArg> args, const TFormatSettings& settings);
std::string FormatArgs(std::string_view fmt, const FormatArg* args, size_t count, const TFormatSettings& settings);
// FormatArgs appending to out, whose earlier content stays; on an error out
// may hold a part of the formatted text.
void FormatArgsTo(std::string& out, std::string_view fmt, const FormatArg* args, size_t count,
                  const TFormatSettings& settings);

template <typename... A>
std::string Format(std::string_view fmt, const A&... args) {
  return FormatArgs(fmt, {FormatArg(args)...}, FormatSettings());
}

template <typename... A>
std::string Format(const TFormatSettings& settings, std::string_view fmt, const A&... args) {
  return FormatArgs(fmt, {FormatArg(args)...}, settings);
}

// ---- floats ------------------------------------------------------------------
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Pascal's FloatToStrF: general (precision significant digits, trailing zeros
// dropped, scientific when the exponent passes precision or the value is below
// 1E-4), exponent (precision digits, at least digits exponent digits, signed),
// fixed and number (digits decimals, at most precision significant digits,
// general form when the integer part has more; number adds thousand separators).
// Decimal rounding is half away from zero on the 18-digit decimal form.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FormatSettings());
// FloatToStrF(value, ffGeneral, 15, 0).
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
// Pascal's StrToFloat / TryStrToFloat: optional sign, digits with the
// settings' decimal separator, optional exponent, blanks around.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings = FormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& settings = FormatSettings());

}  // namespace qel
