#pragma once
// THttpAddress: an http or https address as libcurl reads it. The transport
// hands libcurl the address text itself, so the parts libcurl's own URL
// parser finds in it are the parts the request goes to; every check of an
// address (the support server's setting at start-up, a relocation's target,
// a request's URL) reads them here, once, with that same parser, and never
// with a second reader that could see another host in the same text.
//
// Thread rules: a value; Parse keeps no state and may run on any thread.
#include <string>
#include <string_view>

#include "rtl/status.h"

namespace qel {

struct THttpAddress {
  std::string text;       // the address as given to Parse
  std::string scheme;     // "http" or "https", in lower case
  std::string host;       // an IPv6 literal without its brackets
  std::string port;       // as written; empty when the address names none
  std::string authority;  // host[:port] as it goes into a URL (brackets kept)
  std::string path;       // "/" when the address has none
  bool has_query = false;
  bool has_fragment = false;
  bool has_user = false;  // a user name or password before the host

  // Reads text into *out (left unchanged on failure). InvalidArgument when
  // text is no URL libcurl takes, is of another scheme than http or https,
  // or names no host. Spaces and control characters are refused, not
  // trimmed: the caller trims a setting where it reads it.
  static Status Parse(std::string_view text, THttpAddress* out);
};

}  // namespace qel
