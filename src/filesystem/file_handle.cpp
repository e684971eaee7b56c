#include "filesystem/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os_port.h"

namespace qel {

namespace {

constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kAccessDelete = 4;

struct FileKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct HandleEntry {
  FileKey key;
  uint32_t access;  // kAccess* bits that take part in sharing
  uint32_t share;
  bool delete_on_close;
  bool temporary;
  int dir_fd;  // folder of the name, kept for delete-on-close only
  std::string leaf;
};

struct FileEntry {
  std::vector<int> handles;
  bool delete_pending = false;
  int dir_fd = -1;
  std::string leaf;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<int, HandleEntry> handles;
  std::map<FileKey, FileEntry> files;
};

// The table must outlive every static object that may close a file while
// the process ends (a log storage owned by a global, say), so it is built in
// place once and never destroyed.
Table& OpenFiles() {
  alignas(Table) static unsigned char storage[sizeof(Table)];
  static Table* table = ::new (storage) Table();
  return *table;
}

int SaveErrno(int fd_to_close) {
  const int e = errno;
  if (fd_to_close >= 0) ::close(fd_to_close);
  errno = e;
  return -1;
}

// A folder someone other than this user and root may change: a link in it
// may have been planted by another user.
bool IsSharedFolder(const struct stat& st) {
  const uid_t me = OsPort().EffectiveUser();
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != me && st.st_uid != 0);
}

// Opens the folder (O_PATH) element by element from "/" or the current
// folder. A symbolic link is followed only when the folder holding it is not
// shared. With create, missing elements are made. Returns the descriptor or
// -1 with errno; shared tells whether the folder itself is shared.
int OpenFolderSafely(const std::string& folder, bool create, bool& shared) {
  const bool absolute = !folder.empty() && folder[0] == '/';
  int cur = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) return -1;
  size_t pos = 0;
  while (pos <= folder.size()) {
    size_t slash = folder.find('/', pos);
    if (slash == std::string::npos) slash = folder.size();
    const std::string element = folder.substr(pos, slash - pos);
    pos = slash + 1;
    if (element.empty() || element == ".") continue;
    struct stat cur_st {};
    if (::fstat(cur, &cur_st) != 0) return SaveErrno(cur);
    const bool cur_shared = IsSharedFolder(cur_st);
    const char* e = element.c_str();
    int next = ::openat(cur, e, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(cur, e, 0777) != 0 && errno != EEXIST) return SaveErrno(cur);
      next = ::openat(cur, e, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0 && (errno == ENOTDIR || errno == ELOOP)) {
      struct stat link_st {};
      if (::fstatat(cur, e, &link_st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link_st.st_mode)) {
        if (cur_shared) {
          errno = ELOOP;
        } else {
          next = ::openat(cur, e, O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
      } else {
        errno = ENOTDIR;
      }
    }
    if (next < 0) return SaveErrno(cur);
    ::close(cur);
    cur = next;
  }
  struct stat st {};
  if (::fstat(cur, &st) != 0) return SaveErrno(cur);
  shared = IsSharedFolder(st);
  return cur;
}

uint32_t SharingAccess(uint32_t desired_access, uint32_t flags) {
  uint32_t a = 0;
  if (desired_access & GENERIC_READ) a |= kAccessRead;
  if (desired_access & GENERIC_WRITE) a |= kAccessWrite;
  if ((desired_access & DELETE) || (flags & FILE_FLAG_DELETE_ON_CLOSE)) a |= kAccessDelete;
  return a;
}

bool Conflicts(uint32_t access, uint32_t share, const HandleEntry& other) {
  if (access == 0 || other.access == 0) return false;  // information-only opens never conflict
  if ((access & kAccessRead) && !(other.share & FILE_SHARE_READ)) return true;
  if ((access & kAccessWrite) && !(other.share & FILE_SHARE_WRITE)) return true;
  if ((access & kAccessDelete) && !(other.share & FILE_SHARE_DELETE)) return true;
  if ((other.access & kAccessRead) && !(share & FILE_SHARE_READ)) return true;
  if ((other.access & kAccessWrite) && !(share & FILE_SHARE_WRITE)) return true;
  if ((other.access & kAccessDelete) && !(share & FILE_SHARE_DELETE)) return true;
  return false;
}

// Removes the name of a delete-pending file, provided it still names the
// same file (it may have been renamed or replaced meanwhile).
void RemovePending(FileEntry& file, const FileKey& key) {
  if (file.dir_fd < 0) return;
  struct stat st {};
  if (::fstatat(file.dir_fd, file.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == key.dev &&
      st.st_ino == key.ino)
    ::unlinkat(file.dir_fd, file.leaf.c_str(), 0);
  ::close(file.dir_fd);
  file.dir_fd = -1;
}

// A FIFO, socket or device: looked at before it is opened, as opening a
// device may already do something.
bool IsSpecialFile(int dir_fd, const char* name, bool nofollow) {
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, nofollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

void SplitName(const std::string& name, std::string& folder, std::string& leaf) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    leaf = name;
  } else {
    folder = slash == 0 ? "/" : name.substr(0, slash);
    leaf = name.substr(slash + 1);
  }
}

}  // namespace

THandle OpenFileHandle(const std::string& name, uint32_t desired_access, uint32_t share_mode,
                       uint32_t creation_disposition, uint32_t flags_and_attributes) {
  if (name.empty() || creation_disposition < CREATE_NEW || creation_disposition > TRUNCATE_EXISTING) {
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  const bool data_read = desired_access & GENERIC_READ;
  const bool data_write = desired_access & GENERIC_WRITE;
  const bool delete_on_close = flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE;
  const bool truncate = creation_disposition == CREATE_ALWAYS || creation_disposition == TRUNCATE_EXISTING;
  const bool may_create = creation_disposition == CREATE_NEW || creation_disposition == CREATE_ALWAYS ||
                          creation_disposition == OPEN_ALWAYS;
  if (truncate && !data_write) {
    errno = EACCES;
    return INVALID_HANDLE_VALUE;
  }
  int mode = O_PATH;
  if (data_read && data_write)
    mode = O_RDWR;
  else if (data_write)
    mode = O_WRONLY;
  else if (data_read)
    mode = O_RDONLY;
  const int create_mode = mode == O_PATH ? O_RDONLY : mode;
  // Data opens never wait: a FIFO opened for reading would wait for a writer
  // forever. What is no regular file is refused once it is open (below).
  const int data_flags = mode == O_PATH ? 0 : O_NONBLOCK | O_NOCTTY;

  // Anything that writes, creates or deletes goes through the folder walk so
  // that links planted in shared folders are not followed.
  const bool writing = data_write || may_create || truncate || delete_on_close;
  int dir_fd = -1;
  std::string leaf;
  bool created = false;
  int fd = -1;
  if (writing) {
    std::string folder;
    SplitName(name, folder, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      errno = EISDIR;
      return INVALID_HANDLE_VALUE;
    }
    bool shared = false;
    dir_fd = OpenFolderSafely(folder, false, shared);
    if (dir_fd < 0) return INVALID_HANDLE_VALUE;
    const int nofollow = shared ? O_NOFOLLOW : 0;
    if (IsSpecialFile(dir_fd, leaf.c_str(), nofollow != 0)) {
      errno = ENXIO;
      return SaveErrno(dir_fd);
    }
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      if (may_create) {
        fd = ::openat(dir_fd, leaf.c_str(), create_mode | O_CREAT | O_EXCL | O_CLOEXEC | nofollow | data_flags, 0666);
        if (fd >= 0) {
          created = true;
          break;
        }
        if (errno != EEXIST || creation_disposition == CREATE_NEW) break;
      }
      fd = ::openat(dir_fd, leaf.c_str(), mode | O_CLOEXEC | nofollow | data_flags);
      // Removed between the two attempts: try to create it again.
      if (fd < 0 && !(errno == ENOENT && may_create)) break;
    }
    if (fd < 0) return SaveErrno(dir_fd);
  } else {
    if (mode != O_PATH && IsSpecialFile(AT_FDCWD, name.c_str(), false)) {
      errno = ENXIO;
      return INVALID_HANDLE_VALUE;
    }
    fd = ::open(name.c_str(), mode | O_CLOEXEC | data_flags);
    if (fd < 0) return INVALID_HANDLE_VALUE;
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SaveErrno(fd);
    return SaveErrno(dir_fd);
  }
  if (mode != O_PATH && !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (dir_fd >= 0) ::close(dir_fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return INVALID_HANDLE_VALUE;
  }
  if (data_flags != 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }

  const FileKey key{st.st_dev, st.st_ino};
  const uint32_t access = SharingAccess(desired_access, flags_and_attributes);
  {
    Table& t = OpenFiles();
    std::lock_guard lock(t.mutex);
    FileEntry& file = t.files[key];
    int error = 0;
    if (file.delete_pending) {
      error = EACCES;
    } else {
      for (int other : file.handles)
        if (Conflicts(access, share_mode, t.handles.at(other))) {
          error = EBUSY;
          break;
        }
    }
    if (error != 0) {
      if (file.handles.empty()) t.files.erase(key);
      ::close(fd);
      if (dir_fd >= 0) ::close(dir_fd);
      errno = error;
      return INVALID_HANDLE_VALUE;
    }
    if (!delete_on_close && dir_fd >= 0) {
      ::close(dir_fd);
      dir_fd = -1;
    }
    file.handles.push_back(fd);
    t.handles.emplace(fd, HandleEntry{key, access, share_mode, delete_on_close,
                                      (flags_and_attributes & FILE_ATTRIBUTE_TEMPORARY) != 0, dir_fd,
                                      delete_on_close ? leaf : std::string()});
  }
  // Truncation comes after the share check: a refused open must not have
  // emptied a file that another handle is using.
  if (truncate && !created && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    CloseFileHandle(fd);
    errno = e;
    return INVALID_HANDLE_VALUE;
  }
  return fd;
}

bool CloseFileHandle(THandle handle) {
  Table& t = OpenFiles();
  std::lock_guard lock(t.mutex);
  auto it = t.handles.find(handle);
  if (it == t.handles.end()) {
    errno = EBADF;
    return false;
  }
  HandleEntry entry = std::move(it->second);
  t.handles.erase(it);
  auto fit = t.files.find(entry.key);
  if (fit != t.files.end()) {
    FileEntry& file = fit->second;
    std::erase(file.handles, handle);
    if (entry.delete_on_close && !file.delete_pending) {
      file.delete_pending = true;
      file.dir_fd = entry.dir_fd;
      file.leaf = entry.leaf;
      entry.dir_fd = -1;
    }
    if (file.handles.empty()) {
      if (file.delete_pending) RemovePending(file, entry.key);
      t.files.erase(fit);
    }
  }
  if (entry.dir_fd >= 0) ::close(entry.dir_fd);
  return ::close(handle) == 0;
}

bool DeleteFileShared(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return false;
  Table& t = OpenFiles();
  std::lock_guard lock(t.mutex);
  auto fit = t.files.find(FileKey{st.st_dev, st.st_ino});
  if (fit != t.files.end()) {
    if (fit->second.delete_pending) {
      errno = EACCES;
      return false;
    }
    for (int h : fit->second.handles)
      if (!(t.handles.at(h).share & FILE_SHARE_DELETE)) {
        errno = EBUSY;
        return false;
      }
  }
  return ::unlink(name.c_str()) == 0;
}

bool GetFileHandleState(THandle handle, TFileHandleState& state) {
  Table& t = OpenFiles();
  std::lock_guard lock(t.mutex);
  auto it = t.handles.find(handle);
  if (it == t.handles.end()) return false;
  const FileEntry& file = t.files.at(it->second.key);
  state.delete_pending = file.delete_pending;
  state.temporary = false;
  for (int h : file.handles) state.temporary = state.temporary || t.handles.at(h).temporary;
  return true;
}

bool ForceFolderChain(const std::string& folder) {
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  bool shared = false;
  const int fd = OpenFolderSafely(folder, true, shared);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace qel
