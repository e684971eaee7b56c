// Known folders of a temporary prefix.
#include "common/known_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/prefix.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::TempDir;

// Gives each test an empty prefix of its own by pointing QEL_PREFIX at a temporary folder. The
// variable belongs to the whole process, so it is put back after each test.
class KnownFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("QEL_PREFIX");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    old_prefix_ = old ? old : "";
    setenv("QEL_PREFIX", dir_.path().c_str(), 1);
    drive_c_ = dir_.file("drive_c");
  }
  // Runs before the members are destroyed, so the variable no longer names the temporary folder
  // when dir_ goes.
  void TearDown() override { setenv("QEL_PREFIX", old_prefix_.c_str(), 1); }

  TempDir dir_;
  std::string drive_c_;
  std::string old_prefix_;
};

TEST_F(KnownFolders, EveryPrefixKindHasOneRowAndLiesInDriveC) {
  std::set<int> seen;
  // The insert reports false for a kind already in the set, which is how a second row for it shows
  // up.
  for (const TKnownFolderRow& row : KnownFolderTable) EXPECT_TRUE(seen.insert(row.kind).second) << row.kind;
  // Walks the enumerators by number, so a kind added between these two needs a row in the table as
  // well. Nothing exists in the prefix yet, hence the false for "must exist".
  for (int kind = KF_WINDOWS; kind <= KF_COMMON_APPS; ++kind) {
    EXPECT_TRUE(seen.count(kind)) << kind;
    const std::string path = known_folder_path(static_cast<Tknown_folder>(kind), "", false);
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(path.rfind(drive_c_ + "/", 0), 0u) << kind << " " << path;
    EXPECT_EQ(path.back(), '/') << kind;
  }
  const std::string user = drive_c_ + "/users/" + PrefixUserName();
  EXPECT_EQ(known_folder_path(KF_USER_DOCUMENTS, "", false), user + "/Documents/");
  EXPECT_EQ(known_folder_path(KF_USER_APPDATA, "", false), user + "/AppData/Roaming/");
  EXPECT_EQ(known_folder_path(KF_USER_DOWNLOAD, "", false), user + "/Downloads/");
  EXPECT_EQ(known_folder_path(KF_USER_APPS, "", false),
            user + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/");
  EXPECT_EQ(known_folder_path(KF_COMMON_ROOT, "", false), drive_c_ + "/users/Public/");
  EXPECT_EQ(known_folder_path(KF_COMMON_DOCUMENTS, "", false), drive_c_ + "/users/Public/Documents/");
  EXPECT_EQ(known_folder_path(KF_COMMON_APPDATA, "", false), drive_c_ + "/ProgramData/");
  EXPECT_EQ(known_folder_path(KF_PROGRAMFILES, "", false), drive_c_ + "/Program Files/");
  EXPECT_EQ(known_folder_path(KF_SYSTEM, "", false), drive_c_ + "/windows/system32/");
  EXPECT_EQ(known_folder_path(KF_FONTS, "", false), drive_c_ + "/windows/Fonts/");
  // A number without a folder gives an empty path, not an error or some default folder.
  EXPECT_EQ(known_folder_path(static_cast<Tknown_folder>(27), "", false), "");
}

TEST_F(KnownFolders, SubPathsAndMustExist) {
  dir_.write("drive_c/ProgramData/QEL/Logs/app.log", "x");
  // Backslashes become "/", existing names match ignoring case.
  EXPECT_EQ(known_folder_path(KF_COMMON_APPDATA, "qel\\LOGS", true), drive_c_ + "/ProgramData/QEL/Logs/");
  // The same missing folder twice: empty when it must exist, otherwise the path is still put
  // together, with the part not found on disk spelled as the caller gave it.
  EXPECT_EQ(known_folder_path(KF_COMMON_APPDATA, "QEL\\Missing", true), "");
  EXPECT_EQ(known_folder_path(KF_COMMON_APPDATA, "QEL\\Missing", false), drive_c_ + "/ProgramData/QEL/Missing/");
  // ProgramData lies one level below the drive, so four steps up would leave it; the path stops at
  // the drive's root.
  EXPECT_EQ(known_folder_path(KF_COMMON_APPDATA, "..\\..\\..\\..", false), drive_c_ + "/");

  EXPECT_EQ(known_file_path(KF_COMMON_APPDATA, "QEL\\Logs", "APP.LOG", true),
            drive_c_ + "/ProgramData/QEL/Logs/app.log");
  EXPECT_EQ(known_file_path(KF_COMMON_APPDATA, "QEL\\Logs", "other.log", true), "");  // folder exists
  // Without "must exist" the name of the missing file is simply added to the folder, and no slash
  // follows it.
  EXPECT_EQ(known_file_path(KF_COMMON_APPDATA, "QEL\\Logs", "other.log", false),
            drive_c_ + "/ProgramData/QEL/Logs/other.log");
  EXPECT_EQ(known_file_path(KF_COMMON_APPDATA, "QEL", "Logs", true), "");  // a folder is not a file
  EXPECT_EQ(known_file_path(KF_COMMON_APPDATA, "Nowhere", "app.log", true), "");
}

TEST_F(KnownFolders, DriverFileInTheSystemFolder) {
  // Neither the file nor its folder exists yet, and that counts as a plain "no".
  EXPECT_FALSE(known_file_exists(KF_SYSTEM, "drivers", "qelcdf.sys"));
  dir_.write("drive_c/windows/system32/drivers/QelCdf.SYS", "");
  EXPECT_TRUE(known_file_exists(KF_SYSTEM, "drivers", "qelcdf.sys"));
  // Folder and file both match ignoring case, and a trailing backslash on the sub path does no
  // harm.
  EXPECT_TRUE(known_file_exists(KF_SYSTEM, "DRIVERS\\", "QELCDF.sys"));
  // The file lies in "drivers", one level down: only the named folder is looked at, not those
  // below it.
  EXPECT_FALSE(known_file_exists(KF_SYSTEM, "", "qelcdf.sys"));
  EXPECT_FALSE(known_file_exists(KF_SYSTEM, "", "drivers"));  // a folder
}

TEST_F(KnownFolders, ProgramFilesOfA64BitPrefixIsTheX86One) {
  // A 32-bit prefix has no "Program Files (x86)".
  dir_.write("drive_c/Program Files/QEL/Studio 5/Studio.exe", "");
  // Asked before the x86 folder is created further down; the same call then gives another answer,
  // so the choice must follow what is on disk at the time of the call.
  EXPECT_EQ(known_folder_path(KF_PROGRAMFILES, "", false), drive_c_ + "/Program Files/");
  EXPECT_EQ(known_file_path(KF_PROGRAMFILES, "QEL\\Studio 5", "studio.exe", true),
            drive_c_ + "/Program Files/QEL/Studio 5/Studio.exe");

  // A 64-bit one has it, here with another case than Wine gives it.
  dir_.write("drive_c/program files (x86)/QEL/Studio 5/Studio.exe", "");
  // The folder comes back in the spelling found on disk, so the lookup of "Program Files (x86)"
  // ignores case too.
  EXPECT_EQ(known_folder_path(KF_PROGRAMFILES, "", true), drive_c_ + "/program files (x86)/");
  // Studio.exe now exists under both folders, so this shows which of them wins.
  EXPECT_EQ(known_file_path(KF_PROGRAMFILES, "QEL\\Studio 5", "studio.exe", true),
            drive_c_ + "/program files (x86)/QEL/Studio 5/Studio.exe");
  EXPECT_EQ(known_folder_path(KF_SYSTEM, "", false), drive_c_ + "/windows/system32/");
}

TEST_F(KnownFolders, RelativeAbsoluteAndExecutable) {
  char exe[4096];
  // readlink adds no terminating null, so the string below is built from the returned length. A
  // failure gives -1, which the assertion stops before it is used as a length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string exe_folder = std::filesystem::path(std::string(exe, n)).parent_path().string() + "/";
  EXPECT_EQ(known_folder_path(KF_EXECUTABLE, "", false), exe_folder);
  EXPECT_EQ(known_folder_path(KF_EXECUTABLE, "sub\\dir", false), exe_folder + "sub/dir/");

  const std::string cwd = std::filesystem::current_path().string();
  // Relative paths start at the working directory of the process, outside the prefix.
  EXPECT_EQ(known_folder_path(KF_RELATIVE, "", false), cwd + "/");
  EXPECT_EQ(known_folder_path(KF_RELATIVE, "a\\b", false), cwd + "/a/b/");

  // Only a name so far: the folder is created further down, so that "must exist" can be seen to
  // fail first and then succeed.
  const std::string folder = dir_.file("logs");
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, folder, false), folder + "/");
  // A slash already at the end is not doubled.
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, folder + "/", false), folder + "/");
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, folder, true), "");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, folder, true), folder + "/");
  // An empty absolute folder gives an empty path, not "/" or the working directory.
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, "", false), "");
  // A Windows path given as the folder maps into the prefix.
  dir_.write("drive_c/ProgramData/QEL/x", "");
  // The lower-case Windows path comes back as the real one, with "programdata\qel" found as
  // "ProgramData/QEL".
  EXPECT_EQ(known_folder_path(KF_ABSOLUTE, "C:\\programdata\\qel", true), drive_c_ + "/ProgramData/QEL/");
  EXPECT_EQ(known_file_path(KF_ABSOLUTE, "C:\\programdata\\qel", "X", true), drive_c_ + "/ProgramData/QEL/x");
}

}  // namespace
}  // namespace qel
