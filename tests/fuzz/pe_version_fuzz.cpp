// fuzz-link: qel_components
// Executables of any content, and version blocks of any content: the reader
// finds a version resource or says there is none, and every value it finds
// lies inside the block, without reading past the input, crashing or
// hanging. The input is tried as a whole PE image and, on its own, as the
// VS_VERSIONINFO block such an image holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/pe_version.h"
#include "rtl/format.h"

namespace {

using namespace qel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void CheckInside(const std::vector<uint8_t>& block, const TVerValue& v) {
  const uint8_t* begin = block.data();
  const uint8_t* end = block.data() + block.size();
  if (v.data < begin || v.data > end || v.size > static_cast<size_t>(end - v.data))
    Fail("a value reaches outside its block");
}

// What ReadFileVersion and the report ask of a block.
void QueryBlock(const std::vector<uint8_t>& block) {
  TVerValue v;
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo", "\\\\", ""})
    if (VerQueryValue(block, path, v)) CheckInside(block, v);
  VS_FIXEDFILEINFO info;
  if (VerQueryFixedFileInfo(block, info) && info.dwSignature != VS_FFI_SIGNATURE) Fail("fixed info without signature");
  std::vector<uint32_t> translations;
  if (!VerQueryTranslations(block, translations)) translations = {0x04B00409u};
  if (translations.size() > 16) translations.resize(16);
  for (uint32_t t : translations) {
    const std::string table =
        Format("\\StringFileInfo\\%.4x%.4x\\", static_cast<int>(t & 0xFFFF), static_cast<int>(t >> 16));
    for (const char* name : {"FileVersion", "ProductVersion", "CompanyName"}) {
      std::string text;
      uint32_t length = 0;
      if (VerQueryValue(block, table + name, v)) CheckInside(block, v);
      VerQueryString(block, table + name, text, length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> block;
  if (ReadVersionResourceFromImage(image, block)) {
    if (block.size() < 6 || block.size() > 0x10000) Fail("a version block of impossible size");
    if (static_cast<size_t>(block[0] | block[1] << 8) != block.size()) Fail("the block is not its own length");
    QueryBlock(block);
  } else if (!block.empty()) {
    Fail("a failed read leaves bytes behind");
  }
  if (size <= 0x10000) QueryBlock(std::vector<uint8_t>(data, data + size));
  return 0;
}
