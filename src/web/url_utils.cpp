/*
 * Splits and extends URLs, turns web text into UTF-8 names, unpacks compressed bodies under a size
 * limit and collects regular expression captures. SplitUrl is the base for the functions that
 * return a part of a URL. CleanWebName chains the entity, percent and control character steps, and
 * AdjustWebDocName feeds it the last path segment. Inflate serves the body functions, which differ
 * in how they treat a failure. The one piece of shared state is the atomic default limit that
 * DecodeBody reads.
 */
#include "web/url_utils.h"

// Must come before pcre2.h, which uses it to map the unsuffixed pcre2 names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <exception>
#include <memory>

#include "common/various_utils.h"
#include "log/log_interfaces.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace

// ---- URLs ----------------------------------------------------------------------

bool IsHttpUrl(std::string_view url) { return StartsWith(url, "http"); }

bool IsValidUrl(std::string_view url) {
  return StartsWith(url, "http") || StartsWith(url, "rtmp") || StartsWith(url, "mms") || StartsWith(url, "rtsp");
}

TUrlParts SplitUrl(std::string_view url) {
  TUrlParts parts;
  std::string_view rest = url;
  const size_t scheme_end = url.find("://");
  const size_t first_sep = url.find_first_of("/?");
  if (scheme_end != std::string_view::npos && (first_sep == std::string_view::npos || scheme_end < first_sep)) {
    parts.protocol = LowerCase(url.substr(0, scheme_end));
    rest = url.substr(scheme_end + 3);
  }
  // The path keeps its leading "/" or "?" and includes the query.
  const size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  if (path_start != std::string_view::npos) parts.path = std::string(rest.substr(path_start));

  // The last "@" divides, so a password may contain one: "u:p@q@host" gives user "u", password
  // "p@q" and host "host".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    parts.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = std::string(userinfo.substr(colon + 1));
    authority = authority.substr(at + 1);
  }

  // A bracketed IPv6 address has colons of its own, so the port is looked for only after the "]":
  // "[::1]:80" gives host "::1" and port "80". Without a closing bracket everything after "["
  // becomes the host.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      parts.host = std::string(authority.substr(1));
    } else {
      parts.host = std::string(authority.substr(1, close - 1));
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty() && after.front() == ':') parts.port = std::string(after.substr(1));
    }
  } else {
    const size_t colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) parts.port = std::string(authority.substr(colon + 1));
  }
  return parts;
}

std::string UrlPart(std::string_view url, int part) {
  if (part < URL_PROTOCOL || part > URL_PATH) return {};
  TUrlParts p = SplitUrl(url);
  switch (part) {
    case URL_PROTOCOL:
      // A return statement does not move a member of a local by itself; std::move saves the copy.
      return std::move(p.protocol);
    case URL_USER:
      return std::move(p.user);
    case URL_PASSWORD:
      return std::move(p.password);
    case URL_HOST:
      return std::move(p.host);
    case URL_PORT:
      return std::move(p.port);
    default:
      return std::move(p.path);
  }
}

std::string UrlAuthority(std::string_view url) {
  const TUrlParts p = SplitUrl(url);
  if (p.host.empty()) return {};
  // SplitUrl removed the brackets of an IPv6 host; they go back on so that the port's colon stays
  // distinct.
  std::string out = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  if (!p.port.empty()) out += ":" + p.port;
  return out;
}

std::string ShortHost(std::string_view url) {
  const std::string host = UrlPart(url, URL_HOST);
  if (host.empty()) return {};
  const std::vector<std::string> labels = SplitString(host, '.');
  int32_t first = 0;
  if (labels.size() < 2 || (labels.size() == 4 && TryStrToInt(labels[0], first))) return std::string(url);
  return labels[labels.size() - 2] + "." + labels.back();
}

bool AddUrlParam(std::string& url, std::string_view name, std::string_view value) {
  if (name.empty() || value.empty() || url.empty()) return false;
  const std::string key = std::string(name) + "=";
  // The leading "&" or "?" keeps "id=" from being found inside "vid=". A parameter already present
  // counts as success and keeps its old value.
  if (url.find("&" + key) != std::string::npos || url.find("?" + key) != std::string::npos) return true;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += key;
  // The value is appended as it is, so the caller must have percent-encoded it where needed.
  url += value;
  return true;
}

bool AddUrlParams(std::string& url, const std::vector<std::string>& names, const std::vector<std::string>& values) {
  if (names.size() != values.size()) return false;
  // Kept for the rollback: when one pair is refused, the pairs added before it are taken out
  // again.
  const std::string before = url;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!AddUrlParam(url, names[i], values[i])) {
      url = before;
      return false;
    }
  }
  return true;
}

std::string UrlDecode(std::string_view text, uint32_t code_page, bool detect_utf8) {
  // The text is first collected as raw bytes, one for each decoded character, and only then
  // interpreted. "%C3%A9" yields the bytes C3 A9, which are valid UTF-8 and so become one
  // character when detection is on. A character above 0xFF contributes only its low eight bits.
  const std::u32string chars = Utf8ToCodePoints(text);
  std::string bytes;
  bytes.reserve(chars.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // An incomplete or non-hex escape, such as "%4" at the end or "%zz", stays in the text
    // literally.
    if (c == '%' && i + 2 < chars.size() && HexValue(chars[i + 1]) >= 0 && HexValue(chars[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(chars[i + 1]) * 16 + HexValue(chars[i + 2]));
      i += 2;
    } else if (c == '+') {
      bytes += ' ';
    } else {
      bytes += static_cast<char>(c & 0xFF);
    }
  }
  if (code_page == kCodePageUtf8 || (detect_utf8 && IsValidUtf8(bytes))) {
    // Invalid sequences (only possible when UTF-8 was forced) become U+FFFD.
    return IsValidUtf8(bytes) ? bytes : CodePointsToUtf8(Utf8ToCodePoints(bytes));
  }
  // Reached for each code page other than UTF-8 unless detection accepted the bytes; the value of
  // code_page itself is not used in the conversion.
  return AnsiToUtf8(bytes);
}

// ---- web texts -----------------------------------------------------------------

namespace {

struct NamedEntity {
  std::string_view name;
  char32_t code;
};

// HTML 4's special-character entity set.
constexpr std::array<NamedEntity, 32> kSpecialEntities{{
    {"quot", 0x22},     {"amp", 0x26},      {"lt", 0x3C},       {"gt", 0x3E},       {"OElig", 0x152},
    {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},    {"circ", 0x2C6},
    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"euro", 0x20AC},
}};

// Decodes the entity that starts at chars[i] ("&"); on success code holds
// its character and i the position after its ";".
bool DecodeEntity(const std::u32string& chars, size_t& i, char32_t& code) {
  size_t end = i + 1;
  while (end < chars.size() && chars[end] != ';') ++end;
  // Without a ";" anywhere ahead there is no entity. On every failure i is left unchanged.
  if (end >= chars.size()) return false;
  const std::u32string body = chars.substr(i + 1, end - i - 1);
  if (!body.empty() && body[0] == '#') {
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const size_t digits_from = hex ? 2 : 1;
    if (body.size() <= digits_from) return false;
    uint32_t value = 0;
    for (size_t k = digits_from; k < body.size(); ++k) {
      const int digit = HexValue(body[k]);
      // HexValue also accepts a to f, so decimal references need the extra check.
      if (digit < 0 || (!hex && digit > 9)) return false;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      // Checking after each digit keeps the next multiplication within 32 bits: at most 0x10FFFF *
      // 16 + 15 = 0x10FFFFF.
      if (value > 0x10FFFF) return false;
    }
    // Code points past 16 bits are kept whole (not cut to their low 16 bits);
    // a lone surrogate has no UTF-8 form.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
    code = value;
  } else {
    const std::string name = CodePointsToUtf8(body);
    bool found = false;
    for (const NamedEntity& e : kSpecialEntities) {
      // The comparison is case-sensitive, as "dagger" and "Dagger" are different characters.
      if (e.name == name) {
        code = e.code;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  i = end + 1;
  return true;
}

}  // namespace

// Stops at a NUL and drops line breaks without putting a space in their place, so "a\r\nb" becomes
// "ab". One bad entity, including a bare "&", fails the whole call; result then holds only the
// text before it, which is why CleanWebName goes back to its input.
bool HtmlDecode(std::string_view text, std::string& result) {
  result.clear();
  const std::u32string chars = Utf8ToCodePoints(text);
  size_t i = 0;
  while (i < chars.size() && chars[i] != 0) {
    const char32_t c = chars[i];
    if (c == '\r' || c == '\n') {
      ++i;
      if (i < chars.size() && (chars[i] == '\r' || chars[i] == '\n') && chars[i] != c) ++i;
      continue;
    }
    if (c == '&') {
      char32_t code = 0;
      if (!DecodeEntity(chars, i, code)) return false;
      // Direction marks written as entities are left out; the same characters written directly are
      // kept by the append below.
      if (code != 0x200E && code != 0x200F && code != 0x202B && code != 0x202C) Utf8Append(result, code);
      continue;
    }
    Utf8Append(result, c);
    ++i;
  }
  return true;
}

std::string StripControlChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
    // signed and would be dropped too.
    if (static_cast<unsigned char>(c) >= 32) out += c;
  }
  return out;
}

// Removes every dot, not just a leading one: " .MP4 " becomes "mp4" and "tar.gz" becomes "targz".
std::string NormaliseExtension(std::string_view text) {
  std::string s = Trim(AnsiLowerCase(text));
  std::string out;
  for (const char c : s) {
    if (c != '.') out += c;
  }
  return out;
}

std::string CleanWebName(std::string_view text) {
  std::string name;
  try {
    std::string decoded;
    name = HtmlDecode(text, decoded) ? decoded : std::string(text);
    // Entities are resolved before percent escapes, so an escape spelled with entities is decoded
    // as well. Control characters are stripped last because decoding can produce them, as "%0A"
    // does.
    name = UrlDecode(name, kCodePageAnsi, true);
  } catch (const std::exception&) {
    name = std::string(text);
  }
  return Trim(CleanFileName(StripControlChars(name)));
}

std::string AdjustWebDocName(std::string_view name, bool clean) {
  try {
    std::string_view s = name.substr(0, name.find('?'));
    if (s.empty() || s.back() == '/') return {};
    const size_t slash = s.rfind('/');
    if (slash != std::string_view::npos) s = s.substr(slash + 1);
    std::string doc = Utf8Left(s, 255);
    if (clean) doc = CleanWebName(doc);
    return doc;
  } catch (const std::exception& e) {
    // The loaded shared_ptr keeps the log root alive during the call, even if the global one is
    // replaced meanwhile.
    if (const std::shared_ptr<ILogRoot> root = global_log_root.load()) {
      try {
        root->add_exception_context("Raised in AdjustWebDocName", e);
      } catch (...) {
        // The name is still returned when even logging fails.
      }
    }
    return std::string(name);
  }
}

// ---- bodies --------------------------------------------------------------------

namespace {
// 256 << 20 is 268435456 bytes, or 256 MiB.
std::atomic<size_t> g_inflate_limit{size_t{256} << 20};
}  // namespace

// Relaxed order is enough, since the limit stands alone and publishes no other data.
size_t InflateLimit() { return g_inflate_limit.load(std::memory_order_relaxed); }
void SetInflateLimit(size_t bytes) { g_inflate_limit.store(bytes, std::memory_order_relaxed); }

namespace {

// Unpacks in steps of up to 16 KiB and appends each to out. Empty input counts as corrupt. After
// bdCorrupt, out may still hold what was unpacked before the error, so callers must go by the
// result.
TBodyDecode Inflate(std::string_view data, std::string& out, size_t limit) {
  constexpr TBodyDecode kCorrupt = TBodyDecode::bdCorrupt;
  out.clear();
  if (data.empty()) return kCorrupt;
  z_stream zs{};
  // 15 window bits + 32: gzip or zlib header, detected from the data.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return kCorrupt;
  // Created only after inflateInit2 succeeded, so that inflateEnd runs on each return from here
  // on.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t left = data.size();
  char chunk[16384];
  const auto feed = [&] {
    if (zs.avail_in == 0 && left > 0) {
      // avail_in is a uInt, so a larger body is handed over in pieces of at most 1 GiB. next_in is
      // not set again, because zlib advances it and the pieces are contiguous.
      const uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      zs.avail_in = take;
      left -= take;
    }
  };
  for (;;) {
    feed();
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    // Checked before appending, so out never exceeds the limit. With a limit of 20000 and two full
    // chunks, the first adds 16384 bytes and the second only 3616. A body of exactly the limit
    // passes.
    if (out.size() + produced > limit) {
      // A bomb, or simply too big: what fits stays, nothing more is made.
      out.append(chunk, limit - out.size());
      return TBodyDecode::bdTooLarge;
    }
    out.append(chunk, produced);
    switch (rc) {
      case Z_OK:
        break;
      case Z_STREAM_END:
        // Another gzip member may follow; anything else after the stream is ignored.
        feed();
        // 1F 8B is the gzip signature. The reset keeps the input position, so the next member's
        // output is appended to the same out.
        if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
          if (inflateReset(&zs) != Z_OK) return kCorrupt;
          break;
        }
        return TBodyDecode::bdOk;
      case Z_BUF_ERROR:
        // No progress was possible although the output chunk was empty, so with no input left the
        // stream ended early.
        if (zs.avail_in == 0 && left == 0) return kCorrupt;  // truncated
        break;
      default:
        return kCorrupt;  // corrupt data, a missing dictionary, no memory
    }
  }
}

}  // namespace

bool InflateBody(std::string_view data, std::string& out, size_t limit) {
  return Inflate(data, out, limit) == TBodyDecode::bdOk;
}

TBodyDecode DecodeHttpBody(std::string_view raw, std::string_view content_encoding, size_t limit, std::string& out) {
  // The comparison is exact; a body with any other encoding is copied unchanged, cut to the limit.
  if (content_encoding == "gzip") return Inflate(raw, out, limit);
  out.assign(raw.substr(0, std::min(raw.size(), limit)));
  return raw.size() > limit ? TBodyDecode::bdTooLarge : TBodyDecode::bdOk;
}

std::string DecodeBody(std::string_view data) {
  std::string out;
  // Plain data fails to inflate and is returned as it came. The same happens to a body over the
  // limit: its partial output is discarded.
  if (!InflateBody(data, out, InflateLimit())) return std::string(data);
  return out;
}

// ---- regular expressions ------------------------------------------------------

bool RegexGroups(std::string_view text, std::string_view pattern, TStringList* list) {
  if (!list) return false;
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &error_offset, nullptr),
      pcre2_code_free);
  if (!code) return false;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
  std::unique_ptr<pcre2_match_context, void (*)(pcre2_match_context*)> context(pcre2_match_context_create(nullptr),
                                                                               pcre2_match_context_free);
  if (!match || !context) return false;
  // Bounds the backtracking of lazy patterns over large pages.
  pcre2_set_match_limit(context.get(), 10'000'000);
  try {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    // start may equal the size, so that a pattern can still match the empty text at the end.
    while (start <= text.size()) {
      const int rc = pcre2_match(code.get(), subject, text.size(), start, 0, match.get(), context.get());
      if (rc == PCRE2_ERROR_NOMATCH) break;
      // Reaching the match limit ends here too; captures added by earlier matches remain in the
      // list.
      if (rc < 0) return false;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match.get());
      // Group 0, the whole match, is skipped. rc is one more than the highest group that was set.
      for (int g = 1; g < rc; ++g) {
        // Unset and empty groups add nothing, so list positions do not correspond to group
        // numbers: "(a)|(b)" over "ab" adds "a", then "b".
        if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] <= ov[2 * g]) continue;
        list->Add(std::string(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
      }
      if (ov[1] > ov[0]) {
        start = ov[1];
      } else {
        // An empty match: go on after the character it stands on.
        start = ov[1] + 1;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace qel
