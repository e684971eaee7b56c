// The Linux machine facts over fake /proc, /sys and /etc trees, and once on
// the real machine.
#include "platform/machine_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "support/test_os_port.h"

namespace qel {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Makes the parent folders first, because create_symlink makes none. The target is stored as
// written: a relative one is read from the folder that holds the link, not from the working
// folder, and it need not exist yet.
void Link(const std::string& target, const std::string& link) {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

TEST(MachineFacts, MemoryFromMeminfo) {
  TempDir proc;
  // MemTotal is deliberately not the first line, so the count has to be found by its label.
  // 16316412 kB times 1024 is 16708005888 bytes, more than 32 bits hold, hence the ull in the
  // expectation.
  proc.write("meminfo", "MemFree:         1234 kB\nMemTotal:       16316412 kB\n");
  EXPECT_EQ(TotalPhysicalMemory(proc.path().string()), 16316412ull * 1024);
  // Without a readable meminfo, or with a count too large for its bytes to
  // fit 64 bits, the kernel's own count stands in.
  TempDir empty;
  const uint64_t own = TotalPhysicalMemory(empty.path().string());
  EXPECT_GT(own, 0u);
  // The count itself, 2^63 - 1, still fits 64 bits; only the multiplication by 1024 would
  // overflow. A range check made after multiplying would see a wrapped value.
  proc.write("meminfo", "MemTotal:       9223372036854775807 kB\n");
  EXPECT_EQ(TotalPhysicalMemory(proc.path().string()), own);
}

TEST(MachineFacts, CpuFactsOfTheFirstProcessor) {
  TempDir proc;
  // The blank line ends the first processor's block, and the second block differs in vendor and
  // model name, so a reader that runs on past the blank line is caught. The tabs before the colons
  // and the two blanks after "3.20GHz" must not show up in the results.
  proc.write("cpuinfo",
             "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
             "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz  \nstepping\t: 10\n\n"
             "processor\t: 1\nvendor_id\t: Other\nmodel name\t: second\n");
  const TCpuFacts facts = ReadCpuFacts(proc.path().string(), "x86_64");
  EXPECT_EQ(facts.model_name, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(facts.identifier, "Intel64 Family 6 Model 158 Stepping 10");

  // An ARM kernel writes no model name and no x86 family.
  TempDir arm;
  arm.write("cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n\n");
  const TCpuFacts arm_facts = ReadCpuFacts(arm.path().string(), "aarch64");
  EXPECT_EQ(arm_facts.model_name, "");
  // With no family, model and stepping to print, the identifier is the machine name passed in.
  EXPECT_EQ(arm_facts.identifier, "aarch64");
}

TEST(MachineFacts, CpuIdentifierInTheWindowsForm) {
  // The machine and the vendor together choose the first word: x86_64 gives Intel64 or AMD64 by
  // vendor, while i686 gives x86 even for GenuineIntel. A stepping of 0 is a real value and is
  // printed. With -1 for the numbers, or on a machine that is not x86, the machine name comes back
  // unchanged.
  struct Case {
    const char* machine;
    const char* vendor;
    int family, model, stepping;
    const char* identifier;
  } cases[] = {
      {"x86_64", "GenuineIntel", 6, 158, 10, "Intel64 Family 6 Model 158 Stepping 10"},
      {"x86_64", "AuthenticAMD", 23, 113, 0, "AMD64 Family 23 Model 113 Stepping 0"},
      {"i686", "GenuineIntel", 6, 8, 3, "x86 Family 6 Model 8 Stepping 3"},
      {"x86_64", "GenuineIntel", -1, -1, -1, "x86_64"},
      {"riscv64", "", 0, 0, 0, "riscv64"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CpuIdentifierOf(c.machine, c.vendor, c.family, c.model, c.stepping), c.identifier) << c.machine;
}

TEST(MachineFacts, ArchitectureWidth) {
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64"}) EXPECT_TRUE(Is64BitArchitecture(m)) << m;
  // A search for "64" in the name would not do: s390x above has none and must answer true. The
  // empty name answers false.
  for (const char* m : {"i686", "armv7l", "", "mips"}) EXPECT_FALSE(Is64BitArchitecture(m)) << m;
}

TEST(MachineFacts, DmiVendorAndProduct) {
  TempDir sys;
  // These files end in a line break, which must not become part of the vendor or the product.
  sys.write("class/dmi/id/sys_vendor", "LENOVO\n");
  sys.write("class/dmi/id/product_name", "20L5CTO1WW\n");
  const TDmiFacts dmi = ReadDmiFacts(sys.path().string());
  EXPECT_EQ(dmi.vendor, "LENOVO");
  EXPECT_EQ(dmi.product, "20L5CTO1WW");
  TempDir none;
  // A machine without DMI files gives empty texts rather than an error.
  EXPECT_EQ(ReadDmiFacts(none.path().string()).vendor, "");
}

// A mount table and the block devices behind it, laid out as the kernel does.
class MountsTest : public ::testing::Test {
 protected:
  // Builds the table's devices the way sysfs does: class/block holds links into devices, and a
  // partition's folder lies inside its disk's folder. The "removable" file exists only at the
  // whole disk, so for qelstick1 the answer 1 is found one folder up, in qelstick. The link
  // targets are relative to sys/class/block, from where "../.." is sys.
  void SetUp() override {
    sys_ = dir_.file("sys");
    root_ = dir_.file("mnt/root");
    home_ = dir_.file("mnt/my home");
    stick_ = dir_.file("mnt/stick");
    fs::create_directories(root_);
    fs::create_directories(home_);
    fs::create_directories(stick_);
    // A real folder, so that rows mounted on it are not dropped merely for lacking a mount point.
    fs::create_directories(dir_.file("mnt/covered"));
    // A bind mount can have a plain file as its mount point; this one is for such a row.
    dir_.write("mnt/afile", "");
    // A fixed disk with two partitions, a USB stick, a loop device and an optical drive.
    dir_.write("sys/devices/pci0000:00/block/qeldisk/removable", "0\n");
    dir_.write("sys/devices/pci0000:00/block/qeldisk/qeldisk1/partition", "1\n");
    dir_.write("sys/devices/pci0000:00/block/qeldisk/qeldisk2/partition", "2\n");
    dir_.write("sys/devices/usb1/block/qelstick/removable", "1\n");
    dir_.write("sys/devices/usb1/block/qelstick/qelstick1/partition", "1\n");
    dir_.write("sys/devices/virtual/block/loop7/removable", "0\n");
    dir_.write("sys/devices/ata1/block/sr0/removable", "1\n");
    Link("../../devices/pci0000:00/block/qeldisk/qeldisk1", sys_ + "/class/block/qeldisk1");
    Link("../../devices/pci0000:00/block/qeldisk/qeldisk2", sys_ + "/class/block/qeldisk2");
    Link("../../devices/usb1/block/qelstick/qelstick1", sys_ + "/class/block/qelstick1");
    Link("../../devices/virtual/block/loop7", sys_ + "/class/block/loop7");
    Link("../../devices/ata1/block/sr0", sys_ + "/class/block/sr0");
  }
  // Fields in a mount table are split at blanks, so the kernel writes a blank inside a path as
  // octal \040: "my home" becomes "my\040home". Only blanks are handled here; a tab, line break or
  // backslash in a path would need an escape of its own.
  std::string Escaped(std::string path) {
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("\\040") : std::string(1, c);
    return out;
  }

  TempDir dir_;
  std::string sys_, root_, home_, stick_;
};

TEST_F(MountsTest, LocalDisksOnlyEachDeviceOnce) {
  // Of these rows only the first qeldisk1 and the qeldisk2 row may survive. proc and tmpfs name no
  // block device, and the two later qeldisk1 rows repeat a device already listed. The stick and
  // sr0 are removable, loop7 is not removable but is no disk either, qelgone1 has no entry under
  // sys, and the last row lacks the other fields.
  const std::string mounts =
      "proc /proc proc rw 0 0\n"
      "/dev/qeldisk1 " +
      root_ +
      " ext4 rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/qeldisk2 " +
      Escaped(home_) +
      " ext4 rw 0 0\n"
      "/dev/qeldisk1 " +
      dir_.file("mnt/afile") +
      " ext4 rw,bind 0 0\n"
      "/dev/qeldisk1 " +
      root_ +
      "/bound ext4 rw 0 0\n"
      "/dev/qelstick1 " +
      stick_ +
      " vfat rw 0 0\n"
      "/dev/loop7 " +
      dir_.file("mnt/covered") +
      " squashfs ro 0 0\n"
      "/dev/sr0 " +
      dir_.file("mnt/covered") +
      " iso9660 ro 0 0\n"
      "/dev/qelgone1 " +
      dir_.file("mnt/covered") +
      " ext4 rw 0 0\n"
      "garbage\n";
  const std::string file = dir_.write("mounts", mounts);
  const std::vector<TMountedDisk> disks = LocalDiskMounts(file, sys_);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].device, "/dev/qeldisk1");
  EXPECT_EQ(disks[0].mount_point, root_);
  EXPECT_EQ(disks[0].fs_type, "ext4");
  EXPECT_EQ(disks[1].device, "/dev/qeldisk2");
  EXPECT_EQ(disks[1].mount_point, home_);  // the blank decoded
}

TEST_F(MountsTest, ACoveredMountPointIsNoDrive) {
  const std::string file = dir_.write("mounts", "/dev/qeldisk2 " + home_ +
                                                    " ext4 rw 0 0\n"
                                                    "tmpfs " +
                                                    home_ +
                                                    " tmpfs rw 0 0\n"
                                                    "/dev/qeldisk1 " +
                                                    root_ + " ext4 rw 0 0\n");
  const std::vector<TMountedDisk> disks = LocalDiskMounts(file, sys_);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].mount_point, root_);
  // A mount table that cannot be read gives an empty list.
  EXPECT_TRUE(LocalDiskMounts(dir_.file("no-such-file"), sys_).empty());
}

TEST(MachineFacts, DiskSpaceOfAFolder) {
  TempDir dir;
  TDiskSpace space;
  ASSERT_TRUE(DiskSpace(dir.path().string(), space));
  EXPECT_GT(space.total, 0u);
  // File systems may hold blocks back for root, so a caller can have less to use than is free; the
  // two are equal where nothing is held back.
  EXPECT_LE(space.free_to_caller, space.free);
  EXPECT_LE(space.free, space.total);
  EXPECT_FALSE(DiskSpace(dir.file("missing"), space));
}

TEST(MachineFacts, OpticalDrivesWithTheirBus) {
  TempDir dir;
  const std::string sys = dir.file("sys");
  // The bus shows only in this path: the "ata2" part leads to IDE and the "usb2" part below to
  // USBSTOR. A drive whose path has neither, such as sr2, is reported as SCSI.
  const std::string ata = "devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0";
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
  dir.write("sys/" + ata + "/vendor", "HL-DT-ST\n");
  // The blank before the line break is padding and is trimmed along with it.
  dir.write("sys/" + ata + "/model", "DVDRAM GH24NSD1 \n");
  dir.write("sys/" + ata + "/rev", "LG00\n");
  dir.write("sys/" + ata + "/block/sr0/removable", "1\n");
  // Read from the sr0 folder, "../../.." is target1:0:0, so the link leads back to the 1:0:0:0
  // folder that holds vendor, model and rev.
  Link("../../../1:0:0:0", sys + "/" + ata + "/block/sr0/device");
  // The byte 0xff can never occur in UTF-8; the vendor is expected back as "ASUS?", with the rest
  // of the text kept.
  dir.write("sys/" + usb + "/vendor", "ASUS\xff\n");
  dir.write("sys/" + usb + "/model", "SDRW-08D2S-U\n");
  dir.write("sys/" + usb + "/block/sr10/removable", "1\n");
  Link("../../../6:0:0:0", sys + "/" + usb + "/block/sr10/device");
  Link("../" + ata + "/block/sr0", sys + "/block/sr0");
  Link("../" + usb + "/block/sr10", sys + "/block/sr10");
  dir.write("sys/block/sr2/removable", "1\n");  // no device details at all
  // A block device that is no optical drive, which leaves three drives in the list.
  dir.write("sys/block/sda/removable", "0\n");

  std::vector<TOpticalDrive> drives;
  ASSERT_TRUE(ListOpticalDrives(drives, sys));
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].name, "sr0");
  EXPECT_EQ(drives[0].device, "/dev/sr0");
  EXPECT_EQ(drives[0].vendor, "HL-DT-ST");
  EXPECT_EQ(drives[0].model, "DVDRAM GH24NSD1");
  EXPECT_EQ(drives[0].revision, "LG00");
  EXPECT_EQ(drives[0].bus, "IDE");
  EXPECT_EQ(drives[1].name, "sr2");  // number order, not text order
  EXPECT_EQ(drives[1].vendor, "");
  EXPECT_EQ(drives[1].bus, "SCSI");
  EXPECT_EQ(drives[2].name, "sr10");
  EXPECT_EQ(drives[2].vendor, "ASUS?");
  EXPECT_EQ(drives[2].bus, "USBSTOR");

  // The list still holds the three drives from the call above, so this also shows that a failed
  // call empties it and leaves no stale entries.
  EXPECT_FALSE(ListOpticalDrives(drives, dir.file("nowhere")));
  EXPECT_TRUE(drives.empty());
}

TEST(MachineFacts, SystemLocaleFromTheConfiguration) {
  TempDir etc;
  // The steps build on each other: no file at all gives "C", then locale.conf is used, and once
  // default/locale exists too it wins, since locale.conf is still there.
  EXPECT_EQ(SystemLocaleName(etc.path().string()), "C");
  etc.write("locale.conf", "LANG=fr_FR.UTF-8\n");
  EXPECT_EQ(SystemLocaleName(etc.path().string()), "fr_FR.UTF-8");
  // LANGUAGE begins with the letters of LANG and comes first, so the key has to match up to the
  // "=". The comment line is skipped and the quotes are removed from the value.
  etc.write("default/locale", "# set by the installer\nLANGUAGE=\"de_DE:de\"\nLANG=\"de_DE.UTF-8\"\n");
  EXPECT_EQ(SystemLocaleName(etc.path().string()), "de_DE.UTF-8");
}

TEST(MachineFacts, UserLocaleFromTheEnvironment) {
  test::TTestOsPort os;
  // All three variables are set in the port, two of them as unset, so that the locale of whoever
  // runs the tests cannot leak in. The empty LC_TIME counts as unset.
  os.Set("LC_ALL", nullptr).Set("LC_TIME", "").Set("LANG", nullptr);
  EXPECT_EQ(UserLocaleName(), "C");
  os.Set("LANG", "it_IT.UTF-8");
  EXPECT_EQ(UserLocaleName(), "it_IT.UTF-8");
  // Earlier settings stay in force, so each step shows precedence: LC_TIME wins over a LANG that
  // is still set, and LC_ALL then wins over both.
  os.Set("LC_TIME", "fr_FR.UTF-8");
  EXPECT_EQ(UserLocaleName(), "fr_FR.UTF-8");
  os.Set("LC_ALL", "es_ES.UTF-8");
  EXPECT_EQ(UserLocaleName(), "es_ES.UTF-8");
}

TEST(MachineFacts, LocaleNamesInEnglish) {
  // Encoding and modifier are cut off before the lookup, so "en_GB.ISO-8859-15@euro" is looked up
  // as en_GB. A language without a country gets a default one, as "it" gets Italy, and C and POSIX
  // count as American English. Unknown codes return false but still hand back the codes
  // themselves, here "xx" and "YY".
  struct Case {
    const char* locale;
    bool known;
    const char* language;
    const char* country;
  } cases[] = {
      {"de_DE.UTF-8", true, "German", "Germany"},
      {"fr_CA", true, "French", "Canada"},
      {"en_GB.ISO-8859-15@euro", true, "English", "United Kingdom"},
      {"it", true, "Italian", "Italy"},
      {"C.UTF-8", true, "English", "United States"},
      {"POSIX", true, "English", "United States"},
      {"xx_YY.UTF-8", false, "xx", "YY"},
  };
  for (const Case& c : cases) {
    std::string language, country;
    EXPECT_EQ(LocaleEnglishNames(c.locale, language, country), c.known) << c.locale;
    EXPECT_EQ(language, c.language) << c.locale;
    EXPECT_EQ(country, c.country) << c.locale;
  }
}

TEST(MachineFacts, ProcessOwner) {
  TempDir proc;
  // The four numbers are the real, effective, saved and file system user. Only the first is 1000,
  // as in a setuid root program, so taking any other would give 0.
  proc.write("42/status", "Name:\tbash\nUid:\t1000\t0\t0\t0\nGid:\t100\t100\t100\t100\n");
  proc.write("43/status", "Name:\tbroken\nUid:\tnone\n");
  uint32_t uid = 7;
  ASSERT_TRUE(ProcessRealUid(42, uid, proc.path().string()));
  EXPECT_EQ(uid, 1000u);
  // A Uid line without a number fails, and so does process 44, which has no status file.
  EXPECT_FALSE(ProcessRealUid(43, uid, proc.path().string()));
  EXPECT_FALSE(ProcessRealUid(44, uid, proc.path().string()));
  ASSERT_TRUE(ProcessRealUid(static_cast<int>(getpid()), uid));
  EXPECT_EQ(uid, static_cast<uint32_t>(getuid()));
}

TEST(MachineFacts, TheRealMachineIsPlausible) {
  // 64 MiB, or 67108864 bytes: a low floor that still catches a count left in kB on a machine with
  // less than 64 GiB.
  EXPECT_GT(TotalPhysicalMemory(), uint64_t{64} << 20);
  EXPECT_FALSE(MachineArchitecture().empty());
  EXPECT_FALSE(ComputerName().empty());
  const TCpuFacts cpu = ReadCpuFacts("/proc", MachineArchitecture());
  EXPECT_FALSE(cpu.identifier.empty());
  // The list may be empty, for example in a container, and the loop then checks nothing. Each disk
  // that is listed must be a folder whose space can be read.
  for (const TMountedDisk& disk : LocalDiskMounts()) {
    EXPECT_TRUE(fs::is_directory(disk.mount_point)) << disk.mount_point;
    TDiskSpace space;
    EXPECT_TRUE(DiskSpace(disk.mount_point, space)) << disk.mount_point;
  }
  std::vector<TOpticalDrive> drives;
  // Having no optical drive is no failure: the call must succeed with an empty list.
  EXPECT_TRUE(ListOpticalDrives(drives));
  for (const TOpticalDrive& d : drives) EXPECT_FALSE(d.bus.empty());
}

}  // namespace
}  // namespace qel
