#pragma once
// utils.text: the library's low-level text routines — number scanners with
// fractions, exponents and SI or binary unit prefixes, a sorted key/value
// dictionary that replaces many keys in one pass, multi-key replacement, the
// named format of log messages and padding with a pattern.
//
// Texts are UTF-8 at the interface. Scanners, dictionary keys and padding
// count characters (code points), so they work on std::u32string inside; the
// scanners take code-point text directly (Utf8ToCodePoints) with positions in
// code points.
//
// Thread rules: the free functions are pure and thread-safe; a TKvDictionnary
// is not synchronised (one thread at a time, or readers only).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "rtl/format.h"
#include "rtl/format_settings.h"

namespace qel {

// ---- number scanning ------------------------------------------------------------

// Reads a number at text[cursor] (after blanks and any run of signs): decimal,
// or hexadecimal after "$" or "0x"; a fraction after "."; a decimal exponent
// after "E"/"e" when a sign or digit follows. cursor ends after what was read;
// without any digit it stays where it was and the value is 0 (-0 after "-").
double scan_number(std::u32string_view text, size_t& cursor);
// scan_number, then an optional unit prefix (Y Z E P T G M K k h da d c % m u µ
// n p f a z y; a following "i" makes it binary: Ki = 1024) and an optional "B"
// (bytes as bits: times 8).
double scan_number_si(std::u32string_view text, size_t& cursor);
// scan_number_si at the 1-based position pos; next_pos is the 1-based position
// after what was read. A pos past the text gives 0 and next_pos length + 1; a
// pos below 1 reads from the start.
double scan_float_at(std::u32string_view text, int32_t pos, int32_t& next_pos);
double scan_float_at(std::string_view utf8, int32_t pos, int32_t& next_pos);
// Reads a 32-bit integer from text[cursor] up to end: a prefix of blanks, "+",
// "-" (flips the sign), "#", "$", "&H" or "0x" (hexadecimal), then digits. False
// when the prefix holds another character, or the digits run into a letter or a
// character from U+20AC on; true otherwise, also for an empty number (value 0).
// cursor ends where reading stopped. Overflow wraps around.
bool scan_integer(std::u32string_view text, size_t& cursor, size_t end, int32_t& value, bool hex);

// ---- dictionary -----------------------------------------------------------------

struct Tkeyval {
  int32_t index = 0;  // insertion counter
  std::u32string key;
  int32_t key_len = 0;
  std::string value;  // UTF-8
  bool value_established = false;
};

// Keys kept sorted for binary search, with a map of the first characters (below
// 256) of the keys for a quick reject while scanning a text.
class TKvDictionnary {
 public:
  TKvDictionnary() = default;
  ~TKvDictionnary() { clear(); }

  void clear();
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const Tkeyval& operator[](int32_t i) const { return entries_.at(static_cast<size_t>(i)); }

  bool case_sensitive() const { return case_sensitive_; }
  // Changing it re-sorts the entries by the new comparison.
  void set_case_sensitive(bool value);

  // Looks up the key made of the first cmp_len characters of in_key (the whole
  // key compared, not a prefix of it): true with its index, else false with the
  // index where it would be inserted.
  bool find_key(std::u32string_view in_key, int32_t cmp_len, int32_t& index) const;
  // The longest key that the text continues with at its start: true with its
  // index. A key that is a prefix of another never hides it, nor the other way.
  bool find_repl(std::u32string_view text, int32_t& index) const;
  // The quick reject of find_repl: false when no key can start with c.
  bool can_start_with(char32_t c) const { return c >= 256 || first_chars_[c]; }
  // Adds the key when absent (empty keys are ignored: -1); returns its index.
  int32_t add_key(std::u32string_view in_key);
  // The same with a known value; an existing key keeps its value.
  int32_t add_keyval(std::u32string_view in_key, std::string_view in_value);

 private:
  int Compare(std::u32string_view a, std::u32string_view b) const;
  void Mark(char32_t first);
  void RebuildIndex();

  std::vector<Tkeyval> entries_;
  bool first_chars_[256] = {};
  std::vector<size_t> lengths_;  // distinct key lengths, longest first
  bool case_sensitive_ = true;
};

// ---- replacement ----------------------------------------------------------------

// pairs: key0, value0, key1, value1, ...; a last key without a value maps to
// an empty text. Every occurrence of a key (the longest one at each place) is
// replaced in one left-to-right pass; replaced text is not searched again.
std::string ReplaceMulti(std::string_view text, const std::vector<std::string>& pairs);

// Asked for each occurrence with the key's index in keys, the key and the
// value to fill in. Exceptions of the getter reach the caller.
using TValueGetter = std::function<void(int32_t index, std::string_view key, std::string& value)>;
std::string ReplaceWithGetter(std::string_view text, const std::vector<std::string>& keys, const TValueGetter& getter);

// ---- named format ---------------------------------------------------------------

// One argument of NamedFormat, tagged with its kind. Built implicitly from
// numbers, Booleans, characters, texts, pointers, objects (a pointer to a class
// type: its class name and address) and shared pointers (an interface); the
// kinds with no C++ counterpart have named constructors.
class TNamedArg {
 public:
  enum class Tag {
    Integer,
    Int64,
    UInt64,
    Boolean,
    Char,
    Extended,
    String,
    Pointer,
    Object,
    Class,
    Currency,
    Variant,
    Interface
  };

  template <typename T>
  TNamedArg(const T& v) {  // NOLINT: implicit by design, like Pascal's array of const
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      tag_ = Tag::Boolean;
      i_ = v ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char>) {
      tag_ = Tag::Char;
      i_ = static_cast<unsigned char>(v);
    } else if constexpr (std::is_same_v<U, char32_t>) {
      tag_ = Tag::Char;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<U> && sizeof(U) <= 4 && (std::is_signed_v<U> || sizeof(U) < 4)) {
      tag_ = Tag::Integer;
      i_ = v;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      tag_ = Tag::Int64;
      i_ = v;
    } else if constexpr (std::is_integral_v<U> && sizeof(U) == 4) {
      tag_ = Tag::Int64;  // a Cardinal keeps its value
      i_ = v;
    } else if constexpr (std::is_integral_v<U>) {
      tag_ = Tag::UInt64;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_enum_v<U>) {
      tag_ = Tag::Integer;
      i_ = static_cast<int64_t>(v);
    } else if constexpr (std::is_floating_point_v<U>) {
      tag_ = Tag::Extended;
      f_ = static_cast<double>(v);
    } else if constexpr (std::is_null_pointer_v<U>) {
      tag_ = Tag::Pointer;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      tag_ = Tag::String;
      if constexpr (std::is_pointer_v<T>) {
        if (v) s_ = std::string(v);
      } else {
        s_ = std::string(std::string_view(v));
      }
    } else if constexpr (std::is_pointer_v<U> && std::is_class_v<std::remove_pointer_t<U>>) {
      tag_ = Tag::Object;
      p_ = reinterpret_cast<uintptr_t>(static_cast<const void*>(v));
      if (v) s_ = TypeName(DynamicType(v));
    } else if constexpr (std::is_pointer_v<U>) {
      tag_ = Tag::Pointer;
      p_ = reinterpret_cast<uintptr_t>(static_cast<const void*>(v));
    } else if constexpr (IsSharedPtr<U>::value) {
      tag_ = Tag::Interface;
      p_ = reinterpret_cast<uintptr_t>(static_cast<const void*>(v.get()));
      if (v) s_ = TypeName(DynamicType(v.get()));
    } else {
      static_assert(sizeof(U) == 0, "type cannot be passed to NamedFormat");
    }
  }

  // A class reference: "class " + name; an empty name stands for none.
  static TNamedArg ClassRef(std::string_view name);
  // A currency amount in units of 1/10000, as Pascal's Currency holds it.
  static TNamedArg Currency(int64_t ten_thousandths);
  // A variant's value, given as its text.
  static TNamedArg Variant(std::string_view text);

  Tag tag() const { return tag_; }
  int64_t integer() const { return i_; }
  double extended() const { return f_; }
  const std::string& text() const { return s_; }
  uintptr_t address() const { return p_; }

  // The argument as NamedFormat writes it.
  std::string ToText(const TFormatSettings& settings = FormatSettings()) const;
  // The argument as Format takes it; objects, interfaces, classes and variants
  // pass their text, currencies their amount as a float. The result refers to
  // this argument's text, so it must not outlive it (nor be taken from one
  // argument by two threads at once).
  FormatArg ToFormatArg() const;

  // Class name of a C++ type without namespaces ("qel::TLogGroup" -> "TLogGroup").
  static std::string TypeName(const std::type_info& type);

 private:
  TNamedArg() = default;
  template <typename X>
  struct IsSharedPtr : std::false_type {};
  template <typename X>
  struct IsSharedPtr<std::shared_ptr<X>> : std::true_type {};
  template <typename X>
  static const std::type_info& DynamicType(const X* p) {
    if constexpr (std::is_polymorphic_v<X>)
      return typeid(*p);
    else
      return typeid(X);
  }

  Tag tag_ = Tag::Integer;
  int64_t i_ = 0;
  double f_ = 0;
  std::string s_;
  uintptr_t p_ = 0;
  mutable std::string formatted_;  // what ToFormatArg hands out for text-only kinds
};

// Fills a template "{name0, name1, ...}body" whose header binds the arguments
// to names in order (a name ends at a blank, line break, comma, dot, colon,
// semicolon or "}"). Every "{name}" in the body becomes its argument's text; a
// name the header lacks takes the next unused argument (and keeps it). A name
// left without argument stays as written; surplus arguments are ignored; other
// braces are copied. Blanks before the header are dropped. A template that does
// not start with "{" after blanks, or whose header is not closed, gives
// "fmt: invalid string format".
std::string NamedFormat(std::string_view template_text, const std::vector<TNamedArg>& args,
                        const TFormatSettings& settings = FormatSettings());
inline std::string NamedFormat(std::string_view template_text, std::initializer_list<TNamedArg> args,
                               const TFormatSettings& settings = FormatSettings()) {
  return NamedFormat(template_text, std::vector<TNamedArg>(args), settings);
}

// ---- padding --------------------------------------------------------------------

// Pads text to width characters with the pattern P1..Pk: mode 0 appends
// P1, P2, .., Pk, Pk, ...; mode 2 puts Pk, .., P1, P1, ... before the text;
// mode 1 puts half before (P1, P2, .. up to the middle character, repeated)
// and the rest after (Pk, .., P1, P1, ...). The text itself when width is 0,
// the pattern is empty or the text is not shorter than width.
std::string PadText(std::string_view text, int32_t width, int32_t mode, std::string_view pattern);

}  // namespace qel
