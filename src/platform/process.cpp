#include "platform/process.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "rtl/strings.h"

namespace qel {

namespace {

// The kernel's flag of its own threads in /proc/<pid>/stat.
constexpr unsigned long kKernelThreadFlag = 0x00200000ul;

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string clean_utf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) Utf8Append(out, Utf8Next(s, i));
  return out;
}

// "pid (comm) state ppid ... flags ...": the name may hold blanks and
// parentheses, so it runs to the last ')'.
bool parse_stat(const std::string& stat, std::string& name, unsigned long& flags) {
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
  for (int i = 0; i < 7; ++i)
    if (!(rest >> field)) return false;
  flags = std::strtoul(field.c_str(), nullptr, 10);
  return true;
}

// A process folder's name: the pid in decimal as the kernel writes it (no
// sign, no leading zero, within an int), so that the number leads back to
// the folder.
bool parse_pid(std::string_view name, int& pid) {
  if (name.empty() || name.size() > 10 || name[0] == '0') return false;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  return error == std::errc() && end == name.data() + name.size() && pid > 0;
}

}  // namespace

std::string CommandLineFromProc(std::string_view cmdline) {
  std::string out;
  size_t i = 0;
  while (i < cmdline.size()) {
    size_t j = cmdline.find('\0', i);
    if (j == std::string_view::npos) j = cmdline.size();
    const std::string arg = clean_utf8(cmdline.substr(i, j - i));
    if (!out.empty()) out += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      out += '"' + arg + '"';
    else
      out += arg;
    i = j + 1;
  }
  return out;
}

std::vector<TProcessInfo> RunningProcesses(const std::string& proc_root) {
  std::vector<TProcessInfo> list;
  DIR* dir = opendir(proc_root.c_str());
  if (!dir) return list;
  while (dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    int pid = 0;
    if (!parse_pid(entry, pid)) continue;
    const std::string base = proc_root + "/" + entry;
    std::string stat, name;
    unsigned long flags = 0;
    if (!read_whole(base + "/stat", stat) || !parse_stat(stat, name, flags)) continue;  // gone meanwhile
    if (flags & kKernelThreadFlag) continue;
    TProcessInfo p;
    p.pid = pid;
    p.name = clean_utf8(name);
    std::string cmdline;
    if (read_whole(base + "/cmdline", cmdline) && !cmdline.empty()) {
      while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
      p.command_line = CommandLineFromProc(cmdline);
      p.has_command_line = true;
    }
    list.push_back(std::move(p));
  }
  closedir(dir);
  std::sort(list.begin(), list.end(), [](const TProcessInfo& a, const TProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

}  // namespace qel
