#pragma once
// File streams and file information.
//
// TQelFileStream is a stream over a file opened with Windows' access, share
// and creation rules (file_handle.h), with three ready-made ways of opening
// (read, write, temporary), creation of missing folders and a clone for a
// second reader. The logging framework writes its log files and crash lists
// through it.
//
// TQelFileInfo reads a file's times (FILETIME: 100 ns ticks since
// 1601-01-01 UTC), sizes, link count and attributes from an open handle or
// from a name, once, when it is made.
//
// Thread rules: a stream is used by one thread at a time; a file
// information object is read-only after construction and may be shared
// (FileName resolves a missing name on first use and is not thread-safe).
#include <cstdint>
#include <memory>
#include <string>

#include "filesystem/file_handle.h"
#include "filesystem/handle_stream.h"
#include "rtl/datetime.h"

namespace qel {

class TQelFileStream;

// FILETIME ticks of 1970-01-01 00:00 UTC.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
// The instant of a FILETIME as a date-time value in UTC (0 is 1601-01-01).
TDateTime FileTimeToDateTime(int64_t file_time);

// A new stream on the same file, for a second reader. Implemented by streams
// that own their object (no reference counting through this interface).
class IStreamClone {
 public:
  virtual ~IStreamClone() = default;
  virtual std::unique_ptr<TQelFileStream> clone() = 0;
};

// The name of the file behind a stream.
class IFileName {
 public:
  virtual ~IFileName() = default;
  virtual const std::string& FileName() const = 0;
  // The folder of the file, ending with "/".
  virtual const std::string& Path() const = 0;
};

// A file's information as read once: accessors ending in Time give FILETIME
// ticks, those ending in DateTime the same instant as a UTC date-time.
class IFileInfo {
 public:
  virtual ~IFileInfo() = default;
  virtual int64_t CreationTime() const = 0;
  virtual TDateTime CreationDateTime() const = 0;
  virtual TDateTime LastAccessDateTime() const = 0;
  virtual int64_t LastAccessTime() const = 0;
  virtual TDateTime LastWriteDateTime() const = 0;
  virtual int64_t LastWriteTime() const = 0;
  virtual int64_t ChangeTime() const = 0;
  virtual TDateTime ChangeDateTime() const = 0;
  virtual int64_t AllocationSize() const = 0;
  virtual bool DeletePending() const = 0;
  virtual bool Directory() const = 0;
  virtual int64_t EndOfFile() const = 0;
  virtual std::string FileName() const = 0;
  virtual uint32_t NumberOfLinks() const = 0;
  virtual uint32_t Attributes() const = 0;
};

class TQelFileStream : public THandleStream, public IStreamClone, public IFileName {
 public:
  // Path() := the folder of file_name with "/"; with force_directories the
  // folder chain is created first, raising EInOutError
  // "Can't create directory "<folder>"" when that fails. A failed open
  // raises nothing: the stream is not Opened() and LastError() tells why.
  TQelFileStream(const std::string& file_name, bool force_directories, uint32_t desired_access, uint32_t share_mode,
                 uint32_t creation_disposition, uint32_t flags_and_attributes);
  ~TQelFileStream() override;

  // Read access, others may read and write, existing files only.
  static std::unique_ptr<TQelFileStream> Create_to_read(const std::string& file_name);
  // Read and write access, others may read, created when missing, folders made.
  static std::unique_ptr<TQelFileStream> Create_to_write(const std::string& file_name);
  // As Create_to_write but always created anew, temporary, and deleted when
  // the stream is destroyed.
  static std::unique_ptr<TQelFileStream> Create_Temporary(const std::string& file_name);

  // A reader on the same file: read access, others may read, no folder
  // creation. It does not open while this stream has write access: the
  // clone's share mode does not admit a writer.
  std::unique_ptr<TQelFileStream> clone() override;

  // When opened, Fi := a new information object on this stream's handle
  // (the handle stays this stream's) and true; otherwise false.
  bool informations(std::shared_ptr<IFileInfo>& Fi);

  bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  // errno of a failed open; 0 when opened.
  int LastError() const { return last_error_; }
  const std::string& FileName() const override { return file_name_; }
  const std::string& Path() const override { return path_; }

 private:
  std::string path_;
  std::string file_name_;
  int last_error_ = 0;
};

// The system's records, in their published layout.
struct FILE_BASIC_INFO {
  int64_t CreationTime;
  int64_t LastAccessTime;
  int64_t LastWriteTime;
  int64_t ChangeTime;
  uint32_t FileAttributes;
};
struct FILE_STANDARD_INFO {
  int64_t AllocationSize;
  int64_t EndOfFile;
  uint32_t NumberOfLinks;
  uint8_t DeletePending;
  uint8_t Directory;
};
struct FILE_ID_INFO {
  uint64_t VolumeSerialNumber;
  uint8_t FileId[16];
};

class TQelFileInfo : public IFileInfo {
 public:
  // Reads from a handle that stays the caller's; valid() tells whether it could.
  TQelFileInfo(THandle handle, const std::string& name);
  // Opens the file by name for its information (any sharing admitted, links
  // followed, folders too), reads and keeps the handle until destruction.
  explicit TQelFileInfo(const std::string& name);
  ~TQelFileInfo() override;
  TQelFileInfo(const TQelFileInfo&) = delete;
  TQelFileInfo& operator=(const TQelFileInfo&) = delete;

  // False when the file could not be opened or read; the records are then zero.
  bool valid() const { return valid_; }

  int64_t CreationTime() const override { return basic_infos_.CreationTime; }
  TDateTime CreationDateTime() const override;
  TDateTime LastAccessDateTime() const override;
  int64_t LastAccessTime() const override { return basic_infos_.LastAccessTime; }
  TDateTime LastWriteDateTime() const override;
  int64_t LastWriteTime() const override { return basic_infos_.LastWriteTime; }
  int64_t ChangeTime() const override { return basic_infos_.ChangeTime; }
  TDateTime ChangeDateTime() const override;
  int64_t AllocationSize() const override { return standard_infos_.AllocationSize; }
  bool DeletePending() const override { return standard_infos_.DeletePending != 0; }
  bool Directory() const override { return standard_infos_.Directory != 0; }
  int64_t EndOfFile() const override { return standard_infos_.EndOfFile; }
  // The name given at creation; without one, the file's current full path
  // (ending in " (deleted)" once the file has been removed).
  std::string FileName() const override;
  uint32_t NumberOfLinks() const override { return standard_infos_.NumberOfLinks; }
  uint32_t Attributes() const override { return basic_infos_.FileAttributes; }
  // The device and inode numbers of the file.
  uint64_t VolumeSerialNumber() const { return file_id_infos_.VolumeSerialNumber; }
  const FILE_ID_INFO& FileID() const { return file_id_infos_; }

 private:
  bool ReadInfo();

  THandle handle_ = INVALID_HANDLE_VALUE;
  bool own_handle_ = false;
  bool valid_ = false;
  FILE_BASIC_INFO basic_infos_{};
  FILE_STANDARD_INFO standard_infos_{};
  FILE_ID_INFO file_id_infos_{};
  mutable std::string filename_;
};

}  // namespace qel
