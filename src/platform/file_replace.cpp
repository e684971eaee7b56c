/*
 * Writes the caller's bytes to a mkostemp file in the target's own folder and renames it into
 * place, carrying the first errno past the clean-up into the returned Status.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rtl/scope_exit.h"

namespace qel {

namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x"; rename cannot cross file
// systems, so the temporary file has to sit there.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; the message would quote a stale one.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Status ReplaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode) {
  auto fail = [&](const std::string& what, int err) {
    return Status::IOError(what + " \"" + path + "\": " + std::strerror(err));
  };
  if (path.empty() || path.back() == '/') return fail("Cannot write the file", EISDIR);
  const std::string folder = FolderOf(path);
  std::string temp = folder + "/.qel-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("Cannot create a file beside", errno);
  // Until the rename, the temporary file is ours to remove on any way out.
  ScopeExit remove_temp([&] { ::unlink(temp.c_str()); });

  // mkostemp creates the file for its owner alone, so the mode is set explicitly.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  // Saved here because close can change errno.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // rename replaces a link at the target by the file itself.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) return fail("Cannot write the file", err);
  remove_temp.Release();
  // Flushes the new name itself; the file is already in place, so a failure is ignored.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::Ok();
}

}  // namespace qel
