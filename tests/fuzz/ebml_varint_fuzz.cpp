// fuzz-link: qel_common
// Bytes of any content read as a run of EBML variable-length integers, as
// element headers are read: each integer takes the length its first byte
// gives, never reads past the bytes it may read (the input is copied to a
// buffer of its exact size), holds no more bits than that length carries,
// and the reserved first byte 0xFF raises the assertion and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/various_utils.h"
#include "rtl/exceptions.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t at) {
  std::fprintf(stderr, "%s at byte %zu\n", what, at);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> exact(data, data + size);
  size_t at = 0;
  for (;;) {
    const size_t available = exact.size() - at;
    uint64_t value = 7;
    uint32_t length = 0;
    bool ok = false;
    try {
      ok = qel::ReadEbmlVarInt(available ? exact.data() + at : nullptr, available, value, length);
    } catch (const qel::EAssertionFailed&) {
      if (available == 0 || exact[at] != 0xFF) Fail("an assertion for a sound first byte", at);
      ++at;  // a reader skips the reserved byte
      continue;
    }
    if (available > 0 && exact[at] == 0xFF) Fail("the reserved byte read as a number", at);
    if (length < 1 || length > 9) Fail("a length out of range", at);
    if (available > 0) {
      uint32_t expected = 1;
      while (expected <= 8 && !(exact[at] & (0x80u >> (expected - 1)))) ++expected;
      if (length != expected) Fail("a length other than the first byte's", at);
    }
    if (ok != (available > 0 && available >= length)) Fail("a result other than the bytes allow", at);
    if (!ok) {
      if (value != 0) Fail("a failed read with a value", at);
      break;
    }
    if (length <= 8 && (value >> (7 * length)) != 0) Fail("more bits than the length carries", at);
    at += length;
  }
  return 0;
}
