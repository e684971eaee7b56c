/*
 * Reads facts about the process and the machine from /proc, uname, sysinfo and configuration
 * files, and writes them as lines of text into a log event. Reading and writing are kept apart:
 * the readers return strings, numbers or a status record, and the fillers turn these into lines,
 * so the memory parser also works on text handed to it. A fact that cannot be read shows up as an
 * empty string, a zero or a false result. The fillers that write several lines open the event's
 * update bracket first and make their early returns before it, so that each BeginUpdate meets its
 * EndUpdate.
 */
#include "log/log_diagnostics.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/cpu.h"
#include "common/task_pool.h"
#include "common/win_utils.h"
#include "log/log_event.h"
#include "log/log_exception_codes.h"
#include "log/log_module.h"
#include "platform/os_port.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

constexpr uint64_t kMiB = 1048576;

// Streams to the end instead of asking for the size first, because files under /proc report a size
// of zero. A file that cannot be opened gives the same empty string as an empty one.
std::string read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One formatted line: the format through the localiser, the Add without.
void add_line(TLogEvent& e, std::string_view fmt, std::initializer_list<FormatArg> args) {
  // The format is already translated here, so do_localise is false; otherwise the event would pass
  // the translated text through the localiser a second time.
  e.Add(e.localise(std::string(fmt)), args, nullptr, false);
}

// A value of /proc/meminfo in bytes ("MemTotal:  16318412 kB"); false when absent.
bool meminfo_value(std::string_view text, std::string_view key, uint64_t& bytes) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The key must start the line and be followed directly by the colon, so "Cached" does not
    // match the "SwapCached:" line, nor a longer name that begins with "Cached".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    uint64_t v = 0;
    bool digits = false;
    // Skips the padding before the number and stops at the first character after it: "MemTotal:
    // 16318412 kB" gives 16318412, which the unit then turns into 16710053888 bytes.
    for (size_t i = key.size() + 1; i < line.size(); ++i) {
      if (line[i] >= '0' && line[i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(line[i] - '0');
        digits = true;
      } else if (digits) {
        break;
      }
    }
    // bytes is written on success alone, so callers may preset a default and ignore the result.
    if (!digits) return false;
    bytes = line.find("kB") != std::string_view::npos ? v * 1024 : v;
    return true;
  }
  return false;
}

// The user part of the address space: 47 bits on a 64-bit system, 3 GiB on
// a 32-bit one, less when the process is limited.
uint64_t address_space_size() {
  uint64_t size = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{3} << 30);
  struct rlimit lim {};
  // An address-space limit counts only when it is set and lies below the architecture's size; a
  // failed query keeps the full size.
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < size) size = lim.rlim_cur;
  return size;
}

uint64_t address_space_used() {
  uint64_t used = 0;
  // The status file uses the same "Name: value kB" lines as meminfo, so one parser serves both. If
  // the line is missing, used stays 0 and the whole address space counts as available.
  meminfo_value(read_small_file("/proc/self/status"), "VmSize", used);
  return used;
}

std::string os_release_name() {
  std::string text = read_small_file("/etc/os-release");
  if (text.empty()) text = read_small_file("/usr/lib/os-release");
  return LinuxVersionTextOf(text, "", "");
}

std::string system_locale_name() {
  // The first LANG line found wins, even when its value is empty; a missing file reads as no lines
  // and the next path is tried.
  for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
    std::istringstream lines(read_small_file(path));
    std::string line;
    while (std::getline(lines, line)) {
      line = Trim(line);
      if (line.rfind("LANG=", 0) != 0) continue;
      std::string v = line.substr(5);
      // One matching pair of quotes is taken off, so "de_DE.UTF-8" in quotes becomes the bare
      // name. The length test keeps a lone quote character from counting as both ends.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

}  // namespace

// ---- facts --------------------------------------------------------------------------------

std::vector<std::string> log_command_line() {
  const std::string raw = read_small_file("/proc/self/cmdline");
  std::vector<std::string> args;
  size_t pos = 0;
  // The arguments are separated by NUL bytes. Two in a row give an empty argument, which is kept
  // so that later ones keep their index; the closing NUL adds none, as pos then equals the size.
  while (pos < raw.size()) {
    size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }
  // Callers can rely on at least one entry, the program path at index 0.
  if (args.empty()) args.push_back(log_executable_path());
  return args;
}

bool log_memory_status_from_meminfo(std::string_view meminfo, uint64_t used, TLogMemoryStatus& s) {
  s = TLogMemoryStatus{};
  // A zero total is refused as well, because the load below divides by it.
  if (!meminfo_value(meminfo, "MemTotal", s.total_phys) || s.total_phys == 0) return false;
  // Without a MemAvailable line the figure is estimated as free, buffer and cache memory together;
  // a missing part counts as 0.
  if (!meminfo_value(meminfo, "MemAvailable", s.avail_phys)) {
    uint64_t free = 0, buffers = 0, cached = 0;
    meminfo_value(meminfo, "MemFree", free);
    meminfo_value(meminfo, "Buffers", buffers);
    meminfo_value(meminfo, "Cached", cached);
    s.avail_phys = free + buffers + cached;
  }
  // The estimate may exceed the total. Without this cap the unsigned subtraction in the next step
  // would wrap to a huge number.
  if (s.avail_phys > s.total_phys) s.avail_phys = s.total_phys;
  // A whole percentage, rounded down: 8 GiB in total with 3 GiB available leaves 5 of 8 in use,
  // which is 62.
  s.memory_load = static_cast<uint32_t>((s.total_phys - s.avail_phys) * 100 / s.total_phys);
  uint64_t swap_total = 0, swap_free = 0;
  meminfo_value(meminfo, "SwapTotal", swap_total);
  meminfo_value(meminfo, "SwapFree", swap_free);
  s.total_virtual = address_space_size();
  s.avail_virtual = used < s.total_virtual ? s.total_virtual - used : 0;
  s.avail_extended_virtual = 0;
  s.total_page_file = s.total_phys + swap_total;
  s.avail_page_file = s.avail_phys + swap_free;
  s.extended = true;
  return true;
}

bool log_memory_status(TLogMemoryStatus& status) {
  // The parser clears status before it fails, and the fallback clears it again, so extended stays
  // false and the page-file figures stay 0 when sysinfo supplies the numbers.
  if (log_memory_status_from_meminfo(read_small_file("/proc/meminfo"), address_space_used(), status)) return true;
  struct sysinfo si {};
  if (sysinfo(&si) != 0 || si.totalram == 0) return false;
  // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as single bytes.
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  status = TLogMemoryStatus{};
  status.total_phys = si.totalram * unit;
  status.avail_phys = (si.freeram + si.bufferram) * unit;
  if (status.avail_phys > status.total_phys) status.avail_phys = status.total_phys;
  status.memory_load = static_cast<uint32_t>((status.total_phys - status.avail_phys) * 100 / status.total_phys);
  status.total_virtual = address_space_size();
  const uint64_t used = address_space_used();
  status.avail_virtual = used < status.total_virtual ? status.total_virtual - used : 0;
  return true;
}

std::string log_memory_size_text(uint64_t bytes) {
  const double m = static_cast<double>(bytes) / static_cast<double>(kMiB);
  if (bytes < kMiB) return Format("%1.2g %s", m, "Mb.");
  // Fractions are cut, not rounded: 1572864 bytes are 1.5 MiB and print as 1.
  return Format("%u %s", static_cast<uint64_t>(std::trunc(m)), "Mb.");
}

std::string log_locale_display_name(std::string_view name) {
  // Cuts the encoding and modifier before the comparison, so "C.UTF-8" also counts as "C".
  // "de_DE.UTF-8@euro" becomes "de_DE" and then "de-DE".
  std::string_view n = name.substr(0, name.find_first_of(".@"));
  if (n.empty() || n == "C" || n == "POSIX") return "en-US";
  std::string out(n);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

std::string log_exception_description(const TExceptionRecord* r) {
  if (!r) return {};
  if (r->ExceptionCode == kLanguageExceptionCode || r->ExceptionCode == kLanguageExceptionCode2) {
    // The second parameter is the exception object the run time raised;
    // such records are only made by this program for its own live objects.
    if (r->NumberParameters >= 2 && r->ExceptionInformation[1] > 4096) {
      const auto* e = reinterpret_cast<const std::exception*>(r->ExceptionInformation[1]);
      return std::string(e->what()) + " in " + ExceptionClassName(*e);
    }
    return std::string(kLanguageExceptionLabel) + ", code 0x" + IntToHex(r->ExceptionCode, 8) + "h";
  }
  if (const char* text = exception_code_text(r->ExceptionCode)) return text;
  // Linux has no message table for these codes.
  return Format("Code 0x%.8Xh", r->ExceptionCode);
}

// ---- fillers ---------------------------------------------------------------------------------

void log_fill_commandline(TLogEvent& e, const std::string& hide, const std::vector<std::string>& args) {
  const int32_t count = args.empty() ? 0 : static_cast<int32_t>(args.size()) - 1;
  const std::string hide_lower = AnsiLowerCase(hide);
  e.BeginUpdate();
  add_line(e, "Command line: %d parameter(s)", {count});
  for (int32_t i = 0; i <= count && i < static_cast<int32_t>(args.size()); ++i) {
    const std::string& param = args[static_cast<size_t>(i)];
    // The match ignores case and looks anywhere in the argument. A hidden argument leaves a gap in
    // the numbering and stays in the count, and an empty filter hides nothing.
    if (!hide_lower.empty() && AnsiLowerCase(param).find(hide_lower) != std::string::npos) continue;
    add_line(e, "Param #%.2d: \"%s\"", {i, param});
  }
  e.EndUpdate();
}

void log_fill_cpu(TLogEvent& e) {
  const std::string name = Trim(CpuNameText(CpuIdentity));
  // The local shared pointer holds the pool while its thread count is read; without a pool the
  // default count stands in.
  const std::shared_ptr<ITaskPool> pool = global_task_pool;
  const int32_t threads = pool ? pool->nb_thread() : DefaultThreadCount();
  e.BeginUpdate();
  if (CpuIdentity.Cores == 1 && CpuIdentity.LogicalProcessors > 1)
    add_line(e, "Processor %s with %d logical core(s)", {name, static_cast<int32_t>(CpuIdentity.LogicalProcessors)});
  else
    add_line(e, "Processor %s with %d core(s) CPU", {name, threads});
  add_line(e, "Pipeline(s): %d - parallelize up to %d", {threads, DefaultThreadCount()});
  add_line(e, "Supported instruction set: %s", {CpuInstructionSetText(CpuIdentity)});
  e.EndUpdate();
}

void log_fill_memory(TLogEvent& e, const TLogMemoryStatus* s) {
  // A null status means the figures could not be read, and the event is left untouched.
  if (!s) return;
  e.BeginUpdate();
  // The blank line after the first one is part of the text's layout.
  e.Add(e.localise("Total Physical Memory : %s") + (s->extended ? "\r\n" : ""), {log_memory_size_text(s->total_phys)},
        nullptr, false);
  add_line(e, "Available Physical Memory : %s", {log_memory_size_text(s->avail_phys)});
  add_line(e, "Memory Load  : %d%%", {static_cast<int32_t>(s->memory_load)});
  add_line(e, "Total Virtual Memory : %s", {log_memory_size_text(s->total_virtual)});
  add_line(e, "Available Virtual Memory : %s", {log_memory_size_text(s->avail_virtual)});
  // These lines need swap and extended figures, which the sysinfo fallback does not supply.
  if (s->extended) {
    add_line(e, "Available extended Virtual Memory : %s", {log_memory_size_text(s->avail_extended_virtual)});
    add_line(e, "Total Memory : %s", {log_memory_size_text(s->total_page_file)});
    add_line(e, "Available Memory : %s", {log_memory_size_text(s->avail_page_file)});
  }
  e.EndUpdate();
}

void log_fill_startup_info(TLogEvent& e) {
  struct utsname u {};
  std::string machine, release, version;
  if (uname(&u) == 0) {
    machine = u.machine;
    release = u.release;
    version = u.version;
  }
  const char* bits = "? bits";
  // Accepts x86_64 and amd64, then i386 to i686 by their "i?86" shape; other names, or a failed
  // uname, keep the question mark.
  if (machine == "x86_64" || machine == "amd64")
    bits = "64 bits";
  else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
    bits = "32 bits";
  // uname's version starts with the kernel's build counter, "#1 SMP ...".
  int32_t build = 0;
  // Takes what stands between "#" and the first space: "#1 SMP" has its space at index 2, so one
  // character, "1", is read. Without a space the rest of the string is used.
  if (!version.empty() && version[0] == '#') build = StrToIntDef(version.substr(1, version.find(' ') - 1), 0);
  int32_t major = 0, minor = 0;
  {
    // The release is cut at the first character that is neither digit nor dot: "6.8.0-45-generic"
    // becomes "6.8.0", giving major 6 and minor 8.
    const std::vector<std::string> parts =
        SplitString(release.substr(0, release.find_first_not_of("0123456789.")), '.');
    if (!parts.empty()) major = StrToIntDef(parts[0], 0);
    if (parts.size() > 1) minor = StrToIntDef(parts[1], 0);
  }
  e.BeginUpdate();
  add_line(e, "OS : %s (%s), Build %d, service pack %d.%d", {os_release_name(), bits, build, major, minor});
  std::string v;
  // Inside a library the module and the hosting program are different files, so both are named. A
  // version line appears only when a version could be read.
  if (log_module_is_library()) {
    add_line(e, "library name : %s", {log_module_path()});
    if (ReadFileVersion(log_module_path(), v)) add_line(e, "library Version : %s", {v});
    add_line(e, "host name : %s", {log_executable_path()});
    if (ReadFileVersion(log_executable_path(), v)) add_line(e, "host version : %s", {v});
  } else {
    add_line(e, "file name : %s", {log_executable_path()});
    if (ReadFileVersion("", v)) add_line(e, "file version : %s", {v});
  }
  add_line(e, "User language   : %s", {log_locale_display_name(UserLocaleVariable())});
  add_line(e, "System language : %s", {log_locale_display_name(system_locale_name())});
  e.EndUpdate();
}

void log_fill_system_error(TLogEvent& e, int code) {
  // Code 0 means no error, so nothing is added.
  if (code == 0) return;
  char buffer[256];
  // This form of strerror_r returns the message pointer, which need not point into buffer, so the
  // result must be used and not the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  add_line(e, "Windows Error 0x%.8X - \"%s\"", {static_cast<uint32_t>(code), std::string(message ? message : "")});
}

void log_fill_exception(TLogEvent& e, const TExceptionRecord* r) {
  // A null record gives an empty description, so this return also protects the dereferences of r
  // below.
  const std::string description = log_exception_description(r);
  if (description.empty()) return;
  e.BeginUpdate();
  e.set_log_type(LK_EXCEPTION);
  e.set_value(TLogValue(*r));
  // Unlike add_line, these adds pass the untranslated format with do_localise set, so the event
  // can hold a native and a translated wording.
  e.Add(kExceptionHeadFormat,
        {description, reinterpret_cast<const void*>(r->ExceptionAddress), static_cast<int32_t>(r->NumberParameters)},
        nullptr, true);
  // NumberParameters comes from the record and may exceed its array, so the loop is capped at the
  // array's capacity; the heading still shows the number as recorded.
  const uint32_t n = std::min(r->NumberParameters, TExceptionRecord::kMaxParameters);
  for (uint32_t i = 0; i < n; ++i)
    e.Add(kExceptionParamFormat, {static_cast<int32_t>(i), static_cast<uint64_t>(r->ExceptionInformation[i])}, nullptr,
          true);
  e.EndUpdate();
}

}  // namespace qel
