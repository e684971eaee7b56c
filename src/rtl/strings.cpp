/*
 * Decodes, folds, compares, searches, trims, splits and quotes UTF-8 text and converts integers to
 * and from it. Code that works on characters walks the bytes with Utf8Next, which moves its index
 * forward on good and bad input alike, and writes results back through Utf8Append. The
 * case-insensitive tests rest on FoldCase, by way of AnsiCompareText or AnsiLowerCase. Integer
 * parsing meets in TryStrToInt64; the variants add the 32-bit range, an EConvertError or a
 * default. Nothing is kept between calls.
 */
#include "rtl/strings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "rtl/exceptions.h"

namespace qel {

// ---- UTF-8 -------------------------------------------------------------------

char32_t Utf8Next(std::string_view s, size_t& i) {
  // The first byte is read unchecked, so i must be below s.size(); the loops here test that before
  // each call.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The lead byte gives the length and the top bits of the code point. E2 82 AC starts with cp =
  // 2, then becomes 0x82 and finally 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A continuation byte without a lead, or a byte from F8 up, cannot start a sequence.
    ++i;
    return 0xFFFD;
  }
  // The text ends inside the sequence.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a good character after a broken sequence survives: C3 41
      // gives U+FFFD and then 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
  static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by the sequence length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
  // must reach, and is refused.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void Utf8Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;  // no character
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += Utf8Next(s, i);
  return out;
}

std::string CodePointsToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) Utf8Append(out, c);
  return out;
}

size_t Utf8Length(std::string_view s) {
  // ASCII runs, nearly every text, eight bytes at a time: a byte below 0x80
  // is one character.
  size_t i = 0;
  while (i + 8 <= s.size()) {
    uint64_t w;
    // Copying the bytes avoids an unaligned read; the mask then tests the high bit of all eight at
    // once.
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  // The i bytes passed so far are one character each. From the first block with a non-ASCII byte
  // on, the rest is decoded singly.
  size_t n = i;
  while (i < s.size()) {
    Utf8Next(s, i);
    ++n;
  }
  return n;
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  // Code points from 0x10000 up take a surrogate pair in UTF-16.
  for (size_t i = 0; i < s.size();) n += Utf8Next(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string Utf8Left(std::string_view s, size_t n) {
  size_t i = 0;
  // Stepping by whole code points keeps the cut out of the middle of a well-formed sequence; a
  // text shorter than n comes back whole.
  for (size_t k = 0; k < n && i < s.size(); ++k) Utf8Next(s, i);
  return std::string(s.substr(0, i));
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // ASCII, most of most texts, eight bytes at a time.
    uint64_t word;
    // The block test is tried again at each new position, so the fast path resumes after a
    // non-ASCII character.
    if (i + sizeof word <= s.size()) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if (!(word & 0x8080808080808080ull)) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t at = i;
    if (Utf8Next(s, i) == 0xFFFD) {
      // U+FFFD itself is valid when it was really encoded (EF BF BD).
      if (!(i == at + 3 && s.substr(at, 3) == "\xEF\xBF\xBD")) return false;
    }
  }
  return true;
}

// ---- case --------------------------------------------------------------------

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign, which has no case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  // The capital of 0xFF lies outside Latin-1, so the offset of 32 does not apply.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A
    // In these two runs capitals are odd (0x139 becomes 0x13A); in the rest of the block they are
    // even (0x100 becomes 0x101).
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    // These have no partner inside the block, and the even/odd rule would turn them into unrelated
    // letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : c + 1;
  }
  // 0x3A2 is an unassigned gap among the capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

char32_t UpperCaseChar(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // 0xF7 is the division sign; 0xDF, below the range, stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c - 1 : c;
  }
  // Final sigma, 0x3C2, is left alone, since 32 less is the unassigned 0x3A2.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// Bytes from 0x80 up are not touched, so multi-byte characters pass through intact.
std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Each invalid byte comes out as the three bytes of U+FFFD, so the result can be longer than s.
std::string AnsiUpperCase(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) Utf8Append(r, UpperCaseChar(Utf8Next(s, i)));
  return r;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) Utf8Append(r, FoldCase(Utf8Next(s, i)));
  return r;
}

int CompareStr(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Bytes are compared unsigned, so non-ASCII text sorts after ASCII. When one text is a prefix of
// the other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is code point order.
  return CompareStr(a, b);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ba = static_cast<unsigned char>(a[i]);
    const auto bb = static_cast<unsigned char>(b[j]);
    char32_t ca, cb;
    if (ba < 0x80 && bb < 0x80) {  // fast path for ASCII
      ca = (ba >= 'A' && ba <= 'Z') ? ba + 32 : ba;
      cb = (bb >= 'A' && bb <= 'Z') ? bb + 32 : bb;
      ++i;
      ++j;
    } else {
      // One non-ASCII side is enough to decode both. Each index moves by its own character's
      // length, so i and j may drift apart.
      ca = FoldCase(Utf8Next(a, i));
      cb = FoldCase(Utf8Next(b, j));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  const bool ea = i >= a.size(), eb = j >= b.size();
  // The text that ran out first is the smaller one: "ab" sorts before "abc".
  return ea && eb ? 0 : (ea ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }
bool SameStr(std::string_view a, std::string_view b) { return a == b; }

size_t PosText(std::string_view sub, std::string_view s, size_t from) {
  // An empty sub is found at from itself, as long as that lies within s.
  if (sub.empty()) return from <= s.size() ? from : std::string_view::npos;
  const std::string ls = AnsiLowerCase(s), lsub = AnsiLowerCase(sub);
  // Folding keeps byte lengths for all letters it knows except the few pairs
  // that cross an encoding length (none in the covered ranges), so positions agree.
  if (ls.size() != s.size()) {
    // Invalid bytes grow when folded, so offsets in ls would not fit s. Comparing windows of the
    // original text gives a position that does.
    for (size_t i = from; i + sub.size() <= s.size(); ++i)
      if (AnsiCompareText(s.substr(i, sub.size()), sub) == 0) return i;
    return std::string_view::npos;
  }
  return ls.find(lsub, from);
}

bool StartsText(std::string_view prefix, std::string_view s) {
  // The size test comes first, so that the slice has the full length of prefix.
  return s.size() >= prefix.size() && AnsiCompareText(s.substr(0, prefix.size()), prefix) == 0;
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && AnsiCompareText(s.substr(s.size() - suffix.size()), suffix) == 0;
}

bool ContainsText(std::string_view s, std::string_view sub) { return PosText(sub, s) != std::string_view::npos; }

// ---- trimming, replacing, splitting ---------------------------------------------

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// The result points into the caller's text and must not outlive it. The casts matter where char is
// signed: bytes from 0x80 up would be negative there and be trimmed as blanks.
std::string_view TrimView(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(i, n - i);
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, unsigned flags) {
  // An empty from would match at every position without moving pos forward.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t hit = (flags & rfIgnoreCase) ? PosText(from, s, pos) : s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the match, so inserted text is not searched again: replacing "aa"
    // by "b" in "aaa" gives "ba".
    pos = hit + from.size();
    if (!(flags & rfReplaceAll)) break;
  }
  if (pos <= s.size()) out.append(s.substr(pos));
  return out;
}

// Empty pieces are kept: "a,,b," gives "a", "", "b" and "", and an empty text gives one empty
// item.
std::vector<std::string> SplitString(std::string_view s, char delimiter) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t hit = s.find(delimiter, start);
    if (hit == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, hit - start));
    start = hit + 1;
  }
}

std::string ReplaceLineBreaks(std::string_view s, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      // CR LF is taken as one break, otherwise it would yield the replacement twice.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.append(with);
    } else if (s[i] == '\n') {
      out.append(with);
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

// Doubled quotes become one; without a closing quote, the text up to the end is returned.
std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string out;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      return out;  // closing quote: anything after it is dropped
    }
    out += s[i++];
  }
  return out;
}

// ---- numbers ---------------------------------------------------------------------

std::string IntToStr(int64_t v) { return std::to_string(v); }
std::string UIntToStr(uint64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
  static const char* kHex = "0123456789ABCDEF";
  std::string r;
  // Digits come out lowest first and are reversed after padding: 255 with 4 digits goes from "FF"
  // over "FF00" to "00FF". The body runs once even for 0, giving "0".
  do {
    r += kHex[v & 15];
    v >>= 4;
  } while (v);
  while (static_cast<int>(r.size()) < digits) r += '0';
  std::reverse(r.begin(), r.end());
  return r;
}

// v is written only on success.
bool TryStrToInt64(std::string_view s, int64_t& v) {
  std::string t = Trim(s);
  std::string_view p = t;
  bool neg = false;
  if (!p.empty() && (p[0] == '-' || p[0] == '+')) {
    neg = p[0] == '-';
    p.remove_prefix(1);
  }
  int base = 10;
  if (!p.empty() && p[0] == '$') {
    base = 16;
    p.remove_prefix(1);
  } else if (p.size() > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p.remove_prefix(2);
  }
  if (p.empty()) return false;
  uint64_t u = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), u, base);
  // The number must use up the whole rest, so "12a" fails, as does a second sign.
  if (ec != std::errc() || ptr != p.data() + p.size()) return false;
  if (base == 10) {
    // The magnitude is parsed unsigned because the lowest value's, 9223372036854775808, does not
    // fit int64_t; 0 - u then wraps to the right bits.
    if (neg ? u > 9223372036854775808ull : u > 9223372036854775807ull) return false;
    v = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  } else {
    v = static_cast<int64_t>(neg ? 0 - u : u);  // hexadecimal keeps the bit pattern
  }
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& v) {
  int64_t w;
  if (!TryStrToInt64(s, w)) return false;
  // After a successful parse, these characters can only come from the prefix.
  const bool hex = Trim(s).find_first_of("$xX") != std::string::npos;
  // Hexadecimal may fill all 32 bits: "$FFFFFFFF" gives -1, while "4294967295" is refused.
  if (hex ? (w < INT32_MIN || w > static_cast<int64_t>(UINT32_MAX)) : (w < INT32_MIN || w > INT32_MAX)) return false;
  v = static_cast<int32_t>(static_cast<uint32_t>(w));
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

}  // namespace qel
