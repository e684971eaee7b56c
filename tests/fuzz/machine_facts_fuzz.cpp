// fuzz-link: qel_platform
// /proc, /sys and /etc trees of any content, fed to the machine-fact readers
// through their roots: memory, processor, firmware names, mounted disks,
// optical drives, the system locale and the process list read without
// crashing, hanging or reading without bound, and what they give is sound
// (UTF-8 texts, each process under the folder of its own number, firmware
// names in printable ASCII, each disk once).
//
// The input is a list of files: one byte choosing the file from the table
// below, two bytes of length (low first), the content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_work_dir.h"
#include "platform/machine_facts.h"
#include "platform/process.h"
#include "rtl/strings.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;

constexpr const char* kFiles[] = {
    "proc/meminfo",
    "proc/cpuinfo",
    "proc/1/stat",
    "proc/1/cmdline",
    "proc/1/status",
    "proc/4242/stat",
    "proc/4242/cmdline",
    "proc/4242/status",
    "proc/99999999999/stat",  // more than a pid can be
    "proc/0042/stat",         // no name the kernel gives
    "sys/class/dmi/id/sys_vendor",
    "sys/class/dmi/id/product_name",
    "sys/block/sr0/device/vendor",
    "sys/block/sr0/device/model",
    "sys/block/sr1/device/rev",
    "sys/block/sr10/device/vendor",
    "sys/class/block/sda/removable",
    "sys/class/block/sda1/partition",
    "mounts",
    "etc/default/locale",
    "etc/locale.conf",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void CheckUtf8(const char* what, const std::string& text) {
  if (!IsValidUtf8(text)) Fail(what, "not UTF-8");
}

void CheckPrintable(const char* what, const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F) Fail(what, "not printable ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = fuzz::work_dir();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
  std::vector<std::string> contents(kFileCount);
  for (size_t at = 0; at + 3 <= size;) {
    const size_t slot = data[at] % kFileCount;
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    contents[slot].assign(reinterpret_cast<const char*>(data + at + 3), length);
    const fs::path file = root / kFiles[slot];
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents[slot];
    at += 3 + length;
  }
  const std::string proc = (root / "proc").string(), sys = (root / "sys").string();

  (void)TotalPhysicalMemory(proc);
  const TCpuFacts cpu = ReadCpuFacts(proc, "x86_64");
  CheckUtf8("processor name", cpu.model_name);
  const TDmiFacts dmi = ReadDmiFacts(sys);
  CheckUtf8("maker", dmi.vendor);
  CheckUtf8("model", dmi.product);

  const std::vector<TMountedDisk> disks = LocalDiskMounts((root / "mounts").string(), sys);
  for (size_t i = 0; i < disks.size(); ++i)
    for (size_t k = i + 1; k < disks.size(); ++k)
      if (disks[i].device == disks[k].device) Fail("a disk listed twice", disks[i].device);

  std::vector<TOpticalDrive> drives;
  ListOpticalDrives(drives, sys);
  for (const TOpticalDrive& d : drives) {
    CheckPrintable("drive vendor", d.vendor);
    CheckPrintable("drive model", d.model);
    CheckPrintable("drive revision", d.revision);
  }

  const std::string locale = SystemLocaleName((root / "etc").string());
  std::string language, country;
  LocaleEnglishNames(locale, language, country);

  int last = -1;
  for (const TProcessInfo& p : RunningProcesses(proc)) {
    if (p.pid <= last) Fail("processes out of order", std::to_string(p.pid));
    last = p.pid;
    if (!fs::is_directory(root / "proc" / std::to_string(p.pid)))
      Fail("a process not under its number", std::to_string(p.pid));
    CheckUtf8("process name", p.name);
    CheckUtf8("command line", p.command_line);
    uint32_t uid = 0;
    (void)ProcessRealUid(p.pid, uid, proc);
  }
  for (size_t slot : {3u, 6u}) CheckUtf8("command line", CommandLineFromProc(contents[slot]));
  return 0;
}
