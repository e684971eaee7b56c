#include "common/win_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "components/pe_image_builder.h"
#include "platform/process.h"
#include "components/registry.h"
#include "qel_version.h"
#include "support/special_files.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::PeImageBuilder;
using test::PeVersionSpec;
using test::TempDir;

// ---- file versions ----------------------------------------------------------------

TEST(WinUtils, FileVersionsOfWindowsExecutables) {
  TempDir dir;
  PeVersionSpec spec;
  // The first translation decides which table is read.
  spec.translations = {{0x0407, 0x04E4}, {0x0409, 0x04B0}};
  // A table is named by language and code page in hexadecimal, so the pair 0x0407, 0x04E4 leads to
  // "040704e4". The second table holds another version to show when the wrong one is read.
  spec.strings = {{"040704e4", {{"FileVersion", "7, 0, 1, 22"}}}, {"040904b0", {{"FileVersion", "9.9"}}}};
  const std::string exe = dir.write("Program Files/Qel/Studio.exe", PeImageBuilder::Build(spec));

  std::string version;
  EXPECT_TRUE(ReadFileVersion(exe, version));
  EXPECT_EQ(version, "7, 0, 1, 22");
  FileVersionText(exe, "?", version);
  // ReadFileVersion returns the text as stored; FileVersionText turns its ", " separators into
  // dots.
  EXPECT_EQ(version, "7.0.1.22");
  VS_FIXEDFILEINFO fixed{};
  ASSERT_TRUE(ReadFixedFileInfo(exe, fixed));
  // The fixed block is separate from the string tables and holds 1.2 here, major in the high word
  // and minor in the low one.
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);

  // An empty text is what the file says.
  PeVersionSpec empty_text = spec;
  empty_text.strings = {{"040704e4", {{"FileVersion", ""}}}};
  const std::string empty_exe = dir.write("empty.exe", PeImageBuilder::Build(empty_text));
  version = "stale";
  // An entry that is present but empty counts as found, unlike the cases below, which return false
  // with the same empty text.
  EXPECT_TRUE(ReadFileVersion(empty_exe, version));
  EXPECT_EQ(version, "");

  // No table for the first translation, no translation table, no resource.
  PeVersionSpec other = spec;
  // Only the second translation has a table. The lookup does not fall back to it, so the version
  // counts as missing.
  other.strings = {{"040904b0", {{"FileVersion", "9.9"}}}};
  PeVersionSpec no_translation = spec;
  no_translation.translations.clear();
  PeVersionSpec no_resource;
  no_resource.with_resources = false;
  for (const auto& [name, s] :
       {std::pair{"other.exe", other}, std::pair{"notrans.exe", no_translation}, std::pair{"bare.exe", no_resource}}) {
    const std::string path = dir.write(name, PeImageBuilder::Build(s));
    // The old content shows that a failed read clears the output instead of leaving it.
    version = "stale";
    EXPECT_FALSE(ReadFileVersion(path, version)) << name;
    EXPECT_EQ(version, "") << name;
    FileVersionText(path, "N/A", version);
    EXPECT_EQ(version, "N/A") << name;
  }
}

TEST(WinUtils, OwnVersionComesFromTheBuild) {
  std::string version;
  // An empty name means the running program, whose version comes from the build and not from a
  // version resource; a null module means the same.
  EXPECT_TRUE(ReadFileVersion("", version));
  EXPECT_EQ(version, QEL_VERSION_TEXT);
  OwnVersionText("?", version);
  EXPECT_EQ(version, QEL_VERSION_TEXT);
  EXPECT_TRUE(ReadModuleVersion(nullptr, version));
  EXPECT_EQ(version, QEL_VERSION_TEXT);
  // Compares the identity of the files, so a different spelling of the path or a link does no
  // harm.
  EXPECT_TRUE(std::filesystem::equivalent(ModuleFileName(nullptr), "/proc/self/exe"));
}

// ---- the edition table -----------------------------------------------------------------

TOsVersionInfo nt(uint32_t major, uint32_t minor, uint32_t build, std::string sp, uint8_t type, uint16_t suite = 0) {
  TOsVersionInfo i;
  i.MajorVersion = major;
  i.MinorVersion = minor;
  i.BuildNumber = build;
  i.CSDVersion = std::move(sp);
  // Says that the product type and suite mask are filled in. The NT 4 rows switch it off and give
  // the product options instead.
  i.HasExtended = true;
  i.ProductType = type;
  i.SuiteMask = suite;
  return i;
}

TEST(WinUtils, WindowsEditionTable) {
  // Takes the record by value, so changing one row does not affect win9x, which several rows
  // share.
  auto with = [](TOsVersionInfo i, auto change) {
    change(i);
    return i;
  };
  TOsVersionInfo win9x;
  win9x.PlatformId = TOsVersionInfo::Windows9x;
  win9x.MajorVersion = 4;
  // The edition follows from version, product type and suite bits together: 5.2 is XP 64 Bit for
  // type 1 but Windows 2003 for type 3, and suite 0x82 gives DataCenter although the Advanced
  // Server bit 0x02 is set too. For 6.0 and 6.1 the product name supplies the edition, without
  // "(TM)". The 9x texts carry no build number.
  const struct {
    TOsVersionInfo info;
    const char* text;
  } cases[] = {
      {nt(5, 1, 2600, "Service Pack 3", 1), "Microsoft Windows XP Professional (Build 2600: Service Pack 3)"},
      {with(nt(6, 1, 7601, "Service Pack 1", 1), [](auto& i) { i.ProductName = "Windows 7 Ultimate"; }),
       "Microsoft Windows 7 Ultimate (Build 7601: Service Pack 1)"},
      // Unknown to the table: only the edition word and the build.
      {with(nt(6, 3, 9600, "", 1), [](auto& i) { i.ProductName = "Windows 8.1 Pro"; }), " Professional (Build 9600)"},
      {with(nt(6, 0, 6002, "Service Pack 2", 1), [](auto& i) { i.ProductName = "Windows Vista (TM) Home Premium"; }),
       "Microsoft Windows Vista Home Premium (Build 6002: Service Pack 2)"},
      {nt(5, 1, 2600, "Service Pack 2", 1, 0x200), "Microsoft Windows XP Home Edition (Build 2600: Service Pack 2)"},
      {with(nt(5, 1, 2600, "Service Pack 2", 1),
            [](auto& i) {
              i.MediaCenter = true;
              // The Media Center version picks the year and replaces the edition word: 3.0 gives
              // 2005, and 2.7 in the next row gives 2004.
              i.MediaCenterVersion = 3.0;
            }),
       "Microsoft Windows XP MCE 2005 (Build 2600: Service Pack 2)"},
      {with(nt(5, 1, 2600, "", 1),
            [](auto& i) {
              i.MediaCenter = true;
              i.MediaCenterVersion = 2.7;
            }),
       "Microsoft Windows XP MCE 2004 (Build 2600)"},
      {nt(5, 2, 3790, "Service Pack 2", 1),
       "Microsoft Windows XP (64 Bit Edition) Professional (Build 3790: Service Pack 2)"},
      {nt(5, 2, 3790, "Service Pack 2", 3, 0x02),
       "Microsoft Windows 2003 Advanced Server (Build 3790: Service Pack 2)"},
      {nt(5, 2, 3790, "", 3, 0x82), "Microsoft Windows 2003 DataCenter Server (Build 3790)"},
      {nt(5, 0, 2195, "Service Pack 4", 3), "Microsoft Windows 2000 Application Server (Build 2195: Service Pack 4)"},
      {nt(5, 0, 2195, "", 2), "Microsoft Windows 2000 Domain controller (Build 2195)"},
      {with(nt(4, 0, 1381, "Service Pack 6", 1),
            [](auto& i) {
              i.HasExtended = false;
              // Without the extended fields this text alone tells a workstation from a server.
              i.ProductOptions = "WinNT";
            }),
       "Microsoft Windows NT Workstation (Build 1381: Service Pack 6)"},
      {with(nt(4, 0, 1381, "", 1),
            [](auto& i) {
              i.HasExtended = false;
              i.ProductOptions = "SERVERNT";
            }),
       "Microsoft Windows NT Server (Build 1381)"},
      {nt(10, 0, 19045, "", 1), "Microsoft Windows 10 Professional (Build 19045)"},
      {with(win9x, [](auto& i) { i.CSDVersion = " C"; }), "Microsoft Windows 95 OSR2"},
      {with(win9x,
            [](auto& i) {
              i.MinorVersion = 10;
              // On 4.10 the letter A marks the second edition, just as C on 4.0 marks OSR2.
              i.CSDVersion = " A ";
            }),
       "Microsoft Windows 98 SE"},
      {with(win9x, [](auto& i) { i.MinorVersion = 90; }), "Microsoft Windows Me"},
      {with(win9x, [](auto& i) { i.PlatformId = TOsVersionInfo::Win32s; }), "Microsoft Win32s"},
  };
  for (const auto& c : cases) {
    TWindowsVersionFlags flags;
    EXPECT_EQ(WindowsVersionTextOf(c.info, flags), c.text);
  }

  TWindowsVersionFlags f;
  WindowsVersionTextOf(nt(5, 2, 3790, "", 1), f);
  // Shares version 5.2 with Windows 2003, yet must not count as Server 2003 or later.
  EXPECT_TRUE(f.XP64 && f.XPOrLater && f.Win2000OrLater);
  EXPECT_FALSE(f.Server2003OrLater || f.VistaOrLater);
  WindowsVersionTextOf(nt(6, 1, 7601, "", 1), f);
  EXPECT_TRUE(f.Win7 && f.VistaOrLater && f.Win7OrLater && f.Server2003OrLater && f.NT);
  // The same record is used again on purpose: NT and Win2000OrLater were set by the call before,
  // so this shows that each call clears the old flags.
  WindowsVersionTextOf(win9x, f);
  EXPECT_FALSE(f.NT || f.Win2000OrLater);
}

TEST(WinUtils, LinuxVersionText) {
  const std::string debian =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
      "VERSION=\"12 (bookworm)\"\nID=debian\n";
  // PRETTY_NAME wins when it is there; otherwise NAME and VERSION are joined. Single quotes,
  // double quotes and bare values are all read, comment lines are skipped, and an empty kernel or
  // machine text drops out, down to plain "Linux".
  EXPECT_EQ(LinuxVersionTextOf(debian, "6.1.0-18-amd64", "x86_64"),
            "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64 x86_64)");
  EXPECT_EQ(LinuxVersionTextOf("# comment\nNAME='Arch \"Linux\"'\nVERSION=rolling\n", "6.8.1", ""),
            "Arch \"Linux\" rolling (Kernel 6.8.1)");
  EXPECT_EQ(LinuxVersionTextOf("", "", ""), "Linux");

  const std::string mine = WindowsVersionText();
  // Only the kernel part is looked for, since the rest depends on the machine running the test.
  EXPECT_NE(mine.find(" (Kernel "), std::string::npos) << mine;
  EXPECT_FALSE(WindowsVersionFlags().NT);
}

// ---- registry values of the prefix ------------------------------------------------------

class WinUtilsRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("QEL_PREFIX");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    old_prefix_ = old ? old : "";
    setenv("QEL_PREFIX", dir_.file("prefix").c_str(), 1);
    // Values read under another prefix may still be cached. The cache has to be dropped after the
    // variable changes, here and in TearDown, or the old hive would go on answering.
    ResetRegistryCache();
  }
  void TearDown() override {
    setenv("QEL_PREFIX", old_prefix_.c_str(), 1);
    ResetRegistryCache();
  }
  // Writes a complete hive in which each of the two keys gets one raw value line, then drops the
  // cache so that the next read sees the new file. An empty line leaves the key without values.
  void Hive(const std::string& ident, const std::string& product) {
    dir_.write("prefix/system.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
               "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Media Center] 1700000000\n" +
                   ident +
                   "\n"
                   "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n" +
                   product + "\n");
    ResetRegistryCache();
  }
  TempDir dir_;
  std::string old_prefix_;
};

TEST_F(WinUtilsRegistry, MediaCenterVersionAndProductName) {
  EXPECT_EQ(MediaCenterVersion(), 0.0);  // no hive at all
  EXPECT_EQ(WindowsProductName(), "");
  Hive("\"Ident\"=\"4.0\"", "\"ProductName\"=\"Windows 7 Ultimate\"");
  EXPECT_EQ(MediaCenterVersion(), 4.0);
  EXPECT_EQ(WindowsProductName(), "Windows 7 Ultimate");
  Hive("\"Ident\"=\"five\"", "\"ProductName\"=dword:00000001");
  // The value exists but "five" is no number, so the result is the same 0.0 as for a missing one.
  // A product name stored as a dword is likewise treated as absent, because only a string will do.
  EXPECT_EQ(MediaCenterVersion(), 0.0);
  EXPECT_EQ(WindowsProductName(), "");
  Hive("\"Other\"=\"2.5\"", "");
  EXPECT_EQ(MediaCenterVersion(), 0.0);
}

// ---- files ------------------------------------------------------------------------

TEST(WinUtils, FileSizes) {
  TempDir dir;
  const std::string small = dir.write("small.log", "12345");
  EXPECT_EQ(FileSizeByHandle(small), 5u);
  EXPECT_EQ(FileSizeByFind(small), 5);

  // Beyond 4 GiB (sparse, so it costs no disk).
  const std::string big = dir.file("big.bin");
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift because 5 << 30 does not fit in an int. The size is above
  // 2^32, so a result cut to 32 bits would be noticed.
  const off_t size = (off_t(5) << 30) + 7;
  // Sets the length without writing any data, which is what makes the file sparse.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  EXPECT_EQ(FileSizeByHandle(big), uint64_t(size));
  EXPECT_EQ(FileSizeByFind(big), int64_t(size));

  // Links are followed: the size is that of the target, not of the link itself.
  std::filesystem::create_symlink(small, dir.file("link.log"));
  EXPECT_EQ(FileSizeByHandle(dir.file("link.log")), 5u);
  // Missing files and folders give 0, so callers cannot tell them from an empty file by the size.
  EXPECT_EQ(FileSizeByFind(dir.file("missing")), 0);
  EXPECT_EQ(FileSizeByHandle(dir.file("missing")), 0u);
  EXPECT_EQ(FileSizeByHandle(dir.path().string()), 0u);
  EXPECT_EQ(FileSizeByFind(dir.path().string()), 0);
  {
    // A FIFO (opening it to read would wait for a writer) has no size to wait for.
    test::FifoWatch fifo(dir.file("pipe.log"));
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(FileSizeByHandle(fifo.Path()), 0u);
    // Stop() tells whether the call had to be released from waiting on the pipe, so false is the
    // good result.
    EXPECT_FALSE(fifo.Stop()) << "FileSizeByHandle waited on a FIFO";
  }
  // Root ignores the file mode, so the case would prove nothing there.
  if (geteuid() != 0) {  // root reads anything
    const std::string locked = dir.write("locked.log", "abc");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(FileSizeByHandle(locked), 0u);
  }
}

// A stand-in xdg-open that records its arguments, one per line.
class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* p = getenv("PATH");
    old_path_ = p ? p : "";
    record_ = dir_.file("args.txt");
    // The script writes to a temporary name and renames it at the end, so the record appears only
    // once it is complete. wait_for_record relies on this, as it reads the file as soon as it
    // exists.
    const std::string script =
        dir_.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record_ +
                                       ".tmp\"\nmv \"" + record_ + ".tmp\" \"" + record_ + "\"\n");
    ::chmod(script.c_str(), 0700);
    setenv("PATH", (dir_.file("bin") + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
  // Polls for up to 500 * 10 ms = 5 s, since the opened program runs on its own, and returns an
  // empty text if nothing turns up.
  std::string wait_for_record() {
    for (int i = 0; i < 500 && !std::filesystem::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(record_) ? test::read_file(record_) : "";
  }
  TempDir dir_;
  std::string old_path_, record_;
};

TEST_F(ShellOpenTest, PassesTheDocumentAsOneArgumentNeverThroughAShell) {
  const std::string hostile = "/tmp/report $(touch pwned) `id`; rm -rf x 'q\" & | > out.txt";
  EXPECT_TRUE(ShellOpen(hostile));
  // The script prints one line per argument, so a single line equal to the input shows that
  // nothing was split, expanded or redirected.
  EXPECT_EQ(wait_for_record(), hostile + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // Removed so that a record found later could only come from the empty call.
  std::filesystem::remove(record_);
  EXPECT_FALSE(ShellOpen(""));
  // Gives a program started by mistake time to leave its record before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(record_));

  // With no xdg-open to be found, the failure is reported to the caller.
  setenv("PATH", dir_.file("nowhere").c_str(), 1);
  EXPECT_FALSE(ShellOpen("https://www.example.com/"));
}

// ---- processes ----------------------------------------------------------------------

TEST(WinUtils, RunningProcessesIncludeThisOne) {
  TStringList list;
  list.Add("kept");
  const int32_t n = ListRunningProcesses(list);
  EXPECT_GT(n, 0);
  // The processes are appended and the count covers only the new entries, so the one already there
  // adds 1.
  EXPECT_EQ(list.Count(), n + 1);
  EXPECT_EQ(list[0], "kept");
  std::string comm = test::read_file("/proc/self/comm");
  // The kernel ends the name with a line feed, which would spoil the comparison below.
  comm.pop_back();
  bool found = false;
  // Starts at 1 to pass over the entry that was there before. A match needs both the process name
  // at the start and the program's name in the command line.
  for (int i = 1; i < list.Count(); ++i)
    found |= list[i].rfind(comm + " (", 0) == 0 && list[i].find("test_common") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(WinUtils, ProcessTableOfAProcFolder) {
  TempDir proc;
  auto process = [&](const std::string& pid, const std::string& stat, const std::string& cmdline) {
    // Arguments in cmdline are separated by NULs, so the texts below are built with explicit
    // lengths; a plain literal would end at the first NUL.
    proc.write(pid + "/stat", stat);
    proc.write(pid + "/cmdline", cmdline);
  };
  process("1", "1 (systemd) S 0 1 1 0 -1 4194560 0 0", std::string("/sbin/init\0splash\0", 18));
  // Process 300 below has an empty command line too and is still listed, so emptiness alone does
  // not mark a kernel thread.
  process("2", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0", "");  // a kernel thread
  // The name runs from the first opening parenthesis to the last closing one, as it may contain
  // parentheses itself. The last argument is the byte 0xFF, which is not UTF-8.
  process("42", "42 (odd) name)) R 1 42 42 0 -1 4194304 0 0",
          std::string("/opt/My App/run\0--title\0two words\0\xFF\0", 35));
  process("300", "300 (defunct) Z 1 300 300 0 -1 4194316 0 0", "");
  proc.write("self/stat", "not a process");
  proc.write("77/cmdline", "no stat file: the process ended");
  // Folders no kernel makes: their number would not lead back to them.
  process("0042", "42 (zeros) S 1 42 42 0 -1 4194304 0 0", "zeros");
  process("99999999999", "5 (huge) S 1 5 5 0 -1 4194304 0 0", "huge");

  const auto list = RunningProcesses(proc.path().string());
  // Three remain, in numeric order: 42 comes before 300, which sorting by folder name would
  // reverse.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].pid, 1);
  EXPECT_EQ(list[0].name, "systemd");
  EXPECT_EQ(list[0].command_line, "/sbin/init splash");
  EXPECT_EQ(list[1].pid, 42);
  EXPECT_EQ(list[1].name, "odd) name)");
  // Arguments with blanks are put in quotes so that their limits stay visible, and the invalid
  // byte becomes U+FFFD.
  EXPECT_EQ(list[1].command_line, "\"/opt/My App/run\" --title \"two words\" \xEF\xBF\xBD");
  EXPECT_EQ(list[2].pid, 300);
  EXPECT_FALSE(list[2].has_command_line);
}

// ---- start-up values ----------------------------------------------------------------

TEST(WinUtils, StartUpValues) {
  EXPECT_LE(StartTime(), Now());
  EXPECT_GT(StartTime(), EncodeDate(2020, 1, 1));
  EXPECT_LE(StartPerformanceCounter(), PerformanceCounter());
  // Ten million counts per second, so one count is 100 ns.
  EXPECT_EQ(PerformanceFrequency(), 10'000'000);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The bias is what must be added to local time to get UTC, in minutes, so its sign is opposite
  // to tm_gmtoff: one hour east gives 3600 there and -60 here.
  EXPECT_EQ(TimeZoneBias(), -local.tm_gmtoff / 60);
  // A day has 1440 minutes, so -60 becomes about -0.0417 days.
  EXPECT_DOUBLE_EQ(TimeZoneBiasDays(), TimeZoneBias() / 1440.0);
  const int32_t dep = SystemDepPolicy();
  EXPECT_TRUE(dep == 0 || dep == 1);
}

}  // namespace
}  // namespace qel
