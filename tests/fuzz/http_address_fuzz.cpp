// fuzz-link: qel_components
// Address reading with hostile text (a setting, a Location header): it must
// never crash, and what it accepts must be a whole http or https address
// with a host and a path, read the same way every time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/http_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qel::THttpAddress a;
  if (!qel::THttpAddress::Parse(text, &a).ok()) return 0;
  if (a.scheme != "http" && a.scheme != "https") std::abort();
  if (a.host.empty() || a.authority.empty() || a.path.empty() || a.path[0] != '/') std::abort();
  if (a.authority.compare(0, a.port.empty() ? a.authority.size() : a.authority.size() - a.port.size() - 1,
                          a.host.find(':') == std::string::npos ? a.host : "[" + a.host + "]") != 0)
    std::abort();
  qel::THttpAddress again;
  if (!qel::THttpAddress::Parse(a.text, &again).ok()) std::abort();
  if (again.host != a.host || again.port != a.port || again.path != a.path || again.has_user != a.has_user ||
      again.has_query != a.has_query || again.has_fragment != a.has_fragment)
    std::abort();
  return 0;
}
