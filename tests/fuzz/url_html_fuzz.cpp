// fuzz-link: qel_web
// URLs and web texts from outside (a relocation's Location, a page, a
// Content-Disposition): splitting, percent- and HTML-decoding and the
// document-name cleaning must never crash or read out of bounds, and keep
// the promises the callers build on (a cleaned name holds none of the
// characters a file name may not hold, a document name stays short).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/strings.h"
#include "web/url_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)qel::IsValidUrl(text);
  const qel::TUrlParts parts = qel::SplitUrl(text);
  for (int part = -1; part <= 6; ++part) (void)qel::UrlPart(text, part);
  (void)qel::UrlAuthority(text);
  (void)qel::ShortHost(text);
  if (parts.host.find('/') != std::string::npos) std::abort();

  for (const uint32_t code_page : {qel::kCodePageAnsi, qel::kCodePageUtf8}) {
    (void)qel::UrlDecode(text, code_page, false);
    (void)qel::UrlDecode(text, code_page, true);
  }
  // Windows-1252 is read into valid UTF-8 whatever the bytes.
  if (!qel::IsValidUtf8(qel::UrlDecode(text, qel::kCodePageAnsi, false))) std::abort();

  std::string decoded;
  (void)qel::HtmlDecode(text, decoded);
  (void)qel::StripControlChars(text);
  (void)qel::NormaliseExtension(text);

  const std::string clean = qel::CleanWebName(text);
  if (clean.find_first_of("\\/:*?\"<>|") != std::string::npos) std::abort();
  for (const bool cleaned : {false, true}) {
    const std::string doc = qel::AdjustWebDocName(text, cleaned);
    if (doc.size() > 4 * 255) std::abort();  // 255 characters at most
  }

  std::string url = "http://host/path";
  (void)qel::AddUrlParam(url, text, text);
  return 0;
}
