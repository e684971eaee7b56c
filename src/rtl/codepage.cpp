/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, one code point at a time. Both directions
 * of the Windows-1252 conversion use the table kHigh, so they agree on the bytes 0x80 to 0x9F.
 * Both UTF-16 decoders share DecodeUtf16 and differ only in how they fetch a unit, which keeps
 * their surrogate rules equal. What cannot be converted is replaced or reported, depending on the
 * function.
 */
#include "rtl/codepage.h"

#include "rtl/strings.h"

namespace qel {

namespace {
// 0x80..0x9F of Windows-1252, the unassigned bytes as their C1 controls.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes units given by unit(i), i < count, into UTF-8.
template <typename UnitAt>
std::string DecodeUtf16(size_t count, UnitAt unit, bool* lossless) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (IsSurrogate(c)) {
      c = 0xFFFD;
      // The flag is only ever cleared, so the caller has to set it to true beforehand.
      if (lossless) *lossless = false;
    }
    Utf8Append(out, c);
  }
  return out;
}

}  // namespace

// ---- Windows-1252 --------------------------------------------------------------------

char32_t AnsiCharToUnicode(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte; }

int UnicodeToAnsiChar(char32_t cp) {
  // These ranges have equal numbers in both sets. U+0085 is in neither the ranges nor kHigh and
  // gives -1, while U+0081 is found in the table.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == cp) return 0x80 + k;
  return -1;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int b = UnicodeToAnsiChar(Utf8Next(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

bool TryUtf8ToAnsi(std::string_view utf8, std::string& out) {
  out.reserve(out.size() + utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const int b = UnicodeToAnsiChar(Utf8Next(utf8, i));
    // Characters before the failing one have already been appended to out and stay there.
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  return true;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 4);
  for (char ch : ansi) Utf8Append(out, AnsiCharToUnicode(static_cast<uint8_t>(ch)));
  return out;
}

bool IsAnsiRepresentable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();)
    if (UnicodeToAnsiChar(Utf8Next(utf8, i)) < 0) return false;
  return true;
}

// ---- UTF-16 ------------------------------------------------------------------------------

void Utf16Append(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The reverse of the pairing in DecodeUtf16: 0x1F600 becomes 0xF600, whose upper bits 0x3D and
    // lower bits 0x200 give D83D DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) Utf16Append(out, Utf8Next(utf8, i));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view units, bool* lossless) {
  return DecodeUtf16(
      units.size(), [units](size_t i) { return char32_t{units[i]}; }, lossless);
}

std::u16string Utf16FromBytes(const void* bytes, size_t size, ByteOrder order) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // Halving drops an odd last byte, so Load16 stays within size.
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(Load16(p + 2 * i, order));
  return out;
}

std::string Utf16BytesToUtf8(const void* bytes, size_t size, ByteOrder order, bool* lossless) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return DecodeUtf16(
      size / 2, [p, order](size_t i) { return char32_t{Load16(p + 2 * i, order)}; }, lossless);
}

// Returns a byte count, not units, up to the first zero unit: 41 00 00 00 gives 2. Without a
// terminator the result is size rounded down to even.
size_t Utf16TextSize(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t n = 0;
  while (n + 1 < size && (p[n] | p[n + 1]) != 0) n += 2;
  return n;
}

}  // namespace qel
