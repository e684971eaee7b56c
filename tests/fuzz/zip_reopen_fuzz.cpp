// Reopening an archive for appending: any bytes either open (and then take
// an entry, lose it again and close into an archive that opens once more) or
// are refused with EZipError and left exactly as they were.
// fuzz-link: qel_components
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "components/zip_writer.h"
#include "rtl/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  qel::TMemoryStream stream;
  if (size) stream.WriteBuffer(data, static_cast<int32_t>(size));
  qel::TZipWriter zip(stream);
  try {
    zip.OpenArchive();
  } catch (const qel::EZipError&) {
    if (static_cast<size_t>(stream.Size()) != size || (size && std::memcmp(stream.Memory(), data, size) != 0))
      __builtin_trap();  // a refused archive must be left untouched
    return 0;
  }
  const int count = zip.Count();
  const std::string text = "added by the fuzzer";
  zip.AddFromBuffer("fuzz.txt", text.data(), text.size(), 45000.0);
  zip.AddFromBuffer("second.txt", text.data(), text.size(), 45000.0);
  zip.DeleteLast();
  if (count > 0) zip.DeleteEntry(0);
  zip.CloseArchive();
  if (zip.ArchiveSize() != stream.Size()) __builtin_trap();
  qel::TZipWriter again(stream);
  again.OpenArchive();  // what we wrote must open
  if (again.Count() != (count > 0 ? count : 1)) __builtin_trap();
  again.CloseArchive();
  return 0;
}
