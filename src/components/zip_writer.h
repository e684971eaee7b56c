#pragma once
// TZipWriter: the report's zip archiver. It writes a plain zip archive (no
// ZIP64, no spanning, no encryption) into a TStream it does not own, in one
// pass: each entry's local header, its data deflated at zlib's fastest level
// (empty entries stored), then the header's sizes and CRC patched in place;
// the central directory is kept in memory and written by Flush and
// CloseArchive. Building an archive therefore costs time linear in the bytes
// added, and ArchiveSize() tells after every add how large the finished
// archive is (what the stream holds once flushed or closed).
//
// Entry names are UTF-8 and carry the UTF-8 flag (bit 11); a name that is not
// well-formed UTF-8 (a Latin-1 file name on disk) is read as Windows-1252 and
// converted, so the flag never lies. Entries record the NTFS host with DOS
// attributes and a DOS date and time. Anything that would need ZIP64
// (an entry or an archive of 4 GiB or more, more than 65,534 entries) is
// refused with EZipError before or instead of being written; an entry that
// alone is too large for the format raises EZipEntryTooLarge, so a caller
// can tell it from an archive that is full.
//
// Files are read through OpenOutsideFile (outside_file.h): regular files
// only, never blocking on a FIFO or device, nothing of /proc, /sys or /dev,
// and with folders given, only what lies inside them once links are resolved.
// A file is read up to the size it had when it was opened, in steps of at
// most kZipReadStep bytes; AddFileWithin gives its entry a size the archive
// may reach (the entry stops as soon as it passes it, long before a huge
// file is read) and runs the caller between the steps (a window stays
// responsive, a Cancel stops the entry).
//
// Failures never lose what the archive already holds: an add that fails
// (unreadable file, refusal, stream error) truncates the stream back to where
// the entry began and leaves the entry list as it was; OpenArchive on a
// stream that holds no sound archive raises and leaves the stream untouched.
//
// Thread rules: one thread at a time, and nobody else writes the stream while
// an archive is open on it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/outside_file.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/stream.h"

namespace qel {

QEL_EXCEPTION_CLASS(EZipError, Exception)
// The entry alone would need ZIP64 (4 GiB or more); the archive itself can
// still take others.
QEL_EXCEPTION_CLASS(EZipEntryTooLarge, EZipError)

namespace zip_internal {
class Source;
class Deflater;
}  // namespace zip_internal

// DOS attribute bits kept in an entry's external attributes.
constexpr uint32_t kZipAttrReadOnly = 0x01;
constexpr uint32_t kZipAttrArchive = 0x20;
constexpr uint32_t kZipAttrNormal = 0x80;

// One entry as the central directory describes it.
struct TZipEntry {
  std::string name;
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;
  // Kept as found when an archive written elsewhere is reopened.
  std::string extra;
  std::string comment;
};

// The most entries an archive without ZIP64 holds (the 16-bit count's last
// value marks ZIP64), and the largest archive or entry in bytes.
constexpr int kZipMaxEntries = 0xFFFE;
constexpr int64_t kZipMaxSize = 0xFFFFFFFEll;

// A file name (one element, no folders) that Windows' extractors take as it
// is and that cannot climb out of the folder it is unpacked into, in the
// UTF-8 form the archive stores (a name that is not well-formed UTF-8 is
// read as Windows-1252 first): path separators, the drive colon and the
// characters < > : " | ? *, control characters, trailing dots and blanks
// (Windows drops them, and ".." is made of them) become "_"; a device name
// (CON, NUL, COM0 to COM9, LPT0 to LPT9, ... also with an extension) gets a
// "_" in front. Different names may come out the same:
// TZipWriter::EntryNameForFile keeps them apart in one archive.
std::string WindowsSafeFileName(std::string_view name);

// How large a file's entry may make the archive, and who runs between the
// read steps of the file.
struct TZipFileBounds {
  // Above 0: the entry is given up (and undone) as soon as the archive with
  // it would be larger than this many bytes.
  int64_t max_archive_size = 0;
  // Runs before each read step but the first; false gives the entry up.
  std::function<bool()> between_steps;
};
// The bytes of one read step.
constexpr int64_t kZipReadStep = 256 * 1024;

// What became of a file given to AddFileWithin.
enum class TZipAddOutcome : uint8_t {
  kAdded,
  kRefused,   // not opened or not readable (see the refusal); nothing added
  kOverSize,  // it would make the archive larger than its bound; nothing added
  kStopped,   // between_steps said stop; nothing added
};

// The DOS date and time of a local date-time; dates before 1980 give
// 1980-01-01 00:00:00, dates after 2107 give 2107-12-31 23:59:58.
void DateTimeToDos(TDateTime local, uint16_t& dos_date, uint16_t& dos_time);
TDateTime DosToDateTime(uint16_t dos_date, uint16_t dos_time);

class TZipWriter {
 public:
  // The stream must outlive the writer.
  explicit TZipWriter(TStream& stream);
  // Closes an open archive (writing its central directory); a failure there
  // is swallowed, as a destructor cannot report it: close explicitly.
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  TStream& Stream() { return stream_; }

  // Empties the stream and starts a new archive on it (an open one is
  // abandoned).
  void CreateArchive();
  // Opens the archive the stream holds for appending, reading its central
  // directory; an empty stream opens as a new archive; an archive already
  // open stays as it is. Raises EZipError naming the fault when the stream
  // holds something else (truncated, corrupt, ZIP64, multi-disk, trailing
  // data); the stream is not touched then and no archive is open.
  void OpenArchive();
  bool Active() const { return active_; }
  // Writes the central directory and the end record, so the stream holds the
  // finished archive, and keeps the archive open for further adds.
  void Flush();
  // Flush, then no archive is open. Nothing happens when none is open.
  void CloseArchive();

  // ---- entries --------------------------------------------------------------
  int Count() const { return static_cast<int>(entries_.size()); }
  // How many entries the archive may hold: kZipMaxEntries unless lowered
  // (a test that must meet the limit without making 65,534 files).
  int MaxEntries() const { return max_entries_; }
  void SetMaxEntries(int count) { max_entries_ = count < 0 ? 0 : count > kZipMaxEntries ? kZipMaxEntries : count; }
  const TZipEntry& Entry(int index) const { return entries_.at(index); }
  // The first entry of that name, compared ignoring case as Windows compares
  // file names (in the stored UTF-8 form); -1 when there is none.
  int IndexOf(std::string_view name) const;
  // The name in its stored form (UTF-8, see CheckedName) when no entry has
  // it, else a free one of "stem (2).ext", "stem (3).ext", ..., counting on
  // from the one given for that name last (so a number freed by a removal is
  // not given again).
  std::string UniqueName(std::string_view name) const;
  // The entry name for a file named file_name (the bare name, from outside),
  // under folder when one is given ("attachment"): every conversion first
  // (Windows-1252 to UTF-8, WindowsSafeFileName), the check for a free name
  // last, so two names that convert to the same one stay two entries.
  std::string EntryNameForFile(std::string_view file_name, std::string_view folder = {}) const;

  // Adds the file under entry_name with its modification time and its DOS
  // attributes (archive, read-only when nobody may write it). False, with
  // nothing added and refusal (when given) set, when OpenOutsideFile refuses
  // it (roots: the folders it must lie in, null for any) or it cannot be
  // read. Raises EZipError when no archive is open, for an unusable name or
  // when the archive is full, EZipEntryTooLarge when the file alone would
  // need ZIP64; stream errors pass on after the rollback.
  bool AddFile(const std::string& path, std::string_view entry_name, const TFileRoots* roots = nullptr,
               TFileRefusal* refusal = nullptr);
  // AddFile within bounds: the file is read up to the size it had when it
  // was opened, its entry given up as soon as it passes the size bound or
  // when between_steps says stop (nothing added then, as after a refusal).
  // Raises as AddFile.
  TZipAddOutcome AddFileWithin(const std::string& path, std::string_view entry_name, const TFileRoots* roots,
                               const TZipFileBounds& bounds, TFileRefusal* refusal = nullptr);
  // Adds bytes from memory dated date (local time) with the attributes.
  // Raises as AddFile.
  void AddFromBuffer(std::string_view entry_name, const void* data, size_t size, TDateTime date,
                     uint32_t attributes = kZipAttrNormal);
  // Adds the whole of source, read from its beginning (not this writer's own
  // stream). Raises as AddFile; read errors of source pass on after the rollback.
  void AddFromStream(std::string_view entry_name, TStream& source, TDateTime date,
                     uint32_t attributes = kZipAttrNormal);

  // Removes the last entry: the stream is cut back to where it began.
  // Raises EZipError when no archive is open or it has no entry.
  void DeleteLast();
  // Removes any entry; the entries behind it move down in the stream, so
  // this costs the size of what follows (nothing for the last one).
  void DeleteEntry(int index);

  // The size in bytes of the archive as it stands (entries, central
  // directory, end record): the stream's size after Flush or CloseArchive.
  int64_t ArchiveSize() const;

 private:
  using Source = zip_internal::Source;

  void RequireActive() const;
  std::string CheckedName(std::string_view name) const;
  void AddEntry(std::string_view entry_name, Source& source, uint16_t dos_date, uint16_t dos_time, uint32_t attributes,
                int64_t max_archive_size = 0);
  void WriteEntryData(TZipEntry& entry, Source& source, int64_t max_archive_size);
  void Rollback(size_t entry_count) noexcept;
  void ReadCentralDirectory(std::vector<TZipEntry>& entries, int64_t& cd_offset, std::string& comment);
  void IndexName(int index);
  void RebuildIndex();
  void TruncateStream(int64_t size);

  TStream& stream_;
  bool active_ = false;
  int max_entries_ = kZipMaxEntries;
  std::vector<TZipEntry> entries_;
  int64_t data_end_ = 0;                             // where the next local header goes
  int64_t directory_size_ = 0;                       // bytes of the central directory records
  std::string comment_;                              // the archive comment of a reopened archive
  std::unordered_multimap<std::string, int> names_;  // folded name -> index
  // Folded name -> the number UniqueName tries first for it, so that many
  // files of one name (a prefix may hold thousands) do not try every
  // number taken before them, each time again.
  mutable std::unordered_map<std::string, int> next_suffix_;
  std::unique_ptr<zip_internal::Deflater> deflater_;
};

}  // namespace qel
