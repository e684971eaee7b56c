// fuzz-link: qel_support_tool
// The registry export of hives of any content ("qelreg.ini" of the report):
// the maker's branch of the user's hive and of the machine's, one after the
// other as the report summary writes them. The text must stay REGEDIT4 text
// line by line whatever the hive holds: no line break inside a line, every
// key line "[HKEY_...\Software\QEL...]" after an empty line, then only value
// lines ("@=" or a quoted name and "="), each value text one of the three
// forms (a quoted string whose every backslash and quote is escaped and
// whose line breaks are written \r and \n; "dword:" and 8 lower-case hex
// digits; "hex:" and comma-separated lower-case hex bytes).
//
// The input is the user's hive (any format the hive reader takes); the
// machine's hive is a small fixed one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_work_dir.h"
#include "components/registry.h"
#include "rtl/string_list.h"
#include "support_tool/reg_export.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;

[[noreturn]] void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "%s: \"", what);
  for (unsigned char c : line) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\"\n");
  std::abort();
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool ValidValueText(std::string_view v) {
  if (v.substr(0, 6) == "dword:") {
    if (v.size() != 14) return false;
    for (char c : v.substr(6))
      if (!IsLowerHex(c)) return false;
    return true;
  }
  if (v.substr(0, 4) == "hex:") {
    v.remove_prefix(4);
    for (size_t i = 0; i < v.size(); i += 3) {
      if (i + 2 > v.size() || !IsLowerHex(v[i]) || !IsLowerHex(v[i + 1])) return false;
      if (i + 2 < v.size() && v[i + 2] != ',') return false;
      if (i + 2 == v.size() - 1) return false;  // a trailing comma
    }
    return true;
  }
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '"') return false;
    if (v[i] == '\\') {
      if (i + 2 >= v.size() || std::string_view("\\\"rn").find(v[i + 1]) == std::string_view::npos) return false;
      ++i;
    }
  }
  return true;
}

// A named value's line: a quoted name (not escaped, so it may hold quotes
// itself) and a value text; true when some split reads so.
bool ValidNamedValue(std::string_view line) {
  if (line.size() < 3 || line[0] != '"') return false;
  for (size_t at = line.find("\"=", 1); at != std::string_view::npos; at = line.find("\"=", at + 1))
    if (ValidValueText(line.substr(at + 2))) return true;
  return false;
}

void CheckExport(const TStringList& list, const std::string& root_name, int first) {
  bool in_key = false;
  for (int i = first; i < list.Count(); ++i) {
    const std::string& line = list[i];
    if (line.find_first_of("\r\n") != std::string::npos) Fail("a line break inside a line", line);
    if (line.empty()) {
      if (i + 1 >= list.Count() || list[i + 1].empty() || list[i + 1][0] != '[') Fail("an empty line not before a key", line);
      in_key = false;
      continue;
    }
    if (line[0] == '[' && !in_key && i > first && list[i - 1].empty()) {
      const std::string branch = "[" + root_name + "\\Software\\QEL";
      if (line.compare(0, branch.size(), branch) != 0 || line.back() != ']')
        Fail("a key line outside the branch", line);
      in_key = true;
      continue;
    }
    if (!in_key) Fail("a value line outside a key", line);
    if (line.compare(0, 2, "@=") == 0 ? !ValidValueText(std::string_view(line).substr(2)) : !ValidNamedValue(line))
      Fail("a value line that is not REGEDIT4", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path prefix = [] {
    const fs::path p = fuzz::work_dir() / "prefix";
    fs::create_directories(p / "drive_c");
    std::ofstream(p / "system.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\QEL\\\\Studio] 0\n\"Path\"=\"C:\\\\a\\\"b\"\n";
    setenv("QEL_PREFIX", p.c_str(), 1);
    return p;
  }();
  std::ofstream(prefix / "user.reg", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ResetRegistryCache();

  TStringList list;
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "Software\\QEL", list, false);
  if (list.Count() < 1 || list[0] != "REGEDIT4") Fail("no header line", list.Count() ? list[0] : "");
  CheckExport(list, "HKEY_CURRENT_USER", 1);
  const int machine = list.Count();
  ExportRegistryKey(TRootKey::HKEY_LOCAL_MACHINE, "\\Software\\QEL", list, true);
  CheckExport(list, "HKEY_LOCAL_MACHINE", machine);
  if (list.Count() == machine) Fail("the machine's branch is missing", "");
  return 0;
}
