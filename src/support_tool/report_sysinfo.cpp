/*
 * Collects the facts about the machine and its Windows prefix, and turns raw values into the texts
 * the report shows. ReadSysInfo calls the readers in turn and is the place where a standard
 * exception becomes a false result; a reader called directly lets it through. The rules for the
 * memory text and the processor name depend only on their arguments, apart from the functions that
 * fetch the values.
 */
#include "support_tool/report_sysinfo.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "common/cpu.h"
#include "common/known_folders.h"
#include "common/win_utils.h"
#include "platform/machine_facts.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/ini_file.h"
#include "rtl/math.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"
#include "support_tool/report_registry.h"

namespace qel {

namespace {

// Files and registry texts of a Windows system are in its ANSI code page
// unless they are UTF-8 already.
std::string TextAsUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : AnsiToUtf8(s); }

// A settings file of a few lines; a damaged or huge one is cut, never fatal.
// What is no regular file (a FIFO would keep the read waiting) reads as empty.
std::string ReadSmallFile(const std::string& path) {
  // At most 1,048,576 bytes are read; the rest of a longer file is ignored.
  constexpr size_t kLimit = 1 << 20;
  std::string bytes;
  const int fd = OpenRegularFile(path);
  if (fd < 0) return bytes;
  bytes.resize(kLimit);
  size_t got = 0;
  // One read may return fewer bytes than asked for, hence the loop. An interrupted read is
  // repeated, while the end of the file or another error stops it and keeps what has arrived.
  while (got < kLimit) {
    const ssize_t n = ::read(fd, bytes.data() + got, kLimit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Without this cut the unused part of the buffer would follow the text as zero bytes.
  bytes.resize(got);
  return bytes;
}

}  // namespace

bool ReadSysInfo(TQelSysInfo& info) {
  // Clearing first means that after a failure the record holds nothing from an earlier run.
  info = TQelSysInfo{};
  try {
    info.OsVer = WindowsVersionText();
    info.SysType = Is64BitArchitecture(MachineArchitecture()) ? "64 Bit" : "32 Bit";
    info.CpuName = GetCpuName();
    info.TotalRam = GetTotalRamText();
    info.HasOemInfo = ReadOemInfo(info.OemManufacturer, info.OemModel);
    info.CompName = ComputerName();
    if (info.CompName.empty()) info.CompName = "N/A";
    info.DirectX = ReadRegString(TRootKey::HKEY_LOCAL_MACHINE, "\\Software\\Microsoft\\DirectX", "Version", "N/A");
    // The default -1 stands for a missing service or start value, and the text for it is left to
    // ServiceStartTypeName.
    info.Imapi = ServiceStartTypeName(ReadRegInteger(
        TRootKey::HKEY_LOCAL_MACHINE, "\\System\\CurrentControlSet\\Services\\ImapiService", "Start", -1));
    info.SystemLocale = LocaleDisplayText(SystemLocaleName());
    info.UserLocale = LocaleDisplayText(UserLocaleName());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string GetAppVersion() {
  std::string version;
  ReadFileVersion("", version);
  return version;
}

std::string GetFileVersionDotted(const std::string& file) {
  std::string version;
  FileVersionText(file, "", version);
  return version;
}

std::string GetTotalRamText() { return TotalRamTextOf(TotalPhysicalMemory()); }

std::string TotalRamTextOf(uint64_t total_bytes) {
  // The added 1 means that 0 bytes read as "1 MB", and that exactly 1023 MB already count as 1024
  // and read as "1.00 GB".
  const uint64_t mb = (total_bytes >> 20) + 1;
  if (mb < 1024) return Format("%d MB", static_cast<int64_t>(mb));
  // Hundredths of a gigabyte, so that the .99 test is exact.
  int64_t hundredths = Round(static_cast<double>(mb) * 100.0 / 1024.0);
  // A machine of 2040 MB has mb = 2041, which gives 199.3 and rounds to 199 hundredths. The
  // remainder 99 raises that to 200, so the text is "2.00 GB".
  if (hundredths % 100 == 99) hundredths += 1;
  return Format("%f GB", static_cast<double>(hundredths) / 100.0);
}

std::string GetCpuName() {
  std::string name = CpuNameText(CpuIdentity);
  const TCpuFacts facts = ReadCpuFacts("/proc", MachineArchitecture());
  // A name of blanks only counts as missing. The facts are read in any case, because the
  // identifier is needed as the last resort below.
  if (Trim(name).empty()) name = facts.model_name;
  return CpuNameOf(name, facts.identifier);
}

std::string CpuNameOf(std::string_view name_string, std::string_view identifier) {
  std::string name = Trim(name_string);
  if (name.empty()) name = Trim(identifier);
  if (name.empty()) name = "<Unknown CPU>";
  return name;
}

std::string GetSystemDir() {
  // Trailing slashes are removed one by one, but a path that is just "/" stays.
  std::string dir = known_folder_path(KF_SYSTEM, "", false);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool ReadOemInfo(std::string& manufacturer, std::string& model, const std::string& sys_root) {
  manufacturer.clear();
  model.clear();
  const std::string ini_path = known_file_path(KF_SYSTEM, "", "oeminfo.ini", true);
  // The file alone decides: if it exists but lacks both keys, the result is true with two empty
  // texts, and the firmware is not asked.
  if (!ini_path.empty()) {
    TMemIniFile ini;
    ini.SetText(TextAsUtf8(ReadSmallFile(ini_path)));
    manufacturer = ini.ReadString("General", "Manufacturer", "");
    model = ini.ReadString("General", "Model", "");
    return true;
  }
  const TDmiFacts dmi = ReadDmiFacts(sys_root);
  manufacturer = dmi.vendor;
  model = dmi.product;
  return !manufacturer.empty() || !model.empty();
}

std::string LocaleDisplayText(std::string_view locale_name) {
  std::string language, country;
  LocaleEnglishNames(locale_name, language, country);
  return Format("%s (%s)", language, country);
}

void DisableWow64Redirection() {}
void RevertWow64Redirection() {}

}  // namespace qel
