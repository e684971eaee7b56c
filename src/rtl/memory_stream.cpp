/*
 * Holds a byte stream in one block that is either a heap allocation or, from about a megabyte up,
 * an anonymous mapping. Write and SetSize obtain room through Reserve, the one place where the
 * block grows, and mapped_ tells Release how to give it back. Bytes between size_ and capacity_
 * are undefined, so growth of the content zeroes what it exposes without writing. The load and
 * save methods loop over the block in pieces, because stream counts are 32-bit and a system write
 * may be partial.
 */
#include "rtl/memory_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "rtl/regular_file.h"

namespace qel {

namespace {

// Large blocks are mapped directly, grow by remapping (no copy) and ask for
// huge pages: a stream of many megabytes then costs a page fault per 2 MiB
// instead of one per 4 KiB, which on some machines is most of the time spent.
constexpr int64_t kMappedFrom = 1 << 20;

void AdviseHugePages(uint8_t* p, int64_t size) { ::madvise(p, static_cast<size_t>(size), MADV_HUGEPAGE); }

}  // namespace

TMemoryStream::~TMemoryStream() { Release(); }

// munmap needs the full mapped length, so capacity_ must still hold it here. size_ and position_
// are left alone; a caller that goes on using the stream resets them, as Clear does.
void TMemoryStream::Release() {
  if (mapped_) {
    ::munmap(data_, static_cast<size_t>(capacity_));
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = false;
  capacity_ = 0;
}

// Capacity never shrinks here. Growth is by half: a block of 4096 asked for 4097 becomes 6144. On
// failure it raises with data_ and capacity_ unchanged, so the old content survives.
void TMemoryStream::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return;
  int64_t grown = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
  if (grown < capacity) grown = capacity;
  // Checked before the casts to size_t below, which would cut off a large value where size_t has
  // 32 bits.
  if (static_cast<uint64_t>(grown) > std::numeric_limits<size_t>::max() / 2)
    throw EStreamError("Out of memory while expanding memory stream");
  if (grown >= kMappedFrom) {
    const int64_t page = 2 << 20;
    // Rounds up to whole 2 MiB units: 1,500,000 becomes 2,097,152. A mapped block is therefore
    // always above kMappedFrom, and later growth stays in this branch and never hands a mapping to
    // realloc.
    grown = (grown + page - 1) / page * page;
    void* p;
    if (mapped_) {
      p = ::mremap(data_, static_cast<size_t>(capacity_), static_cast<size_t>(grown), MREMAP_MAYMOVE);
    } else {
      p = ::mmap(nullptr, static_cast<size_t>(grown), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED && size_ > 0) std::memcpy(p, data_, static_cast<size_t>(size_));
    }
    if (p == MAP_FAILED) throw EStreamError("Out of memory while expanding memory stream");
    // Freed only after the mapping succeeded and the content was copied. mremap has already dealt
    // with the old range in the mapped case.
    if (!mapped_) std::free(data_);
    data_ = static_cast<uint8_t*>(p);
    mapped_ = true;
    capacity_ = grown;
    AdviseHugePages(data_, capacity_);
    return;
  }
  void* p = std::realloc(data_, static_cast<size_t>(grown));
  if (!p) {
    // Retry with the exact need before giving up: the geometric step may be
    // what does not fit.
    grown = capacity;
    p = std::realloc(data_, static_cast<size_t>(grown));
    if (!p) throw EStreamError("Out of memory while expanding memory stream");
  }
  data_ = static_cast<uint8_t*>(p);
  capacity_ = grown;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // The position may lie past the end, which would make the difference below negative.
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A position set near the largest offset must not wrap the end around to
  // a small number and send the copy outside the block.
  int64_t end;
  if (__builtin_add_overflow(position_, int64_t{count}, &end))
    throw EStreamError("Out of memory while expanding memory stream");
  if (end > size_) {
    Reserve(end);
    // The gap may hold bytes from before a shrink, so it is cleared even in an old block. With
    // size 10 and position 15, writing 5 bytes clears 10 to 14 and makes the size 20.
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

// Moving past the end allocates nothing; the block grows at the next Write. With size 100, soEnd
// and -20 give 80.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = position_;
      break;
    case TSeekOrigin::soEnd:
      base = size_;
      break;
    default:
      return -1;
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

// Shrinking keeps the capacity for later growth; Clear is the way to give the memory back.
void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  if (new_size > size_) {
    Reserve(new_size);
    std::memset(data_ + size_, 0, static_cast<size_t>(new_size - size_));
  }
  size_ = new_size;
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  Release();
  size_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t count = source.Size();
  SetSize(count);
  // SetSize moves the position only when it lies past the new end, so the start must be set here.
  position_ = 0;
  int64_t done = 0;
  while (done < count) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30));
    source.ReadBuffer(data_ + done, n);
    done += n;
  }
}

// Works from the block directly, so this stream's own position is neither used nor moved.
void TMemoryStream::SaveToStream(TStream& destination) {
  int64_t done = 0;
  while (done < size_) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size_ - done, 1 << 30));
    destination.WriteBuffer(data_ + done, n);
    done += n;
  }
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
  const int fd = OpenRegularFile(file_name);
  if (fd < 0) {
    // Saved at once, since building the message may allocate and change errno.
    const int err = errno;
    throw EFOpenError("Cannot open file \"" + file_name + "\". " +
                      (err == kNotRegularFileError ? std::string("It is no regular file.") : std::strerror(err)));
  }
  // Comes after the open, so a file that cannot be opened leaves the present content as it was.
  Clear();
  bool read = false;
  try {
    read = ReadToEnd(fd, [this](const char* data, size_t size) {
      WriteBuffer(data, static_cast<int32_t>(size));  // runs of at most 64 KiB
    });
  } catch (...) {
    ::close(fd);  // out of memory: the descriptor does not leak
    throw;
  }
  const int err = errno;
  ::close(fd);
  if (!read) throw EReadError("Cannot read file \"" + file_name + "\". " + std::strerror(err));
  // The writes above left the position at the end.
  Seek(0, TSeekOrigin::soBeginning);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
  // An existing file is emptied here, before the first byte is written. The mode applies to a
  // newly created file and is reduced by the umask.
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + file_name + "\". " + std::strerror(errno));
  int64_t done = 0;
  while (done < size_) {
    const ssize_t n = ::write(fd, data_ + done, static_cast<size_t>(std::min<int64_t>(size_ - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise the loop could spin without progress. A short count is
    // normal and the loop writes the rest.
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw EWriteError("Cannot write file \"" + file_name + "\". " + std::strerror(err));
    }
    done += n;
  }
  // Some file systems report a delayed write error only at close.
  if (::close(fd) != 0) throw EWriteError("Cannot write file \"" + file_name + "\". " + std::strerror(errno));
}

}  // namespace qel
