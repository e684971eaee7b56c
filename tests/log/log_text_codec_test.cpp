// The log files' encodings against iconv (UTF-16 in both byte orders,
// Windows-1252), and the line splitting of their text.
#include "log/log_text_codec.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

using namespace qel;

namespace {

// The bytes iconv makes of a text, or "" when it cannot.
std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(4 * in.size() + 16, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - room);
  return ok ? out : "";
}

// A UTF-8 text of n random characters from every plane, surrogates aside.
std::string CodecRandomText(std::mt19937& rng, int n) {
  std::string s;
  std::uniform_int_distribution<int> plane(0, 3), bmp(1, 0xFFFD), astral(0x10000, 0x10FFFF), ascii(1, 127);
  for (int k = 0; k < n; ++k) {
    const int p = plane(rng);
    char32_t c = p == 0 ? ascii(rng) : p == 3 ? astral(rng) : bmp(rng);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0x20AC;
    s += Iconv("UTF-8", "UTF-32LE", std::string(reinterpret_cast<const char*>(&c), 4));
  }
  return s;
}

}  // namespace

TEST(LogTextCodec, ByteOrderMarksChooseTheEncodingAsIconvReadsIt) {
  std::mt19937 rng(45);
  for (int k = 0; k < 200; ++k) {
    const std::string text = CodecRandomText(rng, 1 + k % 40);
    const std::string le = Iconv("UTF-16LE", "UTF-8", text), be = Iconv("UTF-16BE", "UTF-8", text);
    ASSERT_FALSE(le.empty());
    EXPECT_EQ(decode_log_bytes("\xFF\xFE" + le), text);
    EXPECT_EQ(decode_log_bytes("\xFE\xFF" + be), text);
    EXPECT_EQ(decode_log_bytes("\xEF\xBB\xBF" + text), text);
    // An odd last byte is half a character: U+FFFD.
    EXPECT_EQ(decode_log_bytes("\xFF\xFE" + le + "A"), text + "\xEF\xBF\xBD");
    EXPECT_EQ(decode_log_bytes("\xFE\xFF" + be + "A"), text + "\xEF\xBF\xBD");
  }
  // A mark alone is an empty text; malformed UTF-8 after the mark becomes U+FFFD.
  EXPECT_EQ(decode_log_bytes("\xFF\xFE"), "");
  EXPECT_EQ(decode_log_bytes("\xEF\xBB\xBF"), "");
  EXPECT_EQ(decode_log_bytes("\xEF\xBB\xBF"
                             "a\xFF"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(decode_log_bytes("\xEF\xBB\xBF\xEF\xBB\xBF"
                             "a"),
            "\xEF\xBB\xBF"
            "a");  // only the first mark goes
}

TEST(LogTextCodec, WithoutAMarkEveryByteIsWindows1252) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    // The five bytes that Windows-1252 leaves unassigned read as their C1
    // controls; iconv has no character for them.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_EQ(decode_log_bytes(std::string(1, static_cast<char>(b))),
                Iconv("UTF-8", "ISO-8859-1", std::string(1, static_cast<char>(b))));
      continue;
    }
    all += static_cast<char>(b);
  }
  EXPECT_EQ(decode_log_bytes(all), Iconv("UTF-8", "CP1252", all));
  EXPECT_EQ(decode_log_bytes("\xFF"), "\xC3\xBF");  // not a mark by itself
  EXPECT_EQ(decode_log_bytes("\xFE"
                             "a"),
            "\xC3\xBE"
            "a");
}

TEST(LogTextCodec, WritingPicksTheSmallestEncodingThatLosesNothing) {
  struct {
    const char *text, *bytes;
  } rows[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},  // Windows-1252 holds é and €
      {"\xC5\xB8", "\x9F"},                          // Ÿ
      {"\xE2\x9C\x93", "\xEF\xBB\xBF\xE2\x9C\x93"},  // ✓: none, so UTF-8 with its mark
      {"caf\xC3\xA9 \xE2\x9C\x93",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9 \xE2\x9C\x93"},
      {"", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(encode_log_text(r.text), r.bytes) << r.text;
    EXPECT_EQ(decode_log_bytes(encode_log_text(r.text)), r.text) << r.text;
  }
  std::mt19937 rng(7);
  for (int k = 0; k < 100; ++k) {
    const std::string text = CodecRandomText(rng, 1 + k % 30);
    const std::string ansi = Iconv("CP1252", "UTF-8", text);
    EXPECT_EQ(encode_log_text(text), ansi.empty() ? "\xEF\xBB\xBF" + text : ansi);
  }
}

TEST(LogTextCodec, AsciiMeansNoByteFrom0x80On) {
  // Every byte at every position of a text long enough for the word-wise look.
  for (int b = 0; b < 256; ++b)
    for (size_t at = 0; at < 19; ++at) {
      std::string s(19, 'x');
      s[at] = static_cast<char>(b);
      EXPECT_EQ(log_text_is_ascii(s), b < 0x80) << b << " at " << at;
      EXPECT_EQ(log_text_is_ascii(s.substr(at)), b < 0x80) << b << " at " << at;
    }
  EXPECT_TRUE(log_text_is_ascii(""));
}

TEST(LogTextCodec, LinesSplitAtEveryKindOfBreak) {
  using V = std::vector<std::string>;
  struct {
    const char* text;
    V lines;
  } rows[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"\r\n", {""}},
      {"", {}},
      {"last", {"last"}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& r : rows) EXPECT_EQ(split_log_lines(r.text), r.lines) << r.text;
}
