/*
 * Opens and reads files by name while refusing whatever is not a regular file. Both the whole-file
 * reader and the size query go through OpenRegularFile, then close the descriptor themselves.
 * Results travel as return value plus errno, so errno is saved around each close that could
 * overwrite it.
 */
#include "rtl/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel {

int OpenRegularFile(const std::string& path, int extra_flags) {
  // The name first: a device is not even opened.
  struct stat st {};
  // With O_NOFOLLOW the link itself must be judged, as stat would look at its target.
  const int stat_rc = (extra_flags & O_NOFOLLOW) ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (stat_rc != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    // ELOOP is what open itself reports for a link under O_NOFOLLOW.
    errno = S_ISLNK(st.st_mode) ? ELOOP : kNotRegularFileError;
    return -1;
  }
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // The descriptor decides: the name may have been replaced meanwhile.
  const bool read_back = ::fstat(fd, &st) == 0;
  if (!read_back || !S_ISREG(st.st_mode)) {
    const int err = read_back ? kNotRegularFileError : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // A failure here is ignored, as O_NONBLOCK has no effect on reads of a regular file.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The buffer is reused for each run, so sink must copy what it keeps. It is never called with size
// 0.
bool ReadToEnd(int fd, const std::function<void(const char* data, size_t size)>& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    sink(buffer, static_cast<size_t>(n));
  }
}

// After a read error, bytes holds the part read so far.
bool ReadRegularFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  const bool ok = ReadToEnd(fd, [&bytes](const char* data, size_t size) { bytes.append(data, size); });
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

int64_t RegularFileSize(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return -1;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace qel
