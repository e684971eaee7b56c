/*
 * Points QEL_PREFIX at a temporary folder before each test and puts the former value back
 * afterwards, resetting the registry cache at both switches. The setters open a new TRegistry on
 * each call and the file helper writes below the same folder, so they rely on SetUp having run.
 */
#include "support_tool/report_test_prefix.h"

#include <cstdlib>

namespace qel::test {

void ReportPrefixTest::SetUp() {
  const char* old = std::getenv("QEL_PREFIX");
  // An unset variable and an empty one both leave old_prefix_ empty; this flag lets TearDown tell
  // them apart.
  had_prefix_ = old != nullptr;
  old_prefix_ = old ? old : "";
  prefix_ = dir_.file("prefix");
  dir_.write("prefix/drive_c/windows/system32/.keep", "");
  setenv("QEL_PREFIX", prefix_.c_str(), 1);
  ResetRegistryCache();
}

void ReportPrefixTest::TearDown() {
  if (had_prefix_)
    setenv("QEL_PREFIX", old_prefix_.c_str(), 1);
  else
    unsetenv("QEL_PREFIX");
  ResetRegistryCache();
}

void ReportPrefixTest::SetString(TRootKey root, const std::string& key, const std::string& name,
                                 const std::string& value) {
  TRegistry reg(root);
  // A failed ASSERT leaves only this helper; the calling test runs on without the value.
  ASSERT_TRUE(reg.OpenKey("\\" + key, true)) << key;
  reg.WriteString(name, value);
}

void ReportPrefixTest::SetInteger(TRootKey root, const std::string& key, const std::string& name, int32_t value) {
  TRegistry reg(root);
  ASSERT_TRUE(reg.OpenKey("\\" + key, true)) << key;
  reg.WriteInteger(name, value);
}

void ReportPrefixTest::SetMultiSz(TRootKey root, const std::string& key, const std::string& name,
                                  const std::vector<std::string>& strings) {
  // UTF-16LE strings, each with its zero, and the empty string that ends the list.
  TRegValue value;
  value.name = name;
  value.type = REG_MULTI_SZ;
  for (const std::string& s : strings) {
    // One byte becomes one unit, so the strings must be ASCII: "A" gives 41 00.
    for (char c : s) value.data.insert(value.data.end(), {static_cast<uint8_t>(c), 0});
    value.data.insert(value.data.end(), {0, 0});
  }
  value.data.insert(value.data.end(), {0, 0});
  TRegistry reg(root);
  ASSERT_TRUE(reg.OpenKey("\\" + key, true)) << key;
  reg.WriteValue(value);
}

void ReportPrefixTest::CreateKey(TRootKey root, const std::string& key) {
  TRegistry reg(root);
  ASSERT_TRUE(reg.CreateKey("\\" + key)) << key;
}

std::string ReportPrefixTest::DriveFile(const std::string& relative, const std::string& bytes) {
  return dir_.write("prefix/drive_c/" + relative, bytes);
}

}  // namespace qel::test
