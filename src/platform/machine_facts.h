#pragma once
// Facts of the Linux machine the tool runs on, in the shape a Windows report
// asks for them: memory, processor, architecture, host name, the maker and
// model from the firmware's DMI tables, the mounted local disks and their
// free space, the optical drives, the system and user locales with their
// English names, and who owns a process.
//
// Every reader that walks /proc, /sys or /etc takes the root of that tree as
// a parameter, so a test can hand it a folder laid out the same way. Readers
// never raise: what cannot be read is empty, 0 or a false result.
//
// Thread rules: pure functions of the file system and the environment; safe
// from any thread (LocaleEnglishNames uses Qt's locale tables, which are
// thread-safe).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// ---- memory -------------------------------------------------------------------------

// Total physical memory in bytes: "MemTotal" of <proc_root>/meminfo, else what
// sysinfo() reports; 0 when neither answers.
uint64_t TotalPhysicalMemory(const std::string& proc_root = "/proc");

// ---- processor ----------------------------------------------------------------------

struct TCpuFacts {
  std::string model_name;  // the brand string ("model name"), trimmed; may be empty
  // The processor in the form Windows records it: "Intel64 Family 6 Model 158
  // Stepping 10" on x86, otherwise the kernel's architecture name.
  std::string identifier;
};

// The first processor of <proc_root>/cpuinfo; machine names the architecture
// (uname's machine, as MachineArchitecture gives it).
TCpuFacts ReadCpuFacts(const std::string& proc_root = "/proc", const std::string& machine = {});
// The Windows-shaped identifier: "Intel64"/"AMD64" on 64-bit x86 (by the
// vendor id), "x86" on 32-bit x86, followed by " Family %d Model %d Stepping
// %d"; the bare architecture name for other processors or when family and
// model are unknown (negative).
std::string CpuIdentifierOf(std::string_view machine, std::string_view vendor_id, int family, int model, int stepping);

// ---- the machine itself ---------------------------------------------------------------

// uname's machine ("x86_64", "aarch64", "i686"); empty when uname fails.
std::string MachineArchitecture();
// True for the 64-bit architectures ("x86_64", "aarch64", "ppc64le", "s390x", ...).
bool Is64BitArchitecture(std::string_view machine);
// The host name; empty when the system gives none.
std::string ComputerName();

// The system's maker and model from <sys_root>/class/dmi/id ("sys_vendor",
// "product_name"), trimmed; empty where the firmware gives nothing (virtual
// machines and containers often have no DMI tables at all).
struct TDmiFacts {
  std::string vendor;
  std::string product;
};
TDmiFacts ReadDmiFacts(const std::string& sys_root = "/sys");

// ---- disks ------------------------------------------------------------------------------

// One mounted local disk: a file system on a block device of this machine that
// is neither removable nor an optical, loop, RAM or network block device.
struct TMountedDisk {
  std::string device;       // as the mount table names it ("/dev/sda1")
  std::string mount_point;  // "/", "/home"
  std::string fs_type;      // "ext4"
};

// The mounted local disks of the mount table (normally /proc/self/mounts), in
// the table's order, each device once (at its first mount point, so bind
// mounts and further subvolumes of one disk add nothing). A mount point that a
// later mount covers, or that is no folder, is left out. The block devices
// are looked up in <sys_root>/class/block.
std::vector<TMountedDisk> LocalDiskMounts(const std::string& mounts_file = "/proc/self/mounts",
                                          const std::string& sys_root = "/sys");

struct TDiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;            // free blocks of the file system
  uint64_t free_to_caller = 0;  // what an unprivileged user may still write
};
// statvfs of a path on the file system; false when it cannot be asked.
bool DiskSpace(const std::string& path, TDiskSpace& space);

// One optical drive (/sys/block/sr*), with the identity its firmware reports.
struct TOpticalDrive {
  std::string name;    // "sr0"
  std::string device;  // "/dev/sr0"
  std::string vendor;  // trimmed, printable ASCII only
  std::string model;
  std::string revision;
  // How it is attached, named as Windows names the bus: "IDE" (ATA/ATAPI),
  // "USBSTOR" (USB), "SBP2" (FireWire) or "SCSI" (everything else).
  std::string bus;
};
// The optical drives under <sys_root>/block in number order. False (and no
// drives) when that folder cannot be read at all; true with no drives when
// the machine has none.
bool ListOpticalDrives(std::vector<TOpticalDrive>& drives, const std::string& sys_root = "/sys");

// ---- locales ------------------------------------------------------------------------------

// The system's default locale: "LANG" of <etc_root>/default/locale, else of
// <etc_root>/locale.conf; "C" when neither sets it.
std::string SystemLocaleName(const std::string& etc_root = "/etc");
// The user's locale for formats: the first of LC_ALL, LC_TIME and LANG that is
// set and not empty (the order the run time's format settings use); "C" when
// none is.
std::string UserLocaleName();
// The English names of a locale's language and country ("de_DE.UTF-8" gives
// "German" and "Germany"; a locale without a country takes its language's
// main one). The C and POSIX locales format as US English does and are named
// so. False for a language Qt does not know: language and country are then
// the name's own codes ("xx", "YY").
bool LocaleEnglishNames(std::string_view locale_name, std::string& language, std::string& country);

// ---- processes ------------------------------------------------------------------------------

// The real user id of a process ("Uid:" of <proc_root>/<pid>/status); false
// when the process is gone or the line cannot be read.
bool ProcessRealUid(int pid, uint32_t& uid, const std::string& proc_root = "/proc");

}  // namespace qel
