#pragma once
// Free functions for URLs and web texts: URL tests and parts, the short host
// name, query parameters, percent-decoding, HTML entity decoding, document
// names taken from URLs and content dispositions, inflating compressed bodies
// and collecting regular-expression groups.
//
// Texts are UTF-8; "8-bit" data (bodies) are byte strings. All functions are
// pure apart from the process-wide inflate limit and the exception log of
// AdjustWebDocName, and are safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/string_list.h"

namespace qel {

// ---- URLs ----------------------------------------------------------------------

// The url starts with "http" (case-sensitive).
bool IsHttpUrl(std::string_view url);
// The url starts with "http", "rtmp", "mms" or "rtsp" (case-sensitive).
bool IsValidUrl(std::string_view url);

// The pieces of a URL: protocol (lower-cased, without "://"), user, password,
// host (without port, IPv6 without brackets), port, and path (from the first
// "/" or "?" after the host to the end, query included; empty when absent).
// A text without "://" is read as host and path.
struct TUrlParts {
  std::string protocol, user, password, host, port, path;
};
TUrlParts SplitUrl(std::string_view url);

enum : int { URL_PROTOCOL = 0, URL_USER = 1, URL_PASSWORD = 2, URL_HOST = 3, URL_PORT = 4, URL_PATH = 5 };
// One piece of SplitUrl by number (URL_*); empty for any other number.
std::string UrlPart(std::string_view url, int part);

// The host as it must be written back into a URL: with ":port" when the URL
// names a port, and an IPv6 host between brackets. Empty without a host.
std::string UrlAuthority(std::string_view url);

// The host's last two dot-separated labels ("www.a.example.com" gives
// "example.com"). Empty when the host is empty; the input text itself when
// the host has fewer than two labels or is an IPv4 address (four labels, the
// first an integer).
std::string ShortHost(std::string_view url);

// Appends name=value with "?" (no "?" in url yet) or "&". False, url
// unchanged, when name, value or url is empty; true, url unchanged, when url
// already holds "?name=" or "&name=". Nothing is encoded.
bool AddUrlParam(std::string& url, std::string_view name, std::string_view value);
// AddUrlParam for each pair in order. False when the lists differ in length,
// or, with url restored to what it was, when one pair fails.
bool AddUrlParams(std::string& url, const std::vector<std::string>& names, const std::vector<std::string>& values);

// Code pages UrlDecode understands: the ANSI code page (Windows-1252) and UTF-8.
constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageUtf8 = 65001;

// Percent-decoding: "%" and two hexadecimal digits give that byte, "+" a
// blank, any other character its low byte. The bytes are read as UTF-8 when
// code_page is kCodePageUtf8, or when detect_utf8 is set and they are valid
// UTF-8; otherwise as Windows-1252.
std::string UrlDecode(std::string_view text, uint32_t code_page, bool detect_utf8);

// ---- web texts -----------------------------------------------------------------

// Decodes one level of HTML entities: numeric ones (decimal, or hexadecimal
// after "#x"/"#X") and the 32 special-character names of HTML 4 (quot, amp,
// lt, gt, OElig, ..., euro). Line breaks and the direction marks U+200E,
// U+200F, U+202B, U+202C are dropped; decoding ends at a NUL character. When
// an entity cannot be decoded, result holds what was decoded before it and
// the result is false; true when the end was reached.
bool HtmlDecode(std::string_view text, std::string& result);

// The text without characters below 32.
std::string StripControlChars(std::string_view text);
// Lower-cased, trimmed, every dot removed.
std::string NormaliseExtension(std::string_view text);
// HTML entities and percent-escapes decoded (as far as they decode), control
// characters and the characters \ / : * ? " < > | removed, trimmed.
std::string CleanWebName(std::string_view text);
// The document name of a URL or file name: the text before its first "?",
// empty when that is empty or ends with "/"; otherwise at most 255
// characters after the last "/", cleaned with CleanWebName when clean is set.
std::string AdjustWebDocName(std::string_view name, bool clean);

// ---- bodies --------------------------------------------------------------------

// The most bytes InflateBody produces unless told otherwise (256 MiB at start).
size_t InflateLimit();
void SetInflateLimit(size_t bytes);

// Inflates gzip or zlib data (detected from the data; concatenated gzip
// members are inflated one after the other). False when the data is not
// compressed, is corrupt or truncated, or inflates to more than limit bytes;
// out then holds what was inflated before the failure.
bool InflateBody(std::string_view data, std::string& out, size_t limit);
// The data inflated (InflateBody with InflateLimit()); the data unchanged
// when it does not inflate.
std::string DecodeBody(std::string_view data);

// How a received body decoded.
enum class TBodyDecode : uint8_t { bdOk, bdTooLarge, bdCorrupt };
// A received body as its Content-Encoding says: inflated when the encoding
// is exactly "gzip" (gzip or zlib data, as InflateBody), else as it came.
// bdTooLarge when the body, or what it inflates to, is longer than limit
// bytes (out then holds what fitted); bdCorrupt when a gzip body does not
// inflate to its end (out: what inflated before the fault).
TBodyDecode DecodeHttpBody(std::string_view raw, std::string_view content_encoding, size_t limit, std::string& out);

// ---- regular expressions ------------------------------------------------------

// Matches pattern (case-insensitive, UTF-8, "." not matching line breaks)
// against text from start to end; for every match that captured groups,
// appends each non-empty group value from group 1 on to list. False when list
// is null, the pattern does not compile or matching fails; true otherwise,
// also when nothing matched.
bool RegexGroups(std::string_view text, std::string_view pattern, TStringList* list);

}  // namespace qel
