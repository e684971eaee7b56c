#pragma once
// A private Windows prefix for the report tests: QEL_PREFIX points at a fresh
// folder for the length of one test, registry values are written through the
// real registry into its hives, and files are laid into its drive_c.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/registry.h"
#include "support/test_env.h"

namespace qel::test {

class ReportPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Values written into the prefix's hives (keys created on the way).
  void SetString(TRootKey root, const std::string& key, const std::string& name, const std::string& value);
  void SetInteger(TRootKey root, const std::string& key, const std::string& name, int32_t value);
  void SetMultiSz(TRootKey root, const std::string& key, const std::string& name,
                  const std::vector<std::string>& strings);
  void CreateKey(TRootKey root, const std::string& key);
  // A file at drive_c/<relative> ("/" between names); returns its Linux path.
  std::string DriveFile(const std::string& relative, const std::string& bytes = "x");

  TempDir dir_;
  std::string prefix_;

 private:
  std::string old_prefix_;
  bool had_prefix_ = false;
};

}  // namespace qel::test
