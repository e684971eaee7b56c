// Code pages, UTF-8, case and number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rtl/codepage.h"
#include "rtl/exceptions.h"
#include "rtl/math.h"
#include "rtl/strings.h"

using namespace qel;

TEST(Windows1252, ConvertsBothWays) {
  EXPECT_EQ(AnsiToUtf8("\x80\x9F\xE9z"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9z");     // € Ÿ é z
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC \xC3\xBC \xE2\x9C\x93"), "\x80 \xFC ?");  // € ü ✓
  // The invalid byte becomes one '?' and conversion goes on after it.
  EXPECT_EQ(Utf8ToAnsi("bad \xFF byte"), "bad ? byte");
  // These characters lie above U+00FF but have bytes in the 0x80 to 0x9F range, so a test for code
  // points below 256 would be wrong here.
  EXPECT_TRUE(IsAnsiRepresentable("\xC5\x93uvre \xE2\x80\x9Cquoted\xE2\x80\x9D"));
  EXPECT_FALSE(IsAnsiRepresentable("\xE2\x9C\x93"));
  // Every byte survives the round trip, the five unassigned ones included.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = AnsiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_TRUE(IsAnsiRepresentable(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
}

TEST(Utf8, DecodesAndCounts) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  // The last character lies outside the Basic Multilingual Plane and takes two UTF-16 units, hence
  // 5 units for 4 code points.
  EXPECT_EQ(Utf8Length(s), 4u);
  EXPECT_EQ(Utf16Length(s), 5u);
  EXPECT_EQ(Utf8ToCodePoints(s), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(CodePointsToUtf8(Utf8ToCodePoints(s)), s);
  // The count is in code points: 2 keeps three bytes here, and a count beyond the end gives the
  // whole text.
  EXPECT_EQ(Utf8Left(s, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8Left(s, 10), s);
  // In order: a cut-off pair, an overlong '/', the surrogate U+D800, the value 0x110000, a lone
  // continuation byte and a cut-off three-byte form.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  // U+FFFD also stands for decoding errors, so a validity check must not treat a correctly encoded
  // one as broken.
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));
  // Values that are no character are written as U+FFFD, never as broken bytes.
  std::string out;
  Utf8Append(out, 0x110000);
  Utf8Append(out, 0xD800);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Strings, CaseAndComparison) {
  EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");  // ASCII only
  // The capital of U+00FF is U+0178, outside Latin-1, so adding or subtracting a fixed 0x20 would
  // not give it.
  EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9\xC3\xBF\xD0\xB6"), "ABC\xC3\x89\xC5\xB8\xD0\x96");
  EXPECT_EQ(AnsiLowerCase("\xCE\xA3\xC4\xB9"), "\xCF\x83\xC4\xBA");
  // The result is exactly -1, 0 or 1, not a byte difference. A text that is a prefix of the other
  // sorts first.
  EXPECT_EQ(CompareText("abc", "ABD"), -1);
  EXPECT_EQ(CompareText("b", "A"), 1);
  EXPECT_EQ(CompareText("ab", "AB"), 0);
  EXPECT_EQ(CompareText("ab", "abc"), -1);
  // CompareStr goes by byte value: 'B' is 0x42 and 'a' is 0x61, the reverse of the order when
  // ignoring case.
  EXPECT_EQ(CompareStr("B", "a"), -1);
  EXPECT_TRUE(SameText("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(SameText("a", "ab"));
  EXPECT_TRUE(StartsText("AB", "abc"));
  EXPECT_TRUE(EndsText("BC", "abc"));
  // The sought ending is the first argument and may be longer than the text; subtracting the
  // lengths unchecked would wrap below zero.
  EXPECT_FALSE(EndsText("abcd", "bcd"));
  EXPECT_TRUE(ContainsText("Hello World", "WORLD"));
  EXPECT_EQ(PosText("\xC3\x89", "x\xC3\xA9y"), 1u);
  EXPECT_EQ(PosText("z", "abc"), std::string_view::npos);
}

TEST(Strings, TrimReplaceSplitQuote) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  // Without flags the first exact match alone is replaced, so 'X' is passed over. Replacing
  // everywhere and ignoring case must both be asked for.
  EXPECT_EQ(StringReplace("aXbxc", "x", "-"), "aXb-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  EXPECT_EQ(StringReplace("xxx", "x", "y", rfNone), "yxx");
  EXPECT_EQ(StringReplace("aaa", "aa", "b"), "ba");
  // An empty pattern changes nothing; it would otherwise match at each position.
  EXPECT_EQ(StringReplace("abc", "", "z"), "abc");
  EXPECT_EQ(SplitString("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(ReplaceLineBreaks("a\r\nb\nc\rd", "|"), "a|b|c|d");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  // Reading stops at the closing quote, so " tail" is dropped. A text that does not start with the
  // quote is returned as it is.
  EXPECT_EQ(AnsiDequotedStr("\"say \"\"hi\"\"\" tail", '"'), "say \"hi\"");
  EXPECT_EQ(AnsiDequotedStr("plain", '"'), "plain");
}

TEST(Strings, IntegerTexts) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } rows[] = {
      {"42", true, 42},
      {" -17 ", true, -17},
      {"+5", true, 5},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"12a", false, 0},
      {"$", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
  };
  // Hexadecimal texts may fill all 32 bits and are taken as a bit pattern, so "$FFFFFFFF" is -1
  // while "$100000000" needs a 33rd bit and fails. Decimal texts must fit the signed range. Spaces
  // are allowed around the number but not inside it.
  for (const auto& r : rows) {
    int32_t v = 99;
    EXPECT_EQ(TryStrToInt(r.text, v), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_EQ(StrToIntDef("x", -3), -3);
  try {
    StrToInt("1.5");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1.5' is not a valid integer value");
  }
  // The second argument is a minimum number of digits, filled with zeros; with 0 the value zero
  // still gives one digit.
  EXPECT_EQ(IntToHex(0xABC, 6), "000ABC");
  EXPECT_EQ(IntToHex(0, 0), "0");
}

TEST(Math, RoundIsHalfToEven) {
  struct {
    double in;
    int64_t out;
  } rows[] = {{0.5, 0},
              {1.5, 2},
              {2.5, 2},
              {3.5, 4},
              {-0.5, 0},
              {-1.5, -2},
              {-2.5, -2},
              {2.4999, 2},
              {2.5001, 3},
              {-7.0, -7},
              {1e15 + 0.5, 1000000000000000}};
  // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Values just off the
  // tie, 2.4999 and 2.5001, go to the nearer integer.
  for (const auto& r : rows) EXPECT_EQ(Round(r.in), r.out) << r.in;
  EXPECT_EQ(Trunc(-1.7), -1);
  EXPECT_EQ(Trunc(1.7), 1);
  // The fraction keeps the sign because Trunc cuts towards zero: -1.25 - (-1) = -0.25.
  EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
  // Values with no 64-bit form raise instead of giving an undefined number.
  for (double bad : {std::nan(""), 1e19, -1e19, HUGE_VAL}) {
    EXPECT_THROW(Round(bad), EInvalidOp) << bad;
    EXPECT_THROW(Trunc(bad), EInvalidOp) << bad;
  }
}

TEST(Windows1252, MapsEveryByteBothWays) {
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = AnsiCharToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToAnsiChar(cp), b) << b;
  }
  EXPECT_EQ(AnsiCharToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(AnsiCharToUnicode(0x8D), 0x8Du);  // unassigned: its C1 control
  // -1 marks a code point without a byte. It cannot be mistaken for a result, since real ones are
  // 0 to 255.
  EXPECT_EQ(UnicodeToAnsiChar(0x2713), -1);
  EXPECT_EQ(UnicodeToAnsiChar(0x1F600), -1);
  EXPECT_EQ(UnicodeToAnsiChar(0xD800), -1);
  // The "<" shows that the function appends to out and does not replace it.
  std::string out = "<";
  EXPECT_TRUE(TryUtf8ToAnsi("\xE2\x82\xAC\xC3\xA9", out));
  EXPECT_EQ(out, "<\x80\xE9");
  out.clear();
  EXPECT_FALSE(TryUtf8ToAnsi("ok \xE2\x9C\x93 lost", out));  // ✓ has no byte: no '?' in its place
  // What was converted before the failure stays in out, so a caller must look at the result before
  // using it.
  EXPECT_EQ(out, "ok ");
  out.clear();
  EXPECT_FALSE(TryUtf8ToAnsi("bad \xFF", out));
}

TEST(Utf16, ConvertsToAndFromUtf8) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  const std::u16string u = Utf8ToUtf16(s);
  // For U+1F600, 0x1F600 - 0x10000 = 0xF600. Its upper ten bits 0x3D give 0xD83D and its lower ten
  // bits 0x200 give 0xDE00.
  EXPECT_EQ(u, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  bool lossless = true;
  EXPECT_EQ(Utf16ToUtf8(u, &lossless), s);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));  // zeros are text too
  EXPECT_EQ(Utf8ToUtf16("x\xFFy"), (std::u16string{u'x', 0xFFFD, u'y'}));
  // Unpaired surrogates: alone, high before a non-low, high at the end, low first.
  struct {
    std::u16string in;
    const char* out;
  } rows[] = {
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
      {{u'x', 0xDBFF}, "x\xEF\xBF\xBD"},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& r : rows) {
    // Set to true before each row, so that false can come from this call alone. In the last row
    // the first high surrogate is replaced by itself and the second still joins its low one.
    lossless = true;
    EXPECT_EQ(Utf16ToUtf8(r.in, &lossless), r.out);
    EXPECT_FALSE(lossless);
  }
}

TEST(Utf16, ReadsAndWritesBytesInEitherOrder) {
  const std::u16string u = {u'A', 0x20AC, 0xD83D, 0xDE00};
  std::string le, be;
  AppendUtf16Bytes(le, u, ByteOrder::kLittle);
  AppendUtf16Bytes(be, u, ByteOrder::kBig);
  // The explicit length is needed because the bytes contain zeros, at which a plain literal would
  // end.
  EXPECT_EQ(le, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(be, std::string("\0A\x20\xAC\xD8\x3D\xDE\x00", 8));
  EXPECT_EQ(Utf16FromBytes(le.data(), le.size(), ByteOrder::kLittle), u);
  EXPECT_EQ(Utf16FromBytes(be.data(), be.size(), ByteOrder::kBig), u);
  EXPECT_EQ(Utf16BytesToUtf8(le, ByteOrder::kLittle), "A\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16BytesToUtf8(be, ByteOrder::kBig), "A\xE2\x82\xAC\xF0\x9F\x98\x80");
  // An odd last byte is no unit; a pair split by the end is a lone surrogate.
  bool lossless = true;
  // Five bytes hold two whole units and half of 0xD83D. The half is ignored without counting as a
  // loss, whereas six bytes complete the surrogate and do lose something.
  EXPECT_EQ(Utf16BytesToUtf8(le.substr(0, 5), ByteOrder::kLittle, &lossless), "A\xE2\x82\xAC");
  EXPECT_TRUE(lossless);
  EXPECT_EQ(Utf16BytesToUtf8(le.substr(0, 6), ByteOrder::kLittle, &lossless), "A\xE2\x82\xAC\xEF\xBF\xBD");
  EXPECT_FALSE(lossless);
  std::vector<uint8_t> data;
  AppendUtf16Bytes(data, u"hi", ByteOrder::kLittle);
  EXPECT_EQ(data, (std::vector<uint8_t>{'h', 0, 'i', 0}));
  // The text of a zero-terminated string: up to the first zero unit, which
  // needs both of its bytes zero.
  const std::string z("a\0\0\x01\0\0b\0", 8);
  EXPECT_EQ(Utf16TextSize(z.data(), z.size()), 4u);  // 0x0100 holds a zero byte but is no zero unit
  // One byte is no complete unit, so the size is 0.
  EXPECT_EQ(Utf16TextSize(z.data() + 2, 1), 0u);
  // There is no zero unit here, so the size is that of the whole units: two bytes, with the odd
  // last one left out.
  EXPECT_EQ(Utf16TextSize("a\0b", 3), 2u);
  // The bytes 00 01 form the unit 0x0100, and the final zero is half a unit, so it does not end
  // the text.
  EXPECT_EQ(Utf16TextSize("\0\x01\0", 3), 2u);
}
