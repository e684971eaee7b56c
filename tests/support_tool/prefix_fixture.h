#pragma once
// A fresh Windows prefix (registry hives and drive_c) for one test, with the
// maker's products installed the way their installer leaves them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "components/registry.h"
#include "product_tools/product_catalogue.h"
#include "support/test_env.h"

namespace qel::test {

class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("QEL_PREFIX");
    old_prefix_ = old ? old : "";
    prefix_ = dir_.file("prefix");
    dir_.write("prefix/drive_c/.keep", "");
    setenv("QEL_PREFIX", prefix_.c_str(), 1);
    ResetRegistryCache();
    ProductTable().Reset();
  }
  void TearDown() override {
    setenv("QEL_PREFIX", old_prefix_.c_str(), 1);
    ResetRegistryCache();
    ProductTable().Reset();
  }
  // Writes a file below the prefix ("user.reg", "drive_c/...").
  std::string Write(const std::string& relative, const std::string& bytes) {
    ResetRegistryCache();
    return dir_.write("prefix/" + relative, bytes);
  }
  // A hive in Wine's form from its key blocks ("[Software\\\\QEL] 0\n...").
  std::string Hive(const std::string& name, const std::string& blocks) {
    return Write(name, "WINE REGISTRY Version 2\n\n#arch=win64\n\n" + blocks);
  }
  void SetString(TRootKey root, const std::string& key, const std::string& name, const std::string& value) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true)) << key;
    reg.WriteString(name, value);
  }

  // Installs the catalogue product through its uninstall entry (with an
  // uninstaller, without an executable) and creates its log folder; returns
  // that folder.
  std::string InstallProduct(int id) {
    TQelProduct* row = ProductTable().ProductByID(id);
    EXPECT_NE(row, nullptr) << id;
    if (!row) return "";
    const std::string folder = "Program Files/Qel/" + row->DB_ProductName + " " + std::to_string(id);
    Write("drive_c/" + folder + "/unins000.exe", "MZ");
    const std::string windows_folder = "C:\\Program Files\\Qel\\" + row->DB_ProductName + " " + std::to_string(id);
    const std::string key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + row->DB_GUID + "_is1";
    SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "DisplayVersion", std::to_string(row->DB_MajorVersion) + ".0");
    SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "UninstallString", windows_folder + "\\unins000.exe");
    SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "InstallLocation", windows_folder);
    const std::string log =
        "drive_c/ProgramData/QEL/" + row->DB_ProductName + "/" + std::to_string(row->DB_MajorVersion) + "/Log/";
    Write(log + ".keep", "");
    return prefix_ + "/" + log;
  }

  TempDir dir_;
  std::string prefix_;
  std::string old_prefix_;
};

// Sets a file's modification time to now minus the given days.
inline void SetAgeInDays(const std::string& path, double days) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = time(nullptr) - static_cast<time_t>(days * 86400);
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace qel::test
