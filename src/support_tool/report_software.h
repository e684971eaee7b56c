#pragma once
// Software of the support report besides the maker's own products: disc
// programs of other vendors and the services of a copy-protection driver
// found in the Windows prefix, the burner log of another vendor's program,
// and the running processes of the machine.
//
// Thread rules: free functions without state; any thread.
#include <cstdint>
#include <string>

#include "rtl/string_list.h"

namespace qel {

// Appends one line per detected program of other vendors, "AnyDVD (6.1.2.3)"
// and so on in a fixed order, each with its executable's version; then for
// each copy-protection service family ("sfsync0", "sfhlp0", "sfdrv0") the
// highest-numbered service 9..0 whose driver file exists, as "<display
// name> (<version>)".
void GetThirdPartySoftware(TStringList& list);

// The burner log of the "Video Vault" program as a Linux path in the prefix:
// "BurnerLog.txt" in the folder of the local machine's "\SOFTWARE\X
// Software\Video Vault" "InstallDir", else in "Diversified Multimedia\Video
// Vault" under Program Files; empty when neither exists. A key without
// "InstallDir" counts as no log in the installation folder.
std::string GetBurnerLogPath();

// Appends one line per running process under proc_root (normally /proc):
// "name (command line)" for the processes of the user running the tool, the
// bare name for everybody else's, whose command lines may carry passwords
// and are none of the report's business. Returns the number of processes.
int32_t ListReportProcesses(TStringList& list, const std::string& proc_root = "/proc");

}  // namespace qel
