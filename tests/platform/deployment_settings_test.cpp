/*
 * Holds the deployment settings to two rules: the README documents exactly the built-in table, and
 * an environment variable overrides a built-in value unless it is empty. The first test parses the
 * README's table and compares it row by row with SettingRows(); the second changes one variable
 * through a test OS port and reads the setting after each change.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/deployment_settings.h"
#include "support/test_env.h"
#include "support/test_os_port.h"

namespace qel {
namespace {

struct ReadmeRow {
  std::string variable, meaning, default_text;
};

// The rows of the README's table under "## Settings", its header left out.
std::vector<ReadmeRow> ReadmeSettingsTable() {
  std::istringstream in(test::read_file(test::test_source_dir() + "/../../README.md"));
  std::vector<ReadmeRow> rows;
  std::string line;
  bool in_section = false;
  bool header_seen = false;
  while (std::getline(in, line)) {
    // A "### " subheading does not match, so it stays inside the section; the next "## " ends it.
    if (line.rfind("## ", 0) == 0) {
      if (in_section) break;
      in_section = line == "## Settings";
      continue;
    }
    if (!in_section || line.rfind("| ", 0) != 0) continue;  // the rule under the header starts "|-"
    if (!header_seen) {
      header_seen = true;
      continue;
    }
    std::vector<std::string> cells;
    // The index rests on the space after a bar, so a cell starts one further on. In "| a | bb | c
    // |" it goes 1, 5, 10; the last cell ends at the closing " |".
    for (size_t at = 1; at < line.size();) {
      const size_t bar = line.find(" | ", at);
      const size_t end = bar == std::string::npos ? line.rfind(" |") : bar;
      cells.push_back(line.substr(at + 1, end - at - 1));
      if (bar == std::string::npos) break;
      at = bar + 2;
    }
    // ADD_FAILURE does not end the function, so the rows after a malformed one are still read.
    if (cells.size() == 3)
      rows.push_back({cells[0], cells[1], cells[2]});
    else
      ADD_FAILURE() << "not a row of three cells: " << line;
  }
  return rows;
}

TEST(DeploymentSettings, TheReadmeTableIsTheSettingsTable) {
  const std::vector<ReadmeRow> readme = ReadmeSettingsTable();
  const auto rows = SettingRows();
  // Has to stop the test on a mismatch, as the loop uses one index for both tables.
  ASSERT_EQ(readme.size(), rows.size()) << "one README row per setting";
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].variable);
    EXPECT_EQ(static_cast<size_t>(rows[i].id), i) << "the table follows the enumeration";
    EXPECT_EQ(readme[i].variable, std::string("`") + rows[i].variable + "`");
    EXPECT_EQ(readme[i].meaning, rows[i].meaning);
    EXPECT_EQ(readme[i].default_text, rows[i].default_text);
  }
}

TEST(DeploymentSettings, TheEnvironmentOverridesTheBuiltInValueUnlessEmpty) {
  const char* name = SettingName(TSetting::SupportEmail);
  test::TTestOsPort os;
  os.Set(name, nullptr);
  EXPECT_FALSE(SettingIsSet(TSetting::SupportEmail));
  EXPECT_EQ(SettingValue(TSetting::SupportEmail), "support@qel-software.example");
  os.Set(name, "");
  EXPECT_FALSE(SettingIsSet(TSetting::SupportEmail));
  EXPECT_EQ(SettingValue(TSetting::SupportEmail), "support@qel-software.example");
  // A value cached by the earlier reads would fail here.
  os.Set(name, "help@example.org");
  EXPECT_TRUE(SettingIsSet(TSetting::SupportEmail));
  EXPECT_EQ(SettingValue(TSetting::SupportEmail), "help@example.org");
}

}  // namespace
}  // namespace qel
