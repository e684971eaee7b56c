/*
 * Drives the number scanners, the key dictionary with its replace functions, the named formatter
 * and the padding function mostly through tables of input, expected value and expected stopping
 * point. Scanner inputs are first turned from UTF-8 into code points, so cursor positions count
 * characters. The scanners advance a cursor passed by reference, and most rows check it beside the
 * value, because the cursor tells a parsed zero from text without a number. The replace tests
 * build on the longest-match rule that the dictionary tests pin down first. Tests that format
 * numbers pass explicit format settings, which keeps the results independent of the machine's
 * locale.
 */
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rtl/strings.h"

using namespace qel;

namespace {

std::u32string U(std::string_view utf8) { return Utf8ToCodePoints(utf8); }

// Carries both results of one scan, the number and the cursor position just after the last
// character consumed.
struct Scan {
  double value;
  size_t end;
};
// The cursor is read only after the scanner has moved it. It stays an index into the whole text
// even when the scan begins at a later start.
Scan Number(std::string_view text, size_t start = 0) {
  const std::u32string t = U(text);
  size_t cursor = start;
  const double v = scan_number(t, cursor);
  return {v, cursor};
}
Scan NumberSi(std::string_view text) {
  const std::u32string t = U(text);
  size_t cursor = 0;
  const double v = scan_number_si(t, cursor);
  return {v, cursor};
}

}  // namespace

TEST(TextUtils, ScanNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // In "  -0x1F.8" the two blanks, the sign, the prefix and "1F.8" make 9 characters, and the
  // value is -(31 + 8/16) = -31.5. After "$" an E is a hex digit, so "$1E" is 30, while in "1e"
  // the E lacks an exponent and the cursor stops before it. A bare "0x" consumes nothing, not even
  // its zero. An exponent may have a fraction: "2e0.5" is 2 times the square root of 10.
  struct {
    const char* text;
    double value;
    size_t end;
  } rows[] = {
      {"  -0x1F.8", -31.5, 9},
      {"$ff", 255, 3},
      {"1e5", 100000, 3},
      {"1e", 1, 1},
      {"+-+3", -3, 4},
      {"+ - 3", -3, 5},
      {"abc", 0, 0},
      {"", 0, 0},
      {"   ", 0, 0},
      {"3.25xyz", 3.25, 4},
      {"0.3", 0.3, 3},
      {"1.5e-3", 0.0015, 6},
      {"2E+2", 200, 4},
      {"$1E", 30, 3},
      {"1e+x", 1, 1},
      {".5", 0.5, 2},
      {".", 0, 0},
      {"$.8", 0.5, 3},
      {"0x", 0, 0},
      {"12 34", 12, 2},
      {"1e400", inf, 5},
      {"1e-400", 0, 6},
      {"2e0.5", 2 * std::sqrt(10.0), 5},
      {"123456789012345678901234567890", 1.2345678901234568e29, 30},
  };
  for (const auto& r : rows) {
    const Scan s = Number(r.text);
    // This comparison tolerates a difference of 4 units in the last place and treats -0.0 as equal
    // to 0, so exact rounding and the sign of zero need their own checks after the loop.
    EXPECT_DOUBLE_EQ(s.value, r.value) << r.text;
    EXPECT_EQ(s.end, r.end) << r.text;
  }
  // The nearest double, not the sum of rounded steps.
  EXPECT_EQ(Number("0.3").value, 0.3);
  EXPECT_EQ(Number("2.675").value, 2.675);
  // No digit after a minus sign is minus zero, with the cursor left alone.
  const Scan minus = Number("- x");
  EXPECT_TRUE(std::signbit(minus.value));
  EXPECT_EQ(minus.end, 0u);
  EXPECT_EQ(Number("ab12", 2).value, 12);
}

TEST(TextUtils, ScanNumberWithUnitPrefixes) {
  // A prefix scales by a power of ten, an added "i" selects powers of 1024, and "B" multiplies by
  // 8: "1KiB" is 1024 * 8 = 8192. "da" has to be tried before "d", or "3da" would give 0.3 and
  // stop at the "a". An E without digits after it is a prefix, hence "5E" is 5e18, while "5e3k" is
  // 5000 * 1000. An unknown letter, as in "2x", stays unread.
  struct {
    const char* text;
    double value;
    size_t end;
  } rows[] = {
      {"5k", 5000, 2},      {"5K", 5000, 2},        {"5Ki", 5120, 3}, {"50%", 0.5, 3},        {"3da", 30, 3},
      {"2MB", 16000000, 3}, {"1mi", 1.0 / 1024, 3}, {"4u", 4e-6, 2},  {"4\xC2\xB5", 4e-6, 2}, {"7d", 0.7, 2},
      {"1.5G", 1.5e9, 4},   {"5E", 5e18, 2},        {"5e3k", 5e6, 4}, {"1B", 8, 2},           {"2x", 2, 1},
      {"k", 0, 0},          {"1Mi", 1048576, 3},    {"3h", 300, 2},   {"1y", 1e-24, 2},       {"2Y", 2e24, 2},
      {"1KiB", 8192, 4},    {"6c", 0.06, 2},        {"9n", 9e-9, 2},  {"1T", 1e12, 2},
  };
  for (const auto& r : rows) {
    const Scan s = NumberSi(r.text);
    EXPECT_DOUBLE_EQ(s.value, r.value) << r.text;
    EXPECT_EQ(s.end, r.end) << r.text;
  }
}

TEST(TextUtils, ScanFloatAt) {
  int32_t next = 0;
  // Positions here start at 1: the 2 is the third character, "2.5k" fills positions 3 to 6, and
  // next names position 7, the "*".
  EXPECT_DOUBLE_EQ(scan_float_at(U("1+2.5k*3"), 3, next), 2500);
  EXPECT_EQ(next, 7);
  // A start behind the end gives 0 and leaves next equal to the start, just as text without a
  // number does.
  EXPECT_EQ(scan_float_at(U("12"), 3, next), 0);
  EXPECT_EQ(next, 3);
  EXPECT_EQ(scan_float_at(U(""), 1, next), 0);
  EXPECT_EQ(next, 1);
  // A start of 0 is treated as 1, which is why next becomes 3 and not 2.
  EXPECT_EQ(scan_float_at(U("42"), 0, next), 42);
  EXPECT_EQ(next, 3);
  EXPECT_EQ(scan_float_at(U("x"), 1, next), 0);
  EXPECT_EQ(next, 1);
  // UTF-8 text counts characters, not bytes.
  EXPECT_DOUBLE_EQ(scan_float_at(std::string_view("\xC3\xA9=5k"), 3, next), 5000);
  EXPECT_EQ(next, 5);
}

TEST(TextUtils, ScanInteger) {
  // The result flag depends on what follows the digits: a comma ends "12," successfully, but the
  // letter in "12px" makes the scan fail with value 0 and the cursor on that letter. Empty text or
  // a lone sign succeeds with 0. Each minus flips the sign, so "--5" is 5. Overflow keeps the low
  // 32 bits: 4294967297 is 2^32 + 1 and yields 1.
  struct {
    const char* text;
    bool hex;
    bool ok;
    int32_t value;
    size_t end;
  } rows[] = {
      {"&H1A", false, true, 26, 4},
      {"12px", false, false, 0, 2},
      {"12,", false, true, 12, 2},
      {"-0x10", false, true, -16, 5},
      {"#ff", false, true, 255, 3},
      {"$FF", false, true, 255, 3},
      {"ff", false, false, 0, 0},
      {"ff", true, true, 255, 2},
      {"", false, true, 0, 0},
      {"  +", false, true, 0, 3},
      {"-", false, true, 0, 1},
      {"&x", false, false, 0, 0},
      {"4294967297", false, true, 1, 10},  // wraps around
      {"2147483648", false, true, INT32_MIN, 10},
      {"12\xE2\x82\xAC", false, false, 0, 2},  // 12€
      {"12\xC3\xA9", false, true, 12, 2},      // 12é
      {"0", false, true, 0, 1},
      {"007", false, true, 7, 3},
      {"1g", true, false, 0, 1},
      {"1G", false, false, 0, 1},
      {"--5", false, true, 5, 3},
      {"%5", false, false, 0, 0},
  };
  for (const auto& r : rows) {
    const std::u32string t = U(r.text);
    size_t cursor = 0;
    // Starting from 99 proves that the scanner writes the value even when it fails or finds no
    // digits, since the rows expect 0 there.
    int32_t value = 99;
    EXPECT_EQ(scan_integer(t, cursor, t.size(), value, r.hex), r.ok) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(cursor, r.end) << r.text;
  }
  const std::u32string t = U("123456");
  size_t cursor = 0;
  int32_t value = 0;
  // The limit of 3 hides "456", and reaching the limit counts as a proper end of the number.
  EXPECT_TRUE(scan_integer(t, cursor, 3, value, false));
  EXPECT_EQ(value, 123);
  EXPECT_EQ(cursor, 3u);
}

TEST(TKvDictionnary, TheLongestKeyAtTheCursorWins) {
  // Keys where one is a prefix of another, added in every order.
  const std::vector<std::vector<const char*>> orders = {
      {"b", "ba", "c"}, {"ba", "b", "c"}, {"c", "ba", "b"}, {"ba", "c", "b"}};
  for (const auto& order : orders) {
    TKvDictionnary d;
    for (const char* k : order) d.add_key(U(k));
    ASSERT_EQ(d.Count(), 3);
    int32_t i = -1;
    // The search matches keys at the start of the given text. "bz" must fall back to "b" although
    // the longer "ba" shares its first letter.
    ASSERT_TRUE(d.find_repl(U("bz"), i));
    EXPECT_EQ(d[i].key, U"b");
    ASSERT_TRUE(d.find_repl(U("baz"), i));
    EXPECT_EQ(d[i].key, U"ba");
    ASSERT_TRUE(d.find_repl(U("cz"), i));
    EXPECT_EQ(d[i].key, U"c");
    EXPECT_FALSE(d.find_repl(U("z"), i));
    EXPECT_FALSE(d.find_repl(U("a"), i));
    EXPECT_FALSE(d.find_repl(U(""), i));
  }
  // Keys and values alternate in one flat list. "baba" becomes "22" because "ba" wins over "b" at
  // both places.
  EXPECT_EQ(ReplaceMulti("bz ba c baba", {"b", "1", "ba", "2", "c", "3"}), "1z 2 3 22");
}

TEST(TKvDictionnary, KeysIndexesAndCase) {
  TKvDictionnary d;
  // The return value is the key's place in sorted order, which shifts as keys are added. The index
  // field instead keeps the order of adding: "z" was added first, yet "a" takes place 0 with index
  // 1.
  EXPECT_EQ(d.add_key(U"z"), 0);
  EXPECT_EQ(d.add_keyval(U"a", "first"), 0);
  EXPECT_EQ(d.add_keyval(U"a", "second"), 0);  // present: the value stays
  // An empty key would match everywhere, so it is refused with -1.
  EXPECT_EQ(d.add_key(U""), -1);
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d[0].key, U"a");
  EXPECT_EQ(d[0].index, 1);
  EXPECT_EQ(d[0].value, "first");
  EXPECT_TRUE(d[0].value_established);
  EXPECT_FALSE(d[1].value_established);
  int32_t at = -1;
  // On a miss the position tells where the key would be inserted: "m" belongs between "a" at 0 and
  // "z" at 1.
  EXPECT_FALSE(d.find_key(U"m", 1, at));
  EXPECT_EQ(at, 1);
  EXPECT_TRUE(d.find_key(U"zebra", 1, at));  // the first cmp_len characters as a whole key
  EXPECT_EQ(at, 1);
  EXPECT_FALSE(d.find_key(U"zebra", 2, at));

  // A case-insensitive dictionary finds a lower-case key written in capitals,
  // Latin-1 letters included.
  TKvDictionnary ci;
  ci.set_case_sensitive(false);
  ci.add_key(U"hello");
  ci.add_key(U("\xC3\xA9t\xC3\xA9"));  // été
  EXPECT_TRUE(ci.find_repl(U"HELLO world", at));
  EXPECT_TRUE(ci.find_repl(U("\xC3\x89T\xC3\x89!"), at));  // ÉTÉ!
  EXPECT_EQ(ci.add_key(U"Hello"), 0);                      // the same key
  EXPECT_EQ(ci.Count(), 2);

  // Switching the rule re-sorts; keys that became equal keep the first added.
  TKvDictionnary sw;
  sw.add_keyval(U"B", "upper");
  sw.add_keyval(U"a", "lower a");
  sw.add_keyval(U"b", "lower");
  sw.set_case_sensitive(false);
  // "B" and "b" are now equal, leaving "a" at 0 and the earlier "B" at 1 with its own value.
  ASSERT_EQ(sw.Count(), 2);
  EXPECT_EQ(sw[1].value, "upper");
  EXPECT_TRUE(sw.find_repl(U"bb", at));
  EXPECT_EQ(sw[at].value, "upper");
  sw.set_case_sensitive(true);
  // The merge is permanent: going back to case-sensitive matching does not bring the dropped "b"
  // back.
  EXPECT_FALSE(sw.find_repl(U"b", at));
  sw.clear();
  EXPECT_EQ(sw.Count(), 0);
  EXPECT_FALSE(sw.find_repl(U"B", at));
}

TEST(TextUtils, ReplaceMulti) {
  // When a key is given twice, its first value counts, so "aaa" gives "111". A key longer than the
  // remaining text, such as "tail!", cannot match.
  struct {
    const char* text;
    std::vector<std::string> pairs;
    const char* expected;
  } rows[] = {
      {"Hello {name}, {name}!", {"{name}", "Ann"}, "Hello Ann, Ann!"},
      {"ab", {"a", "b", "b", "c"}, "bc"},  // replaced text is not searched again
      {"x-y", {"-"}, "xy"},                // a key without a value
      {"abc", {"", "X"}, "abc"},
      {"a\xFF"
       "b",
       {"b", "c"},
       "a\xFF"
       "c"},  // bytes that are not UTF-8 pass through
      {"\xC3\xBC"
       "ber",
       {"\xC3\xBC", "ue"},
       "ueber"},
      {"", {"a", "b"}, ""},
      {"aaa", {"a", "1", "a", "2"}, "111"},
      {"case Case", {"case", "x"}, "x Case"},
      {"tail", {"il", "IL", "tail!", "no"}, "taIL"},
  };
  for (const auto& r : rows) EXPECT_EQ(ReplaceMulti(r.text, r.pairs), r.expected) << r.text;
}

TEST(TextUtils, ReplaceWithGetterAsksAtEveryOccurrence) {
  std::vector<std::pair<int32_t, std::string>> calls;
  // The index passed in is the key's place in the caller's list, not its sorted place. The getter
  // numbers its answer with it so that the output shows which key was asked for.
  const auto getter = [&](int32_t index, std::string_view key, std::string& value) {
    calls.emplace_back(index, std::string(key));
    value = "<" + std::to_string(index) + ">";
  };
  EXPECT_EQ(ReplaceWithGetter("$user at $home, $user$", {"$user", "$home"}, getter), "<0> at <1>, <0>$");
  // "$user" is asked for twice, so values are not cached between occurrences and a getter may
  // answer differently each time.
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, std::string>>{{0, "$user"}, {1, "$home"}, {0, "$user"}}));
  EXPECT_EQ(ReplaceWithGetter("keep", {}, getter), "keep");
  // With no getter a matched key is replaced by nothing.
  EXPECT_EQ(ReplaceWithGetter("a", {"a"}, nullptr), "");
}

namespace {
// The virtual destructor makes the type polymorphic, which lets a TBase pointer reveal the class
// of the object behind it. TPlain has no virtual function, so only its declared type is available.
struct TBase {
  virtual ~TBase() = default;
};
struct TDerivedThing : TBase {};
struct TPlain {};
}  // namespace

TEST(NamedFormat, BindsNamesInOrder) {
  // The first brace group is a header that names the arguments in order and is not printed: "{a,
  // b}{b}-{a}" binds a to 1 and b to "x", giving "x-1". Blanks and line breaks before it are
  // skipped. A template that does not begin with a complete header returns the error text as its
  // result. A later group that is not a plain name, such as "{ a}", is copied unchanged.
  struct {
    const char* templ;
    std::vector<TNamedArg> args;
    const char* expected;
  } rows[] = {
      {"{FileName}Logs loaded from path: \"{FileName}\"", {"/var/log/"}, "Logs loaded from path: \"/var/log/\""},
      {"{a, b}{b}-{a}", {1, "x"}, "x-1"},
      {"{a}{a} {z} {y} {z}", {1, 2, 3}, "1 2 3 2"},  // names the header lacks take the next arguments
      {"{a,b}{a}{b}", {1}, "1{b}"},                  // no argument: the placeholder stays
      {"{a}{a}", {1, 2, 3}, "1"},
      {"  \r\n{a}{a}", {7}, "7"},
      {"{a; b.c:d\ne}{e}{d}{c}{b}", {1, 2, 3, 4, 5}, "5432"},
      {"{a}{ a}{a.b}{}{a", {1}, "{ a}{a.b}{}{a"},
      {"{}{x}{y}{x}", {"p", "q"}, "pqp"},
      {"{a}", {1}, ""},
      {"abc", {1}, "fmt: invalid string format"},
      {"{a", {1}, "fmt: invalid string format"},
      {"", {}, "fmt: invalid string format"},
      {"x{a}{a}", {1}, "fmt: invalid string format"},
  };
  for (const auto& r : rows) EXPECT_EQ(NamedFormat(r.templ, r.args, TFormatSettings::EnUS()), r.expected) << r.templ;
}

TEST(NamedFormat, WritesEveryKindOfArgument) {
  TDerivedThing thing;
  const TBase* as_base = &thing;
  TPlain plain;
  auto shared = std::make_shared<TDerivedThing>();
  const std::shared_ptr<TBase> none;
  const void* raw = reinterpret_cast<const void*>(uintptr_t{0x1234});
  // Object addresses differ from run to run, so the expected text is built from the real pointer,
  // padded to at least 8 hex digits.
  auto hex = [](const void* p) { return IntToHex(reinterpret_cast<uintptr_t>(p), 8); };
  // Currency holds ten-thousandths in an integer: 125000 is 12.5 and trailing zeros are dropped.
  // INT64_MIN checks the one value whose negation does not fit in 64 bits. An untyped null prints
  // as an address, whereas a null object pointer prints "Nil".
  struct {
    TNamedArg arg;
    std::string expected;
  } rows[] = {
      {42, "42"},
      {int64_t{-9000000000}, "-9000000000"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
      {uint32_t{4000000000u}, "4000000000"},
      {true, "-1"},
      {false, "0"},
      {'c', "c"},
      {U'\u20AC', "\xE2\x82\xAC"},
      {2.5, "2.5"},
      {1.0 / 3, "0.333333333333333"},
      {"text", "text"},
      {std::string("owned"), "owned"},
      {static_cast<const char*>(nullptr), ""},
      {nullptr, "0x00000000h"},
      {raw, "0x00001234h"},
      {as_base, "TDerivedThing@" + hex(&thing)},
      {&plain, "TPlain@" + hex(&plain)},
      {static_cast<TBase*>(nullptr), "Nil"},
      {shared, "TDerivedThing@" + hex(shared.get())},
      {none, "Nil"},
      {TNamedArg::ClassRef("TLogGroup"), "class TLogGroup"},
      {TNamedArg::ClassRef(""), ""},
      {TNamedArg::Currency(125000), "12.5"},
      {TNamedArg::Currency(-1), "-0.0001"},
      {TNamedArg::Currency(70000), "7"},
      {TNamedArg::Currency(INT64_MIN), "-922337203685477.5808"},
      {TNamedArg::Variant("from a variant"), "from a variant"},
  };
  for (const auto& r : rows) {
    // The first "{v}" is only the header, so the output is the argument's text alone and must
    // equal what ToText gives.
    EXPECT_EQ(NamedFormat("{v}{v}", {r.arg}, TFormatSettings::EnUS()), r.expected);
    EXPECT_EQ(r.arg.ToText(TFormatSettings::EnUS()), r.expected);
  }
  TFormatSettings comma = TFormatSettings::EnUS();
  comma.DecimalSeparator = ',';
  EXPECT_EQ(NamedFormat("{x}{x} {y}", {2.5, TNamedArg::Currency(15000)}, comma), "2,5 1,5");
}

TEST(NamedFormat, ArgumentsAlsoServeFormat) {
  TDerivedThing thing;
  const std::vector<TNamedArg> named = {7, "s", 1.5, &thing, TNamedArg::Currency(25000), true};
  std::vector<FormatArg> args;
  for (const TNamedArg& a : named) args.push_back(a.ToFormatArg());
  // The five placeholders leave the sixth argument unused; it is there for the check of its kind,
  // which must stay Boolean and not become a number or text.
  EXPECT_EQ(FormatArgs("%d %s %.1f %s %.2f", args.data(), args.size(), TFormatSettings::EnUS()),
            "7 s 1.5 TDerivedThing@" + IntToHex(reinterpret_cast<uintptr_t>(&thing), 8) + " 2.50");
  EXPECT_EQ(args[5].kind(), FormatArg::Kind::Boolean);
  // Only the start is compared because the spelling of the template arguments depends on the
  // compiler.
  EXPECT_EQ(TNamedArg::TypeName(typeid(std::vector<int>)).substr(0, 7), "vector<");
}

TEST(TextUtils, PadText) {
  // Mode 0 pads on the right and repeats the pattern's last character once the pattern runs out:
  // four places of "xy" give "xyyy". Mode 2 pads on the left with the pattern reversed, giving
  // "yxxx". Mode 1 pads both sides, and of five places the right gets the extra one. Text already
  // at or over the width is not cut, and an unknown mode or an empty pattern leaves it unchanged.
  struct {
    const char* text;
    int32_t width, mode;
    const char *pattern, *expected;
  } rows[] = {
      {"ab", 6, 0, "xy", "abxyyy"},
      {"ab", 6, 2, "xy", "yxxxab"},
      {"ab", 7, 1, "xyz", "xyabzyx"},
      {"ab", 8, 1, "xyz", "xyyabzyx"},
      {"ab", 3, 0, "xyz", "abx"},
      {"ab", 3, 2, "xyz", "zab"},
      {"abc", 3, 0, "x", "abc"},
      {"abcd", 3, 0, "x", "abcd"},
      {"ab", 0, 0, "x", "ab"},
      {"ab", -5, 0, "x", "ab"},
      {"ab", 5, 0, "", "ab"},
      {"ab", 4, 9, "x", "ab"},
      {"\xC3\xA9", 3, 0, "\xC2\xB7", "\xC3\xA9\xC2\xB7\xC2\xB7"},  // é·· counts characters
      {"", 3, 1, "-", "---"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(PadText(r.text, r.width, r.mode, r.pattern), r.expected) << r.text << " " << r.width << " " << r.mode;
}
