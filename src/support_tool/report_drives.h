#pragma once
// The drives of the support report: the fixed drives with their free space
// ([FreeSpace]) and the optical drives with their maker, model and bus
// ([Drives]).
//
// A Linux machine has no drive letters: a fixed drive is a mounted local disk
// (platform/machine_facts.h) named by its mount point, an optical drive is
// named by its device ("/dev/sr0"). An optical drive's identity is turned
// into the hardware id Windows gives it ("IDE\CdRomVENDOR__MODEL___1.0") and
// read back by the same pattern, so that the lines keep their Windows form.
//
// Thread rules: free functions; the compiled patterns are built once,
// thread-safely, and only read afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_facts.h"
#include "rtl/string_list.h"

namespace qel {

// The fixed drives in the system's order: the mount points of the mounted
// local disks ("/", "/home").
std::vector<std::string> GetFixedDriveLetters();
// The bytes the user may still write on the drive's file system; false when
// the system cannot say.
bool GetDriveFreeSpace(const std::string& drive, uint64_t& free_bytes);

// The Windows hardware id of an optical drive: bus + "\CdRom" + vendor
// (padded to 8 characters with "_") + model (padded to 16) + revision, each
// blank written as "_" and the trailing "_" dropped, as the SCSI and IDE
// enumerators of Windows write them.
std::string CdromHardwareIdOf(const TOpticalDrive& drive);
// The report line of one optical drive: when the hardware id matches
// "^(\w+)\\CdRom(.+)$", "[%s] %s (%s)" with the drive, the model part (every
// run of "_" turned into one blank) and the bus, and true; false otherwise.
bool CdromDriveLineOf(std::string_view drive, std::string_view hardware_id, std::string& line);
// Appends one line per optical drive whose identity reads as a hardware id,
// or the single line "Drive enumeration failed" when the drives cannot be
// enumerated at all. sys_root is where /sys lies (for tests).
void GetCdromDriveList(TStringList& list, const std::string& sys_root = "/sys");

}  // namespace qel
