// fuzz-link: qel_product_tools
// Installed-product detection from a machine hive of any content: uninstall
// entries, the maker's branch and the driver's service key as a prepared
// registry may hold them (quoted and unquoted paths, versions of any text,
// paths out of the prefix, through "..", to other drives), over a small
// prefix with a few products' files. Detection ends, and what it reports
// holds: the count it returns is the number of items that are installed
// and shown or can be uninstalled (before two installs of one product leave
// the older one without its uninstaller), an executable it names is a file there,
// a log folder it names is a folder there, and every item describes itself.
//
// The input is the machine's hive (system.reg, any format the hive reader
// takes); the user's hive is empty.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_work_dir.h"
#include "components/registry.h"
#include "product_tools/all_products.h"
#include "product_tools/product_catalogue.h"
#include "rtl/string_list.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const fs::path& Prefix() {
  static const fs::path prefix = [] {
    const fs::path p = fuzz::work_dir() / "prefix";
    auto write = [&](const std::string& relative, const std::string& bytes) {
      fs::create_directories((p / relative).parent_path());
      std::ofstream(p / relative, std::ios::binary) << bytes;
    };
    write("drive_c/Program Files/Qel/Qel Backup 29/unins000.exe", "MZ");
    write("drive_c/Program Files/Qel/Qel Backup 29/QelBackup.exe", "MZ not a real program");
    write("drive_c/Program Files/Qel/Qel Media Hub2/QelMediaHub.exe", "MZ");
    write("drive_c/ProgramData/QEL/Qel Backup/1/Log/backup.log", "log");
    write("drive_c/windows/system32/drivers/gtressin.sys", "driver");
    write("drive_c/users/user/AppData/Roaming/QEL/legacy.log", "log");
    write("user.reg", "WINE REGISTRY Version 2\n\n");
    setenv("QEL_PREFIX", p.c_str(), 1);
    return p;
  }();
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& prefix = Prefix();
  std::ofstream(prefix / "system.reg", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ResetRegistryCache();

  TQelBasePrductList list;
  const int count = list.Init(true);
  if (count < 0) Fail("the catalogue could not be built", std::to_string(count));
  int expected = 0;
  TStringList lines;
  for (int i = 0; i < list.Count(); ++i) {
    TQelBaseProduct* item = list.Items(i);
    if (!item) Fail("a missing item", std::to_string(i));
    if ((item->Installed() && !item->HideIfNoUninstaller()) || item->CanUninstall()) ++expected;
    const std::string exe = item->ExePath();
    if (!exe.empty() && !IsFile(exe)) Fail("an executable that is no file", exe);
    const std::string log = item->LogFolder();
    if (!log.empty() && !IsFolder(log)) Fail("a log folder that is no folder", log);
    if (!item->ToStringList(&lines, true) || lines.Count() == 0) Fail("no description", item->ProductName());
    item->RegKey();
    item->local_version();
  }
  // Two installs of one product may lose an uninstaller after the count
  // (the older one's), never gain one.
  if (count < expected || count > list.Count())
    Fail("the count is not that of the items", std::to_string(count) + " " + std::to_string(expected));
  return 0;
}
