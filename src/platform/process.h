#pragma once
// The running processes of the machine, read from /proc, as the support
// report lists them (name and command line).
//
// Kernel threads are left out: they are not programs anybody started. A
// process that ends while the list is read is skipped. Thread-safe.
#include <string>
#include <vector>

namespace qel {

struct TProcessInfo {
  int pid = 0;
  std::string name;               // the process's own name (what the kernel calls it)
  std::string command_line;       // arguments joined by blanks, those with blanks quoted
  bool has_command_line = false;  // false for zombies and processes whose line is hidden
};

// The processes under proc_root (normally /proc), by ascending pid.
std::vector<TProcessInfo> RunningProcesses(const std::string& proc_root = "/proc");

// One /proc/<pid>/cmdline (NUL-separated arguments) as a command line; bytes
// that are not UTF-8 become U+FFFD.
std::string CommandLineFromProc(std::string_view cmdline);

}  // namespace qel
