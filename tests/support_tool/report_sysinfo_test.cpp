// The system facts of the report: memory text, processor name, maker and
// model, the record as a whole in a private prefix and on the real machine.
#include "support_tool/report_sysinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/root_keys.h"
#include "support/special_files.h"
#include "support_tool/report_test_prefix.h"

namespace qel {
namespace {

using test::HKLM;

// The expected texts follow from whole megabytes plus one: 536870912 bytes are 512 MB and read
// "513 MB", and 0 bytes read "1 MB". From 1024 on the number is divided by 1024 and shown in GB
// with two decimals, so 2031 MB become 2032 / 1024 = 1.98.
TEST(ReportSysInfo, MemoryText) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {4294967296ull, "4.00 GB"},  // 4097 MB
      {1073741823ull, "1.00 GB"},  // 1023 MB + 1
      {536870912ull, "513 MB"},
      {1072693247ull, "1023 MB"},  // the last text in MB
      {0, "1 MB"},
      {2040ull << 20, "2.00 GB"},  // 2041 MB are 1.99 GB, which read as 2
      {2031ull << 20, "1.98 GB"},
      {3583ull << 20, "3.50 GB"},
      {17179869184ull, "16.00 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(TotalRamTextOf(c.bytes), c.text) << c.bytes;
}

TEST(ReportSysInfo, ProcessorNameFallsBack) {
  EXPECT_EQ(CpuNameOf("  Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz ", "Intel64 Family 6"),
            "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  // A name of blanks and tabs counts as empty, so the second text is used, trimmed like the first.
  // The fixed text appears only when both are empty.
  EXPECT_EQ(CpuNameOf(" \t", " Intel64 Family 6 Model 158 Stepping 10 "), "Intel64 Family 6 Model 158 Stepping 10");
  EXPECT_EQ(CpuNameOf("", ""), "<Unknown CPU>");
}

TEST(ReportSysInfo, LocaleText) {
  // The encoding after the dot is ignored and "C" reads as American English. Codes without a known
  // name are shown as they are, in the same form with brackets.
  EXPECT_EQ(LocaleDisplayText("de_DE.UTF-8"), "German (Germany)");
  EXPECT_EQ(LocaleDisplayText("C.UTF-8"), "English (United States)");
  EXPECT_EQ(LocaleDisplayText("xx_YY"), "xx (YY)");
}

class ReportSysInfoPrefixTest : public test::ReportPrefixTest {};

TEST_F(ReportSysInfoPrefixTest, MakerFromOemInfoElseFirmware) {
  test::TempDir sys;
  sys.write("class/dmi/id/sys_vendor", "Dell Inc.\n");
  sys.write("class/dmi/id/product_name", "OptiPlex 7050\n");
  std::string maker = "x", model = "x";
  EXPECT_TRUE(ReadOemInfo(maker, model, sys.path().string()));
  EXPECT_EQ(maker, "Dell Inc.");
  EXPECT_EQ(model, "OptiPlex 7050");

  test::TempDir no_dmi;
  // With no source at all the result is false and both strings are cleared, so the values of the
  // previous call do not survive.
  EXPECT_FALSE(ReadOemInfo(maker, model, no_dmi.path().string()));
  EXPECT_EQ(maker, "");
  EXPECT_EQ(model, "");

  // The prefix's file wins, in its ANSI code page, even without a model.
  DriveFile("windows/system32/OEMINFO.INI", "[General]\r\nManufacturer=Soci\xe9t\xe9 Exemple\r\n");
  EXPECT_TRUE(ReadOemInfo(maker, model, sys.path().string()));
  EXPECT_EQ(maker, "Soci\xc3\xa9t\xc3\xa9 Exemple");
  // The model stays empty although the firmware folder offers "OptiPlex 7050": the two sources are
  // never mixed, as that could pair one maker with another's model.
  EXPECT_EQ(model, "");
}

TEST_F(ReportSysInfoPrefixTest, AFifoInPlaceOfOemInfoIsNotWaitedOn) {
  const std::string ini = DriveFile("windows/system32/oeminfo.ini");
  // DriveFile is used to create the folders and get the path; the file itself must go before a
  // FIFO can take its name. Opening a FIFO for reading normally blocks until a writer appears,
  // which would hang the report.
  std::filesystem::remove(ini);
  test::FifoWatch fifo(ini);
  ASSERT_TRUE(fifo.Made());
  test::TempDir sys;
  std::string maker = "x", model = "x";
  ReadOemInfo(maker, model, sys.path().string());
  EXPECT_FALSE(fifo.Stop()) << "the reader waited on the FIFO";
  // The strings started as "x", so empty ones show that the reader cleared them and took nothing
  // from the FIFO.
  EXPECT_EQ(maker, "");
  EXPECT_EQ(model, "");
}

TEST_F(ReportSysInfoPrefixTest, SystemFolderOfThePrefix) {
  EXPECT_EQ(GetSystemDir(), prefix_ + "/drive_c/windows/system32");
}

TEST_F(ReportSysInfoPrefixTest, RecordFromAnEmptyPrefix) {
  TQelSysInfo info;
  info.DirectX = "stale";
  ASSERT_TRUE(ReadSysInfo(info));
  EXPECT_EQ(info.DirectX, "N/A");
  EXPECT_EQ(info.Imapi, "N/A");
}

TEST_F(ReportSysInfoPrefixTest, RecordFromThePrefixAndTheMachine) {
  SetString(HKLM, "Software\\Microsoft\\DirectX", "Version", "4.09.00.0904");
  // Start type 3 is what the record shows as "Manual".
  SetInteger(HKLM, "System\\CurrentControlSet\\Services\\ImapiService", "Start", 3);
  DriveFile("windows/system32/oeminfo.ini", "[General]\r\nManufacturer=Qel\r\nModel=Tower 1\r\n");
  TQelSysInfo info;
  ASSERT_TRUE(ReadSysInfo(info));
  EXPECT_EQ(info.DirectX, "4.09.00.0904");
  EXPECT_EQ(info.Imapi, "Manual");
  EXPECT_TRUE(info.HasOemInfo);
  EXPECT_EQ(info.OemManufacturer, "Qel");
  EXPECT_EQ(info.OemModel, "Tower 1");
  // What the machine itself tells.
  EXPECT_FALSE(info.OsVer.empty());
  EXPECT_TRUE(info.SysType == "64 Bit" || info.SysType == "32 Bit") << info.SysType;
  EXPECT_FALSE(info.CpuName.empty());
  EXPECT_NE(info.CpuName, "<Unknown CPU>");
  const std::string ram = info.TotalRam;
  // In "4.00 GB" the unit takes 3 characters and the decimals 2, which puts the point 6 from the
  // end. The size check comes first so that the subtraction cannot wrap, and it requires a digit's
  // place before the point.
  const bool in_gb = ram.size() > 6 && ram.compare(ram.size() - 3, 3, " GB") == 0 && ram[ram.size() - 6] == '.';
  const bool in_mb = ram.size() > 3 && ram.compare(ram.size() - 3, 3, " MB") == 0;
  EXPECT_TRUE(in_gb || in_mb) << ram;
  EXPECT_FALSE(info.CompName.empty());
  EXPECT_NE(info.CompName, "N/A");
  for (const std::string& locale : {info.SystemLocale, info.UserLocale}) {
    EXPECT_GT(locale.find(" ("), 0u) << locale;
    // find returns npos when nothing is found, and npos is also greater than 0, so the check above
    // needs this one beside it.
    EXPECT_NE(locale.find(" ("), std::string::npos) << locale;
    EXPECT_EQ(locale.back(), ')') << locale;
  }
}

TEST(ReportSysInfo, VersionsOfFiles) {
  EXPECT_FALSE(GetAppVersion().empty());
  test::TempDir dir;
  // A file that is no program and a file that does not exist both give an empty version, not an
  // error.
  EXPECT_EQ(GetFileVersionDotted(dir.write("plain.exe", "not a program")), "");
  EXPECT_EQ(GetFileVersionDotted(dir.file("missing.exe")), "");
}

}  // namespace
}  // namespace qel
