#pragma once
// What the diagnostic adders of an event write: the command line, the
// processor, the memory, the start-up information (system, program,
// languages), the last system error and an operating-system exception
// record. Each filler adds one formatted text per line to the event inside
// one update bracket, so the event is committed once, when it returns.
//
// The facts are Linux's: the command line of /proc/self/cmdline, the CPU
// record and the task pool, /proc/meminfo (sysinfo(2) when it cannot be
// read), os-release and uname, the program's own version, the locale
// environment, errno and strerror. The system line keeps its historic shape
// "OS : <name> (<bits>), Build <n>, service pack <a>.<b>": the name is the
// distribution's (os-release), the build is the kernel's build counter (the
// "#<n>" that uname's version starts with) and the service pack is the
// kernel's major and minor version.
//
// Thread rules: the readers of system facts are thread-safe; a filler runs
// on the calling thread, under the event's own bracket.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_value.h"

namespace qel {

class TLogEvent;

// ---- the facts, readable on their own -----------------------------------------------

// The program path and its parameters, from /proc/self/cmdline.
std::vector<std::string> log_command_line();

// The memory status in the shape the report prints it. extended is false
// when only the basic figures (the first five) are known.
struct TLogMemoryStatus {
  bool extended = false;
  uint64_t total_phys = 0, avail_phys = 0;
  uint32_t memory_load = 0;  // percent of the physical memory in use
  uint64_t total_virtual = 0, avail_virtual = 0, avail_extended_virtual = 0;
  uint64_t total_page_file = 0, avail_page_file = 0;  // memory and swap together
};
// From the text of /proc/meminfo (and the process's address-space use);
// false when MemTotal is missing.
bool log_memory_status_from_meminfo(std::string_view meminfo, uint64_t address_space_used, TLogMemoryStatus& status);
// The status of this machine: /proc/meminfo, else sysinfo(2) (basic only);
// false when neither answers.
bool log_memory_status(TLogMemoryStatus& status);
// A byte count in Mb.: below 1 MiB "%1.2g Mb." (the user's decimal
// separator), else the whole number of MiB and " Mb.".
std::string log_memory_size_text(uint64_t bytes);

// "xx-YY" from a locale name such as "xx_YY.UTF-8@euro"; the C and POSIX
// locales (and an empty name) are "en-US".
std::string log_locale_display_name(std::string_view posix_name);

// The description of an exception record: the text of its code, the
// message and class of a language exception object, or "Code 0x...h";
// empty only for a null record.
std::string log_exception_description(const TExceptionRecord* record);

// ---- the fillers, each in one bracket of the event ----------------------------------

void log_fill_commandline(TLogEvent& event, const std::string& hide_if_contains, const std::vector<std::string>& args);
void log_fill_cpu(TLogEvent& event);
void log_fill_memory(TLogEvent& event, const TLogMemoryStatus* status);
void log_fill_startup_info(TLogEvent& event);
void log_fill_system_error(TLogEvent& event, int code);
void log_fill_exception(TLogEvent& event, const TExceptionRecord* record);

}  // namespace qel
