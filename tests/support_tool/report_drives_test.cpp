// Drive lines of the report: the hardware-id pattern, optical drives of a
// fake /sys, and the real machine's fixed drives.
#include "support_tool/report_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_data.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

using test::Lines;

TEST(ReportDrives, HardwareIdToLine) {
  struct Case {
    const char* drive;
    const char* id;
    const char* line;  // nullptr: no line
  } cases[] = {
      {"E:", "IDE\\CdRomVENDOR__MODEL___1.0", "[E:] VENDOR MODEL 1.0 (IDE)"},
      {"/dev/sr0", "SCSI\\CdRomHL-DT-STDVDRAM_GP08NU6W_1.00", "[/dev/sr0] HL-DT-STDVDRAM GP08NU6W 1.00 (SCSI)"},
      {"F:", "USBSTOR\\CdRom_LEADING", "[F:]  LEADING (USBSTOR)"},
      {"E:", "IDE\\CdRom", nullptr},            // no model
      {"E:", "\\CdRomMODEL", nullptr},          // no bus
      {"E:", "USBSTOR\\DiskSanDisk", nullptr},  // not an optical drive
      {"E:", "ID E\\CdRomMODEL", nullptr},      // the bus is one word
  };
  for (const Case& c : cases) {
    std::string line = "untouched";
    EXPECT_EQ(CdromDriveLineOf(c.drive, c.id, line), c.line != nullptr) << c.id;
    if (c.line) {
      EXPECT_EQ(line, c.line) << c.id;
    }
  }
}

TEST(ReportDrives, HardwareIdOfADrive) {
  TOpticalDrive d;
  d.bus = "IDE";
  d.vendor = "VENDOR";
  d.model = "MODEL";
  d.revision = "1.0";
  EXPECT_EQ(CdromHardwareIdOf(d), "IDE\\CdRomVENDOR__MODEL___________1.0");
  d.bus = "USBSTOR";
  d.vendor = "HL-DT-ST";
  d.model = "DVDRAM GP08NU6W";
  d.revision = "";
  EXPECT_EQ(CdromHardwareIdOf(d), "USBSTOR\\CdRomHL-DT-STDVDRAM_GP08NU6W");
}

TEST(ReportDrives, OpticalDrivesOfTheMachine) {
  TempDir dir;
  const std::string sys = dir.file("sys");
  const std::string ata = "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
  dir.write("sys/" + ata + "/vendor", "VENDOR  \n");
  dir.write("sys/" + ata + "/model", "MODEL           \n");
  dir.write("sys/" + ata + "/rev", "1.0 \n");
  fs::create_directories(sys + "/" + ata + "/block/sr0");
  fs::create_directory_symlink("../../../1:0:0:0", sys + "/" + ata + "/block/sr0/device");
  fs::create_directories(sys + "/block");
  fs::create_directory_symlink("../" + ata + "/block/sr0", sys + "/block/sr0");
  dir.write("sys/block/sr1/size", "0\n");  // a drive that tells nothing gives no line

  TStringList list;
  list.Add("kept");
  GetCdromDriveList(list, sys);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"kept", "[/dev/sr0] VENDOR MODEL 1.0 (IDE)"}));

  // No optical drive: no line. No way to enumerate: the failure line.
  TempDir bare;
  fs::create_directories(bare.file("block/vda"));
  list.Clear();
  GetCdromDriveList(list, bare.path().string());
  EXPECT_EQ(list.Count(), 0);
  GetCdromDriveList(list, dir.file("nowhere"));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Drive enumeration failed"}));
}

TEST(ReportDrives, FixedDrivesOfTheRealMachine) {
  const std::vector<std::string> drives = GetFixedDriveLetters();
  for (const std::string& drive : drives) {
    EXPECT_TRUE(fs::is_directory(drive)) << drive;
    uint64_t free_bytes = 0;
    EXPECT_TRUE(GetDriveFreeSpace(drive, free_bytes)) << drive;
    EXPECT_LE(free_bytes, fs::space(drive).capacity) << drive;
  }
  uint64_t free_bytes = 0;
  EXPECT_FALSE(GetDriveFreeSpace("/no/such/drive", free_bytes));
}

}  // namespace
}  // namespace qel
