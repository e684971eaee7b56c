/*
 * Carries out stream calls as direct system calls on a descriptor opened elsewhere, with no buffer
 * between. Reading, writing and seeking share the descriptor's own file position, so a transfer
 * starts where the last call left it. Transfers report trouble by a short count, whereas a size
 * that cannot be set raises an exception.
 */
#include "filesystem/handle_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qel {

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  auto* p = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file, a negative count an error; bytes already read still count.
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle_, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (handle_ < 0) return -1;
  int whence;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      whence = SEEK_SET;
      break;
    case TSeekOrigin::soCurrent:
      whence = SEEK_CUR;
      break;
    case TSeekOrigin::soEnd:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return ::lseek(handle_, offset, whence);
}

int64_t THandleStream::GetSize() {
  struct stat st {};
  if (handle_ < 0 || ::fstat(handle_, &st) != 0) return 0;
  return st.st_size;
}

void THandleStream::SetSize(int64_t new_size) {
  if (new_size < 0 || ::ftruncate(handle_, new_size) != 0)
    throw EStreamError(std::string("Cannot set the stream size: ") + std::strerror(new_size < 0 ? EINVAL : errno));
  // ftruncate leaves the position alone: at position 100 after a cut to 40 bytes, the next write
  // would leave a gap of zeros between.
  if (Position() > new_size) Seek(new_size, TSeekOrigin::soBeginning);
}

}  // namespace qel
