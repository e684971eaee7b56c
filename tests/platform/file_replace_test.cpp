// Replacing a file whole: a full disk (a file-size limit in a child process
// stands in for one) and a missing folder leave the old file and no partial
// one; a link at the target is replaced, its target untouched.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileContents, TheNewFileOrTheOldOneNeverAPart) {
  test::TempDir dir;
  const std::string target = dir.write("out/report.qelrep", "old report");
  const std::string bytes(64 * 1024, 'n');

  // The disk fills up after 4 KiB: the write fails, the old file stays whole.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Status written = ReplaceFileContents(target, bytes.data(), bytes.size(), 0600);
    ::_exit(written.ok() ? 0 : written.message().find(target) != std::string::npos ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write must fail, naming the file";
  EXPECT_EQ(test::read_file(target), "old report");
  EXPECT_EQ(Names(dir.file("out")), std::vector<std::string>{"report.qelrep"}) << "a partial file was left";

  // A folder that is not there.
  const Status missing = ReplaceFileContents(dir.file("none/report.qelrep"), bytes.data(), bytes.size(), 0600);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.code(), StatusCode::kIOError);
  EXPECT_NE(missing.message().find("none/report.qelrep"), std::string::npos) << missing.message();
  EXPECT_FALSE(fs::exists(dir.file("none")));

  // A link at the target: replaced by the file, never written through.
  const std::string victim = dir.write("victim", "keep");
  fs::remove(target);
  fs::create_symlink(victim, target);
  const Status replaced = ReplaceFileContents(target, bytes.data(), bytes.size(), 0640);
  ASSERT_TRUE(replaced.ok()) << replaced.message();
  EXPECT_EQ(test::read_file(victim), "keep");
  EXPECT_EQ(test::read_file(target), bytes);
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.file("out")), std::vector<std::string>{"report.qelrep"});
}

}  // namespace
}  // namespace qel
