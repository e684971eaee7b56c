#pragma once
// Answers about the running system and about files, in the shape the report
// and the product detection expect from a Windows program: file sizes,
// opening a document with its program, the running processes, the system's
// edition as one line of text, file version resources, the DEP policy and a
// few values recorded at start-up. Nothing here writes to the system.
//
// Here the system is Linux: the version text names the distribution
// (/etc/os-release) and the kernel (uname); the Windows edition table is kept
// as WindowsVersionTextOf, a pure function of the version numbers, for
// Windows version data (the prefix's or a report's). File versions are read
// from the PE version resources of Windows executables; the tool's own
// version comes from the build. File names are Linux paths; a Windows path
// of the prefix is resolved by the caller (ResolvePrefixPath).
//
// Thread rules: every function may be called from any thread. The values
// recorded at start-up are set by the common library's first start-up unit
// (common_units.h; or by the first call, where no unit started) and read-only
// afterwards, except that DetectWindowsVersion replaces the version text
// (under a lock).
#include <cstdint>
#include <string>

#include "components/pe_version.h"
#include "rtl/datetime.h"
#include "rtl/string_list.h"

namespace qel {

// ---- files ------------------------------------------------------------------------

// The size of the file (symbolic links followed); 0 when it does not exist,
// is no regular file or cannot be opened for reading. A FIFO or a device is
// not waited on (RegularFileSize, rtl/regular_file.h, tells unreadable apart).
uint64_t FileSizeByHandle(const std::string& file_name);
// The size in the file's directory entry (links followed); 0 when there is
// no such file or it is no regular file.
int64_t FileSizeByFind(const std::string& file_name);
// Opens a document or web address with the desktop's program for it. False
// for an empty text (nothing is started) or when no program could be started.
bool ShellOpen(const std::string& document);

// ---- processes ----------------------------------------------------------------------

// Adds one line per running process: "name (command line)", or the name
// alone for a process whose command line is not known. Returns the count.
int32_t ListRunningProcesses(TStringList& list);

// ---- the system's version -------------------------------------------------------------

// What a Windows system reports about its version, plus the registry values
// the edition line consults.
struct TOsVersionInfo {
  enum TPlatform { Win32s = 0, Windows9x = 1, WindowsNT = 2 };
  TPlatform PlatformId = WindowsNT;
  uint32_t MajorVersion = 0, MinorVersion = 0, BuildNumber = 0;
  std::string CSDVersion;    // service-pack text
  bool HasExtended = false;  // the extended fields below are known
  uint8_t ProductType = 0;   // 1 workstation, 2 domain controller, 3 server
  uint16_t SuiteMask = 0;
  bool MediaCenter = false;       // the system reports Media Center
  double MediaCenterVersion = 0;  // MediaCenterVersion()
  std::string ProductName;        // "...\Windows NT\CurrentVersion" "ProductName" (6.x)
  std::string ProductOptions;     // "...\ProductOptions" "ProductType" (without HasExtended)
};

struct TWindowsVersionFlags {
  bool NT = false;
  bool NT4OrOlder = false, Win2000 = false, XP = false, XP64 = false, Server2003 = false;
  bool Vista = false, Win7 = false, Win8 = false;
  bool Win2000OrLater = false, XPOrLater = false, Server2003OrLater = false;
  bool VistaOrLater = false, Win7OrLater = false;
};

// The edition line of a Windows system, e.g. "Microsoft Windows XP
// Professional (Build 2600: Service Pack 3)", and its flags.
std::string WindowsVersionTextOf(const TOsVersionInfo& info, TWindowsVersionFlags& flags);

// The line for this Linux system: the distribution's PRETTY_NAME (else NAME
// and VERSION, else "Linux") and " (Kernel <release> <machine>)".
std::string LinuxVersionTextOf(const std::string& os_release, const std::string& kernel_release,
                               const std::string& machine);

// Builds the process's version text and flags (all flags false on Linux).
void DetectWindowsVersion();
std::string WindowsVersionText();
TWindowsVersionFlags WindowsVersionFlags();

// HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Media Center" "Ident" as a
// number with "." as decimal separator; 0 when absent or no number.
double MediaCenterVersion();
// HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" "ProductName"; empty
// when absent.
std::string WindowsProductName();

// ---- file versions ------------------------------------------------------------------

// The fixed file info of the file's version resource; false without one.
bool ReadFixedFileInfo(const std::string& file_name, VS_FIXEDFILEINFO& info);
// The "FileVersion" text of the first translation of the file's version
// resource; an empty file name stands for the program itself, whose version
// is the build's. False (version empty) when there is no resource, no
// translation or no such text; an empty text is read as it is (true).
bool ReadFileVersion(const std::string& file_name, std::string& version);
// The file of a module handle (dlopen's); a null handle is the program.
std::string ModuleFileName(void* module);
bool ReadModuleVersion(void* module, std::string& version);
// ReadFileVersion with commas turned into dots and blanks removed
// ("5, 1, 0, 12" gives "5.1.0.12"); on failure version := default_text.
void FileVersionText(const std::string& file_name, const std::string& default_text, std::string& version);
void OwnVersionText(const std::string& default_text, std::string& version);

// ---- other system facts ---------------------------------------------------------------

// The DEP policy in Windows' numbers: 1 (always on) when the processor has
// no-execute pages, which Linux always enforces, else 0 (always off).
int32_t SystemDepPolicy();

// Recorded at start-up: the local time, a 10 MHz performance counter and its
// frequency, and the time-zone bias in minutes (UTC = local + bias, daylight
// time included) and as a fraction of a day.
TDateTime StartTime();
int64_t StartPerformanceCounter();
int64_t PerformanceFrequency();
int64_t PerformanceCounter();
int32_t TimeZoneBias();
double TimeZoneBiasDays();

}  // namespace qel
