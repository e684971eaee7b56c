// fuzz-link: qel_imagery
// Colour texts from outside (settings, skins): every input is read as a
// colour text with and without messages, never a crash or a read past the
// text; the text a colour is written as reads back to the same colour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imagery/bgra.h"
#include "imagery/imagery_units.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qel::TUnitsScope units(qel::ImageryUnits());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const qel::TBGRA read = qel::TBGRA::FromString(text);
  qel::TBGRA tried = qel::TBGRA::From(0x12345678);
  tried.try_setas_string(text, qel::TBGRA::From(0xFF010203));
  Check(qel::TBGRA::FromString(read.ToString()) == read);
  Check(qel::TBGRA::FromString(tried.ToString()) == tried);
  return 0;
}
