// Files named from outside: a prepared log folder with links out of the
// prefix, links to the kernel's files, FIFOs, sockets and folders, next to
// the links Wine itself makes (the user's Documents into the home folder).
#include "platform/outside_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/special_files.h"
#include "support/test_env.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class OutsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_c_ = dir_.file("prefix/drive_c");
    home_ = dir_.file("home");
    dir_.write("prefix/drive_c/logs/app.log", "app");
    dir_.write("home/Documents/doc.log", "doc");
    dir_.write("elsewhere/secret.txt", "secret");
    fs::create_directories(drive_c_ + "/users/ann");
    fs::create_directories(drive_c_ + "/logs/sub");
    // Wine's own link of the user's documents into the home folder.
    fs::create_symlink(home_ + "/Documents", drive_c_ + "/users/ann/Documents");
    Link("docs.log", home_ + "/Documents/doc.log");
    Link("inner.log", "app.log");
    Link("chain.log", "inner.log");
    Link("secret.log", dir_.file("elsewhere/secret.txt"));
    Link("up.log", "../../../elsewhere/secret.txt");
    Link("env.log", "/proc/self/environ");
    Link("null.log", "/dev/null");
    Link("dangling.log", drive_c_ + "/gone.log");
    Link("pipe-link.log", "pipe.log");
  }
  void Link(const std::string& name, const std::string& target) {
    fs::create_symlink(target, drive_c_ + "/logs/" + name);
  }
  std::string Log(const std::string& name) const { return drive_c_ + "/logs/" + name; }

  // The refusal for path; a file that opens is read and its bytes kept.
  TFileRefusal Open(const std::string& path, const TFileRoots* roots, std::string* bytes = nullptr) {
    TFileRefusal refusal = TFileRefusal::kNone;
    const int fd = OpenOutsideFile(path, roots, refusal);
    EXPECT_EQ(fd < 0, refusal != TFileRefusal::kNone) << path;
    if (fd >= 0) {
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (bytes && n > 0) bytes->assign(buffer, static_cast<size_t>(n));
      ::close(fd);
    }
    return refusal;
  }

  test::TempDir dir_;
  std::string drive_c_, home_;
};

TEST_F(OutsideFileTest, LinksAreFollowedOnlyIntoTheAllowedFoldersAndOnlyToRegularFiles) {
  test::FifoWatch fifo(Log("pipe.log"));
  ASSERT_TRUE(fifo.Made());
  test::SocketFile socket(Log("socket.log"));
  ASSERT_TRUE(socket.Made());
  const TFileRoots roots({drive_c_, home_});

  struct Row {
    std::string path;
    TFileRefusal refusal;
    std::string bytes;
  };
  const Row rows[] = {
      {Log("app.log"), TFileRefusal::kNone, "app"},
      {Log("docs.log"), TFileRefusal::kNone, "doc"},  // a link into the home folder
      {Log("chain.log"), TFileRefusal::kNone, "app"},
      {drive_c_ + "/users/ann/Documents/doc.log", TFileRefusal::kNone, "doc"},  // through Wine's folder link
      {Log("secret.log"), TFileRefusal::kLinkOutside, ""},
      {Log("up.log"), TFileRefusal::kLinkOutside, ""},
      {Log("env.log"), TFileRefusal::kSystemFile, ""},
      {Log("null.log"), TFileRefusal::kSystemFile, ""},
      {"/proc/self/status", TFileRefusal::kSystemFile, ""},
      {Log("pipe.log"), TFileRefusal::kNotRegular, ""},
      {Log("pipe-link.log"), TFileRefusal::kNotRegular, ""},
      {Log("socket.log"), TFileRefusal::kNotRegular, ""},
      {Log("sub"), TFileRefusal::kNotRegular, ""},
      {Log("dangling.log"), TFileRefusal::kUnreadable, ""},
      {Log("missing.log"), TFileRefusal::kUnreadable, ""},
  };
  for (const Row& r : rows) {
    std::string bytes;
    EXPECT_EQ(Open(r.path, &roots, &bytes), r.refusal) << r.path << ": " << FileRefusalText(Open(r.path, &roots));
    EXPECT_EQ(bytes, r.bytes) << r.path;
  }

  // Without folders a link may lead anywhere but into the kernel's files.
  EXPECT_EQ(Open(Log("secret.log"), nullptr), TFileRefusal::kNone);
  EXPECT_EQ(Open(Log("env.log"), nullptr), TFileRefusal::kSystemFile);
  EXPECT_EQ(Open(Log("pipe.log"), nullptr), TFileRefusal::kNotRegular);
  EXPECT_FALSE(fifo.Stop()) << "an open waited on the FIFO";

  std::string resolved;
  TFileRefusal refusal;
  const int fd = OpenOutsideFile(Log("docs.log"), &roots, refusal, &resolved);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(resolved, fs::canonical(home_ + "/Documents/doc.log").string());
}

// Hidden folders of the home folder stay out whatever leads there, also when
// a root is the home folder itself (Wine links Documents to the home folder
// when it has no Documents folder), but a prefix in ~/.wine keeps its
// drive_c; a file with a second name stays out where the roots say so.
TEST_F(OutsideFileTest, HiddenFoldersOfTheHomeFolderAndHardLinksStayOut) {
  const std::string wine_c = dir_.file("home/.wine/drive_c");
  dir_.write("home/.wine/drive_c/logs/wine.log", "wine");
  dir_.write("home/.wine/user.reg", "hive");
  dir_.write("home/.ssh/id_rsa", "key");
  dir_.write("home/notes.txt", "notes");
  dir_.write("home/Documents/.git/config", "git");
  dir_.write("prefix/drive_c/logs/.cache/cached.log", "cached");
  fs::create_hard_link(Log("app.log"), drive_c_ + "/logs/second-name.log");
  Link("ssh.log", home_ + "/.ssh/id_rsa");
  Link("rel-ssh.log", fs::relative(home_ + "/.ssh/id_rsa", drive_c_ + "/logs").string());
  Link("hive.log", home_ + "/.wine/user.reg");
  Link("notes.log", home_ + "/notes.txt");
  Link("git.log", home_ + "/Documents/.git/config");

  TFileRoots roots({drive_c_, wine_c, home_});
  roots.KeepOutHiddenFoldersOf(home_);
  struct Row {
    std::string path;
    TFileRefusal refusal;
  };
  const Row rows[] = {
      {Log("notes.log"), TFileRefusal::kNone},  // the home folder is a root here
      {Log("ssh.log"), TFileRefusal::kHiddenFolder},
      {Log("rel-ssh.log"), TFileRefusal::kHiddenFolder},
      {Log("hive.log"), TFileRefusal::kHiddenFolder},  // the prefix's own files outside drive_c
      {Log("git.log"), TFileRefusal::kHiddenFolder},
      {wine_c + "/logs/wine.log", TFileRefusal::kNone},           // inside a root below ~/.wine
      {drive_c_ + "/logs/.cache/cached.log", TFileRefusal::kNone},  // not in the home folder
      {Log("app.log"), TFileRefusal::kNone},                      // not refused until the roots say so
  };
  for (const Row& r : rows)
    EXPECT_EQ(Open(r.path, &roots), r.refusal) << r.path << ": " << FileRefusalText(Open(r.path, &roots));

  roots.RefuseHardLinks();
  EXPECT_EQ(Open(Log("app.log"), &roots), TFileRefusal::kHardLinked);
  EXPECT_EQ(Open(drive_c_ + "/logs/second-name.log", &roots), TFileRefusal::kHardLinked);
  EXPECT_EQ(Open(Log("app.log"), nullptr), TFileRefusal::kNone);  // without roots: any regular file
  fs::remove(drive_c_ + "/logs/second-name.log");
  EXPECT_EQ(Open(Log("app.log"), &roots), TFileRefusal::kNone);
}

TEST_F(OutsideFileTest, RootsThatWouldAllowEverythingOrDoNotExistAreLeftOut) {
  const TFileRoots roots({"/", dir_.file("missing"), "", drive_c_ + "/logs/app.log", home_ + "/"});
  ASSERT_EQ(roots.Folders().size(), 1u);
  EXPECT_EQ(roots.Folders()[0], fs::canonical(home_).string());
  EXPECT_TRUE(roots.Contains(roots.Folders()[0] + "/Documents/doc.log"));
  EXPECT_TRUE(roots.Contains(roots.Folders()[0]));
  EXPECT_FALSE(roots.Contains(roots.Folders()[0] + "-other/x.log"));  // a sibling sharing the prefix
}

}  // namespace
}  // namespace qel
