// UTF-8, letter case and Windows-1252 against the C library's own tables
// (glibc's C.UTF-8 locale and its iconv CP1252 converter), code point by code
// point.
#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <uchar.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "rtl/codepage.h"
#include "rtl/strings.h"

using namespace qel;

namespace {

class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~Utf8Locale() {
    if (locale_) {
      uselocale(previous_);
      freelocale(locale_);
    }
  }
  locale_t get() const { return locale_; }

 private:
  locale_t locale_, previous_ = nullptr;
};

bool IsScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

TEST(TextOutsideSources, Utf8OfEveryCodePointAsTheCLibraryWritesAndReadsIt) {
  Utf8Locale utf8;
  ASSERT_TRUE(utf8.get()) << "no C.UTF-8 locale";
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (!IsScalar(c)) continue;
    char buffer[MB_LEN_MAX];
    mbstate_t state{};
    const size_t n = c32rtomb(buffer, c, &state);
    std::string ours;
    Utf8Append(ours, c);
    size_t at = 0;
    const char32_t back = Utf8Next(ours, at);
    if (n == static_cast<size_t>(-1) || ours != std::string(buffer, n) || back != c || at != n) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c);
      ++wrong;
    }
  }
  // What the C library refuses to read, the reader takes as U+FFFD, one byte;
  // so it takes values past U+10FFFF, which glibc still reads.
  struct {
    const char* bytes;
    bool c_reads;
  } bad[] = {{"\xC0\x80", false},
             {"\xC1\xBF", false},
             {"\xE0\x80\x80", false},
             {"\xE0\x9F\xBF", false},
             {"\xED\xA0\x80", false},
             {"\xED\xBF\xBF", false},
             {"\xF0\x8F\xBF\xBF", false},
             {"\xF4\x90\x80\x80", true},
             {"\xF5\x80\x80\x80", true},
             {"\x80", false},
             {"\xBF", false},
             {"\xFE", false},
             {"\xFF", false},
             {"\xE2\x82", false},
             {"\xC3", false}};
  for (const auto& b : bad) {
    char32_t c = 0;
    mbstate_t state{};
    const size_t n = mbrtoc32(&c, b.bytes, std::strlen(b.bytes), &state);
    EXPECT_EQ(n < 5, b.c_reads) << b.bytes;
    size_t at = 0;
    EXPECT_EQ(Utf8Next(b.bytes, at), 0xFFFDu) << b.bytes;
    EXPECT_EQ(at, 1u) << b.bytes;
    EXPECT_FALSE(IsValidUtf8(b.bytes)) << b.bytes;
  }
}

TEST(TextOutsideSources, LetterCaseAsTheCLibraryMapsIt) {
  Utf8Locale utf8;
  ASSERT_TRUE(utf8.get()) << "no C.UTF-8 locale";
  // The letters the folding knows: ASCII, Latin-1, Latin Extended-A, the
  // unaccented Greek letters and the Cyrillic of Russian and its neighbours.
  // Where Unicode's partner is outside these blocks or has another byte
  // length (so that positions in folded texts would move), a letter keeps its
  // form: micro sign, dotted capital I, dotless small i, long s; and small
  // final sigma, which has no capital of its own.
  const char32_t kept[] = {0xB5, 0x130, 0x131, 0x17F, 0x3C2};
  const std::pair<char32_t, char32_t> blocks[] = {{0, 0x17F}, {0x391, 0x3AB}, {0x3B1, 0x3CB}, {0x400, 0x45F}};
  for (const auto& [first, last] : blocks)
    for (char32_t c = first; c <= last; ++c) {
      const bool keeps = std::find(std::begin(kept), std::end(kept), c) != std::end(kept);
      const char32_t lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8.get()));
      const char32_t upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8.get()));
      EXPECT_EQ(FoldCase(c), keeps && lower != c ? c : lower) << std::hex << "U+" << static_cast<uint32_t>(c);
      EXPECT_EQ(UpperCaseChar(c), keeps && upper != c ? c : upper) << std::hex << "U+" << static_cast<uint32_t>(c);
    }
  // The ASCII-only forms and comparisons fold A to Z and nothing else.
  for (int c = 0; c < 128; ++c) {
    const std::string one(1, static_cast<char>(c));
    const std::string lower(1, static_cast<char>(std::tolower(c))), upper(1, static_cast<char>(std::toupper(c)));
    EXPECT_EQ(LowerCase(one), lower) << c;
    EXPECT_EQ(UpperCase(one), upper) << c;
    EXPECT_EQ(CompareText(one, lower), 0) << c;
    EXPECT_EQ(CompareText(upper, one), 0) << c;
    EXPECT_EQ(SameText(one, upper), true) << c;
  }
  EXPECT_EQ(CompareText("Z", "z"), 0);
  EXPECT_GT(CompareText("Z", "["), 0);  // compared as 'z', after '['
  EXPECT_LT(CompareText("@", "a"), 0);
  EXPECT_EQ(LowerCase("\xC3\x89"), "\xC3\x89");  // É: not ASCII
}

TEST(TextOutsideSources, Windows1252AsIconvConvertsIt) {
  iconv_t to_utf8 = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
  iconv_t from_utf8 = iconv_open("CP1252", "UTF-8");
  ASSERT_NE(from_utf8, reinterpret_cast<iconv_t>(-1));
  const auto convert = [](iconv_t cd, const std::string& in, std::string& out) {
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size(), room = sizeof buffer;
    char* dst = buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1);
    out.assign(buffer, static_cast<size_t>(dst - buffer));
    return ok;
  };
  // The five bytes that Windows-1252 leaves unassigned stand for their C1
  // controls, as Windows converts them; iconv refuses them.
  const uint8_t unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int b = 0; b < 256; ++b) {
    std::string utf8;
    const bool known = convert(to_utf8, std::string(1, static_cast<char>(b)), utf8);
    const bool c1 = std::find(std::begin(unassigned), std::end(unassigned), b) != std::end(unassigned);
    ASSERT_EQ(known, !c1) << b;
    std::string ours;
    Utf8Append(ours, AnsiCharToUnicode(static_cast<uint8_t>(b)));
    if (c1) {
      EXPECT_EQ(AnsiCharToUnicode(static_cast<uint8_t>(b)), static_cast<char32_t>(b)) << b;
    } else {
      EXPECT_EQ(ours, utf8) << b;
      EXPECT_EQ(AnsiToUtf8(std::string(1, static_cast<char>(b))), utf8) << b;
    }
  }
  // Back: every code point of the Basic Multilingual Plane has a byte exactly
  // when iconv gives it one (or it is one of the five C1 controls).
  int wrong = 0;
  for (char32_t c = 0; c < 0x10000 && wrong < 10; ++c) {
    if (!IsScalar(c)) continue;
    std::string utf8, ansi;
    Utf8Append(utf8, c);
    const bool known = convert(from_utf8, utf8, ansi);
    const bool c1 = c < 256 && std::find(std::begin(unassigned), std::end(unassigned), c) != std::end(unassigned);
    const int want = known ? static_cast<uint8_t>(ansi[0]) : c1 ? static_cast<int>(c) : -1;
    if (UnicodeToAnsiChar(c) != want) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c) << ": " << UnicodeToAnsiChar(c) << ", iconv "
                    << want;
      ++wrong;
    }
  }
  iconv_close(to_utf8);
  iconv_close(from_utf8);
}
