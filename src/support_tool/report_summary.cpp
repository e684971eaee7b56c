/*
 * Writes the report's summary from the request, the registry and the gathered system facts.
 * BuildReportSummary runs one stage after another on the caller's ini object, so the order of its
 * calls decides the order of the sections. The stages for free space, class filters and codecs
 * catch standard exceptions themselves and cost the report only their own part; an exception in
 * another stage ends the whole build. The registry export is a separate text that shares nothing
 * with these stages.
 */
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
#include "components/registry.h"
#include "platform/os_port.h"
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
// Stands where a codec name would, as a key with an empty value.
constexpr const char* kCodecFailure = "***exception***";

// "/tmp/a.zip" gives "a.zip"; a path without a slash comes back unchanged.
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

// Each name becomes a key with an empty value. All names are gathered before the first one is
// written, so when gather throws, the failure marker is the only key this call adds.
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
  // Copying is ruled out because the destructor of a copy would switch redirection back on while
  // the first object still needs it off.
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;
};

}  // namespace

std::string RegistryExportText() {
  TStringList list;
  // Both calls append to the same list, which puts the current user's branch ahead of the local
  // machine's.
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, kQelBranch, list, true);
  ExportRegistryKey(TRootKey::HKEY_LOCAL_MACHINE, kQelBranch, list, true);
  // The line break must be set before Text() joins the lines with it. The conversion to the ANSI
  // code page comes last, on the finished text.
  list.LineBreak = "\r\n";
  return Utf8ToAnsi(list.Text());
}

bool IsUserAdministrator() {
  // Root needs no group, so the lookup below is skipped.
  if (OsPort().EffectiveUser() == 0) return true;
  // With a size of 0, getgroups only returns the number of supplementary groups. The test below
  // covers both an error (-1) and a user without such groups.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // This second call can fail if the group list has grown since it was counted. It then returns
  // -1, the loop does not run, and the answer is false.
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    // The strings of the group entry lie in this buffer, so it must live until gr_name has been
    // copied. A group whose entry does not fit into 16384 bytes is skipped like one that cannot be
    // read.
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    // getgrgid_r returns 0 with a null result when the group id has no entry, so both outcomes
    // have to be tested.
    if (::getgrgid_r(groups[static_cast<size_t>(i)], &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      continue;
    const std::string name = found->gr_name;
    if (name == "sudo" || name == "wheel" || name == "admin") return true;
  }
  return false;
}

std::string GalvoTressinVersion() {
  // The driver file decides which device id is searched for in the class key. When both files
  // exist, "gtressin.sys" wins and the 64-bit name is not considered.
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
  // Every subkey of the class is tried as a device. One that cannot be opened is passed over, and
  // the first whose id matches ends the search, even when it has no version and the result is
  // "N/A".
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

namespace {

// The stages of report.ini, one section each, in the order the file has them.

void WriteAttachmentSection(TMemIniFile& ini, const std::string& attachment) {
  if (attachment.empty()) return;
  ini.WriteString("Attachement", "FileName", BareName(attachment));
  ini.WriteString("Attachement", "FilePath", FileFolder(attachment, true));
  ini.WriteString("Attachement", "FileSize", FormatByteSize(3, FileSizeByFind(attachment)));
}

void WriteGeneralSection(TMemIniFile& ini, const TReportRequest& request) {
  ini.WriteString("General", "Date", FormatDateTime("c", Now()));
  ini.WriteString("General", "Language", request.language);
  ini.WriteString("General", "Product", request.product);
  ini.WriteString("General", "Email", request.email);
  ini.WriteString("General", "Name", request.name);
  // An ini value ends with its line, so a raw line break would turn the rest of the message into
  // stray lines.
  ini.WriteString("General", "Message", ReplaceLineBreaks(request.message, "\\n"));
}

void WriteSystemSection(TMemIniFile& ini, const TQelSysInfo* sys_info) {
  // A null record is replaced by a default one, so the keys are still written. The account type
  // does not come from the record but is determined here, at the time of the report.
  const TQelSysInfo empty_info;
  const TQelSysInfo& info = sys_info ? *sys_info : empty_info;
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
}

void WriteDrivesSection(TMemIniFile& ini, const std::string& sys_root) {
  TStringList drives;
  GetCdromDriveList(drives, sys_root);
  // The keys are the positions in the list, "0", "1" and so on.
  for (int i = 0; i < drives.Count(); ++i) ini.WriteString("Drives", IntToStr(i), drives[i]);
}

void WriteFreeSpaceSection(TMemIniFile& ini) {
  try {
    for (const std::string& drive : GetFixedDriveLetters()) {
      uint64_t free_bytes = 0;
      // The value is the plain number of bytes. A drive whose query fails gets no key, and an
      // exception keeps the drives written before it.
      if (GetDriveFreeSpace(drive, free_bytes)) ini.WriteString("FreeSpace", drive, UIntToStr(free_bytes));
    }
  } catch (const std::exception& e) {
    DebugOutputFmt("Error getting free space: %s", std::string(e.what()));
  }
}

// The CD-ROM class filters go into [System], after the sections between.
void WriteCdromFilters(TMemIniFile& ini) {
  try {
    TStringList upper, lower;
    // Both lists are read before either is written, so a failed read of one leaves both keys out
    // rather than just one.
    ReadRegMultiSz(TRootKey::HKEY_LOCAL_MACHINE, kCdromClassKey, "UpperFilters", upper);
    ReadRegMultiSz(TRootKey::HKEY_LOCAL_MACHINE, kCdromClassKey, "LowerFilters", lower);
    ini.WriteString("System", "UpperFilters", upper.CommaText());
    ini.WriteString("System", "LowerFilters", lower.CommaText());
  } catch (const std::exception& e) {
    DebugOutputFmt("Error enumerating upper/lower filters: %s", std::string(e.what()));
  }
}

void WriteSoftwareSection(TMemIniFile& ini, const TStringList* installed_apps) {
  // Works on a copy, because the delimiter has to be changed and the caller's list is const.
  // Without a list the key is still written, with an empty value.
  TStringList apps;
  if (installed_apps) apps.AddStrings(*installed_apps);
  apps.Delimiter = ';';
  ini.WriteString("Software", "InstalledApps", apps.DelimitedText());
}

void WriteQelSection(TMemIniFile& ini) {
  // This must be a named object: it lives until the function returns, while an unnamed temporary
  // would switch redirection back on before the version is read.
  RedirectionOff redirection;
  ini.WriteString("QEL", "GalvoTressin", GalvoTressinVersion());
}

void WriteQelAppsSection(TMemIniFile& ini, TQelBasePrductList* products) {
  if (!products) return;
  for (int i = 0; i < products->Count(); ++i) {
    TQelBaseProduct* product = products->Items(i);
    // The list may hold null entries, which are skipped along with products that are not
    // installed.
    if (product && product->Installed())
      ini.WriteString("QelApps", product->ProductDisplayName(), product->local_version());
  }
}

// The support staff must know the report is not all there was.
void WriteLeftOutSection(TMemIniFile& ini, const TLeftOutFiles& left) {
  if (left.Total() <= 0) return;
  ini.WriteString("LeftOutFiles", "Count", IntToStr(left.Total()));
  // The order here is the order of the keys in the file. A reason without files gets no key: with
  // size_limit 2 and the other counts 0, "SizeLimit" is the only one written after "Count".
  const std::pair<const char*, int> reasons[] = {{"SizeLimit", left.size_limit},
                                                 {"EntryLimit", left.entry_limit},
                                                 {"TooLarge", left.too_large},
                                                 {"Refused", left.refused},
                                                 {"Unreadable", left.unreadable}};
  for (const auto& [key, count] : reasons)
    if (count > 0) ini.WriteString("LeftOutFiles", key, IntToStr(count));
}

}  // namespace

void BuildReportSummary(TMemIniFile& ini, const TReportRequest& request, const TReportSummarySources& sources) {
  WriteAttachmentSection(ini, sources.attachment);
  WriteGeneralSection(ini, request);
  WriteSystemSection(ini, sources.sys_info);
  WriteDrivesSection(ini, sources.sys_root);
  WriteFreeSpaceSection(ini);
  WriteCdromFilters(ini);
  WriteSoftwareSection(ini, sources.installed_apps);
  WriteQelSection(ini);
  WriteQelAppsSection(ini, sources.products);
  WriteCodecSection(ini, "VideoCodecs", &GetVideoCodecs);
  WriteCodecSection(ini, "AudioCodecs", &GetAudioCodecs);
  WriteCodecSection(ini, "DsFilters", &GetDirectShowFilters);
  WriteLeftOutSection(ini, sources.left_out);
}

}  // namespace qel
