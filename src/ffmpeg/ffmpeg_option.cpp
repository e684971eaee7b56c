#include "ffmpeg/ffmpeg_option.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ffmpeg/ffmpeg_format_names.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg/float_evaluator.h"
#include "ffmpeg/record_bytes.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace qel {

namespace {

const TFormatSettings& Us() { return TFormatSettings::EnUS(); }

const AVClass* ClassOf(const void* obj) { return obj ? LoadAt<const AVClass*>(obj, 0) : nullptr; }

// A double as a 64-bit integer, truncated and held to the range.
int64_t SaturatedInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

std::string Hex8(double v) { return IntToHex(static_cast<uint32_t>(SaturatedInt64(v)), 8); }

// The run time's default comparison of single-precision values.
bool SameSingle(float a, float b) {
  const float epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-4f, 1e-4f);
  return std::fabs(a - b) <= epsilon;
}

// Calls f(constant) for each constant of unit in obj's class, until f
// returns true.
template <class F>
void ForEachConstant(const void* obj, const char* unit, F f) {
  const AVClass* c = ClassOf(obj);
  if (!c || !c->option || !unit) return;
  for (const AVOption* o = c->option; o->name; ++o)
    if (o->Optiontype == AV_OPT_TYPE_CONST && o->field_unit && std::strcmp(o->field_unit, unit) == 0)
      if (f(*o)) return;
}

// The name of the first constant of unit whose value matches, or "".
template <class P>
std::string FirstConstantName(const void* obj, const char* unit, P matches) {
  std::string name;
  ForEachConstant(obj, unit, [&](const AVOption& c) {
    if (!matches(c.default_val.dbl)) return false;
    name = c.name;
    return true;
  });
  return name;
}

std::string BytesToHex(const uint8_t* bytes, int32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int32_t i = 0; bytes && i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string RangeText(const AVOption& o, bool integral) {
  if (!o.has_limit()) return {};
  if (integral) return " [" + IntToStr(SaturatedInt64(o.min)) + ".." + IntToStr(SaturatedInt64(o.max)) + "]";
  return " [" + FloatToStr(o.min, Us()) + ".." + FloatToStr(o.max, Us()) + "]";
}

}  // namespace

std::string AVOption::getdescription() const {
  if (!name) return {};
  std::string d = "'" + std::string(name) + "' ";
  const bool has_default = !std::isnan(default_val.dbl);
  switch (Optiontype) {
    case AV_OPT_TYPE_FLAGS:
      d += "<flags>";
      if (has_default && default_val.dbl != 0) d += "=0x" + Hex8(default_val.dbl);
      break;
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
      d += Optiontype == AV_OPT_TYPE_INT ? "<integer>" : "<int64>";
      if (has_default) d += "=" + IntToStr(SaturatedInt64(default_val.dbl)) + RangeText(*this, true);
      break;
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
      d += Optiontype == AV_OPT_TYPE_DOUBLE ? "<double>" : "<float>";
      if (has_default) d += "=" + FloatToStr(default_val.dbl, Us()) + RangeText(*this, false);
      break;
    case AV_OPT_TYPE_STRING:
      d += "<string>";
      if (default_val.str && *default_val.str) d += "=\"" + std::string(default_val.str) + "\"";
      break;
    case AV_OPT_TYPE_RATIONAL:
      d += "<avrationnal>";
      if (has_default) d += "=" + AVRational::FromDouble(default_val.dbl).ToRationalString() + RangeText(*this, false);
      break;
    case AV_OPT_TYPE_BINARY:
      d += "<binary>";
      break;
    case AV_OPT_TYPE_CONST:
      d += "<flag of " + std::string(field_unit ? field_unit : "") + ">=0x" + Hex8(default_val.dbl);
      break;
    case AV_OPT_TYPE_OBJECT:
      d += "<Tobject>";
      if (default_val.obj) d += "=" + default_val.obj->ClassName();
      break;
    case AV_OPT_TYPE_INTERFACE:
      d += "<IInterface>";
      break;
    case AV_OPT_TYPE_SAMPLE_FMT:
      d += "<sample format>=" + std::string(SampleFormatName(static_cast<int32_t>(SaturatedInt64(default_val.dbl))));
      break;
    case AV_OPT_TYPE_PIXEL_FMT:
      d += "<pixel format>=" + std::string(PixelFormatName(static_cast<int32_t>(SaturatedInt64(default_val.dbl))));
      break;
    case AV_OPT_TYPE_IMAGE_SIZE:
      d += "<image size>=" + IntToStr(default_val.q.num) + "x" + IntToStr(default_val.q.den);
      break;
    case AV_OPT_TYPE_VIDEO_RATE:
      d += "<video rate>=" + default_val.q.ToRationalString();
      break;
  }
  if (help && *help) d += " - " + std::string(help);
  static const char letters[] = "EDMAVS";
  d += " {";
  for (int bit = 0; bit < 6; ++bit) d += (flags & (1 << bit)) ? letters[bit] : '.';
  d += "}";
  return d;
}

bool AVOption::has_limit() const {
  switch (Optiontype) {
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_RATIONAL:
      return min != -2147483648.0 || max != 2147483647.0;
    case AV_OPT_TYPE_INT64:
      return min != -9223372036854775808.0 || max != 9223372036854775807.0;
    case AV_OPT_TYPE_DOUBLE:
      return min > -DBL_MAX || max < DBL_MAX;
    case AV_OPT_TYPE_FLOAT:
      return min > -FLT_MAX || max < FLT_MAX;
    default:
      return false;
  }
}

bool AVOption::is_default(const void* obj) const {
  if (offset == 0) return false;
  switch (Optiontype) {
    case AV_OPT_TYPE_FLAGS:
      return LoadAt<uint32_t>(obj, offset) == static_cast<uint32_t>(SaturatedInt64(default_val.dbl));
    case AV_OPT_TYPE_INT:
      return LoadAt<int32_t>(obj, offset) == default_val.dbl;
    case AV_OPT_TYPE_INT64:
      return LoadAt<int64_t>(obj, offset) == SaturatedInt64(default_val.dbl);
    case AV_OPT_TYPE_DOUBLE:
      return LoadAt<double>(obj, offset) == default_val.dbl;
    case AV_OPT_TYPE_FLOAT:
      return SameSingle(LoadAt<float>(obj, offset), static_cast<float>(default_val.dbl));
    case AV_OPT_TYPE_STRING: {
      const char* text = LoadAt<const char*>(obj, offset);
      if (!default_val.str) return !text || !*text;
      return text && std::strcmp(text, default_val.str) == 0;
    }
    case AV_OPT_TYPE_RATIONAL:
      return LoadAt<AVRational>(obj, offset).q2d() == default_val.dbl;
    case AV_OPT_TYPE_BINARY: {
      // The default of a binary value is its hexadecimal text.
      const std::string bytes = BytesToHex(LoadAt<const uint8_t*>(obj, offset), LoadAt<int32_t>(obj, offset + 8));
      return SameText(bytes, default_val.str ? default_val.str : "");
    }
    case AV_OPT_TYPE_OBJECT:
      return LoadAt<const TLiveObject*>(obj, offset) == default_val.obj;
    case AV_OPT_TYPE_INTERFACE:
      return static_cast<const std::shared_ptr<TLiveObject>*>(
                 static_cast<const void*>(static_cast<const uint8_t*>(obj) + offset))
                 ->get() == nullptr;
    case AV_OPT_TYPE_PIXEL_FMT:
    case AV_OPT_TYPE_SAMPLE_FMT:
      return LoadAt<int32_t>(obj, offset) == SaturatedInt64(default_val.dbl);
    case AV_OPT_TYPE_IMAGE_SIZE:
      return LoadAt<int32_t>(obj, offset) == default_val.q.num && LoadAt<int32_t>(obj, offset + 4) == default_val.q.den;
    case AV_OPT_TYPE_VIDEO_RATE: {
      const AVRational r = LoadAt<AVRational>(obj, offset);
      return r.num == default_val.q.num && r.den == default_val.q.den;
    }
    case AV_OPT_TYPE_CONST:
      return false;
  }
  return false;
}

namespace {

// Whether o's value equals bound; floats compare by their own tolerance.
bool ValueIs(const AVOption& o, const void* obj, double bound, bool (*same_float)(float value, double bound)) {
  if (o.offset == 0) return false;
  switch (o.Optiontype) {
    case AV_OPT_TYPE_FLAGS:
      return LoadAt<uint32_t>(obj, o.offset) == bound;
    case AV_OPT_TYPE_INT:
      return LoadAt<int32_t>(obj, o.offset) == bound;
    case AV_OPT_TYPE_INT64:
      return LoadAt<int64_t>(obj, o.offset) == SaturatedInt64(bound);
    case AV_OPT_TYPE_DOUBLE:
      return LoadAt<double>(obj, o.offset) == bound;
    case AV_OPT_TYPE_FLOAT:
      return same_float(LoadAt<float>(obj, o.offset), bound);
    case AV_OPT_TYPE_RATIONAL:
      return LoadAt<AVRational>(obj, o.offset).q2d() == bound;
    default:
      return false;
  }
}

}  // namespace

bool AVOption::is_min(const void* obj) const {
  return ValueIs(*this, obj, min, [](float v, double b) { return SameSingle(v, static_cast<float>(b)); });
}

bool AVOption::is_max(const void* obj) const {
  return ValueIs(*this, obj, max, [](float v, double b) { return std::fabs(v - b) < 1.5e-8; });
}

std::string AVOption::get_value(const void* obj, bool include_default) const {
  if (offset == 0 || Optiontype == AV_OPT_TYPE_CONST || !obj) return {};
  if (!include_default && is_default(obj)) return {};
  if (field_unit) {
    std::string named;
    switch (Optiontype) {
      case AV_OPT_TYPE_FLAGS: {
        const uint32_t value = LoadAt<uint32_t>(obj, offset);
        const uint32_t def = static_cast<uint32_t>(SaturatedInt64(default_val.dbl));
        ForEachConstant(obj, field_unit, [&](const AVOption& c) {
          const uint32_t bits = static_cast<uint32_t>(SaturatedInt64(c.default_val.dbl));
          if (include_default || (value & bits) != (def & bits))
            named += ((value & bits) == bits ? "+" : "-") + std::string(c.name);
          return false;
        });
        break;
      }
      case AV_OPT_TYPE_INT:
      case AV_OPT_TYPE_INT64: {
        const int64_t value =
            Optiontype == AV_OPT_TYPE_INT ? int64_t{LoadAt<int32_t>(obj, offset)} : LoadAt<int64_t>(obj, offset);
        named = FirstConstantName(obj, field_unit, [&](double c) { return SaturatedInt64(c) == value; });
        break;
      }
      case AV_OPT_TYPE_DOUBLE: {
        const double value = LoadAt<double>(obj, offset);
        named = FirstConstantName(obj, field_unit, [&](double c) { return std::trunc(c) == value; });
        break;
      }
      case AV_OPT_TYPE_FLOAT: {
        const float value = LoadAt<float>(obj, offset);
        named = FirstConstantName(obj, field_unit, [&](double c) { return static_cast<float>(c) == value; });
        break;
      }
      case AV_OPT_TYPE_RATIONAL: {
        const double value = LoadAt<AVRational>(obj, offset).q2d();
        named = FirstConstantName(obj, field_unit, [&](double c) { return c == value; });
        break;
      }
      default:
        break;
    }
    if (!named.empty()) return named;
  }
  switch (Optiontype) {
    case AV_OPT_TYPE_FLAGS:
      return "0x" + IntToHex(LoadAt<uint32_t>(obj, offset), 8);
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
      if (is_max(obj)) return "max";
      if (is_min(obj)) return "min";
      if (Optiontype == AV_OPT_TYPE_INT) return IntToStr(LoadAt<int32_t>(obj, offset));
      if (Optiontype == AV_OPT_TYPE_INT64) return IntToStr(LoadAt<int64_t>(obj, offset));
      if (Optiontype == AV_OPT_TYPE_DOUBLE) return Format(Us(), "%.3f", LoadAt<double>(obj, offset));
      return Format(Us(), "%.3f", double{LoadAt<float>(obj, offset)});
    case AV_OPT_TYPE_STRING: {
      const char* text = LoadAt<const char*>(obj, offset);
      return text ? text : "";
    }
    case AV_OPT_TYPE_RATIONAL:
    case AV_OPT_TYPE_VIDEO_RATE: {
      const AVRational r = LoadAt<AVRational>(obj, offset);
      return IntToStr(r.num) + "/" + IntToStr(r.den);
    }
    case AV_OPT_TYPE_BINARY:
      return BytesToHex(LoadAt<const uint8_t*>(obj, offset), LoadAt<int32_t>(obj, offset + 8));
    case AV_OPT_TYPE_OBJECT: {
      const auto* o = LoadAt<const TLiveObject*>(obj, offset);
      return o ? o->ClassName() : "nil";
    }
    case AV_OPT_TYPE_INTERFACE: {
      const auto& ref = *static_cast<const std::shared_ptr<TLiveObject>*>(
          static_cast<const void*>(static_cast<const uint8_t*>(obj) + offset));
      return ref ? ref->ClassName() : "nil";
    }
    case AV_OPT_TYPE_PIXEL_FMT:
      return PixelFormatName(LoadAt<int32_t>(obj, offset));
    case AV_OPT_TYPE_SAMPLE_FMT:
      return SampleFormatName(LoadAt<int32_t>(obj, offset));
    case AV_OPT_TYPE_IMAGE_SIZE:
      return IntToStr(LoadAt<int32_t>(obj, offset)) + "x" + IntToStr(LoadAt<int32_t>(obj, offset + 4));
    case AV_OPT_TYPE_CONST:
      break;
  }
  return {};
}

std::string AVOption::get_option(const void* obj, bool include_default) const {
  const std::string value = get_value(obj, include_default);
  if (value.empty() || !name) return {};
  return std::string(name) + "=" + value;
}

bool AVOption::set_option(void* obj, std::string_view opt) const {
  const size_t eq = opt.find('=');
  if (eq == std::string_view::npos || !name) return false;
  if (Trim(opt.substr(0, eq)) != name) return false;
  return set_value(obj, opt.substr(eq + 1));
}

namespace {

// The value of a named term: a constant of the option's unit, or one of the
// words every number knows. False for other text.
bool NamedValue(const AVOption& o, const void* obj, std::string_view term, double& value) {
  bool found = false;
  ForEachConstant(obj, o.field_unit, [&](const AVOption& c) {
    if (term != c.name) return false;
    value = c.default_val.dbl;
    found = true;
    return true;
  });
  if (found) return true;
  const struct {
    const char* word;
    double value;
  } words[] = {{"default", o.default_val.dbl}, {"min", o.min}, {"max", o.max}, {"none", 0}, {"all", -1}};
  for (const auto& w : words)
    if (term == w.word) {
      value = w.value;
      return true;
    }
  return false;
}

bool IsValueEnd(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ';'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the "+" or "-" at v[at], inside the term that starts at start, is
// the sign of a decimal exponent ("1e-5", "2.5E+3"): a digit follows it, and
// an "e" or "E" before it closes a mantissa of digits with at most one point
// that begins a number (at the term's start or after an operator, "(" or
// ","). Splitting there would read 1e-5 as 1e minus 5; a hexadecimal "0x1e-5"
// stays 0x1e minus 5.
bool IsExponentSign(std::string_view v, size_t start, size_t at) {
  if (at < start + 2 || (v[at - 1] != 'e' && v[at - 1] != 'E')) return false;
  if (at + 1 >= v.size() || !IsDigit(v[at + 1])) return false;
  size_t i = at - 1;
  bool digit = false;
  int points = 0;
  for (; i > start && (IsDigit(v[i - 1]) || v[i - 1] == '.'); --i) {
    if (v[i - 1] == '.')
      ++points;
    else
      digit = true;
  }
  if (!digit || points > 1) return false;
  return i == start || std::string_view("*/^(,").find(v[i - 1]) != std::string_view::npos;
}

// Where the term that starts at start ends: at a control character, a space
// or ";", or at a sign that stands between two operands outside parentheses.
// A sign inside parentheses, after an operator or "," or in a decimal
// exponent belongs to the term: "max(-1,2)", "2*-3" and "1e-5" are one term
// each, where splitting them would read a valid expression as garbage;
// "5-1" is still 5 minus 1.
size_t TermEnd(std::string_view v, size_t start) {
  int depth = 0;
  size_t pos = start;
  for (; pos < v.size() && !IsValueEnd(v[pos]); ++pos) {
    const char c = v[pos];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if ((c == '+' || c == '-') && depth == 0 && pos > start &&
               std::string_view("*/^(,").find(v[pos - 1]) == std::string_view::npos && !IsExponentSign(v, start, pos)) {
      break;
    }
  }
  return pos;
}

// Reads the terms of a value in turn: each is preceded by any number of
// signs ("+" adds; "-" subtracts, each further "-" reverses it; spaces
// between are skipped), runs until a control character, a space, a sign or
// ";", and stands for a constant of the option's unit, one of the words
// every number knows, or an expression (the default when the evaluator cannot
// read it). apply(sign, value) gets each term, sign 0 when none was written,
// 1 to add, -1 to subtract, and returns false to refuse the whole value. An
// empty or NaN term ends the value, as do a space, a control character and
// ";" after a term. True when at least one term was applied and none refused.
template <class F>
bool ReadTerms(const AVOption& o, const void* obj, std::string_view v, F apply) {
  bool applied = false;
  size_t pos = 0;
  for (;;) {
    int sign = 0;
    for (; pos < v.size(); ++pos) {
      if (v[pos] == ' ') continue;
      if (v[pos] == '+') {
        if (sign == 0) sign = 1;
      } else if (v[pos] == '-') {
        sign = sign == 0 ? -1 : -sign;
      } else {
        break;
      }
    }
    const size_t start = pos;
    pos = TermEnd(v, start);
    const std::string_view term = v.substr(start, pos - start);
    if (term.empty()) break;
    double t;
    if (!NamedValue(o, obj, term, t)) t = eval_or_default(term, o.default_val.dbl);
    if (std::isnan(t)) break;
    if (!apply(sign, t)) return false;
    applied = true;
    if (pos >= v.size() || IsValueEnd(v[pos])) break;
  }
  return applied;
}

double Applied(double value, int sign, double term) {
  if (sign == 0) return term;
  return sign > 0 ? value + term : value - term;
}

// value with the truncated term applied; false when the term or the result
// falls outside T (value is then unchanged).
template <class T>
bool ApplyIntegral(T& value, int sign, double term) {
  double t = std::trunc(term);
  if (!(t >= -0x1p63 && t <= 0x1p63)) return false;
  if (t == 0x1p63) {
    // No 64-bit integer holds 2^63, but subtracting it is adding -2^63.
    if (sign == 0) return false;
    sign = -sign;
    t = -t;
  }
  const auto ti = static_cast<int64_t>(t);
  int64_t r = ti;
  if ((sign > 0 && __builtin_add_overflow(int64_t{value}, ti, &r)) ||
      (sign < 0 && __builtin_sub_overflow(int64_t{value}, ti, &r)))
    return false;
  if (r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max()) return false;
  value = static_cast<T>(r);
  return true;
}

// A double as a float, beyond the float's range as an infinity.
float ToSingle(double d) {
  return std::fabs(d) > FLT_MAX ? static_cast<float>(std::copysign(HUGE_VAL, d)) : static_cast<float>(d);
}

// The field of type T set from the terms of v: next(value, sign, term)
// applies each term to a copy, which is stored when every term was taken.
template <class T, class Next>
bool SetByTerms(const AVOption& o, void* obj, std::string_view v, Next next) {
  T value = LoadAt<T>(obj, o.offset);
  if (!ReadTerms(o, obj, v, [&](int sign, double t) { return next(value, sign, t); })) return false;
  StoreAt(obj, o.offset, value);
  return true;
}

}  // namespace

bool AVOption::set_value(void* obj, std::string_view value) const {
  if (offset == 0 || Optiontype == AV_OPT_TYPE_CONST || !obj) return false;
  std::string v = Trim(value);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = Trim(std::string_view(v).substr(1, v.size() - 2));
  if (v.empty()) return false;
  switch (Optiontype) {
    case AV_OPT_TYPE_STRING: {
      // The text replaced was the field's block (null or from av_malloc, as
      // this one is): it is freed.
      auto* text = static_cast<char*>(av_malloc(v.size() + 1));
      if (!text) return false;
      std::memcpy(text, v.c_str(), v.size() + 1);
      av_free(LoadAt<char*>(obj, offset));
      StoreAt(obj, offset, text);
      return true;
    }
    case AV_OPT_TYPE_BINARY: {
      std::string bytes;
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const int hi = HexDigit(v[i]), lo = HexDigit(v[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes += static_cast<char>(hi * 16 + lo);
      }
      if (bytes.empty()) return false;
      auto* block = static_cast<uint8_t*>(av_malloc(bytes.size()));
      if (!block) return false;
      std::memcpy(block, bytes.data(), bytes.size());
      av_free(LoadAt<uint8_t*>(obj, offset));
      StoreAt(obj, offset, block);
      StoreAt(obj, offset + 8, static_cast<int32_t>(bytes.size()));
      return true;
    }
    case AV_OPT_TYPE_FLAGS:
      return SetByTerms<uint32_t>(*this, obj, v, [](uint32_t& bits, int sign, double t) {
        const auto term_bits = static_cast<uint32_t>(SaturatedInt64(t));
        bits = sign == 0 ? term_bits : sign > 0 ? bits | term_bits : bits & ~term_bits;
        return true;
      });
    case AV_OPT_TYPE_INT:
      return SetByTerms<int32_t>(*this, obj, v, ApplyIntegral<int32_t>);
    case AV_OPT_TYPE_INT64:
      return SetByTerms<int64_t>(*this, obj, v, ApplyIntegral<int64_t>);
    case AV_OPT_TYPE_DOUBLE:
      return SetByTerms<double>(*this, obj, v, [](double& value, int sign, double t) {
        value = Applied(value, sign, t);
        return true;
      });
    case AV_OPT_TYPE_FLOAT:
      return SetByTerms<float>(*this, obj, v, [](float& value, int sign, double t) {
        value = ToSingle(Applied(value, sign, t));
        return true;
      });
    case AV_OPT_TYPE_RATIONAL:
      return SetByTerms<AVRational>(*this, obj, v, [](AVRational& value, int sign, double t) {
        value = AVRational::FromDouble(Applied(value.q2d(), sign, t));
        return true;
      });
    default:
      throw EAssertionFailed("ToDo", "ffmpeg_option", __LINE__);
  }
}

// ---- rate-control overrides -----------------------------------------------------

namespace {

// Digits after key (blanks skipped before the first); 0 when the key is
// missing or no digit follows.
int32_t DigitsAfter(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  size_t i = at + std::strlen(key);
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<int32_t>(v);
}

// A decimal number at i ("." or "," before the fraction, an optional sign),
// i moved past it.
double DecimalAt(const std::string& text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number += c;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      number += '.';
    } else {
      break;
    }
  }
  double v = 0;
  if (!TryStrToFloat(number, v, Us())) return 0;
  return v;
}

// An integer at i (an optional sign, then digits), i moved past it.
int32_t IntegerAt(const std::string& text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -v : v);
}

void SkipComma(const std::string& text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == ',') ++i;
}

}  // namespace

RcOverride RcOverride::FromText(std::string_view text) {
  const std::string s = LowerCase(text);
  RcOverride r{0, 0, 0, 0};
  const size_t paren = s.find('(');
  if (paren == std::string::npos) {
    r.start_frame = DigitsAfter(s, "start_frame=");
    r.end_frame = DigitsAfter(s, "end_frame=");
    r.qscale = DigitsAfter(s, "qscale=");
    const size_t at = s.find("quality_factor=");
    if (at != std::string::npos) {
      size_t i = at + std::strlen("quality_factor=");
      r.quality_factor = static_cast<float>(DecimalAt(s, i));
    }
    return r;
  }
  size_t i = paren + 1;
  r.start_frame = IntegerAt(s, i);
  SkipComma(s, i);
  r.end_frame = IntegerAt(s, i);
  SkipComma(s, i);
  r.qscale = IntegerAt(s, i);
  SkipComma(s, i);
  r.quality_factor = static_cast<float>(DecimalAt(s, i));
  return r;
}

std::string RcOverride::AsString_explicit() const {
  return Format(Us(), "start_frame=%d end_frame=%d qscale=%d quality_factor=%.3f", start_frame, end_frame, qscale,
                double{quality_factor});
}

std::string RcOverride::AsString_implicit() const {
  return Format(Us(), "(%d, %d, %d, %f)", start_frame, end_frame, qscale, double{quality_factor});
}

}  // namespace qel
