// fuzz-link: qel_rtl
// Text of any content through the code-page conversions: Windows-1252 keeps
// every byte through UTF-8 and back, UTF-8 of any content becomes UTF-16 and
// comes back as itself when it was valid (as U+FFFD where it was not), and
// UTF-16 bytes of any content in either order give valid UTF-8 that reads
// back as the same units, unpaired surrogates aside.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace {

using namespace qel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Windows-1252 <-> UTF-8.
  const std::string utf8 = AnsiToUtf8(bytes);
  if (!IsValidUtf8(utf8)) Fail("ANSI text gave invalid UTF-8");
  if (!IsAnsiRepresentable(utf8)) Fail("ANSI text is not representable in ANSI");
  std::string back;
  if (!TryUtf8ToAnsi(utf8, back) || back != bytes || Utf8ToAnsi(utf8) != bytes) Fail("an ANSI byte did not survive");

  // UTF-8 of any content -> ANSI: what has a form keeps it.
  std::string partial;
  const bool lossless = TryUtf8ToAnsi(bytes, partial);
  if (lossless != IsAnsiRepresentable(bytes)) Fail("TryUtf8ToAnsi and IsAnsiRepresentable disagree");
  if (lossless && Utf8ToAnsi(bytes) != partial) Fail("the lossless conversions disagree");

  // UTF-8 <-> UTF-16.
  const std::u16string units = Utf8ToUtf16(bytes);
  bool whole = true;
  const std::string again = Utf16ToUtf8(units, &whole);
  if (!whole) Fail("UTF-8 gave unpaired surrogates");
  if (!IsValidUtf8(again)) Fail("UTF-16 gave invalid UTF-8");
  if (IsValidUtf8(bytes) && again != bytes) Fail("valid UTF-8 did not come back");

  // UTF-16 bytes of any content, both orders.
  for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
    bool clean = true;
    const std::string text = Utf16BytesToUtf8(data, size, order, &clean);
    if (!IsValidUtf8(text)) Fail("UTF-16 bytes gave invalid UTF-8");
    const std::u16string read = Utf16FromBytes(data, size, order);
    if (read.size() != size / 2) Fail("a unit too many or too few");
    if (clean && Utf8ToUtf16(text) != read) Fail("clean UTF-16 did not come back");
    std::string written;
    AppendUtf16Bytes(written, read, order);
    if (written != bytes.substr(0, size & ~size_t(1))) Fail("units written back differ");
    const size_t text_size = Utf16TextSize(data, size);
    if (text_size > size || text_size % 2) Fail("a text size off the units");
  }
  return 0;
}
