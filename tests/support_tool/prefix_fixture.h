#pragma once
// A fresh Windows prefix (registry hives and drive_c) for one test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/registry.h"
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
  }
  void TearDown() override {
    setenv("QEL_PREFIX", old_prefix_.c_str(), 1);
    ResetRegistryCache();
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

  TempDir dir_;
  std::string prefix_;
  std::string old_prefix_;
};

}  // namespace qel::test
