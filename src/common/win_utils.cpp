/*
 * Gathers facts about the running system and about files: sizes, processes, version lines, PE
 * version texts and a few start-up values. Two pieces of state are shared: the version text with
 * its flags, which DetectWindowsVersion replaces under a lock, and the start values, which are
 * fixed on first use. StartValuesUnit fills both; until DetectWindowsVersion has run, the version
 * text is empty. File version texts go through ReadFileVersion, which FileVersionText and
 * ReadModuleVersion wrap and where an empty name means the program itself.
 */
#include "common/win_utils.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/cpu.h"
#include "platform/process.h"
#include "components/registry.h"
#include "platform/shell.h"
#include "qel_version.h"
#include "rtl/format.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"

namespace qel {

// ---- files ------------------------------------------------------------------------

uint64_t FileSizeByHandle(const std::string& file_name) {
  const int64_t size = RegularFileSize(file_name);
  // A negative size means failure; cast without this test, -1 would become 2^64 - 1.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

int64_t FileSizeByFind(const std::string& file_name) {
  struct stat st {};
  // stat needs no read permission on the file itself, so an unreadable regular file still reports
  // its size here.
  if (::stat(file_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool ShellOpen(const std::string& document) { return ShellOpenDocument(document); }

// ---- processes ----------------------------------------------------------------------

int32_t ListRunningProcesses(TStringList& list) {
  int32_t count = 0;
  for (const auto& p : RunningProcesses()) {
    if (p.has_command_line)
      list.Add(Format("%s (%s)", p.name, p.command_line));
    else
      list.Add(p.name);
    ++count;
  }
  return count;
}

// ---- the Windows edition table ----------------------------------------------------------

std::string WindowsVersionTextOf(const TOsVersionInfo& info, TWindowsVersionFlags& flags) {
  // Reset first, so a flags object used before carries nothing over; the Win32s and 9x branches
  // leave it all false.
  flags = TWindowsVersionFlags{};
  std::string text;
  const uint32_t major = info.MajorVersion, minor = info.MinorVersion;
  // The 9x releases are told apart by the second character of the service-pack text: " A" on 4.10
  // gives "Microsoft Windows 98 SE". A shorter text gives '\0', which matches no letter.
  const char sp2 = info.CSDVersion.size() > 1 ? info.CSDVersion[1] : '\0';
  switch (info.PlatformId) {
    case TOsVersionInfo::Win32s:
      text = "Microsoft Win32s";
      break;
    case TOsVersionInfo::Windows9x:
      if (major == 4 && minor == 0) {
        text = "Microsoft Windows 95";
        if (sp2 == 'C') text += " OSR2";
      } else if (major == 4 && minor == 10) {
        text = "Microsoft Windows 98";
        if (sp2 == 'A') text += " SE";
      } else if (major == 4 && minor == 90) {
        text = "Microsoft Windows Me";
      }
      break;
    case TOsVersionInfo::WindowsNT: {
      flags.NT = true;
      if (major < 5) {
        text = "Microsoft Windows NT";
        flags.NT4OrOlder = true;
      } else if (major == 5) {
        if (minor == 0) {
          text = "Microsoft Windows 2000";
          flags.Win2000 = true;
        } else if (minor == 1) {
          text = "Microsoft Windows XP";
          flags.XP = true;
        } else if (minor == 2) {
          // Version 5.2 is shared by two products, and only the workstation type selects XP. An
          // unknown type (0) counts as Windows 2003.
          if (info.ProductType == 1) {
            text = "Microsoft Windows XP (64 Bit Edition)";
            flags.XP64 = true;
          } else {
            text = "Microsoft Windows 2003";
            flags.Server2003 = true;
          }
        } else {
          text = "Microsoft Longhorn";
        }
      } else if (major == 6) {
        if (minor == 0) {
          text = "Microsoft Windows Vista";
          flags.Vista = true;
        } else if (minor == 1) {
          text = "Microsoft Windows 7";
          flags.Win7 = true;
        } else if (minor == 2) {
          text = "Microsoft Windows 8";
          flags.Win8 = true;
        }
        // The first word found in the product name wins and ends the loop, so at most one edition
        // is added: "Windows 7 Professional" adds " Professional".
        for (const char* word : {"Starter", "Home Basic", "Home Premium", "Professional", "Enterprise", "Ultimate"}) {
          if (info.ProductName.find(word) != std::string::npos) {
            text += ' ';
            text += word;
            break;
          }
        }
      } else {
        text = "Microsoft Windows " + std::to_string(major);
      }

      if (info.HasExtended) {
        if (info.ProductType == 2) {
          text += " Domain controller";
        } else if (info.ProductType == 3) {
          // Several suite bits can be set at once, so the order of the tests decides: 0x82 holds
          // both 0x80 and 0x02 and gives " DataCenter Server".
          const uint16_t s = info.SuiteMask;
          if (s & 0x80)
            text += " DataCenter Server";
          else if (s & 0x01)
            text += " Small Business Server";
          else if (s & 0x20)
            text += " Small Business Restricted Server";
          else if (s & 0x02)
            text += " Advanced Server";
          else if (s & 0x2000)
            text += " Storage Server";
          else if (s & 0x100)
            text += " Server";
          else
            text += " Application Server";
        } else if (info.ProductType == 1 && !flags.Vista && !flags.Win7 && !flags.Win8) {
          // Vista, 7 and 8 are kept out of this branch because their edition was already taken
          // from ProductName above.
          if (info.SuiteMask & 0x200) {
            text += " Home Edition";
          } else if (info.MediaCenter) {
            text += " MCE";
            const double v = info.MediaCenterVersion;
            // The ranges are 2 up to but not including 3, and 3 to 4 inclusive; any other number
            // leaves plain " MCE".
            if (v >= 2 && v < 3)
              text += " 2004";
            else if (v >= 3 && v <= 4)
              text += " 2005";
          } else {
            text += " Professional";
          }
        }
      } else {
        // Without the extended fields, the registry's product type is the only source for the
        // role; another text adds nothing.
        if (SameText(info.ProductOptions, "WINNT"))
          text += " Workstation";
        else if (SameText(info.ProductOptions, "SERVERNT"))
          text += " Server";
      }
      if (!info.CSDVersion.empty())
        text += Format(" (Build %d: %s)", info.BuildNumber, info.CSDVersion);
      else
        text += Format(" (Build %d)", info.BuildNumber);

      // These flags compare numbers, not the product flags above, so 10.0 sets all five although
      // it has no flag of its own.
      flags.Win2000OrLater = major >= 5;
      flags.XPOrLater = major > 5 || (major == 5 && minor >= 1);
      // A 5.2 workstation is XP64, so it counts as XPOrLater but not as Server2003OrLater.
      flags.Server2003OrLater = major > 5 || (major == 5 && minor >= 2 && !flags.XP64);
      flags.VistaOrLater = major >= 6;
      flags.Win7OrLater = major > 6 || (major == 6 && minor >= 1);
      break;
    }
  }
  return text;
}

// ---- this system's version ----------------------------------------------------------------

namespace {

// One value of os-release: quotes removed and backslash escapes undone.
std::string os_release_value(std::string_view v) {
  // For a value of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, which
  // gives an empty view.
  v = std::string_view(v).substr(0, v.find_last_not_of(" \t\r") + 1);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      // Only double quotes undo escapes: the backslash is skipped and the character after it kept,
      // so a\"b becomes a"b. In single quotes, or as the last character, a backslash stays.
      if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

// The lock guards both text and flags; hold it for every read or write of either.
struct VersionState {
  std::mutex lock;
  std::string text;
  TWindowsVersionFlags flags;
};
VersionState& version_state() {
  // A function-local static is built on the first call, so use during another unit's static
  // initialisation is fine too.
  static VersionState s;
  return s;
}

std::string read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string LinuxVersionTextOf(const std::string& os_release, const std::string& kernel_release,
                               const std::string& machine) {
  std::string pretty, name, version;
  std::istringstream lines(os_release);
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting at the first '=' keeps any later '=' in the value. When a key appears twice, the
    // last line wins.
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = os_release_value(std::string_view(line).substr(eq + 1));
    if (key == "PRETTY_NAME")
      pretty = value;
    else if (key == "NAME")
      name = value;
    else if (key == "VERSION")
      version = value;
  }
  std::string text = !pretty.empty() ? pretty
                     : !name.empty() ? (version.empty() ? name : name + " " + version)
                                     : "Linux";
  std::string kernel = kernel_release;
  // The blank is added only after a release, so "6.1.0" and "x86_64" give " (Kernel 6.1.0
  // x86_64)", while a machine alone gives " (Kernel x86_64)".
  if (!machine.empty()) kernel += (kernel.empty() ? "" : " ") + machine;
  if (!kernel.empty()) text += " (Kernel " + kernel + ")";
  return text;
}

void DetectWindowsVersion() {
  std::string os_release = read_text_file("/etc/os-release");
  // A missing and an empty first file look the same here, and both lead to the second path.
  if (os_release.empty()) os_release = read_text_file("/usr/lib/os-release");
  struct utsname u {};
  std::string release, machine;
  // If uname fails, both strings stay empty and the line has no kernel part.
  if (uname(&u) == 0) {
    release = u.release;
    machine = u.machine;
  }
  // The text is built before the lock is taken, so readers never wait for the file reads.
  const std::string text = LinuxVersionTextOf(os_release, release, machine);
  auto& s = version_state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.text = text;
  s.flags = TWindowsVersionFlags{};
}

std::string WindowsVersionText() {
  auto& s = version_state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The copy is made while the guard still holds the lock, so a concurrent DetectWindowsVersion
  // cannot change the text under the caller.
  return s.text;
}

TWindowsVersionFlags WindowsVersionFlags() {
  auto& s = version_state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.flags;
}

double MediaCenterVersion() {
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Media Center")) return 0;
  double v = 0;
  try {
    if (reg.ValueExists("Ident") && TryStrToFloat(reg.ReadString("Ident"), v, TFormatSettings::EnUS())) {
      reg.CloseKey();
      return v;
    }
  } catch (const ERegistryException&) {
    // a value of another type is no version
  }
  reg.CloseKey();
  return 0;
}

std::string WindowsProductName() {
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")) return {};
  std::string name;
  try {
    name = reg.ReadString("ProductName");
  } catch (const ERegistryException&) {
    name.clear();
  }
  reg.CloseKey();
  return name;
}

// ---- file versions ------------------------------------------------------------------

bool ReadFixedFileInfo(const std::string& file_name, VS_FIXEDFILEINFO& info) {
  std::vector<uint8_t> block;
  return ReadVersionResource(file_name, block) && VerQueryFixedFileInfo(block, info);
}

bool ReadFileVersion(const std::string& file_name, std::string& version) {
  // Cleared before anything can fail, so each false return leaves the text empty.
  version.clear();
  if (file_name.empty()) {
    version = QEL_VERSION_TEXT;
    return true;
  }
  std::vector<uint8_t> block;
  std::vector<uint32_t> translations;
  // front() below needs at least one entry, so this relies on VerQueryTranslations returning false
  // for an empty list.
  if (!ReadVersionResource(file_name, block) || !VerQueryTranslations(block, translations)) return false;
  const uint32_t t = translations.front();
  // The language sits in the low word and the code page in the high word, but the key names the
  // language first: 0x04B00409 gives "\StringFileInfo\040904b0\FileVersion".
  const std::string path = Format("\\StringFileInfo\\%.4x%.4x\\FileVersion", t & 0xFFFF, t >> 16);
  std::string text;
  uint32_t length = 0;
  if (!VerQueryString(block, path, text, length)) return false;
  // A length of 0 or 1 leaves version empty, yet the read still counts as a success.
  if (length > 1) version = text;
  return true;
}

std::string ModuleFileName(void* module) {
  if (module) {
    link_map* map = nullptr;
    // The main program's link map has an empty name, so its handle falls through to the /proc
    // lookup, as does a failed dlinfo.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  }
  char buf[32768];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool ReadModuleVersion(void* module, std::string& version) {
  // A null module must not go through ModuleFileName: the empty name selects the build's version
  // instead of a resource search in the executable.
  if (!module) return ReadFileVersion("", version);
  return ReadFileVersion(ModuleFileName(module), version);
}

void FileVersionText(const std::string& file_name, const std::string& default_text, std::string& version) {
  // Reading into a local keeps default_text intact even when the caller passes the same string as
  // version.
  std::string v;
  if (!ReadFileVersion(file_name, v)) {
    version = default_text;
    return;
  }
  version.clear();
  for (char c : v) {
    if (c == ',')
      version += '.';
    else if (c != ' ')
      version += c;
  }
}

void OwnVersionText(const std::string& default_text, std::string& version) {
  FileVersionText("", default_text, version);
}

// ---- other system facts ---------------------------------------------------------------

int32_t SystemDepPolicy() { return CpuIdentity.DepCapable ? 1 : 0; }

namespace {
// Taken together once and never changed afterwards, so the accessors below read them without a
// lock.
struct StartValues {
  TDateTime start_time = 0;
  int64_t counter = 0;
  int32_t bias = 0;
};
StartValues& start_values() {
  // The initialiser runs once, on the first call from any accessor, and that moment becomes the
  // start time.
  static StartValues v = [] {
    StartValues s;
    s.start_time = Now();
    s.counter = PerformanceCounter();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_gmtoff counts seconds east of UTC, while the bias is what must be added to local time,
    // hence the minus: UTC+2 is 7200 seconds and gives -120. If localtime_r fails, the bias stays
    // 0.
    if (localtime_r(&now, &local)) s.bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
    return s;
  }();
  return v;
}

}  // namespace

// The unit's start-up (common_units.h): the values above, then the version
// text.
namespace detail {
// The first call is made only to fix the start values; it comes first so that the file reads of
// DetectWindowsVersion do not delay the recorded time.
void StartValuesUnit() {
  start_values();
  DetectWindowsVersion();
}
}  // namespace detail

// Must match the divisor in PerformanceCounter: 10^9 ns / 100 = 10,000,000 ticks a second.
int64_t PerformanceFrequency() { return 10'000'000; }

int64_t PerformanceCounter() {
  // The steady clock does not jump when the system time is set. Its origin is arbitrary, so only
  // differences between two readings mean anything.
  const auto ns = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count() / 100;
}

TDateTime StartTime() { return start_values().start_time; }
int64_t StartPerformanceCounter() { return start_values().counter; }
int32_t TimeZoneBias() { return start_values().bias; }
// A day has 1440 minutes, so a bias of -120 gives about -0.083.
double TimeZoneBiasDays() { return start_values().bias / 1440.0; }

}  // namespace qel
