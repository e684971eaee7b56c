/*
 * Clock, character and byte conversions on which reading and writing of hive text rest. The
 * functions keep no state: blank trimming works on views into the caller's string, and the data
 * helpers carry value bytes to UTF-16 units or Windows-1252 and back.
 */
#pragma once
// Small helpers that the hive's key tree, reader and writer share. Internal
// to the hive code. Pure and thread-safe.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/reg_hive_format.h"
#include "rtl/codepage.h"

namespace qel::reg_text {

inline uint64_t NowFiletime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  // A clock set before 1970 gives negative ticks; clamping them to zero keeps the result at
  // kEpochFiletime or later instead of wrapping around as unsigned.
  return kEpochFiletime + static_cast<uint64_t>(std::max<int64_t>(ticks, 0));
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must check IsHexDigit first: other characters fall through to the last line, so 'G'
// would give 16.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
inline std::string_view TrimBlanksLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}
// Unlike the left trim this also drops '\r', so a line cut at '\n' from a CRLF file loses its
// leftover.
inline std::string_view TrimBlanksRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\r')) --n;
  return s.substr(0, n);
}
inline bool OnlyBlanks(std::string_view s) { return TrimBlanksLeft(TrimBlanksRight(s)).empty(); }

// Value data holds UTF-16LE units.
inline std::u16string DataToUnits(const std::vector<uint8_t>& data) {
  return Utf16FromBytes(data.data(), data.size(), ByteOrder::kLittle);
}
inline void AppendUnitsAsData(std::vector<uint8_t>& data, std::u16string_view u) {
  AppendUtf16Bytes(data, u, ByteOrder::kLittle);
}

// Windows-1252 bytes of UTF-16 units; false when one has no 1252 form.
inline bool UnitsToAnsiBytes(std::u16string_view u, std::vector<uint8_t>& out) {
  for (char16_t c : u) {
    const int b = UnicodeToAnsiChar(c);
    // Bytes appended before the failing unit stay in out.
    if (b < 0) return false;
    out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}
inline std::u16string AnsiDataToUnits(const std::vector<uint8_t>& bytes) {
  std::u16string u;
  u.reserve(bytes.size());
  for (uint8_t b : bytes) u += static_cast<char16_t>(AnsiCharToUnicode(b));
  return u;
}

}  // namespace qel::reg_text
