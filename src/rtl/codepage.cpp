#include "rtl/codepage.h"

#include "rtl/strings.h"

namespace qel {

namespace {
// 0x80..0x9F of Windows-1252. The five bytes the code page leaves unassigned
// (0x81 0x8D 0x8F 0x90 0x9D) stand for the C1 controls of the same number, as
// Windows converts them, so that every byte survives a round trip.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int ToAnsi(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == cp) return 0x80 + k;
  return -1;
}
}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int b = ToAnsi(Utf8Next(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 4);
  for (char ch : ansi) {
    const auto b = static_cast<unsigned char>(ch);
    Utf8Append(out, b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : b);
  }
  return out;
}

bool IsAnsiRepresentable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();)
    if (ToAnsi(Utf8Next(utf8, i)) < 0) return false;
  return true;
}

}  // namespace qel
