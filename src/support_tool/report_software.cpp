/*
 * Detects installed software in two steps: a registry value in the Windows prefix names a path,
 * and the entry counts only when that path leads to a regular file on disk. The vendor table and
 * the service families both take this route, from registry text to Linux path to file version. The
 * burner log lookup starts the same way but falls back on Program Files. The process listing
 * stands apart and works from the proc folder and user ids. Lines are appended to the caller's
 * list, which is not cleared first, and nothing is kept between calls.
 */
#include "support_tool/report_software.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "common/known_folders.h"
#include "platform/machine_facts.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "components/registry.h"
#include "rtl/format.h"
#include "support_tool/report_registry.h"
#include "support_tool/report_sysinfo.h"

namespace qel {

namespace {

// One program of another vendor: where its registry value lies, and the
// executable that value leads to (empty: the value is the executable).
struct TThirdPartyRow {
  TRootKey root;
  const char* key;
  const char* value;
  const char* executable;
  const char* line;
};

constexpr TRootKey HKLM = TRootKey::HKEY_LOCAL_MACHINE;
constexpr TRootKey HKCU = TRootKey::HKEY_CURRENT_USER;

// The order of the rows is the order of the lines in the report. Each line text must hold exactly
// one "%s", because the version is the only argument it is formatted with.
const TThirdPartyRow kThirdPartySoftware[] = {
    {HKLM, "SOFTWARE\\SlySoft\\AnyDVD", "Path", "anydvd.exe", "AnyDVD (%s)"},
    {HKLM, "SOFTWARE\\SlySoft\\CloneCD", "Install_Dir", "clonecd.exe", "CloneCD (%s)"},
    {HKLM, "SOFTWARE\\Elaborate Bytes\\CloneDVD2", "Install_Dir", "clonedvd2.exe", "CloneDVD (%s)"},
    {HKLM, "SOFTWARE\\Ahead\\shared", "NeroAPI", "nero.exe", "Nero (%s)"},
    {HKLM, "SOFTWARE\\Ahead\\InCD\\UI", "InstallPath", "incd.exe", "Nero InCD (%s)"},
    {HKLM, "SOFTWARE\\Roxio\\HomePageBasicDVD\\Applications\\CreatorClassic", "Path", "",
     "Roxio Easy CD Creator 7.1 (%s)"},
    {HKLM, "SOFTWARE\\Roxio\\HomePage\\Applications\\CreatorClassic", "Path", "", "Roxio Easy CD Creator 7.5 (%s)"},
    {HKLM, "SOFTWARE\\ROXIO\\WinOnCD\\General", "EXE File", "", "Roxio WinOnCD (%s)"},
    {HKCU, "Software\\ashampoo\\Ashampoo Burning Studio 5", "AppDir", "burningstudio.exe",
     "Ashampoo Burning Studio 5 (%s)"},
    {HKCU, "Software\\Burn4Free", "Burn4FreePath", "", "Burn4Free (%s)"},
    {HKLM, "SOFTWARE\\CyberLink\\PowerDVD", "InstallDir", "powerdvd.exe", "PowerDVD (%s)"},
    {HKLM, "SOFTWARE\\NVIDIA Corporation\\NVDVD", "InstallDir", "nvdvd.exe", "NVDVD (%s)"},
    {HKLM, "SOFTWARE\\InterActual Technologies\\iPlayer\\main", "Installed Path", "iplayer.exe",
     "InterActual Player (%s)"},
};

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char* kCopyProtectionServices[] = {"sfsync0", "sfhlp0", "sfdrv0"};

// An empty path counts as no file. stat follows symbolic links, so a link to a regular file
// passes, while a folder does not.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWindowsDelimiter(char c) { return c == '\\' || c == '/'; }

// The folder part of a Windows path, with a trailing delimiter.
std::string WindowsFileFolder(std::string_view path) {
  // The colon counts as an end of the folder part too: "C:\Vault\app.exe" gives "C:\Vault\", and
  // "C:app.exe" gives "C:", which the next step completes to "C:\". A text without any of the
  // three characters gives an empty folder.
  const size_t last = path.find_last_of("\\/:");
  std::string folder(last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1));
  if (!folder.empty() && !IsWindowsDelimiter(folder.back())) folder += '\\';
  return folder;
}

}  // namespace

void GetThirdPartySoftware(TStringList& list) {
  for (const TThirdPartyRow& row : kThirdPartySoftware) {
    const std::string value = ReadRegString(row.root, row.key, row.value, "");
    // A program without its registry value is not installed, whatever lies
    // in the root folder of drive C.
    if (value.empty()) continue;
    std::string windows_path = value;
    if (*row.executable) {
      // Calling back() needs a non-empty string, which the check above guarantees. Both
      // "C:\AnyDVD" and "C:\AnyDVD\" end up as "C:\AnyDVD\anydvd.exe".
      if (!IsWindowsDelimiter(windows_path.back())) windows_path += '\\';
      windows_path += row.executable;
    }
    const std::string file = ResolvePrefixPath(windows_path);
    if (IsFile(file)) list.Add(Format(row.line, GetFileVersionDotted(file)));
  }
  TRegistry services(TRootKey::HKEY_LOCAL_MACHINE);
  for (const char* prefix : kCopyProtectionServices) {
    // Counting down makes the highest number win. If "sfsync03" and "sfsync02" both have their
    // driver file, only "sfsync03" is listed; if its file is gone, "sfsync02" gets its turn. The
    // break at the end leaves only this inner loop, so the next family is still searched.
    for (int n = 9; n >= 0; --n) {
      const std::string key = std::string(kServicesKey) + "\\" + prefix + std::to_string(n);
      if (!services.KeyExists("\\" + key)) continue;
      const std::string display_name = ReadRegString(HKLM, key, "DisplayName", "");
      const std::string image_path = ReadRegString(HKLM, key, "ImagePath", "");
      // The image path is relative to the Windows folder ("system32\drivers\x.sys").
      const std::string file = known_file_path(KF_WINDOWS, "", image_path, true);
      // A service without an image path or driver file does not end the search of its family; the
      // next lower number is tried.
      if (image_path.empty() || !IsFile(file)) continue;
      list.Add(Format("%s (%s)", display_name, GetFileVersionDotted(file)));
      break;
    }
  }
}

std::string GetBurnerLogPath() {
  const std::string install_dir = ReadRegString(HKLM, "\\SOFTWARE\\X Software\\Video Vault", "InstallDir", "");
  if (!install_dir.empty()) {
    const std::string folder = WindowsFileFolder(install_dir);
    // The folder is empty when the registry text holds no delimiter at all; the search then goes
    // on to the fallback below.
    if (!folder.empty()) {
      const std::string path = ResolvePrefixPath(folder + "BurnerLog.txt");
      if (IsFile(path)) return path;
    }
  }
  // Reached when the registry value is missing, has no folder part, or leads to a folder without
  // the log.
  return known_file_path(KF_PROGRAMFILES, "Diversified Multimedia\\Video Vault", "BurnerLog.txt", true);
}

int32_t ListReportProcesses(TStringList& list, const std::string& proc_root) {
  const uint32_t own_uid = static_cast<uint32_t>(::getuid());
  int32_t count = 0;
  for (const TProcessInfo& p : RunningProcesses(proc_root)) {
    uint32_t uid = 0;
    // The uid is compared only when it could be read. Without that condition a failed read would
    // leave uid at 0, and a tool run by root would take the process for its own. A process whose
    // owner is unknown is thus listed by its bare name.
    const bool own = ProcessRealUid(p.pid, uid, proc_root) && uid == own_uid;
    if (own && p.has_command_line)
      list.Add(Format("%s (%s)", p.name, p.command_line));
    else
      list.Add(p.name);
    // Counts the processes of this call only, not the lines the list held before.
    ++count;
  }
  return count;
}

}  // namespace qel
