/*
 * Turns small text files of /proc, /sys and /etc, plus a few system calls, into the values a
 * Windows-style report prints. A file is loaded whole by ReadFactFile, then FindKeyedLine,
 * AssignedValue or ReadAttribute picks the value out of the text. Listing disks adds a step: the
 * device path of a mount is resolved to its kernel name, and that name is looked up in sysfs. No
 * state is kept between calls, so the functions need no order among themselves. Helpers signal
 * failure by false or an empty string, which the public functions turn into a fallback, an empty
 * result or false.
 */
#include "platform/machine_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/os_port.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Files of /proc and /sys report no size, so they are read to their end;
// the cap keeps a hostile or endless file from eating memory.
constexpr size_t kMaxFactFile = 1u << 20;

// Reads in chunks until end of file or the cap. A file longer than the cap still gives true, with
// only its first part in out. After a read error out may hold a partial text, so callers must look
// at the result first.
bool ReadFactFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  while (out.size() < kMaxFactFile) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal may interrupt a read before any data came; that is no error, so the read is
      // repeated.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// One-line sysfs attribute, trimmed; empty when absent.
std::string ReadAttribute(const std::string& path) {
  std::string text;
  if (!ReadFactFile(path, text)) return {};
  return Trim(text);
}

// Firmware texts are meant to be ASCII; whatever else they hold must not
// reach the report as broken UTF-8.
std::string PrintableAscii(std::string_view s) {
  // Works byte by byte, so a two-byte UTF-8 letter becomes two question marks.
  std::string out;
  for (unsigned char c : s) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return Trim(out);
}

// Valid UTF-8 passes unchanged; other bytes are taken as ANSI text and converted, so non-ASCII
// letters survive here, unlike in PrintableAscii.
std::string AsUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : AnsiToUtf8(s); }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Resolves all links and needs the path to exist; a missing path gives an empty string, which
// callers test for.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return {};
  return buffer;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "key<sep>value" lines: the value of the first line whose key matches.
bool FindKeyedLine(std::string_view text, std::string_view key, char separator, std::string& value) {
  for (const std::string& line : SplitString(text, '\n')) {
    const size_t sep = line.find(separator);
    if (sep == std::string::npos) continue;
    // The whole key must match, not a prefix: "model" does not stop at the "model name" line of
    // cpuinfo. Only the first separator splits, so a value may contain more of them.
    if (Trim(line.substr(0, sep)) == key) {
      value = Trim(line.substr(sep + 1));
      return true;
    }
  }
  return false;
}

// The mount table writes blanks, tabs, line breaks and backslashes in paths
// as three octal digits after a backslash.
std::string UnescapeMountField(std::string_view s) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      // Three bits per digit: "\040" gives 0, 4 and 0, thus 4 << 3 = 32, a blank.
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Block devices that Windows would not call fixed drives, by kernel name.
bool IsExcludedBlockName(std::string_view name) {
  for (std::string_view prefix : {"loop", "sr", "ram", "zram", "nbd", "fd"})
    if (StartsWith(name, prefix)) return true;
  return false;
}

// The kernel name of the block device behind a mount table's device path,
// when the machine has such a block device; empty otherwise.
std::string BlockDeviceName(const std::string& device, const std::string& sys_root) {
  // Sources such as "tmpfs", "proc" or a network share's "host:/path" have no device node and end
  // here.
  if (!StartsWith(device, "/dev/")) return {};
  // /dev/mapper/x and /dev/disk/by-*/x are links to the kernel's own node.
  std::string name = BaseName(device);
  // For example /dev/mapper/vg-root may resolve to /dev/dm-0, and sysfs knows only "dm-0". If the
  // path cannot be resolved, its own last part is kept.
  if (const std::string real = RealPath(device); StartsWith(real, "/dev/")) name = BaseName(real);
  // The test for an empty name matters: without it the lookup would find the class/block folder
  // itself and succeed.
  if (name.empty() || !Exists(sys_root + "/class/block/" + name)) return {};
  return name;
}

// The removable flag sits on the whole disk, a partition's parent.
bool IsRemovableBlock(const std::string& name, const std::string& sys_root) {
  // The class entry is a link; resolved, a partition's folder lies inside its disk's, as in
  // .../block/sda/sda1. Cutting the last part then leads to .../block/sda, where the flag is. A
  // device that cannot be resolved counts as not removable.
  std::string dir = RealPath(sys_root + "/class/block/" + name);
  if (dir.empty()) return false;
  if (Exists(dir + "/partition")) dir = dir.substr(0, dir.rfind('/'));
  return ReadAttribute(dir + "/removable") == "1";
}

// Walks the sysfs path from the root down and lets the first telling part decide. A path through
// .../ata2/host1/... gives "IDE"; the digit after "ata" is required so that other names with that
// beginning do not match.
std::string BusOfDevicePath(const std::string& real_path) {
  for (const std::string& part : SplitString(real_path, '/')) {
    if (StartsWith(part, "usb")) return "USBSTOR";
    if (StartsWith(part, "fw") || StartsWith(part, "firewire")) return "SBP2";
    if (part.size() > 3 && StartsWith(part, "ata") && part[3] >= '0' && part[3] <= '9') return "IDE";
  }
  return "SCSI";
}

// Leaves value untouched on failure; ReadCpuFacts relies on this to keep its -1 for unknown
// numbers.
bool ParseInt(std::string_view s, int& value) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) return false;
  value = v;
  return true;
}

// Reads KEY=value assignments of a shell-like configuration file.
std::string AssignedValue(const std::string& path, std::string_view key) {
  std::string text;
  if (!ReadFactFile(path, text)) return {};
  std::string value;
  for (const std::string& raw : SplitString(text, '\n')) {
    std::string line = Trim(raw);
    if (StartsWith(line, "export ")) line = Trim(line.substr(7));
    const size_t eq = line.find('=');
    // Comments, lines without an assignment and other keys are passed over; the loop goes on after
    // a match so that a later assignment replaces it.
    if (line.empty() || line[0] == '#' || eq == std::string::npos || Trim(line.substr(0, eq)) != key) continue;
    value = Trim(line.substr(eq + 1));
    // Quotes go only as a matching pair; the length test keeps a lone quote from counting as both
    // ends.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
  }
  return value;  // the last assignment holds, as in a shell
}

}  // namespace

// ---- memory -------------------------------------------------------------------------

uint64_t TotalPhysicalMemory(const std::string& proc_root) {
  std::string text, value;
  if (ReadFactFile(proc_root + "/meminfo", text) && FindKeyedLine(text, "MemTotal", ':', value)) {
    // "16316412 kB"
    const size_t end = value.find_first_not_of("0123456789");
    // Only the leading digits are parsed: "16316412 kB" gives 16316412 * 1024 = 16708005888 bytes.
    // Zero, a failed parse or an overflowing count falls through to sysinfo.
    int64_t kb = 0;
    // A count whose bytes do not fit 64 bits is no count of this machine.
    if (TryStrToInt64(value.substr(0, end), kb) && kb > 0 && static_cast<uint64_t>(kb) <= UINT64_MAX / 1024u)
      return static_cast<uint64_t>(kb) * 1024u;
  }
  struct sysinfo info {};
  // totalram counts units of mem_unit bytes; a unit of 0 is taken as single bytes.
  if (::sysinfo(&info) == 0) return static_cast<uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
  return 0;
}

// ---- processor ----------------------------------------------------------------------

std::string CpuIdentifierOf(std::string_view machine, std::string_view vendor_id, int family, int model, int stepping) {
  const bool x86_64 = machine == "x86_64" || machine == "amd64";
  // Matches i386 to i686. The length is tested first, since substr(2) throws on a text shorter
  // than two characters.
  const bool x86 = machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86";
  if ((!x86_64 && !x86) || family < 0 || model < 0) return std::string(machine);
  std::string arch = "x86";
  // The vendor matters only on 64-bit x86, where every vendor but GenuineIntel, even an empty one,
  // gives "AMD64".
  if (x86_64) arch = vendor_id == "GenuineIntel" ? "Intel64" : "AMD64";
  // An unknown stepping is written as 0: AuthenticAMD with 23, 113 and -1 gives "AMD64 Family 23
  // Model 113 Stepping 0".
  return Format("%s Family %d Model %d Stepping %d", arch, family, model, std::max(stepping, 0));
}

// x86 is recognised by machine alone, so with the default empty machine the identifier stays empty
// too.
TCpuFacts ReadCpuFacts(const std::string& proc_root, const std::string& machine) {
  TCpuFacts facts;
  std::string text;
  if (!ReadFactFile(proc_root + "/cpuinfo", text)) {
    facts.identifier = machine;
    return facts;
  }
  // The first processor's block ends at the first empty line.
  const size_t end = text.find("\n\n");
  const std::string first = AsUtf8(text.substr(0, end));
  std::string value, vendor;
  // Negative means unknown. Where cpuinfo has no such lines, family and model stay at -1 and
  // CpuIdentifierOf falls back to the architecture name.
  int family = -1, model = -1, stepping = -1;
  if (FindKeyedLine(first, "model name", ':', value)) facts.model_name = Trim(value);
  FindKeyedLine(first, "vendor_id", ':', vendor);
  if (FindKeyedLine(first, "cpu family", ':', value)) ParseInt(value, family);
  if (FindKeyedLine(first, "model", ':', value)) ParseInt(value, model);
  if (FindKeyedLine(first, "stepping", ':', value)) ParseInt(value, stepping);
  facts.identifier = CpuIdentifierOf(machine, vendor, family, model, stepping);
  return facts;
}

// ---- the machine itself ---------------------------------------------------------------

std::string MachineArchitecture() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.machine;
}

bool Is64BitArchitecture(std::string_view machine) {
  // Most 64-bit names carry the number itself; s390x and alpha do not and are named one by one.
  return machine.find("64") != std::string_view::npos || machine == "s390x" || machine == "alpha";
}

std::string ComputerName() {
  // gethostname may leave a cut name without a closing zero. The buffer starts zeroed and its last
  // byte is not offered to the call, so the text is terminated either way.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return AsUtf8(buffer);
}

TDmiFacts ReadDmiFacts(const std::string& sys_root) {
  const std::string dir = sys_root + "/class/dmi/id/";
  TDmiFacts facts;
  facts.vendor = Trim(AsUtf8(ReadAttribute(dir + "sys_vendor")));
  facts.product = Trim(AsUtf8(ReadAttribute(dir + "product_name")));
  return facts;
}

// ---- disks ------------------------------------------------------------------------------

std::vector<TMountedDisk> LocalDiskMounts(const std::string& mounts_file, const std::string& sys_root) {
  std::string text;
  if (!ReadFactFile(mounts_file, text)) return {};
  // One line of the table. Entries that are not local are kept as well, because a tmpfs mounted
  // over a disk's folder hides that disk too.
  struct Entry {
    TMountedDisk disk;
    bool local = false;
    bool covered = false;
  };
  std::vector<Entry> entries;
  for (const std::string& line : SplitString(text, '\n')) {
    std::vector<std::string> fields;
    for (const std::string& f : SplitString(line, ' '))
      if (!f.empty()) fields.push_back(f);
    if (fields.size() < 3) continue;
    Entry e;
    // Unescaping has to follow the split at blanks, or an escaped blank in a path would break the
    // field apart.
    e.disk.device = UnescapeMountField(fields[0]);
    e.disk.mount_point = UnescapeMountField(fields[1]);
    e.disk.fs_type = UnescapeMountField(fields[2]);
    // Whatever is mounted later on the same folder hides what was there.
    for (Entry& earlier : entries)
      if (earlier.disk.mount_point == e.disk.mount_point) earlier.covered = true;
    const std::string name = BlockDeviceName(e.disk.device, sys_root);
    e.local = !name.empty() && !IsExcludedBlockName(name) && !IsRemovableBlock(name, sys_root);
    entries.push_back(std::move(e));
  }
  // A second pass is needed because a line is known to be uncovered only once the whole table has
  // been read.
  std::vector<TMountedDisk> disks;
  for (const Entry& e : entries) {
    // The order of the tests keeps the stat in IsDirectory away from network mounts, where it
    // could block.
    if (!e.local || e.covered || !IsDirectory(e.disk.mount_point)) continue;
    // Only disks already listed count as seen. If the first mount of /dev/sda1 is covered and a
    // second one on /data is not, the disk is listed at /data.
    const bool seen =
        std::any_of(disks.begin(), disks.end(), [&](const TMountedDisk& d) { return d.device == e.disk.device; });
    if (!seen) disks.push_back(e.disk);
  }
  return disks;
}

bool DiskSpace(const std::string& path, TDiskSpace& space) {
  space = TDiskSpace{};
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // statvfs counts blocks in fragment units, not in the preferred I/O size; f_bsize only stands in
  // when f_frsize is 0.
  const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  space.total = static_cast<uint64_t>(st.f_blocks) * unit;
  space.free = static_cast<uint64_t>(st.f_bfree) * unit;
  space.free_to_caller = static_cast<uint64_t>(st.f_bavail) * unit;
  return true;
}

bool ListOpticalDrives(std::vector<TOpticalDrive>& drives, const std::string& sys_root) {
  drives.clear();
  const std::string block = sys_root + "/block";
  DIR* dir = ::opendir(block.c_str());
  if (!dir) return false;
  // The number comes first in the pair, so sorting puts sr2 before sr10, which sorting by name
  // would reverse.
  std::vector<std::pair<int, std::string>> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    int number = 0;
    // The length test rejects a bare "sr", for which all_of would hold on an empty range. A number
    // too large for an int drops the entry.
    if (name.size() > 2 && StartsWith(name, "sr") &&
        std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        ParseInt(name.substr(2), number))
      names.emplace_back(number, name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [number, name] : names) {
    const std::string base = block + "/" + name;
    TOpticalDrive d;
    d.name = name;
    d.device = "/dev/" + name;
    d.vendor = PrintableAscii(ReadAttribute(base + "/device/vendor"));
    d.model = PrintableAscii(ReadAttribute(base + "/device/model"));
    d.revision = PrintableAscii(ReadAttribute(base + "/device/rev"));
    // The entry under block is a link; only its resolved path shows the buses the drive hangs on.
    d.bus = BusOfDevicePath(RealPath(base));
    drives.push_back(std::move(d));
  }
  return true;
}

// ---- locales ------------------------------------------------------------------------------

std::string SystemLocaleName(const std::string& etc_root) {
  for (const char* file : {"/default/locale", "/locale.conf"}) {
    const std::string value = AssignedValue(etc_root + file, "LANG");
    // A missing file and an empty LANG look the same here, and both move on to the next file.
    if (!value.empty()) return value;
  }
  return "C";
}

std::string UserLocaleName() {
  std::string name = UserLocaleVariable();
  return name.empty() ? "C" : name;
}

bool LocaleEnglishNames(std::string_view locale_name, std::string& language, std::string& country) {
  // Drops the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8" becomes
  // "C" and so takes the branch below.
  std::string base(locale_name.substr(0, locale_name.find_first_of(".@")));
  if (base.empty() || base == "C" || base == "POSIX") {
    language = "English";
    country = "United States";
    return true;
  }
  const QLocale locale(QString::fromStdString(base));
  // QLocale falls back to the C locale for a name it cannot match, and real C names have already
  // returned above.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
    const size_t sep = base.find_first_of("_-");
    language = base.substr(0, sep);
    // Without the npos test, sep + 1 would wrap to 0 and the country would repeat the language.
    country = sep == std::string::npos ? std::string() : base.substr(sep + 1);
    return false;
  }
  language = QLocale::languageToString(locale.language()).toStdString();
  country = QLocale::territoryToString(locale.territory()).toStdString();
  return true;
}

// ---- processes ------------------------------------------------------------------------------

bool ProcessRealUid(int pid, uint32_t& uid, const std::string& proc_root) {
  std::string text, value;
  if (!ReadFactFile(proc_root + "/" + std::to_string(pid) + "/status", text) || !FindKeyedLine(text, "Uid", ':', value))
    return false;
  // "1000\t1000\t1000\t1000": real, effective, saved, file-system.
  const std::string real = value.substr(0, value.find_first_of(" \t"));
  // Parsed in 64 bits because user ids reach 4294967295, beyond a signed 32-bit number. uid is
  // written only after the range check, so a failure leaves it as it was.
  int64_t v = 0;
  if (!TryStrToInt64(real, v) || v < 0 || v > UINT32_MAX) return false;
  uid = static_cast<uint32_t>(v);
  return true;
}

}  // namespace qel
