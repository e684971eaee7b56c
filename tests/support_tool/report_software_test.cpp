// Other vendors' software, the copy-protection services, the burner log and
// the process list of the report.
#include "support_tool/report_software.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "components/pe_image_builder.h"
#include "support/root_keys.h"
#include "support/test_data.h"
#include "support_tool/report_test_prefix.h"

namespace qel {
namespace {

using test::HKCU;
using test::HKLM;

using test::Lines;

// A Windows program whose version resource says version (with the commas
// and blanks Windows programs often write there).
std::string Program(const std::string& version) {
  test::PeVersionSpec spec;
  spec.strings = {{"040904b0", {{"FileVersion", version}}}};
  return test::PeImageBuilder::Build(spec);
}

class ReportSoftwareTest : public test::ReportPrefixTest {};

TEST_F(ReportSoftwareTest, OtherVendorsProgramsInTableOrder) {
  // A folder value, joined with the executable's name (case as Windows ignores it).
  SetString(HKLM, "SOFTWARE\\SlySoft\\AnyDVD", "Path", "C:\\Program Files\\SlySoft\\AnyDVD");
  DriveFile("Program Files/SlySoft/AnyDVD/AnyDVD.exe", Program("6, 1, 2, 3"));
  // A folder value that already ends with a delimiter.
  SetString(HKLM, "SOFTWARE\\NVIDIA Corporation\\NVDVD", "InstallDir", "C:\\NVDVD\\");
  DriveFile("NVDVD/nvdvd.exe", Program("4.0.1"));
  // A full path, from the current user's hive.
  SetString(HKCU, "Software\\Burn4Free", "Burn4FreePath", "C:\\Burn4Free\\burn.exe");
  DriveFile("Burn4Free/burn.exe", "no version resource");
  // Registered, but its program is gone.
  SetString(HKLM, "SOFTWARE\\SlySoft\\CloneCD", "Install_Dir", "C:\\Program Files\\CloneCD");
  // A program in the root folder of drive C whose key is missing is not listed.
  DriveFile("clonedvd2.exe", Program("2.0"));

  TStringList list;
  list.Add("kept");
  GetThirdPartySoftware(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"kept", "AnyDVD (6.1.2.3)", "Burn4Free ()", "NVDVD (4.0.1)"}));
}

TEST_F(ReportSoftwareTest, HighestCopyProtectionServiceWhoseDriverExists) {
  const std::string services = "SYSTEM\\CurrentControlSet\\Services\\";
  SetString(HKLM, services + "sfdrv01", "DisplayName", "SFDRV 1");
  SetString(HKLM, services + "sfdrv01", "ImagePath", "System32\\Drivers\\sfdrv01.sys");
  DriveFile("windows/system32/drivers/sfdrv01.sys", Program("5.0.1"));
  SetString(HKLM, services + "sfdrv02", "DisplayName", "SFDRV 2");
  SetString(HKLM, services + "sfdrv02", "ImagePath", "system32\\drivers\\sfdrv02.sys");
  DriveFile("windows/system32/drivers/sfdrv02.sys", Program("5, 0, 2"));
  // The highest number has no driver file, the next one none at all.
  SetString(HKLM, services + "sfhlp09", "DisplayName", "helper 9");
  SetString(HKLM, services + "sfhlp09", "ImagePath", "system32\\drivers\\sfhlp09.sys");
  CreateKey(HKLM, services + "sfhlp05");
  SetString(HKLM, services + "sfhlp02", "DisplayName", "helper 2");
  SetString(HKLM, services + "sfhlp02", "ImagePath", "system32\\drivers\\sfhlp02.sys");
  DriveFile("windows/system32/drivers/sfhlp02.sys", Program("1.1"));
  // An image path cannot reach out of the prefix.
  SetString(HKLM, services + "sfsync03", "DisplayName", "sync 3");
  SetString(HKLM, services + "sfsync03", "ImagePath", "..\\..\\..\\outside.sys");
  dir_.write("outside.sys", Program("9.9"));

  TStringList list;
  GetThirdPartySoftware(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"helper 2 (1.1)", "SFDRV 2 (5.0.2)"}));
}

TEST_F(ReportSoftwareTest, BurnerLog) {
  const std::string key = "SOFTWARE\\X Software\\Video Vault";
  EXPECT_EQ(GetBurnerLogPath(), "");

  // A key without its folder is no log, not an error.
  SetString(HKLM, key, "Version", "2.1");
  EXPECT_EQ(GetBurnerLogPath(), "");
  const std::string fallback = DriveFile("Program Files/Diversified Multimedia/Video Vault/BurnerLog.txt", "log");
  EXPECT_EQ(GetBurnerLogPath(), fallback);

  // The installation folder's log comes first.
  SetString(HKLM, key, "InstallDir", "C:\\Program Files\\X Software\\Video Vault\\VideoVault.exe");
  EXPECT_EQ(GetBurnerLogPath(), fallback);  // no log there yet
  const std::string installed = DriveFile("Program Files/X Software/Video Vault/burnerlog.txt", "log");
  EXPECT_EQ(GetBurnerLogPath(), installed);
}

TEST(ReportProcesses, OtherUsersCommandLinesStayOut) {
  test::TempDir proc;
  const std::string me = std::to_string(getuid());
  const std::string other = std::to_string(getuid() + 1);
  const auto process = [&](int pid, const std::string& name, const std::string& uid, const std::string& cmdline) {
    const std::string base = std::to_string(pid) + "/";
    proc.write(base + "stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194560 0 0 0 0\n");
    if (!uid.empty()) proc.write(base + "status", "Name:\t" + name + "\nUid:\t" + uid + "\t" + uid + "\t0\t0\n");
    proc.write(base + "cmdline", cmdline);
  };
  process(10, "mine", me, std::string("mine\0--verbose\0", 15));
  process(11, "mysql", other, std::string("mysql\0--password=secret\0", 24));
  process(12, "vanished", "", std::string("vanished\0--token=abc\0", 21));
  process(13, "zombie", me, "");

  TStringList list;
  list.Add("***--- List of running processes ---***");
  EXPECT_EQ(ListReportProcesses(list, proc.path().string()), 4);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"***--- List of running processes ---***", "mine (mine --verbose)",
                                                   "mysql", "vanished", "zombie"}));
}

TEST(ReportProcesses, TheRealProcessListHoldsThisProcess) {
  TStringList list;
  EXPECT_GT(ListReportProcesses(list), 0);
  bool found = false;
  for (const auto& item : list) found = found || item.text.find("test_support_tool") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qel
