// fuzz-link: qel_components Qt6::Core
// Archive entry names made from file names of any bytes, the way the report
// names its logs and the attachment: the code-page step (a name that is no
// UTF-8 read as Windows-1252), the safe-name step and the free-name check,
// each name added to one archive. Every entry name must be well-formed
// UTF-8 without a character Windows refuses, a trailing dot or blank or a
// device name, and no two entries may be one file on Windows (names equal
// once every character is upper-cased as Windows' table does it, one code
// point at a time). The archive then reads back with the same names.
//
// The input is the file names, separated by NUL bytes (the one byte no file
// name holds); "/" in a name is a folder separator on disk, so the name is
// what follows the last one. A name starting with byte 0x01 goes under the
// folder "attachment".
#include <QChar>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "components/zip_writer.h"
#include "rtl/memory_stream.h"

namespace {

using namespace qel;

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "%s: \"", what);
  for (unsigned char c : name) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// written here apart from the code under test; the code points go to out.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += n;
  }
  return true;
}

bool IsDevice(const std::vector<char32_t>& name) {
  std::string stem;
  for (char32_t c : name) {
    if (c == '.') break;
    if (c >= 'a' && c <= 'z') c -= 32;
    stem += c == 0xB9 ? '1' : c == 0xB2 ? '2' : c == 0xB3 ? '3' : c < 0x80 ? static_cast<char>(c) : '?';
  }
  for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == d) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

// The name as Windows' upper-case table compares it.
std::u32string WindowsKey(const std::vector<char32_t>& name) {
  std::u32string key;
  for (char32_t c : name) key += static_cast<char32_t>(QChar::toUpper(static_cast<char32_t>(c)));
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  std::vector<std::string> added;
  std::set<std::u32string> keys;
  std::vector<char32_t> cps;
  size_t start = 0;
  for (int count = 0; start <= input.size() && count < 64; ++count) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view name = input.substr(start, end - start);
    start = end + 1;
    const bool attachment = !name.empty() && name[0] == '\x01';
    if (attachment) name.remove_prefix(1);
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() > 1024) name = name.substr(0, 1024);

    const std::string entry = zip.EntryNameForFile(name, attachment ? "attachment" : "");
    std::string_view file = entry;
    if (attachment) {
      if (file.substr(0, 11) != "attachment/") Fail("not under its folder", entry);
      file.remove_prefix(11);
    }
    if (!DecodeUtf8(file, cps)) Fail("not well-formed UTF-8", entry);
    if (cps.empty()) Fail("empty name", entry);
    for (char32_t c : cps)
      if (c < 0x20 || c == 0x7F || (c < 0x80 && std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) !=
                                                    std::string_view::npos))
        Fail("a character Windows refuses", entry);
    if (cps.back() == '.' || cps.back() == ' ') Fail("a trailing dot or blank", entry);
    if (IsDevice(cps)) Fail("a device name", entry);
    DecodeUtf8(entry, cps);
    if (!keys.insert(WindowsKey(cps)).second) Fail("one file on Windows with an earlier entry", entry);
    zip.AddFromBuffer(entry, name.data(), name.size(), 45000.0);
    added.push_back(entry);
  }
  zip.CloseArchive();

  TZipWriter reread(stream);
  reread.OpenArchive();
  if (reread.Count() != static_cast<int>(added.size())) Fail("entries lost", std::to_string(reread.Count()));
  for (int i = 0; i < reread.Count(); ++i)
    if (reread.Entry(i).name != added[static_cast<size_t>(i)]) Fail("read back under another name", added[i]);
  return 0;
}
