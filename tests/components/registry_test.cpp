// TRegistry over real hive files in a temporary prefix.
#include "components/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefix.h"
#include "components/reg_hive.h"
#include "rtl/strings.h"
#include "support/reg_hive_generator.h"
#include "support/special_files.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::read_file;
using test::TempDir;

// Points QEL_PREFIX at a fresh folder for one test.
class RegistryTest : public ::testing::Test {
 protected:
  // The prefix folder is only named here, not created, so a test can start without one. The cache
  // is reset after the variable is set, so that no hive from an earlier prefix is used.
  void SetUp() override {
    const char* old = getenv("QEL_PREFIX");
    old_prefix_ = old ? old : "";
    prefix_ = dir_.file("prefix");
    setenv("QEL_PREFIX", prefix_.c_str(), 1);
    ResetRegistryCache();
  }
  // The cached hives were read from this test's prefix, so they are dropped along with it.
  void TearDown() override {
    setenv("QEL_PREFIX", old_prefix_.c_str(), 1);
    ResetRegistryCache();
  }
  // Writes below dir_, at the place prefix_ names, without going through the registry, as another
  // program would.
  std::string Write(const std::string& name, const std::string& bytes) { return dir_.write("prefix/" + name, bytes); }
  // Returns the bytes on disk, so a check on them does not depend on what the registry holds in
  // memory.
  std::string Read(const std::string& name) { return read_file(prefix_ + "/" + name); }

  TempDir dir_;
  std::string prefix_;
  // A copy, because the text getenv points to may not survive the setenv that follows.
  std::string old_prefix_;
};

const char kSystemReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\.txt] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "@=\"txtfile\"\n"
    "\n"
    "[Software\\\\QEL\\\\Studio\\\\5] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"Path\"=\"C:\\\\Program Files\\\\QEL\\\\Studio 5\"\n"
    "\"Build\"=dword:000004d2\n"
    "\"Flags\"=hex:01,ab\n"
    "\"Filters\"=str(7):\"one\\0two\\0\"\n"
    "\"Home\"=str(2):\"%ProgramFiles%\\\\QEL\"\n"
    "\n"
    "[Software\\\\QEL\\\\Studio\\\\4] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"Path\"=\"C:\\\\old\"\n";

const char kUserReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\QEL\\\\QelRep] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"Language\"=dword:00000002\n"
    "\n"
    "[Software\\\\Wine\\\\Fonts] 1700000000\n"
    "#time=1da1b2c3d4e5f60\n"
    "\"LogPixels\"=dword:00000060\n";

// Keys and values are found whatever the case of their names, while CurrentPath keeps the caller's
// spelling and drops the leading backslash.
TEST_F(RegistryTest, ReadsTheMachineUserAndClassesRoots) {
  Write("system.reg", kSystemReg);
  Write("user.reg", kUserReg);
  TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKeyReadOnly("\\SOFTWARE\\qel\\studio\\5"));
  EXPECT_EQ(machine.CurrentPath(), "SOFTWARE\\qel\\studio\\5");
  EXPECT_EQ(machine.ReadString("path"), "C:\\Program Files\\QEL\\Studio 5");
  // The file has dword:000004d2, and 0x4d2 is 1234.
  EXPECT_EQ(machine.ReadInteger("BUILD"), 1234);
  // The %ProgramFiles% reference comes back as stored. ReadString does not expand it.
  EXPECT_EQ(machine.ReadString("Home"), "%ProgramFiles%\\QEL");
  EXPECT_EQ(machine.GetDataType("Home"), TRegDataType::rdExpandString);
  EXPECT_EQ(machine.ReadMultiString("Filters"), (std::vector<std::string>{"one", "two"}));
  uint8_t flags[4] = {};
  // The buffer has room for four bytes, but the result is the two the value holds.
  EXPECT_EQ(machine.ReadBinaryData("Flags", flags, sizeof flags), 2);
  EXPECT_EQ(flags[1], 0xab);
  EXPECT_EQ(machine.GetDataSize("Flags"), 2);
  // A missing value has size -1, which keeps it apart from an empty one, whose size is 0.
  EXPECT_EQ(machine.GetDataSize("Missing"), -1);

  // The classes root is Software\Classes of the machine hive, so .TXT finds the .txt key written
  // to system.reg.
  TRegistry classes(TRootKey::HKEY_CLASSES_ROOT);
  ASSERT_TRUE(classes.OpenKeyReadOnly(".TXT"));
  // The empty name stands for the default value, the @ line in the file.
  EXPECT_EQ(classes.ReadString(""), "txtfile");

  TRegistry user;  // the current user by default
  ASSERT_TRUE(user.OpenKey("Software\\QEL\\QelRep", false));
  EXPECT_EQ(user.ReadInteger("Language"), 2);
  EXPECT_TRUE(RegistryLoadProblems().empty());
}

// A path with a leading backslash starts at the root and any other at the open key. Each
// successful open moves the point from which the next relative path is taken.
TEST_F(RegistryTest, PathsWithoutBackslashAreRelativeToTheOpenKey) {
  Write("system.reg", kSystemReg);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\QEL"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Studio\\4"));
  EXPECT_EQ(reg.CurrentPath(), "Software\\QEL\\Studio\\4");
  EXPECT_EQ(reg.ReadString("Path"), "C:\\old");
  EXPECT_FALSE(reg.KeyExists("Studio"));  // relative to Studio\4 now
  EXPECT_TRUE(reg.KeyExists("\\Software\\QEL\\Studio"));
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Nowhere"));
  EXPECT_EQ(reg.CurrentPath(), "Software\\QEL\\Studio\\4");  // a failed open keeps the key
  // With no key open, relative paths start at the root again.
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software"));
}

TEST_F(RegistryTest, EnumeratesInFileOrder) {
  Write("system.reg", kSystemReg);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Studio"));
  TStringList names;
  // GetKeyNames must replace what the list held, not add to it.
  names.Add("stale");
  reg.GetKeyNames(names);
  EXPECT_EQ(names.CommaText(), "5,4");
  EXPECT_TRUE(reg.HasSubKeys());
  ASSERT_TRUE(reg.OpenKeyReadOnly("5"));
  reg.GetValueNames(names);
  EXPECT_EQ(names.CommaText(), "Path,Build,Flags,Filters,Home");
  EXPECT_FALSE(reg.HasSubKeys());
}

// A missing string reads as "", but a missing integer raises an error, as does a value of the
// wrong type. The messages carry the value name as the caller wrote it.
TEST_F(RegistryTest, ReadErrorsAsPascalRaisesThem) {
  Write("system.reg", kSystemReg);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Studio\\5"));
  EXPECT_EQ(reg.ReadString("Missing"), "");
  // Turns the outcome of a call into text. A call that returns normally gives "no exception",
  // which matches none of the expected messages, and an exception of another type passes through
  // and fails the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const ERegistryException& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { reg.ReadString("Build"); }), "Invalid data type for 'Build'");
  EXPECT_EQ(message([&] { reg.ReadInteger("Path"); }), "Invalid data type for 'Path'");
  EXPECT_EQ(message([&] { reg.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  EXPECT_EQ(message([&] { reg.ReadMultiString("Path"); }), "Invalid data type for 'Path'");
  uint8_t b[4];
  EXPECT_EQ(message([&] { reg.ReadBinaryData("Build", b, 4); }), "Invalid data type for 'Build'");
  EXPECT_EQ(message([&] { reg.WriteInteger("Build", 1); }), "Failed to set data for 'Build'");  // read-only
}

// The values are written through one TRegistry, then read through another after the cache is
// dropped, so the second half tests the file and not the memory.
TEST_F(RegistryTest, NewHiveIsCreatedInWineFormAndReadsBack) {
  ASSERT_FALSE(std::filesystem::exists(prefix_));
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", true));
    reg.WriteInteger("Language", 3);
    // A dword has no sign, so -2 is held as 0xfffffffe and must come back negative.
    reg.WriteInteger("Negative", -2);
    // The text mixes a character below U+0100, one above it, and the quote and backslash that need
    // escaping in a hive file.
    reg.WriteString("Name", "Fran\xC3\xA7ois \"Q\" \\ \xE2\x82\xAC");
    reg.WriteExpandString("Temp", "%TEMP%\\qel");
    const uint8_t blob[] = {0, 1, 0xff};
    reg.WriteBinaryData("Blob", blob, sizeof blob);
    // A null pointer with length 0 still makes a value. It is later found with size 0, not -1.
    reg.WriteBinaryData("Empty", nullptr, 0);
    // WriteValue takes a type and raw bytes, which lets the test store types that have no write
    // method used here.
    reg.WriteValue({"Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
    // The bytes are UTF-16LE: "a" and its terminator, "b" and its terminator, then the terminator
    // that ends the list.
    reg.WriteValue({"M", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}});
    reg.WriteValue({"N", REG_NONE, {}});
    reg.WriteString("", "default");
  }
  struct stat st {};
  ASSERT_EQ(::stat(prefix_.c_str(), &st), 0);
  // The registry made the folder itself, open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An rfind limited to position 0 asks whether the file starts with this text. The text stops
  // short of the user's id, which the test leaves open.
  EXPECT_EQ(Read("user.reg").rfind("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\", 0), 0u);
  // A write to the user's root must not bring the machine's hive into being.
  EXPECT_FALSE(std::filesystem::exists(prefix_ + "/system.reg"));

  // Without this the reads below could be answered from memory and would not prove that the file
  // is right.
  ResetRegistryCache();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\qel\\qelrep"));
  EXPECT_EQ(reg.ReadInteger("Language"), 3);
  EXPECT_EQ(reg.ReadInteger("Negative"), -2);
  EXPECT_EQ(reg.ReadString("Name"), "Fran\xC3\xA7ois \"Q\" \\ \xE2\x82\xAC");
  EXPECT_EQ(reg.ReadString("Temp"), "%TEMP%\\qel");
  EXPECT_EQ(reg.GetDataType("Temp"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.GetDataSize("Empty"), 0);
  TRegValue v;
  // The value was written as "Q", so this also checks that GetValue ignores case.
  ASSERT_TRUE(reg.GetValue("q", v));
  EXPECT_EQ(v.type, static_cast<uint32_t>(REG_QWORD));
  EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(reg.ReadMultiString("M"), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(reg.GetValue("N", v));
  EXPECT_EQ(v.type, static_cast<uint32_t>(REG_NONE));
  EXPECT_EQ(reg.ReadString(""), "default");
  TStringList names;
  reg.GetValueNames(names);
  // The names keep the order of writing. The comma at the end belongs to the default value, whose
  // name is empty.
  EXPECT_EQ(names.CommaText(), "Language,Negative,Name,Temp,Blob,Empty,Q,M,N,");  // the default value last
  EXPECT_TRUE(RegistryLoadProblems().empty());
}

// The file is compared from both ends, with the changed key in between, because the rewritten key
// need not have the length it had.
TEST_F(RegistryTest, AWriteChangesOnlyItsKeyInTheFile) {
  Write("user.reg", kUserReg);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", false));
    reg.WriteInteger("Language", 4);
  }
  const std::string after = Read("user.reg");
  const std::string before = kUserReg;
  // Header and the untouched key are as they were.
  const std::string head = before.substr(0, before.find("[Software\\\\QEL"));
  // Fonts is the last key of the hive, so this runs to the end of the text.
  const std::string fonts = before.substr(before.find("[Software\\\\Wine"));
  EXPECT_EQ(after.substr(0, head.size()), head);
  EXPECT_EQ(after.substr(after.size() - fonts.size()), fonts);
  EXPECT_NE(after.find("\"Language\"=dword:00000004\n"), std::string::npos);
  // The old line must be gone, not merely followed by a newer one.
  EXPECT_EQ(after.find("\"Language\"=dword:00000002"), std::string::npos);
}

// The hive is UTF-16LE with a byte order mark, CRLF line ends and full root names. A key added by
// the registry has to follow all three.
TEST_F(RegistryTest, RegeditHivesAreWrittenBackInTheirOwnForm) {
  const std::string r5 =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QEL]\r\n\"a\"=\"1\"\r\n";
  std::string utf16 = "\xFF\xFE";
  // The text is plain ASCII, so a zero byte after each character is enough to make it UTF-16LE.
  for (char c : r5) {
    utf16 += c;
    utf16 += '\0';
  }
  Write("user.reg", utf16);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", true));
    reg.WriteInteger("Language", 1);
  }
  const std::string after = Read("user.reg");
  // The old bytes must stand unchanged at the front. The loop below starts at their end, so the
  // test stops here if they do not.
  ASSERT_EQ(after.substr(0, utf16.size()), utf16);
  std::string tail;
  // Keeps the low byte of each pair, which is the whole character for ASCII text. The bound on i +
  // 1 avoids half a pair at the end.
  for (size_t i = utf16.size(); i + 1 < after.size(); i += 2) tail += after[i];
  EXPECT_EQ(tail, "\r\n[HKEY_CURRENT_USER\\Software\\QEL\\QelRep]\r\n\"Language\"=dword:00000001\r\n");
}

TEST_F(RegistryTest, DeleteKeyAndValue) {
  Write("system.reg", kSystemReg);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\Studio\\5", false));
  // The result tells whether there was something to delete, so the same call gives false the
  // second time.
  EXPECT_TRUE(reg.DeleteValue("flags"));
  EXPECT_FALSE(reg.DeleteValue("flags"));
  EXPECT_FALSE(reg.ValueExists("Flags"));
  // This removes the key reg has open as well, which is why the checks that follow use paths from
  // the root.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\QEL\\Studio"));  // with its sub-keys
  EXPECT_FALSE(reg.DeleteKey("\\Software\\QEL\\Studio"));
  // The root itself cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey("\\"));
  // The checks below then read the file, which shows that the deletions were saved.
  ResetRegistryCache();
  EXPECT_FALSE(reg.KeyExists("\\Software\\QEL\\Studio\\5"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\QEL"));  // a parent keeps existing without children
  EXPECT_TRUE(reg.KeyExists("\\Software\\Classes\\.txt"));
}

TEST_F(RegistryTest, AFailedSaveLeavesTheHiveAsItWas) {
  // This value alone is longer than the limit of 100000 bytes set below, so the save must fail
  // whatever else the hive holds.
  const std::string big(200000, 'x');
  Write("user.reg", kUserReg);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", false));
  // A file-size limit below the new hive's size makes the write of the
  // temporary file fail part-way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 100000;
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
  // error that the registry can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  EXPECT_THROW(reg.WriteString("Big", big), ERegistryException);
  // The limit holds for the whole process, so it is lifted before anything else writes a file. The
  // signal's handling is put back only after that.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(Read("user.reg"), kUserReg);
  // The hive in memory must be back at its old state too, or a later save would bring in a value
  // whose write was reported as failed.
  EXPECT_FALSE(reg.ValueExists("Big"));
  EXPECT_EQ(reg.ReadInteger("Language"), 2);
  // Only user.reg should be in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(prefix_)) ++files;
  EXPECT_EQ(files, 1u) << "the temporary file was left behind";
  // Once the disk has room again, writes work.
  reg.WriteString("Big", big);
  // Makes the next read come from the file, to show that the second attempt reached the disk.
  ResetRegistryCache();
  EXPECT_EQ(reg.ReadString("Big"), big);
}

// One bad line stops writing to the whole hive, not just to the key it stands in. Here it stands
// in Software\Wine\Fonts, while the refused writes are to other keys as well.
TEST_F(RegistryTest, DamagedHivesAreNeverWritten) {
  const std::string damaged = std::string(kUserReg) + "\"Broken\"=hex:zz\n";
  Write("user.reg", damaged);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", false));
  EXPECT_EQ(reg.ReadInteger("Language"), 2);  // the sound part is there
  EXPECT_THROW(reg.WriteInteger("Language", 1), ERegistryException);
  // DeleteValue, OpenKey and DeleteKey report the refusal by returning false, while WriteInteger
  // and CreateKey throw.
  EXPECT_FALSE(reg.DeleteValue("Language"));
  EXPECT_FALSE(reg.OpenKey("\\Software\\New", true));
  EXPECT_THROW(reg.CreateKey("\\Software\\New"), ERegistryException);
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Wine"));
  // The file must be the same byte for byte, the bad line included.
  EXPECT_EQ(Read("user.reg"), damaged);
  const auto problems = RegistryLoadProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], prefix_ + "/user.reg:13: bad hex data");
}

// The same object stays open throughout and the cache is not reset, so the registry has to notice
// the new file by itself.
TEST_F(RegistryTest, AHiveChangedOnDiskIsReadAgain) {
  Write("user.reg", kUserReg);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\QelRep", false));
  EXPECT_EQ(reg.ReadInteger("Language"), 2);
  std::string changed = kUserReg;
  // The number 14 is the length of "dword:00000002", six characters and eight digits, so the line
  // keeps its length.
  changed.replace(changed.find("dword:00000002"), 14, "dword:00000005");
  changed += "\"Extra\"=\"1\"\n";
  Write("user.reg", changed);
  EXPECT_EQ(reg.ReadInteger("Language"), 5);
  reg.WriteInteger("Language", 6);  // written over the new file, not the old one
  // Extra exists only in the second version of the file. Saving the hive first read would have
  // lost it.
  EXPECT_NE(Read("user.reg").find("\"Extra\"=\"1\""), std::string::npos);
}

// HKEY_USERS has no hive file behind it. Its root exists, so the empty path is found, but nothing
// lies below it and nothing can be created there.
TEST_F(RegistryTest, OtherRootsAreEmptyAndReadOnly) {
  TRegistry reg(TRootKey::HKEY_USERS);
  EXPECT_STREQ(reg.RootKeyName(), "HKEY_USERS");
  EXPECT_TRUE(reg.KeyExists(""));
  EXPECT_FALSE(reg.KeyExists("\\.DEFAULT"));
  EXPECT_FALSE(reg.OpenKey("\\Software", true));
  EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);
  // Refused writes must not create the prefix folder either.
  EXPECT_FALSE(std::filesystem::exists(prefix_));
  EXPECT_STREQ(RootKeyName(TRootKey::HKEY_DYN_DATA), "HKEY_DYN_DATA");
}

// A hive that cannot be read behaves as empty and refuses new keys, so nothing is put in place of
// what is there.
TEST_F(RegistryTest, UnreadableHiveIsReportedAndKeptSafe) {
  // This creates the prefix folder too, as SetUp does not.
  std::filesystem::create_directories(prefix_ + "/system.reg");  // a folder where the file should be
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists("\\Software"));
  EXPECT_FALSE(reg.OpenKey("\\Software", true));
  ASSERT_EQ(RegistryLoadProblems().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(prefix_ + "/system.reg"));

  // A FIFO where the user's hive should be is refused at once, not waited on.
  test::FifoWatch fifo(prefix_ + "/user.reg");
  ASSERT_TRUE(fifo.Made());
  TRegistry user(TRootKey::HKEY_CURRENT_USER);
  EXPECT_FALSE(user.KeyExists("\\Software"));
  // The check comes after KeyExists has returned, with the watch on the FIFO running during that
  // call.
  EXPECT_FALSE(fifo.Stop()) << "the registry waited on a FIFO";
  // The folder's problem is still listed first, so the FIFO's is the entry at index 1.
  ASSERT_EQ(RegistryLoadProblems().size(), 2u);
  EXPECT_NE(RegistryLoadProblems()[1].find("not a regular file"), std::string::npos) << RegistryLoadProblems()[1];
}

// A prefix where a 32-bit product was installed: its keys under Wow6432Node,
// a leftover native key of the same name, and a key only the native view has.
std::string ProductSystemReg(const std::string& arch_line) {
  // The arch_line brings its own line break, or is empty for a hive without such a line. The
  // Studio\5 paths and the filter names differ between the two sides, so a value read tells which
  // key was found.
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + arch_line +
         "\n"
         "[Software\\\\Classes\\\\.qst] 1700000000\n"
         "@=\"QEL.Studio\"\n\n"
         "[Software\\\\Classes\\\\CLSID\\\\{C1A55000-0000-0000-0000-000000000001}\\\\InprocServer32] 1700000000\n"
         "@=\"C:\\\\windows\\\\system32\\\\qelfilter64.ax\"\n\n"
         "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{C1A55000-0000-0000-0000-000000000001}\\\\InprocServer32] "
         "1700000000\n"
         "@=\"C:\\\\windows\\\\syswow64\\\\qelfilter.ax\"\n\n"
         "[Software\\\\Microsoft\\\\DirectX] 1700000000\n"
         "\"Version\"=\"4.09.00.0904\"\n\n"
         "[Software\\\\QEL\\\\Studio\\\\5] 1700000000\n"
         "\"Path\"=\"C:\\\\Program Files\\\\QEL\\\\Studio 5\"\n\n"
         "[Software\\\\Wow6432Node\\\\QEL\\\\Studio\\\\5] 1700000000\n"
         "\"Path\"=\"C:\\\\Program Files (x86)\\\\QEL\\\\Studio 5\"\n\n"
         "[Software\\\\Wow6432Node\\\\QEL\\\\Studio\\\\4] 1700000000\n"
         "\"Path\"=\"C:\\\\Program Files (x86)\\\\QEL\\\\Studio 4\"\n";
}

// Only the win64 line turns the 32-bit view on. A win32 line and no line at all both give the
// native keys. Studio\4 exists only under Wow6432Node, so its plain path is found in the first
// case alone. The order of names below Software differs as well: twin first in the 32-bit view,
// file order otherwise.
TEST_F(RegistryTest, A64BitPrefixIsSeenThroughThe32BitView) {
  const struct {
    const char* arch;
    const char* studio5;
    bool studio4;
    const char* filter;
    const char* software;
  } cases[] = {
      {"#arch=win64\n", "C:\\Program Files (x86)\\QEL\\Studio 5", true, "C:\\windows\\syswow64\\qelfilter.ax",
       "QEL,Classes,Microsoft,Wow6432Node"},
      {"#arch=win32\n", "C:\\Program Files\\QEL\\Studio 5", false, "C:\\windows\\system32\\qelfilter64.ax",
       "Classes,Microsoft,QEL,Wow6432Node"},
      {"", "C:\\Program Files\\QEL\\Studio 5", false, "C:\\windows\\system32\\qelfilter64.ax",
       "Classes,Microsoft,QEL,Wow6432Node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arch);
    Write("system.reg", ProductSystemReg(c.arch));
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\QEL\\Studio\\5"));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\QEL\\Studio\\5");  // the path asked for, wherever it lies
    EXPECT_EQ(reg.ReadString("Path"), c.studio5);
    EXPECT_EQ(reg.KeyExists("\\Software\\QEL\\Studio\\4"), c.studio4);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Microsoft\\DirectX"));  // only native: read in both
    EXPECT_EQ(reg.ReadString("Version"), "4.09.00.0904");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Wow6432Node\\QEL\\Studio\\5"));  // asked for by name
    EXPECT_EQ(reg.ReadString("Path"), "C:\\Program Files (x86)\\QEL\\Studio 5");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software"));
    TStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), c.software);

    // The classes root goes through the same view. With win64 the CLSID key is read from
    // Software\Classes\Wow6432Node, while .qst, which has no twin, is read natively in each case.
    TRegistry classes(TRootKey::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKeyReadOnly("CLSID\\{C1A55000-0000-0000-0000-000000000001}\\InprocServer32"));
    EXPECT_EQ(classes.ReadString(""), c.filter);
    ASSERT_TRUE(classes.OpenKeyReadOnly("\\.qst"));
    EXPECT_EQ(classes.ReadString(""), "QEL.Studio");
    // The next round writes another hive to the same path and must not meet this one in memory.
    ResetRegistryCache();
  }
}

// Studio\5 lies on both sides and must be listed once, as must CLSID in the classes root. Studio\4
// comes from the 32-bit side alone, and DirectX from the native side alone.
TEST_F(RegistryTest, EnumerationInThe32BitViewListsEveryKeyOnce) {
  Write("system.reg", ProductSystemReg("#arch=win64\n"));
  const struct {
    TRootKey root;
    const char* path;
    const char* names;
  } cases[] = {
      {TRootKey::HKEY_LOCAL_MACHINE, "\\Software\\QEL\\Studio", "5,4"},
      {TRootKey::HKEY_LOCAL_MACHINE, "\\Software\\Microsoft", "DirectX"},
      {TRootKey::HKEY_LOCAL_MACHINE, "\\Software\\Wow6432Node", "QEL"},
      {TRootKey::HKEY_LOCAL_MACHINE, "\\", "Software"},
      {TRootKey::HKEY_CLASSES_ROOT, "\\", "CLSID,.qst,Wow6432Node"},
  };
  for (const auto& c : cases) {
    TRegistry reg(c.root);
    ASSERT_TRUE(reg.OpenKeyReadOnly(c.path)) << c.path;
    TStringList names;
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), c.names) << c.path;
    EXPECT_TRUE(reg.HasSubKeys()) << c.path;
    // The names are relative to the open key, so each is looked up through the same view that
    // listed it.
    for (int i = 0; i < names.Count(); ++i) EXPECT_TRUE(reg.KeyExists(names[i])) << c.path << " " << names[i];
  }
}

// A write goes to the side a read would choose: the twin for Studio\5, the native key for DirectX.
// The changes are then checked by paths that name Wow6432Node outright, which are not mapped.
TEST_F(RegistryTest, WritesInThe32BitViewGoWhereTheKeyIsRead) {
  Write("system.reg", ProductSystemReg("#arch=win64\n"));
  // The two Language values differ, so the number read at the end tells which key was used.
  Write("user.reg",
        "WINE REGISTRY Version 2\n\n#arch=win64\n\n[Software\\\\Wow6432Node\\\\QEL\\\\QelRep]\n"
        "\"Language\"=dword:00000001\n\n[Software\\\\QEL\\\\QelRep]\n\"Language\"=dword:00000002\n");
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\Studio\\5", false));
  reg.WriteString("Edition", "Pro");
  ASSERT_TRUE(reg.OpenKey("Plugins", true));  // a new key below the 32-bit one
  reg.WriteInteger("Count", 1);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\DirectX", false));
  reg.WriteString("Installed", "1");
  // NewVendor exists on neither side. Its nearest ancestor, Software, lies at its twin, so the key
  // is made under Wow6432Node.
  ASSERT_TRUE(reg.CreateKey("\\Software\\NewVendor"));

  ResetRegistryCache();
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Wow6432Node\\QEL\\Studio\\5"));
  EXPECT_EQ(reg.ReadString("Edition"), "Pro");
  EXPECT_TRUE(reg.KeyExists("\\Software\\Wow6432Node\\QEL\\Studio\\5\\Plugins"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Wow6432Node\\NewVendor"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Microsoft\\DirectX"));
  EXPECT_EQ(reg.ReadString("Installed"), "1");
  // Writing to the shared DirectX key must not have made a 32-bit copy of its branch.
  EXPECT_FALSE(reg.KeyExists("\\Software\\Wow6432Node\\Microsoft"));
  // Deleting the 32-bit key lets the native one of that name show again.
  EXPECT_TRUE(reg.DeleteKey("\\Software\\QEL\\Studio\\5"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Studio\\5"));
  EXPECT_EQ(reg.ReadString("Path"), "C:\\Program Files\\QEL\\Studio 5");
  // Edition was written to the 32-bit key and went away with it. The native key never had it.
  EXPECT_FALSE(reg.ValueExists("Edition"));

  // The current user's keys have no 32-bit view.
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("\\Software\\QEL\\QelRep", false));
  // The value 2 is from the plain key. The one under Wow6432Node holds 1.
  EXPECT_EQ(user.ReadInteger("Language"), 2);
  EXPECT_TRUE(RegistryLoadProblems().empty());
}

// A machine hive laid out as Wine lays it out: the current control set is a
// link key to ControlSet001, and in a 64-bit prefix the 32-bit view of the
// classes is a link to Software\Classes\Wow6432Node.
const char kCurrentControlSetLink[] =
    "[System\\\\CurrentControlSet] 1234567890\n"
    "#time=1d5e8f1a2b3c4d5\n"
    "#link\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
    "  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,\\\n"
    "  74,00,65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,\\\n"
    "  00,74,00,30,00,30,00,31,00\n"
    "\n";

// Builds a hive with two link keys, each marked by a #link line and holding its target in
// SymbolicLinkValue. The control set's link is kept as a constant of its own so that a test can
// look for its exact text after a save. System\Select stays last, because a test compares the file
// from there to its end.
std::string LinkedSystemReg(const std::string& arch_line) {
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + arch_line +
         "\n"
         "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{C1A55000-0000-0000-0000-000000000001}] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "@=\"QEL filter\"\n"
         "\n"
         "[Software\\\\Wow6432Node\\\\Classes] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "#link\n"
         "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
         "  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\\\n"
         "  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\\\n"
         "  00,5c,00,57,00,6f,00,77,00,36,00,34,00,33,00,32,00,4e,00,6f,00,64,00,65,00\n"
         "\n"
         "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{4D36E965-E325-11CE-BFC1-08002BE10318}] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "\"Class\"=\"CDROM\"\n"
         "\"UpperFilters\"=str(7):\"qelcdf\\0\"\n"
         "\n"
         "[System\\\\ControlSet001\\\\Services\\\\imapi] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "\"Start\"=dword:00000003\n"
         "\n"
         "[System\\\\ControlSet001\\\\Services\\\\qelprot] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "\"Start\"=dword:00000001\n"
         "\n" +
         kCurrentControlSetLink +
         "[System\\\\Select] 1234567890\n"
         "#time=1d5e8f1a2b3c4d5\n"
         "\"Current\"=dword:00000001\n";
}

// Links are followed whatever the arch line says, so both rounds expect the same results.
TEST_F(RegistryTest, KeysAreReadThroughLinkKeys) {
  for (const char* arch : {"#arch=win32\n", "#arch=win64\n"}) {
    SCOPED_TRACE(arch);
    Write("system.reg", LinkedSystemReg(arch));
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SYSTEM\\CurrentControlSet\\Services\\imapi"));
    // The path stays as asked for. The target's name does not show.
    EXPECT_EQ(reg.CurrentPath(), "SYSTEM\\CurrentControlSet\\Services\\imapi");
    EXPECT_EQ(reg.ReadInteger("Start"), 3);
    ASSERT_TRUE(
        reg.OpenKeyReadOnly("\\System\\CurrentControlSet\\Control\\Class\\{4D36E965-E325-11CE-BFC1-08002BE10318}"));
    EXPECT_EQ(reg.ReadMultiString("UpperFilters"), (std::vector<std::string>{"qelcdf"}));

    TStringList names;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\System"));
    reg.GetKeyNames(names);
    // In its parent's list the link is a sub-key like the others, under its own name.
    EXPECT_EQ(names.CommaText(), "ControlSet001,CurrentControlSet,Select");
    ASSERT_TRUE(reg.OpenKeyReadOnly("CurrentControlSet"));  // the target's sub-keys and values, not the link's
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), "Control,Services");
    EXPECT_TRUE(reg.HasSubKeys());
    // The target has no values, so an entry here would be the link's own SymbolicLinkValue showing
    // through.
    EXPECT_TRUE(reg.GetValues().empty());
    ASSERT_TRUE(reg.OpenKeyReadOnly("Services"));
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), "imapi,qelprot");

    // The 32-bit classes are reached by either name.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Wow6432Node\\Classes\\CLSID\\{C1A55000-0000-0000-0000-000000000001}"));
    EXPECT_EQ(reg.ReadString(""), "QEL filter");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Wow6432Node\\Classes"));
    reg.GetKeyNames(names);
    EXPECT_EQ(names.CommaText(), "CLSID");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software"));
    reg.GetKeyNames(names);
    // Both views give the same list. With win64, Classes comes from the twin and Wow6432Node from
    // the native side. With win32, both are native keys in file order.
    EXPECT_EQ(names.CommaText(), "Classes,Wow6432Node");
    EXPECT_TRUE(RegistryLoadProblems().empty());
    ResetRegistryCache();
  }
}

// The link must stay a link: changes to existing keys and new keys alike are saved under
// ControlSet001, and no key may be written below the link's own path.
TEST_F(RegistryTest, WritesThroughALinkKeyGoToItsTarget) {
  const std::string before = LinkedSystemReg("#arch=win64\n");
  Write("system.reg", before);
  {
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\System\\CurrentControlSet\\Services\\imapi", false));
    reg.WriteInteger("Start", 4);
    ASSERT_TRUE(reg.OpenKey("\\System\\CurrentControlSet\\Services\\qelnew", true));
    reg.WriteInteger("Start", 2);
    ASSERT_TRUE(reg.CreateKey("\\System\\CurrentControlSet\\Services\\qelnew\\Enum"));
  }
  const std::string after = Read("system.reg");
  EXPECT_NE(after.find(kCurrentControlSetLink), std::string::npos) << after;  // the link as it was
  // The search text ends in a separator, so it matches keys below the link but not the link's own
  // line, where the name ends in a bracket.
  EXPECT_EQ(after.find("[System\\\\CurrentControlSet\\\\"), std::string::npos) << after;
  // From System\Select to the end nothing has changed, which also shows that the new keys were put
  // ahead of it and not added at the end.
  EXPECT_EQ(after.substr(after.find("[System\\\\Select]")), before.substr(before.find("[System\\\\Select]")));

  ResetRegistryCache();
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  // Naming ControlSet001 reaches the target without the link, so this checks where the data really
  // lies.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\System\\ControlSet001\\Services\\imapi"));
  EXPECT_EQ(reg.ReadInteger("Start"), 4);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\System\\ControlSet001\\Services\\qelnew"));
  EXPECT_EQ(reg.ReadInteger("Start"), 2);
  EXPECT_TRUE(reg.KeyExists("\\System\\CurrentControlSet\\Services\\qelnew\\Enum"));
  EXPECT_TRUE(RegistryLoadProblems().empty());
}

// Covers two links that point at each other, a link to a key that does not exist, and a link to a
// target outside this hive. None of them may open, hang or be written through.
TEST_F(RegistryTest, LinksThatLeadNowhereDoNotOpen) {
  // Builds the text of one link key. The key argument is already escaped for the hive, while the
  // target is plain text that becomes UTF-16LE in hex, so "\R" gives 5c,00,52,00.
  auto link = [](const std::string& key, const std::string& target) {
    std::string hex;
    char b[4];
    for (char c : target) {
      // Without the cast, a negative char would be widened with its sign and print more than two
      // digits.
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
      hex += std::string(hex.empty() ? "" : ",") + b + ",00";
    }
    return "[" + key + "] 1234567890\n#link\n\"SymbolicLinkValue\"=hex(6):" + hex + "\n\n";
  };
  const std::string hive = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" +
                           link("System\\\\LoopA", "\\Registry\\Machine\\System\\LoopB") +
                           link("System\\\\LoopB", "\\Registry\\Machine\\System\\LoopA") +
                           link("System\\\\Dangling", "\\Registry\\Machine\\System\\ControlSet002") +
                           link("System\\\\Outside", "\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software");
  Write("system.reg", hive);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  for (const char* path : {"\\System\\LoopA", "\\System\\Dangling", "\\System\\Outside"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(reg.KeyExists(path));
    EXPECT_FALSE(reg.OpenKeyReadOnly(path));
    // Creating a key below such a link must fail as well, since there is no target to hold it.
    EXPECT_FALSE(reg.OpenKey(std::string(path) + "\\Sub", true));
    EXPECT_THROW(reg.CreateKey(path), ERegistryException);
    EXPECT_FALSE(reg.DeleteKey(path));
  }
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\System"));
  TStringList names;
  reg.GetKeyNames(names);
  // The links cannot be opened, yet their parent still lists them.
  EXPECT_EQ(names.CommaText(), "LoopA,LoopB,Dangling,Outside");
  // None of the refused calls may have saved the file.
  EXPECT_EQ(Read("system.reg"), hive);
  // A link that leads nowhere is not a problem of loading. The file itself is well formed.
  EXPECT_TRUE(RegistryLoadProblems().empty());
}

using RegistryThreads = RegistryTest;

// Each write has to keep what the other threads have saved, or the count at the end falls short of
// 4 * 25 = 100.
TEST_F(RegistryThreads, ConcurrentWritersAndReadersShareTheHives) {
  Write("user.reg", kUserReg);
  constexpr int kThreads = 4;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TRegistry reg;
      // The threads race to create this key. One makes it and the others must simply open it. A
      // failed ASSERT leaves this lambda only, not the test.
      ASSERT_TRUE(reg.OpenKey("\\Software\\QEL\\Threads", true));
      for (int i = 0; i < kWrites; ++i) {
        // The thread and the step make up the name, as in v2_7, so no two writes share a value.
        reg.WriteInteger("v" + std::to_string(t) + "_" + std::to_string(i), i);
        EXPECT_EQ(reg.ReadInteger("v" + std::to_string(t) + "_" + std::to_string(i)), i);
        // A new reader in the midst of the other threads' writes must still find the untouched key
        // whole.
        TRegistry other;
        EXPECT_TRUE(other.OpenKeyReadOnly("\\Software\\QEL\\QelRep"));
        EXPECT_EQ(other.ReadInteger("Language"), 2);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The count is then taken from the file and not from memory.
  ResetRegistryCache();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Threads"));
  EXPECT_EQ(reg.GetValues().size(), static_cast<size_t>(kThreads * kWrites));
}

// A hive loaded ahead of its first use is the file as it is at that use,
// problems included; loads begun twice, or dropped while they run, are
// harmless.
TEST_F(RegistryThreads, AHiveLoadedEarlyIsTheFileAsItIsAtItsFirstUse) {
  Write("system.reg", kSystemReg);
  LoadRegistryHiveEarly(TRootKey::HKEY_LOCAL_MACHINE);
  // The second call may come while the first load is still running.
  LoadRegistryHiveEarly(TRootKey::HKEY_LOCAL_MACHINE);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Studio\\5"));
  EXPECT_EQ(reg.ReadInteger("Build"), 1234);
  EXPECT_TRUE(RegistryLoadProblems().empty());

  ResetRegistryCache();
  // This load begins on the old file, which is replaced before the first use. The old contents
  // must then not be used, whether or not the load had finished.
  LoadRegistryHiveEarly(TRootKey::HKEY_LOCAL_MACHINE);
  std::string changed = kSystemReg;
  changed.replace(changed.find("dword:000004d2"), 14, "dword:00000007");
  changed += "this is no registry line\n";
  Write("system.reg", changed);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Studio\\5"));
  EXPECT_EQ(reg.ReadInteger("Build"), 7);
  EXPECT_EQ(RegistryLoadProblems(), std::vector<std::string>{prefix_ + "/system.reg:21: unrecognised line"});

  LoadRegistryHiveEarly(TRootKey::HKEY_CURRENT_USER);
  LoadRegistryHiveEarly(TRootKey::HKEY_USERS);  // has no hive
  // Drops the loads just begun, which may still be running.
  ResetRegistryCache();
}

// A hive large enough to be read in parts and checked in stretches gives
// through the registry what it gives read whole.
TEST_F(RegistryThreads, ALargeHiveReadInPartsIsTheWholeFile) {
  // The size asked for is 10 MiB, 10485760 bytes.
  const std::string bytes = test::GenerateRegHive(size_t{10} << 20);
  Write("system.reg", bytes);
  LoadRegistryHiveEarly(TRootKey::HKEY_LOCAL_MACHINE);
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\QEL\\Merged"));
  EXPECT_EQ(reg.ReadString("a"), "3");
  EXPECT_EQ(reg.ReadString("b"), "2");
  EXPECT_TRUE(RegistryLoadProblems().empty());

  // The same bytes, parsed in one call from memory, serve as the reference.
  const auto whole = RegHive::Parse(bytes, RegHiveRoot::kMachine, "system.reg");
  for (const char* path : {"\\System\\ControlSet001\\Services", "\\Software\\Classes\\CLSID"}) {
    TStringList names;
    ASSERT_TRUE(reg.OpenKeyReadOnly(path)) << path;
    reg.GetKeyNames(names);
    // FindKey takes the names from the root down, so the leading backslash is dropped before the
    // path is split.
    const RegHiveKey* key = whole->FindKey(SplitString(std::string_view(path).substr(1), '\\'));
    ASSERT_NE(key, nullptr) << path;
    std::vector<std::string> want, got;
    for (const RegHiveKey& sub : key->subkeys()) want.emplace_back(sub.name());
    for (int i = 0; i < names.Count(); ++i) got.push_back(names[i]);
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want) << path;
  }
}

}  // namespace
}  // namespace qel
