#include "support_tool/report_summary.h"

#include <grp.h>
#include <unistd.h>

#include <exception>
#include <utility>
#include <vector>

#include "common/byte_utils.h"
#include "common/debug_output.h"
#include "common/known_folders.h"
#include "common/various_utils.h"
#include "common/win_utils.h"
#include "platform/registry.h"
#include "product_tools/all_products.h"
#include "rtl/codepage.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"
#include "support_tool/reg_export.h"
#include "support_tool/report_codecs.h"
#include "support_tool/report_drives.h"
#include "support_tool/report_registry.h"
#include "support_tool/report_sysinfo.h"

namespace qel {

namespace {

constexpr const char* kQelBranch = "Software\\QEL";
constexpr const char* kCdromClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E965-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kGalvoClassKey =
    "\\SYSTEM\\CurrentControlSet\\Control\\Class\\{FF646F80-8DEF-11D2-9449-00105A075F6B}";
constexpr const char* kCodecFailure = "***exception***";

std::string BareName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A string value of the open key; empty when missing or of another type (a
// damaged value must not end the report).
std::string StringValueOf(const TRegistry& reg, std::string_view name) {
  TRegValue value;
  if (!reg.GetValue(name, value) || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return {};
  return reg.ReadString(name);
}

void WriteCodecSection(TMemIniFile& ini, const char* section, void (*gather)(TStringList&)) {
  try {
    TStringList names;
    gather(names);
    for (const auto& item : names) ini.WriteString(section, item.text, "");
  } catch (const std::exception& e) {
    DebugOutputFmt("Error listing %s: %s", std::string(section), std::string(e.what()));
    ini.WriteString(section, kCodecFailure, "");
  }
}

// Redirection is switched back on however the driver lookup ends.
class RedirectionOff {
 public:
  RedirectionOff() { DisableWow64Redirection(); }
  ~RedirectionOff() { RevertWow64Redirection(); }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;
};

}  // namespace

std::string RegistryExportText() {
  TStringList list;
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, kQelBranch, list, true);
  ExportRegistryKey(TRootKey::HKEY_LOCAL_MACHINE, kQelBranch, list, true);
  list.LineBreak = "\r\n";
  return Utf8ToAnsi(list.Text());
}

bool IsUserAdministrator() {
  if (::geteuid() == 0) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    if (::getgrgid_r(groups[static_cast<size_t>(i)], &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      continue;
    const std::string name = found->gr_name;
    if (name == "sudo" || name == "wheel" || name == "admin") return true;
  }
  return false;
}

std::string GalvoTressinVersion() {
  std::string device_id;
  if (known_file_exists(KF_SYSTEM, "drivers", "gtressin.sys"))
    device_id = "*gtressin";
  else if (known_file_exists(KF_SYSTEM, "drivers", "gtressin64.sys"))
    device_id = "*gtressin64";
  else
    return "N/A";
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(kGalvoClassKey)) return "N/A";
  TStringList devices;
  reg.GetKeyNames(devices);
  for (const auto& item : devices) {
    TRegistry device(TRootKey::HKEY_LOCAL_MACHINE);
    if (!device.OpenKeyReadOnly(std::string(kGalvoClassKey) + "\\" + item.text)) continue;
    if (StringValueOf(device, "MatchingDeviceId") == device_id) {
      const std::string version = StringValueOf(device, "DriverVersion");
      return version.empty() ? "N/A" : version;
    }
  }
  return "N/A";
}

void BuildReportSummary(TMemIniFile& ini, const TReportRequest& request, const TReportSummarySources& sources) {
  if (!sources.attachment.empty()) {
    ini.WriteString("Attachement", "FileName", BareName(sources.attachment));
    ini.WriteString("Attachement", "FilePath", FileFolder(sources.attachment, true));
    ini.WriteString("Attachement", "FileSize", FormatByteSize(3, FileSizeByFind(sources.attachment)));
  }

  ini.WriteString("General", "Date", FormatDateTime("c", Now()));
  ini.WriteString("General", "Language", request.language);
  ini.WriteString("General", "Product", request.product);
  ini.WriteString("General", "Email", request.email);
  ini.WriteString("General", "Name", request.name);
  ini.WriteString("General", "Message", ReplaceLineBreaks(request.message, "\\n"));

  const TQelSysInfo empty_info;
  const TQelSysInfo& info = sources.sys_info ? *sources.sys_info : empty_info;
  ini.WriteString("System", "Manufacturer", info.OemManufacturer);
  ini.WriteString("System", "Model", info.OemModel);
  ini.WriteString("System", "CPU", info.CpuName);
  ini.WriteString("System", "RAM", info.TotalRam);
  ini.WriteString("System", "ComputerName", info.CompName);
  ini.WriteString("System", "OS", info.OsVer);
  ini.WriteString("System", "SysType", info.SysType);
  ini.WriteString("System", "DirectX", info.DirectX);
  ini.WriteString("System", "IMAPI", info.Imapi);
  ini.WriteString("System", "AccountType", IsUserAdministrator() ? "Admin" : "non-Admin");
  ini.WriteString("System", "SystemLocale", info.SystemLocale);
  ini.WriteString("System", "UserLocale", info.UserLocale);

  TStringList drives;
  GetCdromDriveList(drives);
  for (int i = 0; i < drives.Count(); ++i) ini.WriteString("Drives", IntToStr(i), drives[i]);

  try {
    for (const std::string& drive : GetFixedDriveLetters()) {
      uint64_t free_bytes = 0;
      if (GetDriveFreeSpace(drive, free_bytes)) ini.WriteString("FreeSpace", drive, UIntToStr(free_bytes));
    }
  } catch (const std::exception& e) {
    DebugOutputFmt("Error getting free space: %s", std::string(e.what()));
  }

  try {
    TStringList upper, lower;
    ReadRegMultiSz(TRootKey::HKEY_LOCAL_MACHINE, kCdromClassKey, "UpperFilters", upper);
    ReadRegMultiSz(TRootKey::HKEY_LOCAL_MACHINE, kCdromClassKey, "LowerFilters", lower);
    ini.WriteString("System", "UpperFilters", upper.CommaText());
    ini.WriteString("System", "LowerFilters", lower.CommaText());
  } catch (const std::exception& e) {
    DebugOutputFmt("Error enumerating upper/lower filters: %s", std::string(e.what()));
  }

  TStringList apps;
  if (sources.installed_apps) apps.AddStrings(*sources.installed_apps);
  apps.Delimiter = ';';
  ini.WriteString("Software", "InstalledApps", apps.DelimitedText());

  {
    RedirectionOff redirection;
    ini.WriteString("QEL", "GalvoTressin", GalvoTressinVersion());
  }

  if (sources.products) {
    for (int i = 0; i < sources.products->Count(); ++i) {
      TQelBaseProduct* product = sources.products->Items(i);
      if (product && product->Installed())
        ini.WriteString("QelApps", product->ProductDisplayName(), product->local_version());
    }
  }
  WriteCodecSection(ini, "VideoCodecs", &GetVideoCodecs);
  WriteCodecSection(ini, "AudioCodecs", &GetAudioCodecs);
  WriteCodecSection(ini, "DsFilters", &GetDirectShowFilters);

  // The support staff must know the report is not all there was.
  const TLeftOutFiles& left = sources.left_out;
  if (left.Total() > 0) {
    ini.WriteString("LeftOutFiles", "Count", IntToStr(left.Total()));
    const std::pair<const char*, int> reasons[] = {{"SizeLimit", left.size_limit},
                                                   {"EntryLimit", left.entry_limit},
                                                   {"TooLarge", left.too_large},
                                                   {"Refused", left.refused},
                                                   {"Unreadable", left.unreadable}};
    for (const auto& [key, count] : reasons)
      if (count > 0) ini.WriteString("LeftOutFiles", key, IntToStr(count));
  }
}

void TReportArchive::AddReportInfo(const TReportRequest& request) {
  zip_.OpenArchive();
  const TDateTime now = Now();
  // A second run (Ctrl+S after Send) replaces the entries of the first.
  auto replace = [this, now](const char* name, const std::string& text) {
    for (int i = zip_.IndexOf(name); i >= 0; i = zip_.IndexOf(name)) zip_.DeleteEntry(i);
    zip_.AddFromBuffer(name, text.data(), text.size(), now, kZipAttrNormal);
  };

  try {
    replace("qelreg.ini", RegistryExportText());
  } catch (const EZipError&) {
    throw;
  } catch (const std::exception& e) {
    DebugOutputFmt("Error exporting QEL registry: %s", std::string(e.what()));
  }

  TMemIniFile ini;
  TReportSummarySources sources;
  // An attachment left out at the too-big question is not named.
  if (AttachmentInArchive()) sources.attachment = attachment_;
  sources.left_out = left_out_;
  sources.sys_info = sys_info_;
  sources.installed_apps = installed_apps_;
  sources.products = products_;
  BuildReportSummary(ini, request, sources);
  replace("report.ini", ini.Utf8WithBom());
  zip_.CloseArchive();
}

}  // namespace qel
