// The port: what a test port answers, and the runtime folder that counts
// as private.
#include "platform/os_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"
#include "support/test_os_port.h"

namespace qel {
namespace {

TEST(OsPort, ATestPortAnswersForItsVariablesOnlyAndEndsWithItsScope) {
  const std::string real_prefix = VariableText("QEL_PREFIX");  // the test main sets it
  // Were the variable empty in the real environment, hiding it below and finding it again at the
  // end would prove nothing.
  ASSERT_FALSE(real_prefix.empty());
  {
    test::TTestOsPort outer;
    // Setting nullptr makes the port answer "unset" and so hides the real value. That differs from
    // a variable the port was never told about, such as HOME below, which is passed on to the real
    // port.
    outer.Set("QEL_PREFIX", nullptr).Set("QEL_OS_PORT_PROBE", "");
    EXPECT_FALSE(OsPort().Variable("QEL_PREFIX").has_value());
    // An empty value is a value, though no setting takes it.
    EXPECT_EQ(OsPort().Variable("QEL_OS_PORT_PROBE"), std::optional<std::string>(""));
    EXPECT_EQ(VariableText("QEL_OS_PORT_PROBE"), "");
    EXPECT_EQ(VariableText("HOME"), RealOsPort().Variable("HOME").value_or(""));
    {
      // Ports nest: the inner one answers until its block ends. As locals they end in reverse
      // order of their making, which is what brings the outer one back.
      test::TTestOsPort inner;
      inner.Set("QEL_PREFIX", "/inner");
      EXPECT_EQ(VariableText("QEL_PREFIX"), "/inner");
    }
    EXPECT_FALSE(OsPort().Variable("QEL_PREFIX").has_value()) << "the outer port is back";
  }
  // Compares addresses: the real port itself must be in place again, not merely one that gives the
  // same answers.
  EXPECT_EQ(&OsPort(), &RealOsPort());
  EXPECT_EQ(VariableText("QEL_PREFIX"), real_prefix);
  EXPECT_EQ(::getenv("QEL_OS_PORT_PROBE"), nullptr) << "the process's environment was never touched";
}

TEST(OsPort, OnlyAnAbsolutePrivateRealFolderIsTheRuntimeFolder) {
  test::TempDir dir;
  const std::string private_folder = dir.file("private"), open_folder = dir.file("open");
  // The umask narrows the mode of a new folder, so the chmod calls set it exactly. With 0755
  // others may list and enter the folder, which is enough to rule it out.
  std::filesystem::create_directory(private_folder);
  std::filesystem::create_directory(open_folder);
  ::chmod(private_folder.c_str(), 0700);
  ::chmod(open_folder.c_str(), 0755);
  // The link leads to the one folder that does qualify, so its refusal rests on being a link.
  std::filesystem::create_directory_symlink(private_folder, dir.file("link"));
  dir.write("file", "");
  ::chmod(dir.file("file").c_str(), 0600);
  // Names the same private folder from the working folder, so only the form of the path can be the
  // reason for the refusal.
  const std::string relative = std::filesystem::relative(private_folder).string();

  struct Case {
    const char* what;
    const char* value;  // nullptr: unset
    bool counts;
  };
  const std::string link = dir.file("link"), file = dir.file("file"), missing = dir.file("missing");
  const Case cases[] = {
      {"private folder", private_folder.c_str(), true}, {"open to others", open_folder.c_str(), false},
      {"link to a private folder", link.c_str(), false}, {"a file", file.c_str(), false},
      {"missing", missing.c_str(), false},               {"relative", relative.c_str(), false},
      {"empty", "", false},                              {"unset", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One port for each row, so that no value carries over to the next.
    test::TTestOsPort os;
    os.Set("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(PrivateRuntimeFolder(), c.counts ? std::string(c.value) : std::string());
  }
}

}  // namespace
}  // namespace qel
