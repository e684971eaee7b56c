// The 32-bit view of a 64-bit prefix's machine hive, on a parsed hive.
#include "components/reg_wow64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/reg_hive.h"
#include "rtl/strings.h"

namespace qel {
namespace {

using Path = std::vector<std::string>;

// An empty text becomes an empty path, not a path with one empty name, so that "" in the tables
// below stands for the root of the hive.
Path P(std::string_view text) {
  Path out;
  if (!text.empty())
    for (std::string& part : SplitString(text, '\\')) out.push_back(std::move(part));
  return out;
}

// Joins the names with single backslashes, the reverse of P, so that the tables can hold plain
// text. An empty path gives "", which is how the twin table writes that a path has no twin.
std::string Text(const Path& path) {
  std::string out;
  for (const std::string& name : path) out += (out.empty() ? "" : "\\") + name;
  return out;
}

// This is a raw string, so the doubled backslashes are in the hive text itself, where they stand
// for one separator. Studio\5 lies on both sides, Studio\4 only under Wow6432Node and DirectX only
// natively, and each side has a CLSID entry of its own.
const char kHive[] = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Classes\\.qst]
@="QEL.Studio"
[Software\\Classes\\CLSID\\{11111111-0000-0000-0000-000000000064}]
[Software\\Classes\\Wow6432Node\\CLSID\\{22222222-0000-0000-0000-000000000032}]
[Software\\Microsoft\\DirectX]
[Software\\QEL\\Studio\\5]
[Software\\Wow6432Node\\QEL\\Studio\\5]
[Software\\Wow6432Node\\QEL\\Studio\\4]
[Software\\Wow6432Node\\Microsoft\\Windows]
[System\\Setup]
)";

// The line counts only ahead of the first key, with either kind of line ending. Text without it,
// even empty text, is not 64-bit.
TEST(RegWow64, TheArchitectureLineOfTheHeaderDecides) {
  EXPECT_TRUE(HiveTextIsWin64(kHive));
  EXPECT_TRUE(HiveTextIsWin64("WINE REGISTRY Version 2\r\n\r\n#arch=win64\r\n\r\n[A]\r\n"));
  EXPECT_FALSE(HiveTextIsWin64("WINE REGISTRY Version 2\n\n#arch=win32\n\n[A]\n"));
  EXPECT_FALSE(HiveTextIsWin64("WINE REGISTRY Version 2\n\n[A]\n#arch=win64\n"));  // a value line, not the header
  EXPECT_FALSE(HiveTextIsWin64("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n"));
  EXPECT_FALSE(HiveTextIsWin64(""));
}

// No hive is needed here, as the twin is worked out from the names alone. Wow6432Node goes in
// after Software, or after Software\Classes for the classes, and the caller's spelling is kept.
// The result is empty outside Software, and where the path already has Wow6432Node at that place.
// Deeper down the name means nothing special, so Software\QEL\Wow6432Node still has a twin.
TEST(RegWow64, TwinsOfKeyPaths) {
  const struct {
    const char* path;
    const char* twin;
  } cases[] = {
      {"Software", "Software\\Wow6432Node"},
      {"SOFTWARE\\QEL\\Studio", "SOFTWARE\\Wow6432Node\\QEL\\Studio"},
      {"Software\\Classes", "Software\\Classes\\Wow6432Node"},
      {"Software\\classes\\CLSID\\{x}", "Software\\classes\\Wow6432Node\\CLSID\\{x}"},
      {"Software\\wow6432node\\QEL", ""},  // names the 32-bit key itself
      {"Software\\Classes\\Wow6432Node", ""},
      {"Software\\QEL\\Wow6432Node", "Software\\Wow6432Node\\QEL\\Wow6432Node"},
      {"System\\Setup", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Wow64Twin(P(c.path))), c.twin) << c.path;
}

// The twin is tried first, then the native key. The choice is made for the whole path and not name
// by name: CLSID lies at its twin, yet the {11111111-...} key below it is found natively.
TEST(RegWow64, KeysLieAtTheirTwinWhenItExistsElseNatively) {
  const auto hive = RegHive::Parse(kHive, RegHiveRoot::kMachine, "system.reg");
  ASSERT_FALSE(hive->damaged());
  const struct {
    const char* path;
    const char* at;
  } cases[] = {
      {"Software\\QEL\\Studio\\5", "Software\\Wow6432Node\\QEL\\Studio\\5"},  // the twin hides the native key
      {"software\\qel\\studio\\4", "software\\Wow6432Node\\qel\\studio\\4"},  // names as asked
      {"Software\\Microsoft\\DirectX", "Software\\Microsoft\\DirectX"},       // shared: only native
      {"Software\\Microsoft", "Software\\Wow6432Node\\Microsoft"},
      {"Software\\Classes\\.qst", "Software\\Classes\\.qst"},
      {"Software\\Classes\\CLSID", "Software\\Classes\\Wow6432Node\\CLSID"},
      {"Software\\Classes\\CLSID\\{11111111-0000-0000-0000-000000000064}",
       "Software\\Classes\\CLSID\\{11111111-0000-0000-0000-000000000064}"},
      {"Software\\Wow6432Node\\QEL", "Software\\Wow6432Node\\QEL"},
      {"System\\Setup", "System\\Setup"},
      // Missing keys lie below where their nearest existing ancestor lies.
      {"Software\\QEL\\Studio\\5\\Plugins\\A", "Software\\Wow6432Node\\QEL\\Studio\\5\\Plugins\\A"},
      {"Software\\Microsoft\\DirectX\\New", "Software\\Microsoft\\DirectX\\New"},
      {"Software\\NewVendor", "Software\\Wow6432Node\\NewVendor"},
      {"Software\\Classes\\.new", "Software\\Classes\\Wow6432Node\\.new"},
      {"System\\Missing", "System\\Missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Wow64KeyPath(*hive, P(c.path))), c.at) << c.path;

  // Without a Wow6432Node key at all, every path stays native.
  const auto plain = RegHive::Parse("WINE REGISTRY Version 2\n\n#arch=win64\n\n[Software\\\\QEL]\n",
                                    RegHiveRoot::kMachine, "system.reg");
  // The nearest existing ancestor here is the native Software\QEL. On the next line it is Software
  // itself, whose twin this hive lacks.
  EXPECT_EQ(Text(Wow64KeyPath(*plain, P("Software\\QEL\\New"))), "Software\\QEL\\New");
  EXPECT_EQ(Text(Wow64KeyPath(*plain, P("Software\\Other"))), "Software\\Other");
}

// For Software the twin gives QEL and Microsoft. The native side then adds Classes and
// Wow6432Node, but not its own QEL and Microsoft, which are hidden.
TEST(RegWow64, SubKeysAreTheTwinsThenTheNativeKeysTheyDoNotHide) {
  const auto hive = RegHive::Parse(kHive, RegHiveRoot::kMachine, "system.reg");
  const struct {
    const char* path;
    const char* names;
  } cases[] = {
      {"Software", "QEL,Microsoft,Classes,Wow6432Node"},
      {"Software\\Microsoft", "Windows,DirectX"},
      {"Software\\QEL\\Studio", "5,4"},
      {"Software\\Classes", "CLSID,.qst,Wow6432Node"},
      {"Software\\Classes\\CLSID", "{22222222-0000-0000-0000-000000000032},{11111111-0000-0000-0000-000000000064}"},
      {"Software\\Wow6432Node", "QEL,Microsoft"},
      {"", "Software,System"},
      {"Software\\Missing", ""},
  };
  for (const auto& c : cases) {
    const Path path = P(c.path);
    std::string names;
    for (const std::string& name : Wow64SubkeyNames(*hive, path)) {
      names += (names.empty() ? "" : ",") + name;
      Path child = path;
      child.push_back(name);
      // A listed name must also be found when its path is mapped again, since the child may lie on
      // the other side from its parent.
      EXPECT_NE(hive->FindKey(Wow64KeyPath(*hive, child)), nullptr) << c.path << " lists " << name;
    }
    EXPECT_EQ(names, c.names) << c.path;
  }
}

}  // namespace
}  // namespace qel
