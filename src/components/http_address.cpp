/*
 * Splits an address into its parts with libcurl's URL parser and accepts only http and https with
 * a host. Parse loads the text into a URL handle, and PartOf then fetches one part at a time. The
 * raw text is consulted again only for an empty query or fragment.
 */
#include "components/http_address.h"

#include <curl/curl.h>

#include <memory>

#include "rtl/strings.h"

namespace qel {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

// One part of the parsed URL; empty when the URL has none.
std::string PartOf(CURLU* u, CURLUPart part, bool* present = nullptr) {
  char* raw = nullptr;
  const bool got = curl_url_get(u, part, &raw, 0) == CURLUE_OK && raw;
  // Owns the libcurl string at once, so it is freed even if building the result throws.
  const CurlText text(raw);
  if (present) *present = got;
  return got ? std::string(text.get()) : std::string();
}

}  // namespace

Status THttpAddress::Parse(std::string_view text, THttpAddress* out) {
  auto refused = [&](const char* why) {
    return Status::InvalidArgument("\"" + std::string(text) + "\" is not an http or https URL: " + why);
  };
  const std::unique_ptr<CURLU, UrlHandleFree> u(curl_url());
  if (!u) return Status::Failed("the URL reader could not be made");
  const std::string whole(text);
  // With no flags set, libcurl guesses no scheme, so "host/path" is refused here.
  if (curl_url_set(u.get(), CURLUPART_URL, whole.c_str(), 0) != CURLUE_OK) return refused("malformed");

  // Filled locally and moved out only at the end, so a refusal leaves *out untouched.
  THttpAddress a;
  a.text = whole;
  a.scheme = LowerCase(PartOf(u.get(), CURLUPART_SCHEME));
  if (a.scheme != "http" && a.scheme != "https") return refused("another scheme");
  const std::string host = PartOf(u.get(), CURLUPART_HOST);
  if (host.empty()) return refused("no host");
  a.port = PartOf(u.get(), CURLUPART_PORT);
  a.authority = a.port.empty() ? host : host + ":" + a.port;
  // "[::1]" becomes "::1" here, while authority keeps "[::1]:8080".
  a.host = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
  a.path = PartOf(u.get(), CURLUPART_PATH);
  if (a.path.empty()) a.path = "/";
  PartOf(u.get(), CURLUPART_QUERY, &a.has_query);
  PartOf(u.get(), CURLUPART_FRAGMENT, &a.has_fragment);
  // libcurl calls an empty query or fragment ("...?", "...#") none; the
  // text still has one, and a check that refuses them must see it.
  const size_t hash = whole.find('#');
  a.has_fragment = a.has_fragment || hash != std::string::npos;
  a.has_query = a.has_query || whole.substr(0, hash).find('?') != std::string::npos;
  bool user = false, password = false;
  PartOf(u.get(), CURLUPART_USER, &user);
  PartOf(u.get(), CURLUPART_PASSWORD, &password);
  a.has_user = user || password;
  *out = std::move(a);
  return Status::Ok();
}

}  // namespace qel
