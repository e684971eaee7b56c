/*
 * Opens a file in two stages, first judging its name and then the open descriptor. OpenOutsideFile
 * resolves the name, passes it through the system folder test and the caller's TFileRoots, and
 * opens it; the later checks ask the kernel about the descriptor, because the tree can change in
 * between. The folder tests compare text, so TFileRoots resolves its own folders with the same
 * realpath.
 */
#include "platform/outside_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "rtl/regular_file.h"

namespace qel {

namespace {

bool IsBelow(std::string_view path, std::string_view folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // The match must end at a whole name: "/home/ab" is not below "/home/a". The folder "/" already
  // ends in its separator, so it needs no further one.
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// A name of path below folder (path lies below it) starts with a dot.
bool HiddenBelow(std::string_view path, std::string_view folder) {
  // The rest keeps its leading slash, so "/home/u/.ssh" below "/home/u" leaves "/.ssh", where the
  // dot follows a slash. Below "/" that slash is cut, and a dot at position 0 counts.
  const std::string_view rest = path.substr(folder == "/" ? 1 : folder.size());
  for (size_t at = 0; at < rest.size(); ++at)
    if (rest[at] == '.' && (at == 0 || rest[at - 1] == '/')) return true;
  return false;
}

bool InSystemFolder(std::string_view resolved) {
  return IsBelow(resolved, "/proc") || IsBelow(resolved, "/sys") || IsBelow(resolved, "/dev");
}

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Where the kernel says the open file lies; empty when it cannot tell (no /proc).
std::string DescriptorPath(int fd) {
  char buffer[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink writes no terminating zero; the returned length bounds the string.
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The kernel's own file systems, whose "files" are state, not logs.
bool OnKernelFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;  // cannot tell: not taken
  switch (static_cast<uint32_t>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* FileRefusalText(TFileRefusal refusal) {
  switch (refusal) {
    case TFileRefusal::kNone:
      return "taken";
    case TFileRefusal::kUnreadable:
      return "cannot be read";
    case TFileRefusal::kNotRegular:
      return "not a regular file";
    case TFileRefusal::kSystemFile:
      return "a system file";
    case TFileRefusal::kLinkOutside:
      return "a link out of the allowed folders";
    case TFileRefusal::kMoved:
      return "replaced while it was opened";
    case TFileRefusal::kHiddenFolder:
      return "in a hidden folder of the home folder";
    case TFileRefusal::kHardLinked:
      return "a file with more than one name (hard link)";
  }
  return "refused";
}

namespace {

// The folder resolved; empty when it is no folder.
std::string ResolvedFolder(const std::string& folder) {
  if (folder.empty()) return {};
  std::string resolved = Resolved(folder);
  struct stat st {};
  if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return resolved;
}

}  // namespace

TFileRoots::TFileRoots(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::string resolved = ResolvedFolder(folder);
    // Tested after resolving, so a link that leads to "/" is dropped as well.
    if (resolved.empty() || resolved == "/") continue;
    folders_.push_back(std::move(resolved));
  }
}

// Replaces an earlier guard; a folder that does not resolve clears it.
void TFileRoots::KeepOutHiddenFoldersOf(const std::string& folder) { hidden_guard_ = ResolvedFolder(folder); }

TFileRefusal TFileRoots::Admit(const std::string& resolved_path) const {
  // A hidden name under one root does not end the search, since a deeper root may still take the
  // file. With the guard and one root at /home/u and another root at /home/u/.wine/drive_c, the
  // file /home/u/.wine/drive_c/a.log is hidden under the first and admitted under the second.
  TFileRefusal refusal = TFileRefusal::kLinkOutside;
  for (const std::string& folder : folders_) {
    if (!IsBelow(resolved_path, folder)) continue;
    if (!hidden_guard_.empty() && IsBelow(resolved_path, hidden_guard_)) {
      // Names are looked at from the deeper of the two folders down.
      const std::string& top = IsBelow(folder, hidden_guard_) ? folder : hidden_guard_;
      if (HiddenBelow(resolved_path, top)) {
        refusal = TFileRefusal::kHiddenFolder;
        continue;
      }
    }
    return TFileRefusal::kNone;
  }
  return refusal;
}

int OpenOutsideFile(const std::string& path, const TFileRoots* roots, TFileRefusal& refusal, std::string* resolved) {
  refusal = TFileRefusal::kNone;
  const std::string real = Resolved(path);
  // Set before the checks, so the caller gets the name of a refused file too; it is empty when the
  // name did not resolve.
  if (resolved) *resolved = real;
  if (real.empty()) {
    refusal = TFileRefusal::kUnreadable;
    return -1;
  }
  if (InSystemFolder(real)) {
    refusal = TFileRefusal::kSystemFile;
    return -1;
  }
  if (roots) {
    refusal = roots->Admit(real);
    if (refusal != TFileRefusal::kNone) return -1;
  }
  // No further link is followed: the resolved name holds none, unless one
  // was planted since.
  const int fd = OpenRegularFile(real, O_NOFOLLOW);
  if (fd < 0) {
    refusal = errno == kNotRegularFileError ? TFileRefusal::kNotRegular
              : errno == ELOOP              ? TFileRefusal::kMoved
                                            : TFileRefusal::kUnreadable;
    return -1;
  }
  const std::string actual = DescriptorPath(fd);
  struct stat st {};
  // The kernel appends " (deleted)" to the path of an unlinked file, so a file removed meanwhile
  // counts as moved too.
  if (!actual.empty() && actual != real) {
    refusal = TFileRefusal::kMoved;
  } else if (OnKernelFileSystem(fd)) {
    refusal = TFileRefusal::kSystemFile;
  } else if (roots && roots->RefusesHardLinks()) {
    // Asks the descriptor, so the link count is that of the file really opened.
    if (::fstat(fd, &st) != 0)
      refusal = TFileRefusal::kUnreadable;
    else if (st.st_nlink > 1)
      refusal = TFileRefusal::kHardLinked;
  }
  if (refusal != TFileRefusal::kNone) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qel
