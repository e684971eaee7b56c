// fuzz-link: qel_web
// A response as a hostile server sends it: the status line, the header lines
// the download client reads (Content-Range, Content-Encoding) and the body
// decoded within a limit, gzip bombs included. Nothing may crash or read out
// of bounds, no decoded body may pass its limit, and a Content-Range read as
// valid must describe a range.
//
// Input: two bytes giving the limit (0 to 65535), then the response bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "components/http_transport.h"
#include "rtl/string_list.h"
#include "rtl/strings.h"
#include "web/http_header.h"
#include "web/url_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = static_cast<size_t>(data[0]) << 8 | data[1];
  const std::string_view raw(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t split = raw.find("\r\n\r\n");
  const std::string_view head = raw.substr(0, split);
  const std::string_view body = split == std::string_view::npos ? std::string_view() : raw.substr(split + 4);

  qel::TStringList lines;
  lines.NameValueSeparator = ':';
  lines.SetText(std::string(head));
  std::string encoding;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i == 0) {
      int32_t code = -1;
      std::string reason = "untouched";
      if (!qel::ParseHttpStatusLine(lines[0], code, reason) && (code != -1 || reason != "untouched")) std::abort();
      continue;
    }
    const std::string value = qel::Trim(lines.ValueFromIndex(i));
    if (qel::SameText(qel::Trim(lines.Names(i)), "Content-Encoding")) encoding = value;
    qel::TContentRange range;
    if (qel::ParseContentRange(value, range)) {
      if (range.first < 0 || range.last < range.first || (range.total >= 0 && range.total <= range.last)) std::abort();
      if (range.Size() <= 0) std::abort();
    }
  }

  for (const std::string_view enc : {std::string_view(encoding), std::string_view("gzip")}) {
    std::string out;
    const qel::TBodyDecode result = qel::DecodeHttpBody(body, enc, limit, out);
    if (out.size() > limit) std::abort();
    if (enc != "gzip" && result == qel::TBodyDecode::bdOk && out != body) std::abort();
    if (enc != "gzip" && result == qel::TBodyDecode::bdCorrupt) std::abort();
  }
  std::string inflated;
  if (qel::InflateBody(body, inflated, limit) && inflated.size() > limit) std::abort();
  return 0;
}
