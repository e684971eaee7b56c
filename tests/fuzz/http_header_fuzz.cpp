// fuzz-link: qel_web
// Header parsing with hostile bytes: splitting, both sides' field parsing and
// the questions asked of a parsed header must never crash or read out of
// bounds, whatever arrives from the network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  std::string header, body;
  (void)qel::SplitHeaderBody(raw, header, body);

  qel::THttpIN in;
  in.DataHdr = raw;  // parse any bytes as a header, not only those with a valid first line
  (void)in.ParseHeaderFields();
  (void)in.FillData(raw);
  (void)in.HasContentLength();
  (void)in.IsF4m();
  (void)in.ReadContentDispositionCleaned();
  (void)in.DataBody();

  qel::THttpOUT out;
  out.DataHdr = raw;
  (void)out.ParseHeaderFields();
  (void)out.FillData(raw);
  qel::TStringList lines;
  (void)out.FillMissingHttpSockHeader(&lines);

  qel::THttpHdr pair;
  (void)pair.DissectHeader(raw);
  (void)pair.UrlReassembled();
  (void)pair.ReadDocName(true);
  (void)pair.Extension();
  return 0;
}
