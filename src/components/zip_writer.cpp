#include "components/zip_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>

#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/scope_exit.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Record signatures and fixed sizes of the zip format.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndRecordSig = 0x06054b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr int64_t kLocalHeaderSize = 30;
constexpr int64_t kCentralHeaderSize = 46;
constexpr int64_t kEndRecordSize = 22;
constexpr int64_t kZip64LocatorSize = 20;
constexpr int64_t kMaxCommentSize = 0xFFFF;

constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Host NTFS (high byte 11) with DOS attributes, written to version 6.3 of the
// format, which defines the UTF-8 flag. Not host MS-DOS: Info-ZIP's unzip
// reads names of MS-DOS entries as OEM code page text whatever the flag says.
constexpr uint16_t kVersionMadeBy = (11 << 8) | 63;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;

// Every size and offset field is 32 bits and 0xFFFFFFFF means "see ZIP64";
// the entry count is 16 bits with 0xFFFF reserved the same way. Keeping the
// whole archive below 4 GiB - 1 keeps every field below the marker.
constexpr int64_t kMaxArchiveSize = kZipMaxSize;
static_assert(kZipMaxEntries == 0xFFFE && kZipMaxSize == 0xFFFFFFFEll);
constexpr size_t kMaxNameSize = 0xFFFF;

constexpr size_t kBufferSize = static_cast<size_t>(kZipReadStep);

void DosFromParts(int year, int month, int day, int hour, int minute, int second, uint16_t& dos_date,
                  uint16_t& dos_time) {
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  dos_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  dos_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// A name as the archive stores it: UTF-8, a name that is none read as
// Windows-1252 (a Latin-1 file name on disk).
std::string StoredForm(std::string_view name) { return IsValidUtf8(name) ? std::string(name) : AnsiToUtf8(name); }

// The key under which Windows sees two names as one file: every character
// upper-cased (Windows compares names through an upper-case table; the full
// Unicode mapping here folds a few more pairs, such as "ss" and "ß", which
// only costs such a pair a number).
std::string FoldedName(std::string_view name) {
  const std::string stored = StoredForm(name);
  bool ascii = true;
  for (char c : stored) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return UpperCase(stored);
  return QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size())).toUpper().toStdString();
}

// Names Windows keeps for devices, with or without an extension.
bool IsWindowsDeviceName(std::string_view name) {
  const std::string stem = AnsiUpperCase(name.substr(0, name.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  // COM0 to COM9 and LPT0 to LPT9 (also with the superscript digits ¹ ² ³).
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  const std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

int64_t RecordSize(const TZipEntry& e) {
  return kCentralHeaderSize + static_cast<int64_t>(e.name.size() + e.extra.size() + e.comment.size());
}

[[noreturn]] void Corrupt(const std::string& what) { throw EZipError("The zip archive cannot be opened: " + what); }

// Raised by a source that cannot be read; AddFile turns it into false.
struct SourceUnreadable {};
// Raised when an entry passes the size it was given, or its caller asked to
// stop between two steps; AddFileWithin turns them into its outcomes.
struct SizeBoundPassed {};
struct StoppedBetweenSteps {};

}  // namespace

std::string WindowsSafeFileName(std::string_view raw_name) {
  const std::string name = StoredForm(raw_name);
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
    out += bad ? '_' : c;
  }
  // Windows drops trailing dots and blanks, so "a.log." would unpack as "a.log".
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  if (out.empty()) return "_";
  if (IsWindowsDeviceName(out)) out.insert(0, 1, '_');
  return out;
}

void DateTimeToDos(TDateTime local, uint16_t& dos_date, uint16_t& dos_time) {
  if (!(local >= 0) || local > 2958465.0) {  // before 1899 or after 9999: clamp
    DosFromParts(local > 0 ? 9999 : 1899, 1, 1, 0, 0, 0, dos_date, dos_time);
    return;
  }
  const TDateTimeParts p = DecodeDateTime(local);
  DosFromParts(p.year, p.month, p.day, p.hour, p.minute, p.second, dos_date, dos_time);
}

TDateTime DosToDateTime(uint16_t dos_date, uint16_t dos_time) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(1980 + (dos_date >> 9), (dos_date >> 5) & 0x0F, dos_date & 0x1F, date)) return 0;
  if (!TryEncodeTime(dos_time >> 11, (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2, 0, time)) return date;
  return date + time;
}

// ---- sources of entry data and the deflater ------------------------------------------

namespace zip_internal {

class Source {
 public:
  virtual ~Source() = default;
  // The next run of bytes (n == 0 at the end). Raises SourceUnreadable or the
  // source's own exception when it cannot be read.
  virtual void Next(const uint8_t*& data, size_t& n) = 0;
  // Called before every run but the first; raises to stop the entry.
  virtual void BetweenSteps() {}
};

class Deflater {
 public:
  Deflater() : out_(kBufferSize) {
    std::memset(&z_, 0, sizeof z_);
    // Raw deflate (no zlib wrapper), as the zip format stores it.
    if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EZipError("The zip archive cannot be written: the compressor could not be set up");
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Reset() { deflateReset(&z_); }
  // Compresses the run (finish: the last one) and hands every full or final
  // output block to sink.
  template <typename Sink>
  void Feed(const uint8_t* data, size_t n, bool finish, Sink&& sink) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    for (;;) {
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) throw EZipError("The zip archive cannot be written: compressor error");
      const size_t produced = out_.size() - z_.avail_out;
      if (produced) sink(out_.data(), produced);
      if (finish ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
    }
  }

 private:
  z_stream z_;
  std::vector<uint8_t> out_;
};

}  // namespace zip_internal

namespace {

// A file read up to the size it had when it was opened: a log that its
// program goes on writing meanwhile ends where it stood, and a file that
// shrinks ends early.
class FileSource : public zip_internal::Source {
 public:
  FileSource(int fd, int64_t size, const std::function<bool()>* between_steps)
      : fd_(fd), left_(size), between_steps_(between_steps), buffer_(kBufferSize) {}
  void Next(const uint8_t*& data, size_t& n) override {
    data = buffer_.data();
    n = 0;
    while (left_ > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(buffer_.size())));
      const ssize_t got = ::read(fd_, buffer_.data(), want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw SourceUnreadable{};
      n = static_cast<size_t>(got);
      left_ = got == 0 ? 0 : left_ - got;
      return;
    }
  }
  void BetweenSteps() override {
    if (between_steps_ && *between_steps_ && !(*between_steps_)()) throw StoppedBetweenSteps{};
  }

 private:
  int fd_;
  int64_t left_;
  const std::function<bool()>* between_steps_;
  std::vector<uint8_t> buffer_;
};

class BufferSource : public zip_internal::Source {
 public:
  BufferSource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), left_(size) {}
  void Next(const uint8_t*& data, size_t& n) override {
    // zlib counts input in 32 bits; hand the block over in runs it can take.
    n = std::min<size_t>(left_, 1u << 30);
    data = data_;
    data_ += n;
    left_ -= n;
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

class StreamSource : public zip_internal::Source {
 public:
  explicit StreamSource(TStream& stream) : stream_(stream), buffer_(kBufferSize) {
    if (stream_.Seek(0, TSeekOrigin::soBeginning) != 0)
      throw EZipError("The zip archive cannot be written: the source stream cannot be read from its start");
  }
  void Next(const uint8_t*& data, size_t& n) override {
    const int32_t got = stream_.Read(buffer_.data(), static_cast<int32_t>(buffer_.size()));
    data = buffer_.data();
    n = got > 0 ? static_cast<size_t>(got) : 0;
  }

 private:
  TStream& stream_;
  std::vector<uint8_t> buffer_;
};

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

// ---- the writer -------------------------------------------------------------------------

TZipWriter::TZipWriter(TStream& stream) : stream_(stream) {}

TZipWriter::~TZipWriter() {
  try {
    CloseArchive();
  } catch (...) {
    // See the header: the caller closes explicitly to learn of failures.
  }
}

void TZipWriter::RequireActive() const {
  if (!active_) throw EZipError("No zip archive is open");
}

void TZipWriter::CreateArchive() {
  active_ = false;
  entries_.clear();
  names_.clear();
  next_suffix_.clear();
  comment_.clear();
  data_end_ = 0;
  directory_size_ = 0;
  TruncateStream(0);
  stream_.Seek(0, TSeekOrigin::soBeginning);
  active_ = true;
}

void TZipWriter::OpenArchive() {
  if (active_) return;
  if (stream_.Size() == 0) {
    CreateArchive();
    return;
  }
  std::vector<TZipEntry> entries;
  int64_t cd_offset = 0;
  std::string comment;
  ReadCentralDirectory(entries, cd_offset, comment);
  entries_ = std::move(entries);
  comment_ = std::move(comment);
  data_end_ = cd_offset;
  directory_size_ = 0;
  for (const TZipEntry& e : entries_) directory_size_ += RecordSize(e);
  RebuildIndex();
  active_ = true;
}

void TZipWriter::ReadCentralDirectory(std::vector<TZipEntry>& entries, int64_t& cd_offset, std::string& comment) {
  const int64_t size = stream_.Size();
  if (size < kEndRecordSize) Corrupt("it is too short to be a zip archive");
  if (size > kMaxArchiveSize + 1) Corrupt("it is larger than an archive without ZIP64 can be");

  auto read_at = [this](int64_t pos, void* buffer, int64_t count) {
    if (stream_.Seek(pos, TSeekOrigin::soBeginning) != pos ||
        stream_.Read(buffer, static_cast<int32_t>(count)) != count)
      Corrupt("it is truncated");
  };

  // The end record sits at the very end, followed only by its comment.
  const int64_t tail_size = std::min<int64_t>(size, kEndRecordSize + kMaxCommentSize);
  std::vector<uint8_t> tail(static_cast<size_t>(tail_size));
  read_at(size - tail_size, tail.data(), tail_size);
  int64_t end_pos = -1;
  for (int64_t i = tail_size - kEndRecordSize; i >= 0; --i) {
    const uint8_t* p = tail.data() + i;
    if (LoadLE32(p) == kEndRecordSig && i + kEndRecordSize + LoadLE16(p + 20) == tail_size) {
      end_pos = size - tail_size + i;
      break;
    }
  }
  if (end_pos < 0) Corrupt("no end of central directory record was found (truncated, or not a zip archive)");
  const uint8_t* end = tail.data() + (end_pos - (size - tail_size));
  const uint16_t disk = LoadLE16(end + 4), cd_disk = LoadLE16(end + 6);
  const uint16_t count_here = LoadLE16(end + 8), count = LoadLE16(end + 10);
  const uint32_t cd_size = LoadLE32(end + 12), cd_start = LoadLE32(end + 16);
  comment.assign(reinterpret_cast<const char*>(end + kEndRecordSize), LoadLE16(end + 20));

  if (end_pos >= kZip64LocatorSize) {
    uint8_t locator[4];
    read_at(end_pos - kZip64LocatorSize, locator, 4);
    if (LoadLE32(locator) == kZip64LocatorSig) Corrupt("it is a ZIP64 archive, which is not supported");
  }
  if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_start == 0xFFFFFFFF)
    Corrupt("it is a ZIP64 archive, which is not supported");
  if (disk != 0 || cd_disk != 0 || count_here != count) Corrupt("it spans several disks, which is not supported");
  if (static_cast<int64_t>(cd_start) + cd_size != end_pos)
    Corrupt("the central directory is not where the end record says (truncated or corrupt)");

  std::vector<uint8_t> cd(cd_size);
  if (cd_size) read_at(cd_start, cd.data(), cd_size);
  entries.clear();
  entries.reserve(count);
  size_t pos = 0;
  int64_t previous_end = 0;
  for (int i = 0; i < count; ++i) {
    if (pos + kCentralHeaderSize > cd.size() || LoadLE32(cd.data() + pos) != kCentralHeaderSig)
      Corrupt("central directory record " + std::to_string(i + 1) + " is damaged");
    const uint8_t* r = cd.data() + pos;
    TZipEntry e;
    e.version_made_by = LoadLE16(r + 4);
    e.version_needed = LoadLE16(r + 6);
    e.flags = LoadLE16(r + 8);
    e.method = LoadLE16(r + 10);
    e.dos_time = LoadLE16(r + 12);
    e.dos_date = LoadLE16(r + 14);
    e.crc32 = LoadLE32(r + 16);
    e.compressed_size = LoadLE32(r + 20);
    e.uncompressed_size = LoadLE32(r + 24);
    const size_t name_len = LoadLE16(r + 28), extra_len = LoadLE16(r + 30), comment_len = LoadLE16(r + 32);
    const uint16_t start_disk = LoadLE16(r + 34);
    e.internal_attributes = LoadLE16(r + 36);
    e.external_attributes = LoadLE32(r + 38);
    e.local_offset = LoadLE32(r + 42);
    if (pos + kCentralHeaderSize + name_len + extra_len + comment_len > cd.size())
      Corrupt("central directory record " + std::to_string(i + 1) + " is damaged");
    const char* var = reinterpret_cast<const char*>(r + kCentralHeaderSize);
    e.name.assign(var, name_len);
    e.extra.assign(var + name_len, extra_len);
    e.comment.assign(var + name_len + extra_len, comment_len);
    pos += kCentralHeaderSize + name_len + extra_len + comment_len;
    if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF || e.local_offset == 0xFFFFFFFF)
      Corrupt("it is a ZIP64 archive, which is not supported");
    if (start_disk != 0) Corrupt("it spans several disks, which is not supported");

    // Entries must follow one another without overlap, so that appending
    // behind them and removing the last one cannot damage another.
    uint8_t local[kLocalHeaderSize];
    if (e.local_offset < previous_end || e.local_offset + kLocalHeaderSize > cd_start)
      Corrupt("entry \"" + e.name + "\" lies outside its place");
    read_at(e.local_offset, local, kLocalHeaderSize);
    if (LoadLE32(local) != kLocalHeaderSig) Corrupt("the local header of entry \"" + e.name + "\" is damaged");
    int64_t entry_end = static_cast<int64_t>(e.local_offset) + kLocalHeaderSize + LoadLE16(local + 26) +
                        LoadLE16(local + 28) + e.compressed_size;
    if (e.flags & kFlagDataDescriptor) entry_end += 12;
    if (entry_end > cd_start) Corrupt("entry \"" + e.name + "\" runs into the central directory");
    previous_end = entry_end;
    entries.push_back(std::move(e));
  }
  if (pos != cd.size()) Corrupt("the central directory holds more than its entries");
  cd_offset = cd_start;
}

void TZipWriter::Flush() {
  RequireActive();
  std::string out;
  out.reserve(static_cast<size_t>(directory_size_ + kEndRecordSize) + comment_.size());
  for (const TZipEntry& e : entries_) {
    AppendLE32(out, kCentralHeaderSig);
    AppendLE16(out, e.version_made_by);
    AppendLE16(out, e.version_needed);
    AppendLE16(out, e.flags);
    AppendLE16(out, e.method);
    AppendLE16(out, e.dos_time);
    AppendLE16(out, e.dos_date);
    AppendLE32(out, e.crc32);
    AppendLE32(out, e.compressed_size);
    AppendLE32(out, e.uncompressed_size);
    AppendLE16(out, static_cast<uint16_t>(e.name.size()));
    AppendLE16(out, static_cast<uint16_t>(e.extra.size()));
    AppendLE16(out, static_cast<uint16_t>(e.comment.size()));
    AppendLE16(out, 0);  // disk
    AppendLE16(out, e.internal_attributes);
    AppendLE32(out, e.external_attributes);
    AppendLE32(out, e.local_offset);
    out += e.name;
    out += e.extra;
    out += e.comment;
  }
  AppendLE32(out, kEndRecordSig);
  AppendLE16(out, 0);
  AppendLE16(out, 0);
  AppendLE16(out, static_cast<uint16_t>(entries_.size()));
  AppendLE16(out, static_cast<uint16_t>(entries_.size()));
  AppendLE32(out, static_cast<uint32_t>(directory_size_));
  AppendLE32(out, static_cast<uint32_t>(data_end_));
  AppendLE16(out, static_cast<uint16_t>(comment_.size()));
  out += comment_;

  if (stream_.Seek(data_end_, TSeekOrigin::soBeginning) != data_end_)
    throw EZipError("The zip archive cannot be written: the stream cannot be positioned");
  for (size_t done = 0; done < out.size();) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(out.size() - done, kBufferSize));
    stream_.WriteBuffer(out.data() + done, n);
    done += static_cast<size_t>(n);
  }
  TruncateStream(data_end_ + static_cast<int64_t>(out.size()));
}

void TZipWriter::CloseArchive() {
  if (!active_) return;
  Flush();
  active_ = false;
}

int64_t TZipWriter::ArchiveSize() const {
  return data_end_ + directory_size_ + kEndRecordSize + static_cast<int64_t>(comment_.size());
}

int TZipWriter::IndexOf(std::string_view name) const {
  const auto range = names_.equal_range(FoldedName(name));
  int best = -1;
  for (auto it = range.first; it != range.second; ++it)
    if (best < 0 || it->second < best) best = it->second;
  return best;
}

std::string TZipWriter::UniqueName(std::string_view raw_name) const {
  const std::string name = StoredForm(raw_name);
  if (IndexOf(name) < 0) return name;
  const size_t slash = name.rfind('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot <= base) dot = name.size();
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  // The numbers below the one tried last were taken (one freed since is not
  // looked for again); the one returned is tried first next time, in case
  // its file was not added after all.
  int& n = next_suffix_[FoldedName(name)];
  for (n = std::max(n, 2);; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (IndexOf(candidate) < 0) return candidate;
  }
}

std::string TZipWriter::EntryNameForFile(std::string_view file_name, std::string_view folder) const {
  std::string name = WindowsSafeFileName(file_name);
  if (!folder.empty()) name = StoredForm(folder) + "/" + name;
  return UniqueName(name);
}

std::string TZipWriter::CheckedName(std::string_view name) const {
  if (name.empty()) throw EZipError("A zip entry needs a name");
  if (name.find('\0') != std::string_view::npos) throw EZipError("A zip entry name cannot hold a NUL character");
  std::string utf8 = StoredForm(name);
  if (utf8.size() > kMaxNameSize) throw EZipError("The zip entry name is too long: " + utf8.substr(0, 64) + "...");
  return utf8;
}

void TZipWriter::IndexName(int index) { names_.emplace(FoldedName(entries_[index].name), index); }

void TZipWriter::RebuildIndex() {
  names_.clear();
  next_suffix_.clear();
  for (int i = 0; i < Count(); ++i) IndexName(i);
}

void TZipWriter::TruncateStream(int64_t size) {
  if (stream_.Size() != size) stream_.SetSize(size);
}

void TZipWriter::Rollback(size_t entry_count) noexcept {
  entries_.resize(entry_count);
  try {
    TruncateStream(data_end_);
    stream_.Seek(data_end_, TSeekOrigin::soBeginning);
  } catch (...) {
    // The entries behind data_end_ are not referenced any more, so a stream
    // that cannot be cut back only holds dead bytes until the next add.
  }
}

void TZipWriter::WriteEntryData(TZipEntry& e, Source& source, int64_t max_archive_size) {
  const uint8_t* data = nullptr;
  size_t n = 0;
  source.Next(data, n);
  e.method = n == 0 ? kMethodStored : kMethodDeflated;
  e.version_needed = n == 0 ? kVersionStored : kVersionDeflated;

  // The archive must stay below the ZIP64 limit with this entry's local and
  // central records in it.
  const int64_t fixed = ArchiveSize() + kLocalHeaderSize + kCentralHeaderSize + 2 * static_cast<int64_t>(e.name.size());
  if (fixed > kMaxArchiveSize) throw EZipError("The zip archive would need ZIP64 to hold \"" + e.name + "\"");
  // The archive with this entry is at least fixed + what deflate gave so far,
  // so an entry is given up as soon as that passes the size it may reach.
  if (max_archive_size > 0 && fixed > max_archive_size) throw SizeBoundPassed{};

  std::string header;
  AppendLE32(header, kLocalHeaderSig);
  AppendLE16(header, e.version_needed);
  AppendLE16(header, e.flags);
  AppendLE16(header, e.method);
  AppendLE16(header, e.dos_time);
  AppendLE16(header, e.dos_date);
  AppendLE32(header, 0);  // CRC and sizes are patched in once known
  AppendLE32(header, 0);
  AppendLE32(header, 0);
  AppendLE16(header, static_cast<uint16_t>(e.name.size()));
  AppendLE16(header, 0);
  header += e.name;
  if (stream_.Seek(data_end_, TSeekOrigin::soBeginning) != data_end_)
    throw EZipError("The zip archive cannot be written: the stream cannot be positioned");
  stream_.WriteBuffer(header.data(), static_cast<int32_t>(header.size()));

  uint32_t crc = crc32_z(0, nullptr, 0);
  int64_t uncompressed = 0, compressed = 0;
  auto too_big = [&e]() { throw EZipError("The zip archive would need ZIP64 to hold \"" + e.name + "\""); };
  auto entry_too_big = [&e]() {
    throw EZipEntryTooLarge("The zip archive would need ZIP64 to hold \"" + e.name + "\" (4 GiB or more)");
  };
  if (n != 0) {
    if (!deflater_) deflater_ = std::make_unique<zip_internal::Deflater>();
    deflater_->Reset();
    auto sink = [&](const uint8_t* out, size_t produced) {
      compressed += static_cast<int64_t>(produced);
      if (fixed + compressed > kMaxArchiveSize) too_big();
      if (max_archive_size > 0 && fixed + compressed > max_archive_size) throw SizeBoundPassed{};
      stream_.WriteBuffer(out, static_cast<int32_t>(produced));
    };
    while (n != 0) {
      crc = crc32_z(crc, data, n);
      uncompressed += static_cast<int64_t>(n);
      if (uncompressed > kMaxArchiveSize) entry_too_big();
      deflater_->Feed(data, n, false, sink);
      source.Next(data, n);
      if (n != 0) source.BetweenSteps();
    }
    deflater_->Feed(nullptr, 0, true, sink);
  }
  e.crc32 = crc;
  e.compressed_size = static_cast<uint32_t>(compressed);
  e.uncompressed_size = static_cast<uint32_t>(uncompressed);

  std::string sizes;
  AppendLE32(sizes, e.crc32);
  AppendLE32(sizes, e.compressed_size);
  AppendLE32(sizes, e.uncompressed_size);
  const int64_t end = data_end_ + static_cast<int64_t>(header.size()) + compressed;
  stream_.Seek(data_end_ + 14, TSeekOrigin::soBeginning);
  stream_.WriteBuffer(sizes.data(), static_cast<int32_t>(sizes.size()));
  stream_.Seek(end, TSeekOrigin::soBeginning);
  TruncateStream(end);
  e.local_offset = static_cast<uint32_t>(data_end_);
  data_end_ = end;
}

void TZipWriter::AddEntry(std::string_view entry_name, Source& source, uint16_t dos_date, uint16_t dos_time,
                          uint32_t attributes, int64_t max_archive_size) {
  RequireActive();
  TZipEntry e;
  e.name = CheckedName(entry_name);
  if (Count() >= max_entries_)
    throw EZipError("The zip archive would need ZIP64 to hold more than " + std::to_string(max_entries_) + " entries");
  e.version_made_by = kVersionMadeBy;
  e.flags = kFlagUtf8;
  e.dos_date = dos_date;
  e.dos_time = dos_time;
  e.external_attributes = attributes;
  const size_t count = entries_.size();
  const int64_t start = data_end_;
  {
    // An entry that fails half-written leaves the archive as it was before.
    ScopeExit roll_back([&]() noexcept {
      data_end_ = start;
      Rollback(count);
    });
    WriteEntryData(e, source, max_archive_size);
    roll_back.Release();
  }
  directory_size_ += RecordSize(e);
  entries_.push_back(std::move(e));
  IndexName(Count() - 1);
}

bool TZipWriter::AddFile(const std::string& path, std::string_view entry_name, const TFileRoots* roots,
                         TFileRefusal* refusal) {
  return AddFileWithin(path, entry_name, roots, TZipFileBounds{}, refusal) == TZipAddOutcome::kAdded;
}

TZipAddOutcome TZipWriter::AddFileWithin(const std::string& path, std::string_view entry_name,
                                         const TFileRoots* roots, const TZipFileBounds& bounds,
                                         TFileRefusal* refusal) {
  RequireActive();
  const std::string name = CheckedName(entry_name);
  TFileRefusal why = TFileRefusal::kNone;
  const int fd = OpenOutsideFile(path, roots, why);
  if (refusal) *refusal = why;
  if (fd < 0) return TZipAddOutcome::kRefused;
  FileCloser closer(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    if (refusal) *refusal = TFileRefusal::kUnreadable;
    return TZipAddOutcome::kRefused;
  }
  if (st.st_size > kMaxArchiveSize)
    throw EZipEntryTooLarge("The zip archive would need ZIP64 to hold \"" + name + "\" (" +
                            std::to_string(st.st_size) + " bytes)");
  struct tm local;
  const time_t mtime = st.st_mtime;
  uint16_t dos_date = 0, dos_time = 0;
  if (localtime_r(&mtime, &local))
    DosFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                 dos_date, dos_time);
  uint32_t attributes = kZipAttrArchive;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kZipAttrReadOnly;
  FileSource source(fd, st.st_size, &bounds.between_steps);
  try {
    AddEntry(name, source, dos_date, dos_time, attributes, bounds.max_archive_size);
  } catch (const SourceUnreadable&) {
    if (refusal) *refusal = TFileRefusal::kUnreadable;
    return TZipAddOutcome::kRefused;
  } catch (const SizeBoundPassed&) {
    return TZipAddOutcome::kOverSize;
  } catch (const StoppedBetweenSteps&) {
    return TZipAddOutcome::kStopped;
  }
  return TZipAddOutcome::kAdded;
}

void TZipWriter::AddFromBuffer(std::string_view entry_name, const void* data, size_t size, TDateTime date,
                               uint32_t attributes) {
  if (size > static_cast<size_t>(kMaxArchiveSize))
    throw EZipEntryTooLarge("The zip archive would need ZIP64 to hold \"" + std::string(entry_name) + "\"");
  uint16_t dos_date, dos_time;
  DateTimeToDos(date, dos_date, dos_time);
  BufferSource source(data, size);
  AddEntry(entry_name, source, dos_date, dos_time, attributes);
}

void TZipWriter::AddFromStream(std::string_view entry_name, TStream& source, TDateTime date, uint32_t attributes) {
  RequireActive();
  if (&source == &stream_) throw EZipError("A zip archive cannot hold its own stream");
  uint16_t dos_date, dos_time;
  DateTimeToDos(date, dos_date, dos_time);
  StreamSource reader(source);
  AddEntry(entry_name, reader, dos_date, dos_time, attributes);
}

void TZipWriter::DeleteLast() {
  RequireActive();
  if (entries_.empty()) throw EZipError("The zip archive has no entry to remove");
  DeleteEntry(Count() - 1);
}

void TZipWriter::DeleteEntry(int index) {
  RequireActive();
  if (index < 0 || index >= Count()) throw EZipError("No zip entry " + std::to_string(index) + " to remove");
  const int64_t start = entries_[index].local_offset;
  if (index + 1 < Count()) {
    // Move what follows down over the entry, front to back.
    const int64_t next = entries_[index + 1].local_offset;
    const int64_t shift = next - start;
    std::vector<uint8_t> buffer(kBufferSize);
    for (int64_t from = next; from < data_end_;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(data_end_ - from, kBufferSize));
      stream_.Seek(from, TSeekOrigin::soBeginning);
      stream_.ReadBuffer(buffer.data(), n);
      stream_.Seek(from - shift, TSeekOrigin::soBeginning);
      stream_.WriteBuffer(buffer.data(), n);
      from += n;
    }
    for (int i = index + 1; i < Count(); ++i) entries_[i].local_offset -= static_cast<uint32_t>(shift);
    data_end_ -= shift;
  } else {
    data_end_ = start;
  }
  directory_size_ -= RecordSize(entries_[index]);
  if (index + 1 == Count()) {
    const auto range = names_.equal_range(FoldedName(entries_[index].name));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == index) {
        names_.erase(it);
        break;
      }
    entries_.pop_back();
  } else {
    entries_.erase(entries_.begin() + index);
    RebuildIndex();
  }
  TruncateStream(data_end_);
  stream_.Seek(data_end_, TSeekOrigin::soBeginning);
}

}  // namespace qel
