#pragma once
// Code pages: the system's "ANSI code page" of the original program
// (Windows-1252, mapped so that every byte survives a round trip) and UTF-16,
// the text form of Windows files, registry data and version resources. Text in
// this code base is UTF-8; these are its ways in and out.
// Pure and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/byte_order.h"

namespace qel {

// ---- Windows-1252 --------------------------------------------------------------------
// The five bytes the code page leaves unassigned (0x81 0x8D 0x8F 0x90 0x9D)
// stand for the C1 controls U+0081, U+008D, U+008F, U+0090 and U+009D, and
// back, as Windows converts them.

// The character a byte stands for.
char32_t AnsiCharToUnicode(uint8_t byte);
// The byte of a character, or -1 when the code page has none for it.
int UnicodeToAnsiChar(char32_t cp);

// UTF-8 to Windows-1252; characters without a 1252 form become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// The same without loss: false at the first character without a 1252 form
// (out then holds the bytes before it).
bool TryUtf8ToAnsi(std::string_view utf8, std::string& out);
// Windows-1252 to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// True when every character of the text has a Windows-1252 form.
bool IsAnsiRepresentable(std::string_view utf8);

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// ---- UTF-16 ------------------------------------------------------------------------------
// Appends one code point as one unit or as a surrogate pair.
void Utf16Append(std::u16string& out, char32_t cp);
// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD and clear *lossless (left as it is
// otherwise); zero units are kept.
std::string Utf16ToUtf8(std::u16string_view units, bool* lossless = nullptr);

// UTF-16 held as bytes in the given order. An odd last byte is no unit and is
// left out; callers to whom that matters look at the size.
std::u16string Utf16FromBytes(const void* bytes, size_t size, ByteOrder order);
std::string Utf16BytesToUtf8(const void* bytes, size_t size, ByteOrder order, bool* lossless = nullptr);
inline std::string Utf16BytesToUtf8(std::string_view bytes, ByteOrder order, bool* lossless = nullptr) {
  return Utf16BytesToUtf8(bytes.data(), bytes.size(), order, lossless);
}
// The number of bytes before the first zero unit (the whole units when
// there is none): the text of a zero-terminated string.
size_t Utf16TextSize(const void* bytes, size_t size);

// Appends the units as bytes in the given order, to a std::string or a
// std::vector<uint8_t>.
template <typename Bytes>
void AppendUtf16Bytes(Bytes& out, std::u16string_view units, ByteOrder order) {
  const size_t at = out.size();
  out.resize(at + units.size() * 2);
  auto* p = reinterpret_cast<unsigned char*>(out.data() + at);
  for (char16_t c : units) {
    Store16(p, c, order);
    p += 2;
  }
}

}  // namespace qel
