// fuzz-link: qel_product_tools
// A version file as the update server may send it: read as the check reads
// it (Windows-1252 text, split into lines), its first usable line gives the
// latest version, which is compared with a local one. Nothing may crash,
// the version is a trimmed single line, and the comparison is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/various_utils.h"
#include "product_tools/online_version_check.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(qel::kVersionFileMaxBytes)) return 0;  // a check reads no more
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qel::TStringList lines;
  lines.SetText(qel::AnsiToUtf8(bytes));
  const std::string version = qel::VersionFromVersionFile(lines);
  if (version != qel::Trim(version)) std::abort();
  if (version.find_first_of("\r\n") != std::string::npos) std::abort();
  // The comparison that decides "latest" gives one answer either way round.
  for (const char* local : {"1.0", "4.1.0.0", "", "2.5.1"}) {
    const int32_t ab = qel::CompareVersionText(local, version), ba = qel::CompareVersionText(version, local);
    if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0)) std::abort();
  }
  return 0;
}
