#include "product_tools/product_environment.h"

#include <filesystem>
#include <system_error>

#include "common/win_utils.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "rtl/strings.h"

namespace qel {

std::string LocalPath(std::string_view path) {
  if (path.empty()) return "";
  std::string resolved = ResolvePrefixPath(path);
  // Resolving keeps a trailing delimiter only where the input had one. A
  // path that resolves nowhere (a network share, a drive the prefix lacks)
  // stays nowhere: with a delimiter added it would be the root folder.
  if (!resolved.empty() && (path.back() == '\\' || path.back() == '/') && resolved.back() != '/') resolved += '/';
  return resolved;
}

bool PrefixFileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(LocalPath(path), ec);
}

bool PrefixFolderExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(LocalPath(path), ec);
}

std::string ParentFolder(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(0, slash + 1));
}

std::string WithDelimiter(std::string_view path) {
  if (path.empty() || path.back() == '/') return std::string(path);
  return std::string(path) + '/';
}

std::string WithoutDelimiter(std::string_view path) {
  std::string s(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

int VersionMajor(std::string_view version, int not_a_number) {
  std::string_view head = version.substr(0, version.find('.'));
  int32_t major = 0;
  if (!TryStrToInt(head, major)) return not_a_number;
  return major;
}

bool ReadProductFileVersion(std::string_view path, std::string& version) {
  version.clear();
  if (path.empty()) return false;
  return ReadFileVersion(LocalPath(path), version);
}

namespace {

// The file name of the program a command line starts: its first argument
// (quoted when it holds blanks) after the last "/" or "\". A Windows program
// under the compatibility layer shows its Windows path there.
std::string ProgramFileName(const std::string& command_line) {
  std::string first;
  if (!command_line.empty() && command_line.front() == '"') {
    size_t end = command_line.find('"', 1);
    first = command_line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    first = command_line.substr(0, command_line.find(' '));
  }
  size_t slash = first.find_last_of("/\\");
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

}  // namespace

int CountProcessesOf(std::string_view exe_file_name) {
  if (exe_file_name.empty()) return 0;
  int count = 0;
  for (const TProcessInfo& p : RunningProcesses()) {
    // The kernel's name of a process is cut to 15 characters; the command
    // line keeps the whole file name.
    if (SameText(p.name, exe_file_name) ||
        (p.has_command_line && SameText(ProgramFileName(p.command_line), exe_file_name)))
      ++count;
  }
  return count;
}

std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

}  // namespace qel
