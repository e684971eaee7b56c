// Where the prefix is, and how Windows paths map into it.
#include "platform/prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/test_os_port.h"

namespace qel {
namespace {

using test::TempDir;

TEST(Prefix, LocationFollowsTheSettingsInOrder) {
  TempDir home;
  test::TTestOsPort env;
  env.Set("HOME", home.path().c_str());
  // All the settings are given at once, so each step below can take the strongest one away and see
  // the next take over.
  env.Set("QEL_PREFIX", (home.file("qel") + "/").c_str());
  env.Set("WINEPREFIX", home.file("wine").c_str());
  env.Set("XDG_DATA_HOME", home.file("data").c_str());
  EXPECT_EQ(PrefixPath(), home.file("qel"));  // without the trailing "/"

  env.Set("QEL_PREFIX", "");  // empty counts as unset
  EXPECT_EQ(PrefixPath(), home.file("wine"));

  env.Set("QEL_PREFIX", nullptr);
  env.Set("WINEPREFIX", nullptr);
  EXPECT_EQ(PrefixPath(), home.file("data") + "/qel/prefix");  // no ~/.wine yet
  // ~/.wine comes before XDG_DATA_HOME, but only while it exists. The folder is looked up on each
  // call, so making and removing it changes the answer at once; it is removed so that the steps
  // below reach the data folder again.
  std::filesystem::create_directory(home.file(".wine"));
  EXPECT_EQ(PrefixPath(), home.file(".wine"));
  std::filesystem::remove(home.file(".wine"));

  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(PrefixPath(), home.file(".local/share/qel/prefix"));
  // A relative XDG_DATA_HOME counts as unset, so the answer does not depend on the working folder.
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(PrefixPath(), home.file(".local/share/qel/prefix"));

  // Asking for the path creates nothing; the folders appear only with EnsurePrefixExists.
  EXPECT_FALSE(std::filesystem::exists(home.file(".local")));
  ASSERT_TRUE(EnsurePrefixExists());
  // The private mode holds for the folders made on the way as well, from .local, the first one
  // missing, down to the prefix.
  for (const char* made : {".local", ".local/share/qel", ".local/share/qel/prefix"}) {
    struct stat st {};
    ASSERT_EQ(::stat(home.file(made).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(PrefixDriveC(), home.file(".local/share/qel/prefix/drive_c"));
  EXPECT_FALSE(PrefixUserName().empty());
}

// The temporary folder itself is the prefix. env_ is declared after dir_ and so ends first: the
// port never outlives the folder its QEL_PREFIX names.
class PrefixPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("QEL_PREFIX", dir_.path().c_str());
    dir_.write("drive_c/Program Files/QEL/Studio 5/Studio.exe", "");
    dir_.write("drive_c/windows/system32/drivers/qelcdf.sys", "");
    drive_c_ = dir_.file("drive_c");
  }
  TempDir dir_;
  test::TTestOsPort env_;
  std::string drive_c_;
};

TEST_F(PrefixPaths, WindowsPathsResolveIgnoringCase) {
  const std::string exe = drive_c_ + "/Program Files/QEL/Studio 5/Studio.exe";
  EXPECT_EQ(ResolvePrefixPath("C:\\PROGRAM FILES\\qel\\studio 5\\STUDIO.EXE"), exe);
  EXPECT_EQ(ResolvePrefixPath("c:/program files/QEL/Studio 5/studio.exe"), exe);
  EXPECT_EQ(ResolvePrefixPath("\\Program Files\\QEL\\Studio 5\\Studio.exe"), exe);
  EXPECT_EQ(ResolvePrefixPath("\\\\?\\C:\\Program Files\\QEL\\Studio 5\\Studio.exe"), exe);
  EXPECT_EQ(ResolvePrefixPath(dir_.file("DRIVE_C/program files/qel")), drive_c_ + "/Program Files/QEL");
  // What does not exist is kept as written, after the part that does.
  EXPECT_EQ(ResolvePrefixPath("C:\\WINDOWS\\System32\\New Folder\\X.txt"),
            drive_c_ + "/windows/system32/New Folder/X.txt");
  // A trailing separator is kept, while a bare "C:" gives drive_c without one.
  EXPECT_EQ(ResolvePrefixPath("C:\\windows\\"), drive_c_ + "/windows/");
  EXPECT_EQ(ResolvePrefixPath("C:"), drive_c_);
}

TEST_F(PrefixPaths, DotDotNeverLeavesThePrefix) {
  // At the root of the drive a ".." has no effect, so all three vanish and etc\passwd is looked
  // for below drive_c. In the next line the first ".." undoes "windows" and the second one
  // vanishes.
  EXPECT_EQ(ResolvePrefixPath("C:\\..\\..\\..\\etc\\passwd"), drive_c_ + "/etc/passwd");
  EXPECT_EQ(ResolvePrefixPath("C:\\windows\\..\\..\\Program Files"), drive_c_ + "/Program Files");
  EXPECT_EQ(ResolvePrefixPath("C:\\windows\\.\\system32\\..\\system32"), drive_c_ + "/windows/system32");
  // For a Linux path the floor is the prefix, not drive_c: the first ".." goes from drive_c to the
  // prefix and the other two have no effect.
  EXPECT_EQ(ResolvePrefixPath(drive_c_ + "/../../../etc"), dir_.file("etc"));
}

TEST_F(PrefixPaths, OtherDrivesAndPaths) {
  EXPECT_EQ(ResolvePrefixPath("D:\\data"), "");  // no such drive
  // Drives other than C: are looked up in the prefix's dosdevices folder under a lower-case letter
  // and colon. Once d: exists there, the same drive resolves, again ignoring case.
  std::filesystem::create_directories(dir_.file("dosdevices/d:/Data"));
  EXPECT_EQ(ResolvePrefixPath("d:\\DATA"), dir_.file("dosdevices/d:/Data"));
  // A network share has no place in the prefix and gives the empty text, as a missing drive does.
  EXPECT_EQ(ResolvePrefixPath("\\\\server\\share\\x"), "");
  EXPECT_EQ(ResolvePrefixPath("/usr/share"), "/usr/share");  // a Linux path outside the prefix

  EXPECT_EQ(ToWindowsPath(drive_c_ + "/Program Files/QEL"), "C:\\Program Files\\QEL");
  EXPECT_EQ(ToWindowsPath(drive_c_), "C:\\");
  // What lies outside the prefix is named through Z:, the root of the Linux file system, and a
  // trailing slash becomes a backslash.
  EXPECT_EQ(ToWindowsPath("/usr/share/"), "Z:\\usr\\share\\");
}

// Wine links a few user folders of drive_c/users/<user> into the home
// folder; only those count, and only where they lead into it.
TEST(Prefix, WinesUserFolderLinksAreThoseIntoTheHomeFolder) {
  TempDir dir;
  test::TTestOsPort env;
  env.Set("HOME", dir.file("home").c_str());
  env.Set("QEL_PREFIX", dir.file("prefix").c_str());
  const std::string user = dir.file("prefix/drive_c/users/") + PrefixUserName();
  for (const std::string folder : {"home/Documents", "home/Videos", "home/.config/music", "elsewhere/pictures"})
    std::filesystem::create_directories(dir.file(folder));
  std::filesystem::create_directories(user + "/Templates");  // a real folder, no link
  struct Link {
    const char* name;
    std::string target;
  };
  const Link links[] = {
      {"Documents", dir.file("home/Documents")},
      {"Desktop", dir.file("home")},        // Wine's choice when there is no Desktop folder
      {"VIDEOS", dir.file("home/Videos")},  // names are matched ignoring case
      {"Music", dir.file("home/.config/music")},
      {"Pictures", dir.file("elsewhere/pictures")},
      {"Downloads", dir.file("home/missing")},
      {"Secrets", dir.file("home")},  // not a folder Wine links
  };
  for (const Link& l : links) std::filesystem::create_symlink(l.target, user + "/" + l.name);
  // The temporary folder may itself be reached through a link, so the expected paths are resolved
  // the same way as the results.
  const auto real = [&](const char* path) { return std::filesystem::canonical(dir.file(path)).string(); };
  // Three links count: Desktop, Documents and VIDEOS, listed by path and not in the table's order.
  // Music leads into a hidden folder of the home folder, Pictures out of it and Downloads nowhere;
  // Secrets has the wrong name, and Templates is no link.
  EXPECT_EQ(PrefixUserFolderLinks(), (std::vector<std::string>{real("home"), real("home/Documents"), real("home/Videos")}));
}

}  // namespace
}  // namespace qel
