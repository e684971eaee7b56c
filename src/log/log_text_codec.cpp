/*
 * Turns raw log bytes into UTF-8 text and lines, and UTF-8 text back into bytes. On the way in,
 * decode_log_bytes picks a decoder by the leading mark, and split_log_lines can then cut the
 * result; on the way out, encode_log_text tries the plainest form first. No function keeps state
 * between calls.
 */
#include "log/log_text_codec.h"

#include <cstdint>
#include <cstring>

#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// An odd last byte cannot be a character: it shows as U+FFFD.
std::string decode_utf16(std::string_view bytes, ByteOrder order) {
  std::string out = Utf16BytesToUtf8(bytes, order);
  if (bytes.size() % 2) Utf8Append(out, 0xFFFD);
  return out;
}

std::string sanitize_utf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  // The loop header has no step because Utf8Next moves i forward itself.
  for (size_t i = 0; i < s.size();) Utf8Append(out, Utf8Next(s, i));
  return out;
}

}  // namespace

std::string decode_log_bytes(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return sanitize_utf8(bytes.substr(kUtf8Bom.size()));
  // The size test guards both indexes; the casts matter where char is signed, since 0xFF would
  // then read as -1.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return decode_utf16(bytes.substr(2), ByteOrder::kLittle);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return decode_utf16(bytes.substr(2), ByteOrder::kBig);
  return AnsiToUtf8(bytes);
}

std::vector<std::string> split_log_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    const size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) {
      lines.emplace_back(text.substr(i));
      break;
    }
    lines.emplace_back(text.substr(i, e - i));
    i = e + 1;
    // CR LF counts as one break, so "a\r\n\nb" gives "a", "" and "b".
    if (text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

bool log_text_is_ascii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    // memcpy reads the word at any alignment, and the mask tests the top bit of all 8 bytes, so
    // byte order does not matter. Of 11 bytes, 8 are tested here and 3 below.
    std::memcpy(&w, text.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

std::string encode_log_text(std::string_view utf8) {
  if (log_text_is_ascii(utf8)) return std::string(utf8);
  if (IsAnsiRepresentable(utf8)) return Utf8ToAnsi(utf8);
  std::string out(kUtf8Bom);
  out.append(utf8);
  return out;
}

}  // namespace qel
