#pragma once
// The report summary: the two text entries that complete the report archive.
// "qelreg.ini" is the export of the maker's registry branch "Software\QEL",
// the current user's and then the local machine's, as one REGEDIT4 text
// without a header line, in Windows-1252 with CR LF. "report.ini" describes
// the request and the computer for the support staff: UTF-8 with a
// byte-order mark, CR LF, its sections and keys in a fixed order (see
// BuildReportSummary). No value or key ever spans lines: every line break in
// one (CR LF, LF or CR) is written as the two characters backslash and "n".
//
// Thread rules: the GUI thread (it reads the main window's records); the
// gatherers it calls keep no state.
#include <string>

#include "rtl/ini_file.h"
#include "rtl/string_list.h"
#include "support_tool/report_archive.h"

namespace qel {

// What the summary reads besides the request; pointers may be null (that
// part is then empty).
struct TReportSummarySources {
  std::string attachment;  // full path, empty when none (or not in the archive)
  TLeftOutFiles left_out;  // files the archive build left out
  const TQelSysInfo* sys_info = nullptr;
  const TStringList* installed_apps = nullptr;
  TQelBasePrductList* products = nullptr;
  std::string sys_root = "/sys";  // where /sys lies, for the optical drives (tests)
};

// The registry export text of "qelreg.ini": Windows-1252, CR LF, no header.
// Raises what the registry raises.
std::string RegistryExportText();

// "report.ini" in memory: [Attachement] (only with an attachment), [General],
// [System], [Drives], [FreeSpace], [System] again for the CD-ROM class
// filters, [Software], [QEL], [QelApps], [VideoCodecs], [AudioCodecs],
// [DsFilters], then [LeftOutFiles] when the build left files out: "Count"
// and one key per reason with files ("SizeLimit", "EntryLimit", "TooLarge",
// "Refused", "Unreadable"). The free space, the filters and each codec
// section are read in guarded blocks: a failure leaves that part out (a
// codec section then holds the key "***exception***").
void BuildReportSummary(TMemIniFile& ini, const TReportRequest& request, const TReportSummarySources& sources);

// The version of the installed optical-drive filter driver from its device
// class key, or "N/A" when neither "gtressin.sys" nor "gtressin64.sys" lies
// in the system's drivers folder or no device of the class matches.
std::string GalvoTressinVersion();

// True when the user may administer the machine: root, or a member of the
// group "sudo", "wheel" or "admin" (the Administrators group of Linux).
bool IsUserAdministrator();

}  // namespace qel
