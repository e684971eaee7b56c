/*
 * Opens files as streams through the process-wide handle table and takes snapshots of a file's
 * times, sizes and identity. A stream prepares its folder first, then opens the file and keeps the
 * error code if that fails, so callers check Opened() before use. An information object borrows a
 * handle or opens and owns one, reads its records once through statx, and converts ticks to
 * date-times when asked. A borrowed handle must stay open until FileName has resolved a missing
 * name.
 */
#include "filesystem/stream_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtl/format.h"

namespace qel {

namespace {

constexpr int64_t kTicksPerDay = 864000000000LL;
// Days from 1601-01-01 to the date-time origin 1899-12-30.
constexpr int64_t kDaysFrom1601To1899 = 109205;

// Counts in 100 ns ticks: 1 s and 500 ns after 1970 gives the epoch plus 10000005. The nanoseconds
// count forward even before 1970, so the sum holds there too.
int64_t ToFileTime(const struct statx_timestamp& t) {
  return kFileTimeUnixEpoch + t.tv_sec * 10000000LL + t.tv_nsec / 100;
}

// The folder part of a name with "/" at its end; empty for a bare name.
std::string FolderOf(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  return slash == std::string::npos ? std::string() : file_name.substr(0, slash + 1);
}

}  // namespace

TDateTime FileTimeToDateTime(int64_t file_time) {
  // Whole days and the time of day apart, as EncodeDateTime does: before
  // 1899-12-30 the time fraction counts away from zero.
  int64_t day = file_time / kTicksPerDay;
  int64_t rest = file_time % kTicksPerDay;
  // Division rounds toward zero, so a time before 1601 leaves a negative rest: -1 tick gives day 0
  // and rest -1, turned here into day -1 and its last tick.
  if (rest < 0) {
    rest += kTicksPerDay;
    --day;
  }
  const auto date = static_cast<double>(day - kDaysFrom1601To1899);
  const double time = static_cast<double>(rest) / static_cast<double>(kTicksPerDay);
  // 1970-01-01 is day 134774 from 1601 and yields 25569; 06:00 on 1899-12-29 has date -1 and
  // yields -1.25, not -0.75.
  return date >= 0 ? date + time : date - time;
}

// ---- TQelFileStream ----------------------------------------------------------

TQelFileStream::TQelFileStream(const std::string& file_name, bool force_directories, uint32_t desired_access,
                               uint32_t share_mode, uint32_t creation_disposition, uint32_t flags_and_attributes)
    : THandleStream(INVALID_HANDLE_VALUE), path_(FolderOf(file_name)), file_name_(file_name) {
  if (force_directories && !path_.empty()) {
    std::string folder = path_;
    // Drops the closing slash, except for the root, which would become an empty name.
    if (folder.size() > 1) folder.pop_back();
    if (!ForceFolderChain(folder)) throw EInOutError(Format("Can't create directory \"%s\"", folder));
  }
  handle_ = OpenFileHandle(file_name, desired_access, share_mode, creation_disposition, flags_and_attributes);
  if (handle_ == INVALID_HANDLE_VALUE) last_error_ = errno;
}

TQelFileStream::~TQelFileStream() {
  if (Opened()) CloseFileHandle(handle_);
}

std::unique_ptr<TQelFileStream> TQelFileStream::Create_to_read(const std::string& file_name) {
  // Sharing write is what lets this reader open a file that a Create_to_write stream still holds.
  return std::make_unique<TQelFileStream>(file_name, false, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

std::unique_ptr<TQelFileStream> TQelFileStream::Create_to_write(const std::string& file_name) {
  return std::make_unique<TQelFileStream>(file_name, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL);
}

std::unique_ptr<TQelFileStream> TQelFileStream::Create_Temporary(const std::string& file_name) {
  // Delete-on-close counts as delete access, which Create_to_read does not share, so such a reader
  // is refused while this stream is open.
  return std::make_unique<TQelFileStream>(file_name, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

std::unique_ptr<TQelFileStream> TQelFileStream::clone() {
  // Opens the name again instead of duplicating the descriptor, so the clone has a position of its
  // own. The open can fail, so check Opened() on the result.
  return std::make_unique<TQelFileStream>(file_name_, false, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL);
}

bool TQelFileStream::informations(std::shared_ptr<IFileInfo>& Fi) {
  if (!Opened()) return false;
  Fi = std::make_shared<TQelFileInfo>(handle_, std::string());
  return true;
}

// ---- TQelFileInfo ------------------------------------------------------------

TQelFileInfo::TQelFileInfo(THandle handle, const std::string& name) : handle_(handle), filename_(name) {
  valid_ = ReadInfo();
}

TQelFileInfo::TQelFileInfo(const std::string& name) : filename_(name) {
  handle_ = OpenFileHandle(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  own_handle_ = true;
  valid_ = handle_ != INVALID_HANDLE_VALUE;
  if (valid_) valid_ = ReadInfo();
}

TQelFileInfo::~TQelFileInfo() {
  if (own_handle_ && handle_ != INVALID_HANDLE_VALUE) CloseFileHandle(handle_);
}

bool TQelFileInfo::ReadInfo() {
  if (handle_ < 0) return false;
  struct statx st {};
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so a rename meanwhile does
  // not matter. A failure returns before any record is touched.
  if (::statx(handle_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  basic_infos_.LastAccessTime = ToFileTime(st.stx_atime);
  basic_infos_.LastWriteTime = ToFileTime(st.stx_mtime);
  basic_infos_.ChangeTime = ToFileTime(st.stx_ctime);
  // File systems without a birth time: the earliest time the file is known to
  // have existed.
  basic_infos_.CreationTime = (st.stx_mask & STATX_BTIME)
                                  ? ToFileTime(st.stx_btime)
                                  : std::min(basic_infos_.LastWriteTime, basic_infos_.ChangeTime);
  const bool directory = S_ISDIR(st.stx_mode);
  TFileHandleState state;
  GetFileHandleState(handle_, state);
  uint32_t attributes = 0;
  if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.stx_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (state.temporary) attributes |= FILE_ATTRIBUTE_TEMPORARY;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  basic_infos_.FileAttributes = attributes;

  // stx_blocks counts 512-byte units whatever the file system's block size; a sparse file can have
  // less allocated than its EndOfFile.
  standard_infos_.AllocationSize = static_cast<int64_t>(st.stx_blocks) * 512;
  standard_infos_.EndOfFile = static_cast<int64_t>(st.stx_size);
  standard_infos_.NumberOfLinks = st.stx_nlink;
  // A file already removed while still open is as good as deleted.
  standard_infos_.DeletePending = (state.delete_pending || st.stx_nlink == 0) ? 1 : 0;
  standard_infos_.Directory = directory ? 1 : 0;

  // Major 8 and minor 1 give 0x0000000800000001.
  file_id_infos_.VolumeSerialNumber = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  static_assert(sizeof(st.stx_ino) <= sizeof(file_id_infos_.FileId));
  // The inode number fills the first bytes and the rest stay zero from the member's initialiser,
  // so whole FileIds can be compared.
  std::memcpy(file_id_infos_.FileId, &st.stx_ino, sizeof(st.stx_ino));
  return true;
}

TDateTime TQelFileInfo::CreationDateTime() const { return FileTimeToDateTime(basic_infos_.CreationTime); }
TDateTime TQelFileInfo::LastAccessDateTime() const { return FileTimeToDateTime(basic_infos_.LastAccessTime); }
TDateTime TQelFileInfo::LastWriteDateTime() const { return FileTimeToDateTime(basic_infos_.LastWriteTime); }
TDateTime TQelFileInfo::ChangeDateTime() const { return FileTimeToDateTime(basic_infos_.ChangeTime); }

std::string TQelFileInfo::FileName() const {
  if (filename_.empty() && handle_ >= 0) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(handle_);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a full buffer is taken as cut
    // and the name stays empty. A name once found is kept, so a later rename does not show.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) filename_.assign(buffer, static_cast<size_t>(n));
  }
  return filename_;
}

}  // namespace qel
