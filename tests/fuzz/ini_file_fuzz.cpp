// fuzz-link: qel_rtl
// INI text of any content: it reads without crashing, and what it read is
// written back (with and without the byte-order mark) to a text that reads
// as the same sections, keys and values, each value on its line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/ini_file.h"

namespace {

using namespace qel;

using Model = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Everything the file says, in order. Values are looked up by key too, so
// the first of two equal keys must be the one found.
Model Read(const TMemIniFile& ini) {
  Model m;
  for (const auto& s : ini.ReadSections()) {
    m.emplace_back(s.text, std::vector<std::pair<std::string, std::string>>{});
    for (const auto& k : ini.ReadSection(s.text))
      m.back().second.emplace_back(k.text, ini.ReadString(s.text, k.text, "\x01"));
    (void)ini.ReadInteger(s.text, "x", 0);
  }
  return m;
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n----\n%s\n----\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemIniFile ini;
  ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  const Model first = Read(ini);
  const std::string text = ini.Text();
  for (const std::string& written : {text, ini.Utf8WithBom()}) {
    TMemIniFile again;
    again.SetText(written);
    if (Read(again) != first) Fail("the written INI reads as another one", written);
  }
  // Every line is a section, a key or the blank line after a section, and
  // ends in CR LF: no value spans lines.
  size_t expected = 0;
  for (const auto& section : first) expected += section.second.size() + 2;
  size_t crlf = 0, cr = 0, lf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    cr += text[i] == '\r';
    lf += text[i] == '\n';
    crlf += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
  }
  if (crlf != expected || cr != expected || lf != expected) Fail("a value spans lines", text);
  return 0;
}
