#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_port.h"

namespace qel {

namespace {

// A folder only this user can enter: lock files there cannot be replaced or
// pre-created by someone else.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == OsPort().EffectiveUser() && (st.st_mode & 0077) == 0;
}

// $HOME, else the account's home folder; only an absolute one counts.
std::string HomeFolder() {
  if (std::string home = VariableText("HOME"); !home.empty() && home[0] == '/') return home;
  if (std::string home = OsPort().AccountHome(); !home.empty() && home[0] == '/') return home;
  return {};
}

// Creates every missing element of an absolute path with mode 0700.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool IsValidLockName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

TSingleInstanceLock::~TSingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TSingleInstanceLock::LockFolder() {
  if (std::string runtime = PrivateRuntimeFolder(); !runtime.empty()) return runtime;
  std::string cache = VariableText("XDG_CACHE_HOME");
  if (cache.empty() || cache[0] != '/') {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    cache = home + "/.cache";
  }
  const std::string folder = cache + "/qel";
  if (!MakeFolders(folder)) return {};
  // A folder of ours left with a wider mode is narrowed; anybody else's is refused.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == OsPort().EffectiveUser() &&
      (st.st_mode & 0077) != 0)
    ::chmod(folder.c_str(), 0700);
  return IsPrivateFolder(folder) ? folder : std::string();
}

TSingleInstanceLock::TState TSingleInstanceLock::Acquire(std::string_view name) {
  if (fd_ >= 0) return TState::Acquired;
  path_.clear();
  if (!IsValidLockName(name)) return TState::Unavailable;
  const std::string folder = LockFolder();
  if (folder.empty()) return TState::Unavailable;
  path_ = folder + "/" + std::string(name) + ".lock";

  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return TState::Unavailable;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? TState::AlreadyHeld : TState::Unavailable;
  }
  fd_ = fd;
  return TState::Acquired;
}

}  // namespace qel
