#pragma once
// The upload counters of the main window: what the HTTP client announced and
// moved, and the two parts of the request body. Plain data on the GUI thread.
#include <cstdint>

namespace qel {

struct TStatPost {
  int64_t WorkCountMax = 0;  // size announced when a transfer begins
  int64_t WorkCount = 0;     // bytes moved so far in that transfer
  int64_t PostTextSize = 0;  // request body less the archive
  int64_t PostFileSize = 0;  // the archive

  void Init() { *this = TStatPost(); }
};

}  // namespace qel
