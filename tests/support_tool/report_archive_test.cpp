// The report archive build: budgets by product family, crash logs, cancel
// and the too-big question, over a real prefix with installed products and
// real log files; the archives are read back with libzip.
#include "support_tool/report_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "common/known_folders.h"
#include "components/zip_check.h"
#include "product_tools/all_products.h"
#include "rtl/memory_stream.h"
#include "support/special_files.h"
#include "support/test_data.h"
#include "support_tool/prefix_fixture.h"

namespace qel {
namespace {

using test::Bytes;
using test::RandomBytes;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The windows of the build, as the main window would show them.
class RecordingView : public TReportBuildView {
 public:
  void ShowSplash(int step_max) override { calls.push_back("splash " + std::to_string(step_max)); }
  void SetStep(int step) override { steps.push_back(step); }
  void SetTracker(int percent) override { tracker = percent; }
  void ProcessMessages() override {
    ++messages;
    if (on_messages) on_messages();
  }
  bool ConfirmFileTooBig(const std::string& file_name, int64_t, int64_t limit) override {
    calls.push_back("too big " + file_name + " " + std::to_string(limit));
    return answer;
  }
  void Pause(int milliseconds) override { calls.push_back("pause " + std::to_string(milliseconds)); }
  void ShowPleaseWait() override { calls.push_back("please wait"); }
  void HideSplash() override { calls.push_back("hide"); }

  std::vector<std::string> calls;
  std::vector<int> steps;
  int tracker = -1;
  int messages = 0;
  bool answer = true;
  std::function<void()> on_messages;
};

class ReportArchiveTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    archive_.SetView(&view_);
    archive_.SetProductList(&products_);
    archive_.SetBurnerLogLocator([this] { return burner_log_; });
  }
  test::ZipContent Content() {
    if (archive_.Zip().Active()) archive_.Zip().Flush();
    const test::ZipContent z = test::ReadZipWithLibzip(Bytes(archive_.ZipStream()));
    EXPECT_TRUE(z.ok) << z.error;
    return z;
  }
  // The folder of a known folder kind + sub-path, created.
  std::string KnownFolder(Tknown_folder kind, const std::string& sub) {
    const std::string base = known_folder_path(kind, "", false);
    EXPECT_FALSE(base.empty());
    std::filesystem::create_directories(base + sub);
    return base + sub;
  }

  // Writes an absolute path, creating folders; returns it.
  static std::string WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return path;
  }

  RecordingView view_;
  TQelBasePrductList products_;
  TReportArchive archive_;
  std::string burner_log_;
};

TEST(ReportArchiveBudgets, SharesOfTheLimit) {
  const int64_t limit = kReportSizeLimit;
  EXPECT_EQ(ArchiveBudget(limit, kShareMainFamily), 6920602);
  EXPECT_EQ(ArchiveBudget(limit, SecondaryShare(1, 2)), 7864320);
  EXPECT_EQ(ArchiveBudget(limit, SecondaryShare(2, 2)), 8808038);
  EXPECT_EQ(ArchiveBudget(limit, kShareOtherProducts), 9646899);
  EXPECT_EQ(ArchiveBudget(limit, kShareLegacyLogs), 10066330);
  EXPECT_EQ(ArchiveBudget(limit, kShareDriverSetupLogs), 9961472);
  EXPECT_EQ(ArchiveBudget(5, 0.5L), 2);  // halves to even
  EXPECT_EQ(ArchiveBudget(7, 0.5L), 4);
}

TEST_F(ReportArchiveTest, LogFoldersGetTheBudgetOfTheirProductGroup) {
  // The backup program's family has the media hub as its related family.
  const std::string main_log = InstallProduct(29);  // Qel Backup 1
  const std::string hub2_log = InstallProduct(42);  // Qel Media Hub 2
  const std::string hub1_log = InstallProduct(25);  // Qel Media Hub 1
  const std::string other_log = InstallProduct(3);  // Qel Slide Show
  WriteFile(main_log + "main.log", "main\r\n");
  WriteFile(hub2_log + "deep/hub2.log", "hub 2\r\n");
  WriteFile(hub1_log + "hub1.log", "hub 1\r\n");
  WriteFile(other_log + "other.log", "other\r\n");
  WriteFile(other_log + "notes.txt", "not a log");
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  WriteFile(legacy + "legacy.log", "legacy\r\n");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  WriteFile(gtsetup + "gtsetup.log", "driver setup\r\n");
  ASSERT_GE(products_.Init(true), 4);

  TQelBaseProduct* backup = nullptr;
  for (int i = 0; i < products_.Count(); ++i)
    if (products_.Items(i)->ProductId() == 29) backup = products_.Items(i);
  ASSERT_NE(backup, nullptr);
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, backup), kZipBuildDone);

  const auto& turns = archive_.LastBuildTurns();
  ASSERT_EQ(turns.size(), 6u);
  const std::vector<std::pair<std::string, int64_t>> expected = {{"Qel Backup/1/Log", 6920602},
                                                                 {"Qel Media Hub/2/Log", 7864320},
                                                                 {"Qel Media Hub/1/Log", 8808038},
                                                                 {"Qel Slide Show/1/Log", 9646899},
                                                                 {"/QEL/", 10066330},
                                                                 {"/gtsetup/", 9961472}};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(turns[i].folders.size(), 1u) << i;
    EXPECT_NE(turns[i].folders[0].find(expected[i].first), std::string::npos) << turns[i].folders[0];
    EXPECT_EQ(turns[i].budget, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(Content().names,
            (std::vector<std::string>{"main.log", "hub2.log", "hub1.log", "other.log", "legacy.log", "gtsetup.log"}));
  EXPECT_EQ(view_.calls.front(), "splash " + std::to_string(products_.Count() + 3));
  // One pause of 100 ms before "Please wait...", not one in the build and another in the window.
  EXPECT_EQ(view_.calls, (std::vector<std::string>{view_.calls.front(), "pause 100", "please wait", "hide"}));
  EXPECT_EQ(archive_.QelLogPath(), legacy);
  EXPECT_EQ(archive_.GtLog(), gtsetup);

  // Without a product ("Other product") every folder shares one turn.
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);
  ASSERT_EQ(archive_.LastBuildTurns().size(), 2u);
  EXPECT_EQ(archive_.LastBuildTurns()[0].folders.size(), 5u);
  EXPECT_EQ(archive_.LastBuildTurns()[0].budget, 10066330);
  EXPECT_EQ(archive_.LastBuildTurns()[1].budget, 9961472);
}

TEST_F(ReportArchiveTest, CrashLogsAreTakenByAgeAndDeletedOnlyOnDelivery) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  const std::string crash = WriteFile(legacy + "Studio_CRASH_30.log", "recent crash");
  const std::string old_crash = WriteFile(legacy + "sub/Studio_crash_31.log", "old crash");
  const std::string plain = WriteFile(legacy + "studio.log", "plain log");
  const std::string big_crash = WriteFile(gtsetup + "big_crash.log", RandomBytes(50000, 1));
  test::SetAgeInDays(crash, 30.9);
  test::SetAgeInDays(old_crash, 31.1);
  test::SetAgeInDays(plain, 40);  // an ordinary log of any age is taken
  test::SetAgeInDays(big_crash, 2);

  ASSERT_EQ(archive_.InitZip(40000, nullptr), kZipBuildTooBig);  // the big crash log does not fit
  EXPECT_EQ(Content().names, (std::vector<std::string>{"Studio_CRASH_30.log", "studio.log"}));
  ASSERT_EQ(archive_.PendingCrashLogs().size(), 2u);
  EXPECT_EQ(archive_.PendingCrashLogs()[0].path, crash);
  EXPECT_TRUE(archive_.PendingCrashLogs()[0].in_archive);
  EXPECT_EQ(archive_.PendingCrashLogs()[1].path, old_crash);
  EXPECT_FALSE(archive_.PendingCrashLogs()[1].in_archive);               // too old to send, only cleared away
  EXPECT_TRUE(Exists(crash) && Exists(old_crash) && Exists(big_crash));  // nothing deleted while building

  // Delivered: the sent and the stale crash logs go, the one left out stays.
  EXPECT_EQ(archive_.DeleteDeliveredCrashLogs(), 2);
  EXPECT_FALSE(Exists(crash) || Exists(old_crash));
  EXPECT_TRUE(Exists(big_crash) && Exists(plain));
  EXPECT_EQ(archive_.DeleteDeliveredCrashLogs(), 0);

  // A cancelled build forgets what it took.
  WriteFile(legacy + "again_crash.log", "crash");
  view_.on_messages = [this] { archive_.SetCancelZipBuilding(true); };
  ASSERT_EQ(archive_.InitZip(40000, nullptr), kZipBuildCancelled);
  EXPECT_TRUE(archive_.PendingCrashLogs().empty());
  EXPECT_EQ(archive_.DeleteDeliveredCrashLogs(), 0);
  EXPECT_TRUE(Exists(legacy + "again_crash.log"));
}

TEST_F(ReportArchiveTest, AFolderWhoseNewestFileAlonePassesTheBudgetGivesNothing) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  test::SetAgeInDays(WriteFile(legacy + "newest.log", RandomBytes(30000, 3)), 1);
  test::SetAgeInDays(WriteFile(legacy + "older.log", "small"), 3);
  test::SetAgeInDays(WriteFile(gtsetup + "app.log", "setup"), 1);
  test::SetAgeInDays(WriteFile(legacy + "sub/app.log", "same name elsewhere"), 5);

  ASSERT_EQ(archive_.InitZip(20000, nullptr), kZipBuildTooBig);
  ASSERT_EQ(archive_.LastBuildTurns().size(), 2u);
  EXPECT_EQ(archive_.LastBuildTurns()[0].result, kZipBuildTooBig);
  EXPECT_EQ(archive_.LastBuildTurns()[1].result, kZipBuildDone);  // the next folder still has its turn
  EXPECT_EQ(Content().names, (std::vector<std::string>{"app.log"}));

  // Without a limit everything goes in; two logs of one name keep both.
  ASSERT_EQ(archive_.InitZip(0, nullptr), kZipBuildDone);
  const test::ZipContent z = Content();
  EXPECT_EQ(z.names.size(), 4u);
  EXPECT_EQ(z.data.at("app (2).log"), "setup");
  EXPECT_EQ(z.data.at("app.log"), "same name elsewhere");
}

TEST_F(ReportArchiveTest, CancelOnTheSplashWindow) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  for (int i = 0; i < 3; ++i) {
    test::SetAgeInDays(WriteFile(legacy + "l" + std::to_string(i) + ".log", "x"), i + 1);
    test::SetAgeInDays(WriteFile(gtsetup + "g" + std::to_string(i) + ".log", "y"), i + 1);
  }
  int files_seen = 0;
  view_.on_messages = [&] {
    if (view_.tracker > 0 && ++files_seen == 1) archive_.SetCancelZipBuilding(true);
  };
  EXPECT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildCancelled);
  // Each folder stops after its first file; no "Please wait..." window.
  EXPECT_EQ(Content().names, (std::vector<std::string>{"l0.log", "g0.log"}));
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"splash 3", "hide"}));
  EXPECT_FALSE(archive_.CancelZipBuilding());  // cleared for the next Send
}

TEST_F(ReportArchiveTest, SingleFilesAndTheTooBigQuestion) {
  burner_log_ = Write("drive_c/vault/BurnerLog.txt", "burned");
  const std::string attachment = dir_.write("my files/Bild ä.jpg", RandomBytes(40000, 4));
  archive_.SetAttachment(attachment);

  // It fits: under "attachment/", the burner log under its bare name.
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);
  EXPECT_EQ(Content().names, (std::vector<std::string>{"BurnerLog.txt", "attachment/Bild ä.jpg"}));
  EXPECT_EQ(Content().data.at("attachment/Bild ä.jpg"), test::read_file(attachment));

  EXPECT_TRUE(archive_.AttachmentInArchive());

  // It does not fit: OK goes on without it, Cancel ends the build with 2.
  view_.calls.clear();
  ASSERT_EQ(archive_.InitZip(30000, nullptr), kZipBuildDone);
  EXPECT_EQ(Content().names, (std::vector<std::string>{"BurnerLog.txt"}));
  EXPECT_FALSE(archive_.AttachmentInArchive());
  EXPECT_EQ(archive_.LeftOut().size_limit, 1);
  {
    // The summary names no attachment that is not in the report.
    archive_.AddReportInfo(TReportRequest{});
    const std::string ini = Content().data.at("report.ini");
    EXPECT_EQ(ini.find("[Attachement]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[LeftOutFiles]\r\nCount=1\r\nSizeLimit=1\r\n"), std::string::npos) << ini;
  }
  EXPECT_EQ(view_.calls,
            (std::vector<std::string>{"splash 3", "too big Bild ä.jpg 30000", "pause 100", "please wait", "hide"}));
  view_.calls.clear();
  view_.answer = false;
  ASSERT_EQ(archive_.InitZip(30000, nullptr), kZipBuildCancelled);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"splash 3", "too big Bild ä.jpg 30000", "hide"}));

  // A Cancel for the burner log ends the build before the attachment.
  burner_log_ = Write("drive_c/vault/BurnerLog.txt", RandomBytes(40000, 5));
  view_.calls.clear();
  ASSERT_EQ(archive_.InitZip(30000, nullptr), kZipBuildCancelled);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"splash 3", "too big BurnerLog.txt 30000", "hide"}));

  EXPECT_EQ(FileTooBigQuestion("File \"%s\" cannot be sent as the final size of the report will be too big: %s/%s",
                               "Would you like to continue?", "a.jpg", 2048, 10485760),
            "File \"a.jpg\" cannot be sent as the final size of the report will be too big: 2 Kb./10 Mb.\r"
            "Would you like to continue?");
}

// A log folder prepared by someone else: links out of the prefix, into the
// home folder's private files (absolute, relative, hard), to the kernel's
// files, a FIFO, next to Wine's own link of Documents into the home folder.
TEST_F(ReportArchiveTest, LinksLeaveNoLogFolderAndWinesUserFolderLinksStillWork) {
  const std::string home = dir_.file("home");
  const char* old_home = getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  struct RestoreHome {
    std::string value;
    ~RestoreHome() { setenv("HOME", value.c_str(), 1); }
  } restore{saved_home};

  // Wine links the prefix's Documents folder into the home folder.
  std::string docs = known_folder_path(KF_USER_DOCUMENTS, "", false);
  while (!docs.empty() && docs.back() == '/') docs.pop_back();
  std::filesystem::create_directories(std::filesystem::path(docs).parent_path());
  std::filesystem::remove_all(docs);
  WriteFile(home + "/Documents/gtsetup/setup.log", "driver setup");
  WriteFile(home + "/Documents/manual.txt", "in Documents");
  std::filesystem::create_symlink(home + "/Documents", docs);

  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  WriteFile(legacy + "app.log", "app");
  WriteFile(home + "/notes.txt", "PRIVATE notes beside Documents");
  WriteFile(prefix_ + "/drive_c/ProgramData/other.txt", "in the prefix");
  const std::string secret = WriteFile(dir_.file("elsewhere/id_rsa"), "PRIVATE KEY");
  const std::string ssh_key = WriteFile(home + "/.ssh/id_rsa", "PRIVATE ssh key");
  const std::string logins = WriteFile(home + "/.mozilla/firefox/x1.default/logins.json", "PRIVATE logins");
  const std::string gpg = WriteFile(home + "/.gnupg/secret.txt", "PRIVATE gpg");
  std::filesystem::create_symlink(home + "/notes.txt", legacy + "notes.log");
  std::filesystem::create_symlink(home + "/Documents/manual.txt", legacy + "docs.log");
  std::filesystem::create_symlink(prefix_ + "/drive_c/ProgramData/other.txt", legacy + "other.log");
  std::filesystem::create_symlink(secret, legacy + "zz.log");
  std::filesystem::create_symlink(ssh_key, legacy + "id.log");
  std::filesystem::create_symlink(std::filesystem::relative(logins, legacy), legacy + "rel.log");
  std::filesystem::create_hard_link(gpg, legacy + "hard.log");
  std::filesystem::create_symlink("/etc/passwd", legacy + "passwd.log");
  std::filesystem::create_symlink("/proc/self/environ", legacy + "env.log");
  std::filesystem::create_symlink(legacy + "removed.txt", legacy + "dangling.log");
  // A name made to forge a line of its own on the debug output.
  const std::string forged = "x\nFile left out of the report (taken): y.log";
  std::filesystem::create_symlink(secret, legacy + forged);
  test::FifoWatch fifo(legacy + "pipe.log");
  ASSERT_TRUE(fifo.Made());

  std::vector<std::string> debug;
  SetDebugOutputHook([&debug](const std::string& line) { debug.push_back(line); });
  const uint8_t result = archive_.InitZip(kReportSizeLimit, nullptr);
  archive_.AddReportInfo(TReportRequest{});
  SetDebugOutputHook(nullptr);
  EXPECT_FALSE(fifo.Stop()) << "the build waited on the FIFO";
  ASSERT_EQ(result, kZipBuildDone);

  const test::ZipContent z = Content();
  std::vector<std::string> logs;
  for (const std::string& name : z.names)
    if (name != "report.ini" && name != "qelreg.ini") logs.push_back(name);
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"app.log", "docs.log", "other.log", "setup.log"}));
  EXPECT_EQ(z.data.at("docs.log"), "in Documents");
  EXPECT_EQ(z.data.at("setup.log"), "driver setup");  // the log folder reached through Documents
  for (const auto& [name, data] : z.data) EXPECT_EQ(data.find("PRIVATE"), std::string::npos) << name;

  // Each entry left out is named on the debug output once, with why; the
  // refused ones are counted in report.ini.
  const std::pair<std::string, std::string> left_out[] = {
      {"zz.log", "a link out of the allowed folders"},      {"notes.log", "a link out of the allowed folders"},
      {"id.log", "a link out of the allowed folders"},      {"rel.log", "a link out of the allowed folders"},
      {"hard.log", "a file with more than one name"},       {"passwd.log", "a link out of the allowed folders"},
      {"env.log", "a system file"},                         {"pipe.log", "not a regular file"},
      {"dangling.log", "cannot be read"},                   {"x\\nFile left out", "a link out of the allowed folders"}};
  for (const auto& row : left_out) {
    const std::string &name = row.first, &why = row.second;
    const auto named = std::count_if(debug.begin(), debug.end(), [&](const std::string& line) {
      return line.find("left out of the report (" + why) != std::string::npos &&
             line.find(legacy + name) != std::string::npos;
    });
    EXPECT_EQ(named, 1) << name;
  }
  for (const std::string& line : debug) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(archive_.LeftOut().refused, 8);
  EXPECT_NE(z.data.at("report.ini").find("[LeftOutFiles]\r\nCount=8\r\nRefused=8\r\n"), std::string::npos)
      << z.data.at("report.ini");
}

// A log that its program goes on writing, one that can never fit, and a
// Cancel while a large log is read: each ends within a few read steps.
TEST_F(ReportArchiveTest, LargeLogsAreReadInStepsUpToTheirSizeAtOpenAndNoFurtherThanTheBudget) {
  const std::string folder = dir_.file("logs/");
  const std::string head = RandomBytes(4 * kZipReadStep, 7);
  const std::string growing = WriteFile(folder + "growing.log", head);
  TStringList files;
  files.Add(growing);

  // Between the steps another program appends 1 MiB each time.
  int steps = 0;
  auto append = [&](int index, int, bool&) {
    if (index >= 0) return;  // after the file: nothing to do
    ++steps;
    FILE* f = fopen(growing.c_str(), "ab");
    const std::string more = RandomBytes(1 << 20, 100 + steps);
    fwrite(more.data(), 1, more.size(), f);
    fclose(f);
  };
  {
    TMemoryStream stream;
    TZipWriter zip(stream);
    zip.CreateArchive();
    ASSERT_EQ(AddLogFilesToArchive(zip, files, nullptr, 0, append, Now()), kZipBuildDone);
    zip.CloseArchive();
    const test::ZipContent z = test::ReadZipWithLibzip(Bytes(stream));
    ASSERT_TRUE(z.ok) << z.error;
    EXPECT_TRUE(z.data.at("growing.log") == head) << "the entry holds " << z.data.at("growing.log").size() << " bytes";
    EXPECT_EQ(steps, 3);  // between the four steps of the size it had
  }

  // Incompressible and 32 times the budget: given up within its first steps.
  const std::string huge = WriteFile(folder + "huge.log", RandomBytes(32 * kZipReadStep, 8));
  files.Clear();
  files.Add(huge);
  steps = 0;
  auto count = [&](int index, int, bool&) { steps += index < 0; };
  {
    TMemoryStream stream;
    TZipWriter zip(stream);
    zip.CreateArchive();
    TLeftOutFiles left_out;
    ASSERT_EQ(AddLogFilesToArchive(zip, files, nullptr, kZipReadStep, count, Now(), nullptr, &left_out),
              kZipBuildTooBig);
    EXPECT_EQ(zip.Count(), 0);
    EXPECT_EQ(left_out.size_limit, 1);
    EXPECT_LE(steps, 2) << "read on after the budget was passed";
  }

  // Cancel during a large log: it is not added, and the next folder's
  // large first log stops at its first step too.
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  WriteFile(legacy + "big.log", RandomBytes(16 * kZipReadStep, 9));
  WriteFile(gtsetup + "big2.log", RandomBytes(16 * kZipReadStep, 10));
  int messages_in_files = 0;
  view_.on_messages = [&] {
    ++messages_in_files;
    archive_.SetCancelZipBuilding(true);
  };
  EXPECT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildCancelled);
  EXPECT_TRUE(Content().names.empty());
  EXPECT_LE(messages_in_files, 3);
}

TEST_F(ReportArchiveTest, EntryNamesAreSafeForWindowsAndStayDistinct) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  for (const char* name : {"..\\..\\Users\\Public\\Desktop\\evil.log", "C:\\Windows\\evil2.log", "a:b*c?.log",
                           "a_b_c_.log", "COM0.log"})
    WriteFile(legacy + name, name);
  // The same name in UTF-8 and as a Latin-1 file name of an older program,
  // and in capitals: on Windows all three would be one file.
  WriteFile(legacy + "caf\xC3\xA9.log", "utf-8");
  WriteFile(legacy + "old/caf\xE9.log", "latin-1");
  WriteFile(legacy + "CAF\xC3\x89.log", "capitals");
  const std::string attachment = dir_.write("files/shot<1>.png", "picture");
  archive_.SetAttachment(attachment);
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);

  const test::ZipContent z = Content();
  std::vector<std::string> names = z.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 9u);
  for (const char* name : {".._.._Users_Public_Desktop_evil.log", "C__Windows_evil2.log", "a_b_c_ (2).log", "a_b_c_.log",
                           "_COM0.log", "attachment/shot_1_.png"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  // The three cafés: three entries, each under a name of its own ignoring
  // case as Windows does (folded here by Qt, independently of the writer).
  std::set<std::string> cafes, folded;
  for (const std::string& name : names) {
    if (name.rfind("caf", 0) != 0 && name.rfind("CAF", 0) != 0) continue;
    cafes.insert(z.data.at(name));
    folded.insert(QString::fromStdString(name).toCaseFolded().toStdString());
  }
  EXPECT_EQ(cafes, (std::set<std::string>{"utf-8", "latin-1", "capitals"}));
  EXPECT_EQ(folded.size(), 3u);
  // Both of the names that came out the same are there, each with its own file.
  std::set<std::string> bodies;
  for (const char* name : {"a_b_c_.log", "a_b_c_ (2).log"}) bodies.insert(z.data.at(name));
  EXPECT_EQ(bodies, (std::set<std::string>{"a:b*c?.log", "a_b_c_.log"}));
  EXPECT_EQ(z.data.at("attachment/shot_1_.png"), "picture");
}

TEST_F(ReportArchiveTest, AHugeLogIsLeftOutAloneAndItsFolderGoesOn) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  for (int i = 0; i < 10; ++i) {
    const std::string path = legacy + "log" + std::to_string(i) + ".log";
    if (i == 4) {
      // 5 GiB, sparse: the zip format holds no entry of 4 GiB or more.
      WriteFile(path, "");
      ASSERT_EQ(::truncate(path.c_str(), int64_t{5} << 30), 0);
    } else {
      WriteFile(path, "log " + std::to_string(i));
    }
    test::SetAgeInDays(path, i + 1);
  }
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);
  archive_.AddReportInfo(TReportRequest{});
  const test::ZipContent z = Content();
  EXPECT_EQ(z.names.size(), 9u + 2u) << "nine logs and the summary";
  EXPECT_EQ(z.data.count("log4.log"), 0u);
  EXPECT_EQ(z.data.at("log9.log"), "log 9");
  EXPECT_EQ(archive_.LeftOut().too_large, 1);
  EXPECT_NE(z.data.at("report.ini").find("[LeftOutFiles]\r\nCount=1\r\nTooLarge=1\r\n"), std::string::npos);
}

TEST_F(ReportArchiveTest, AtTheEntryLimitTheOldestLogsAreLeftOutAndTheReportIsStillCompleted) {
  // The real limit is 65,534 entries; ten show the same with ten files.
  archive_.Zip().SetMaxEntries(10);
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  const std::string gtsetup = KnownFolder(KF_USER_DOCUMENTS, "gtsetup/");
  for (int i = 0; i < 12; ++i) test::SetAgeInDays(WriteFile(legacy + "l" + std::to_string(i) + ".log", "l"), i + 1);
  for (int i = 0; i < 3; ++i) test::SetAgeInDays(WriteFile(gtsetup + "g" + std::to_string(i) + ".log", "g"), i + 1);
  burner_log_ = Write("drive_c/vault/BurnerLog.txt", "burned");
  archive_.SetAttachment(dir_.write("files/a.txt", "attached"));

  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildTooBig);
  archive_.AddReportInfo(TReportRequest{});
  const test::ZipContent z = Content();
  EXPECT_EQ(z.names, (std::vector<std::string>{"l0.log", "l1.log", "l2.log", "l3.log", "l4.log", "l5.log",
                                               "BurnerLog.txt", "attachment/a.txt", "qelreg.ini", "report.ini"}));
  EXPECT_EQ(archive_.LeftOut().entry_limit, 9);
  EXPECT_NE(z.data.at("report.ini").find("[LeftOutFiles]\r\nCount=9\r\nEntryLimit=9\r\n"), std::string::npos);
  EXPECT_NE(z.data.at("report.ini").find("[Attachement]"), std::string::npos);
}

TEST_F(ReportArchiveTest, SavedReportsReplaceTheFileAndNeverFollowALinkThere) {
  const std::string legacy = KnownFolder(KF_USER_APPDATA, "QEL/");
  WriteFile(legacy + "app.log", "app");
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);

  // A link planted where the report goes: replaced by the report, its target untouched.
  const std::string victim = dir_.write("victim.txt", "keep me");
  const std::string target = dir_.file("out/report.qelrep");
  std::filesystem::create_directories(dir_.file("out"));
  std::filesystem::create_symlink(victim, target);
  const Status saved = archive_.SaveReport(target, TReportRequest{});
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(test::read_file(victim), "keep me");
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const test::ZipContent z = test::ReadZipWithLibzip(test::read_file(target));
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_EQ(z.data.at("app.log"), "app");

  // A folder that is not there: a clear error, and nothing written anywhere.
  const Status missing = archive_.SaveReport(dir_.file("none/report.qelrep"), TReportRequest{});
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find(dir_.file("none/report.qelrep")), std::string::npos) << missing.message();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("none")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("out")), {}), 1);
}

TEST(ReportArchiveRawReport, Parameters) {
  const TRawReportArgs a = ParseRawReportArgs({"-RAW_REPORT", "report_path= /tmp/r.qelrep ", "comment=it broke"});
  EXPECT_TRUE(a.raw_report);
  EXPECT_EQ(a.report_path, "/tmp/r.qelrep");
  EXPECT_TRUE(a.has_comment);
  EXPECT_EQ(a.comment, "it broke");
  const TRawReportArgs b = ParseRawReportArgs({"/raw_report"});
  EXPECT_TRUE(b.raw_report);
  EXPECT_EQ(b.report_path, "");
  EXPECT_FALSE(ParseRawReportArgs({"raw_report", "-report"}).raw_report);
  EXPECT_FALSE(b.has_comment);
}

}  // namespace
}  // namespace qel
