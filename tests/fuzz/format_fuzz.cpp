// fuzz-link: qel_rtl
// Format with hostile format strings: it must either produce text or raise
// EConvertError, never crash or read past its arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fmt(reinterpret_cast<const char*>(data), size);
  try {
    (void)qel::Format(qel::TFormatSettings::EnUS(), fmt, 42, "text", 3.25, int64_t{-7}, 'c');
  } catch (const qel::EConvertError&) {
  }
  return 0;
}
