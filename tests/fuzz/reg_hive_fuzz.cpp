// fuzz-link: qel_components
// Hive files of any content: parsing never crashes, and a hive that loaded
// cleanly is written back to text that reads as the same tree, both as it was
// read and with every key formatted anew.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "components/reg_hive.h"

namespace {

using qel::RegHive;
using qel::RegHiveFormat;
using qel::RegHiveKey;
using qel::RegHiveRoot;

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n----\n%s\n----\n", what, text.c_str());
  std::abort();
}

bool SameTree(const RegHiveKey& a, const RegHiveKey& b) {
  if (qel::RegFoldName(a.name()) != qel::RegFoldName(b.name())) return false;
  if (a.values().size() != b.values().size()) return false;
  for (size_t i = 0; i < a.values().size(); ++i) {
    const auto& x = a.values()[i];
    const auto& y = b.values()[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  auto x = a.subkeys().begin(), y = b.subkeys().begin();
  for (; x != a.subkeys().end() && y != b.subkeys().end(); ++x, ++y)
    if (!SameTree(*x, *y)) return false;
  return x == a.subkeys().end() && y == b.subkeys().end();
}

bool AnyChanged(const RegHiveKey& key) {
  if (key.changed()) return true;
  for (const RegHiveKey& sub : key.subkeys())
    if (AnyChanged(sub)) return true;
  return false;
}

void TouchAll(RegHiveKey& key) {
  // Setting and removing a value formats the key anew without changing it.
  key.SetValue("\x01probe", 0, {});
  key.DeleteValue("\x01probe");
  for (RegHiveKey& sub : key.subkeys()) TouchAll(sub);
}

void CheckRoundTrip(const RegHive& hive, RegHiveRoot root, bool may_fail) {
  std::string out, error;
  error = hive.Serialize(out).message();
  if (!error.empty()) {
    if (may_fail) return;
    Fail(("a clean hive could not be written: " + error).c_str(), "");
  }
  const auto again = RegHive::Parse(out, root, "again");
  if (again->damaged()) Fail(("written hive does not read back: " + again->problems()[0]).c_str(), out);
  if (again->format() != hive.format()) Fail("written hive changed its form", out);
  if (!SameTree(hive.root(), again->root())) Fail("written hive reads as another tree", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (RegHiveRoot root : {RegHiveRoot::kMachine, RegHiveRoot::kUser}) {
    auto hive = RegHive::Parse(std::string(bytes), root, "fuzz");
    if (hive->damaged()) continue;
    // REGEDIT4 cannot hold every string a file in UTF-8 may carry, nor
    // Windows-1252 text that a rewrite would leave looking like UTF-8 (when
    // the line that made it invalid UTF-8 goes, as rewritten keys drop their
    // deletion lines): such a write is refused. An unchanged hive is
    // written as it was read, save the keys the file named twice.
    const bool regedit4 = hive->format() == RegHiveFormat::kRegedit4;
    CheckRoundTrip(*hive, root, regedit4 && AnyChanged(hive->root()));
    TouchAll(hive->root());
    CheckRoundTrip(*hive, root, regedit4);
  }
  return 0;
}
