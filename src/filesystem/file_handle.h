#pragma once
// File handles with Windows' access and share rules, kept within the process.
//
// The library's callers open files the Windows way: a desired access, a
// share mode that says what other openers may do meanwhile, a creation
// disposition and flags. POSIX has no share modes, so this unit keeps a
// process-wide table of the files it opened (by device and inode) with the
// access and share mode of each handle, and refuses an open that Windows
// would refuse with a sharing violation. Other processes are not
// restrained: the table covers what this process opens through it.
//
// A handle is a POSIX file descriptor registered in the table; it must be
// closed with CloseFileHandle, never with ::close.
//
// Delete-on-close (FILE_FLAG_DELETE_ON_CLOSE) counts as delete access: other
// handles must share delete, later opens must share delete too. When that
// handle is closed the file is delete-pending: new opens fail with EACCES,
// and the file is removed when the last handle of the process closes it.
//
// Symbolic links: a name opened for writing, creation, truncation or delete
// is resolved folder by folder, and a symbolic link found in a shared folder
// (one that someone other than this user and root can write to, such as
// /tmp) is not followed: the open fails with ELOOP. Links in the user's own
// folders are followed as usual. Opens for reading follow links.
//
// Special files: data access is for regular files only. A FIFO, socket or
// device is refused with ENXIO, and never waited on: the open does not block
// (a FIFO opened for reading would wait for a writer), and the type is
// checked on the open descriptor. Information-only opens take any file.
//
// Errors: functions that fail set errno: EBUSY for a sharing violation,
// EACCES for a delete-pending file, ELOOP for a refused link, EISDIR for data
// access to a folder, ENXIO for data access to a special file, else the
// system's code.
//
// Thread-safe: the table is guarded by one mutex, held only around the table
// work and the system calls that must be atomic with it.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qel {

using THandle = int;
constexpr THandle INVALID_HANDLE_VALUE = -1;

// Desired access.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_READ_ATTRIBUTES = 0x00000080u;
constexpr uint32_t DELETE = 0x00010000u;
// Share mode.
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;
// Creation disposition.
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
// Flags and attributes.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// Opens or creates the file. Access GENERIC_READ and/or GENERIC_WRITE reads
// and writes data; FILE_READ_ATTRIBUTES or DELETE alone opens the file (or a
// folder) for its information only, which never conflicts with other
// handles. New files get mode 0666 less the umask. Returns the handle, or
// INVALID_HANDLE_VALUE with errno set.
THandle OpenFileHandle(const std::string& name, uint32_t desired_access, uint32_t share_mode,
                       uint32_t creation_disposition, uint32_t flags_and_attributes);

// Closes the handle and removes it from the table, deleting a delete-pending
// file when this was its last handle. False (errno EBADF) for a handle that
// is not in the table.
bool CloseFileHandle(THandle handle);

// Deletes the name (a link itself, not its target). Fails with EBUSY when the
// process holds the file open without FILE_SHARE_DELETE, as Windows refuses
// to delete a file in use; otherwise errno from unlink.
bool DeleteFileShared(const std::string& name);

// What the table knows of the file behind an open handle: delete-on-close
// already requested and closed (delete pending), and whether a handle of
// the file was opened with FILE_ATTRIBUTE_TEMPORARY. False for an unknown handle.
struct TFileHandleState {
  bool delete_pending = false;
  bool temporary = false;
};
bool GetFileHandleState(THandle handle, TFileHandleState& state);

// Creates the folder and every missing parent (mode 0777 less the umask),
// refusing symbolic links in shared folders as OpenFileHandle does. True when
// the folder exists afterwards; false with errno set otherwise.
bool ForceFolderChain(const std::string& folder);

}  // namespace qel
