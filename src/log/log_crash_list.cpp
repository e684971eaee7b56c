#include "log/log_crash_list.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "filesystem/stream_utils.h"
#include "log/log_file_format.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// A list that is larger than this is not a crash list; only its start is read.
constexpr int64_t kMaxListBytes = 16 * 1024 * 1024;

std::string folder_of(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : file_name.substr(0, slash);
}

// A line worth keeping: text with a "=" after something, no control characters.
bool sound_line(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (char c : line)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
  return true;
}

bool less_ci(const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; }

// Holds the exclusive flock of the lock file while it lives.
class TListLock {
 public:
  explicit TListLock(const std::string& name)
      : fd_(OpenFileHandle(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL)) {
    if (fd_ == INVALID_HANDLE_VALUE) return;
    int rc;
    while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      CloseFileHandle(fd_);
      fd_ = INVALID_HANDLE_VALUE;
    }
  }
  ~TListLock() {
    if (fd_ != INVALID_HANDLE_VALUE) CloseFileHandle(fd_);  // closing lets go of the lock
  }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;
  bool held() const { return fd_ != INVALID_HANDLE_VALUE; }

 private:
  THandle fd_;
};

}  // namespace

std::string TLogCrashList::line_for(const std::string& crash_log_path) {
  return log_module_name() + ":" + UIntToStr(log_process_id()) + "=" + crash_log_path;
}

std::string TLogCrashList::path_of(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

bool TLogCrashList::sync(TLogRoot& root, const std::shared_ptr<ILogStorage>& src, bool adding) {
  // Formed before any lock: it asks the storage, which may be waiting for us.
  const std::string src_line = src ? line_for(src->fq_filename()) : std::string();

  std::lock_guard<std::mutex> g(lock_);
  std::string list_path = root.fq_filename();
  if (!ForceFolderChain(folder_of(list_path))) {
    root.set_location(KF_COMMON_DOCUMENTS);
    list_path = root.fq_filename();
    if (!ForceFolderChain(folder_of(list_path))) return false;
  }
  TListLock process_lock(list_path + kCrashListLockSuffix);
  if (!process_lock.held()) return false;

  std::vector<std::string> file_lines;
  {
    TQelFileStream file(list_path, false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL);
    if (!file.Opened()) return false;
    std::string bytes;
    try {
      const int64_t size = std::min<int64_t>(file.Size(), kMaxListBytes);
      bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
      file.Seek(0, TSeekOrigin::soBeginning);
      bytes.resize(
          static_cast<size_t>(std::max<int32_t>(file.Read(bytes.data(), static_cast<int32_t>(bytes.size())), 0)));
    } catch (const std::exception&) {
      return false;
    }
    for (std::string& line : split_log_lines(decode_log_bytes(bytes)))
      if (sound_line(line)) file_lines.push_back(std::move(line));

    // This process's change.
    std::string removed;
    if (src) {
      auto attached = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.storage == src; });
      if (attached == lines_.end() && adding) {
        lines_.push_back({src_line, src});
      } else if (attached != lines_.end() && !adding) {
        removed = attached->text;
        lines_.erase(attached);
        // Its crash log goes with it; one that is gone already is no matter.
        const std::string crash_log = path_of(removed);
        if (!crash_log.empty()) DeleteFileShared(crash_log);
      }
    }

    // The other processes' lines as the file has them now, and our own.
    std::vector<Line> merged;
    for (const Line& own : lines_)
      if (own.storage) merged.push_back(own);
    auto known = [&](const std::string& text) {
      if (!removed.empty() && SameText(text, removed)) return true;
      return std::any_of(merged.begin(), merged.end(), [&](const Line& l) { return SameText(l.text, text); });
    };
    for (std::string& text : file_lines)
      if (!known(text)) merged.push_back({std::move(text), nullptr});
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Line& a, const Line& b) { return less_ci(a.text, b.text); });
    // Lines differing only in case are one line; an own line comes first and stays.
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const Line& a, const Line& b) { return SameText(a.text, b.text); }),
                 merged.end());
    lines_.swap(merged);

    if (!lines_.empty()) {
      std::string text;
      for (const Line& l : lines_) text += l.text + kLogLineBreak;
      const std::string out = encode_log_text(text);
      try {
        file.Seek(0, TSeekOrigin::soBeginning);
        file.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
        file.SetSize(static_cast<int64_t>(out.size()));
      } catch (const std::exception&) {
        return false;
      }
      return true;
    }
  }
  // An empty list is no list: the file goes (after it was closed).
  DeleteFileShared(list_path);
  return true;
}

int32_t TLogCrashList::other_lines(TStringList& list) const {
  std::lock_guard<std::mutex> g(lock_);
  list.Clear();
  for (const Line& l : lines_)
    if (!l.storage) list.Add(l.text);
  return list.Count();
}

std::vector<std::string> TLogCrashList::lines() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  for (const Line& l : lines_) out.push_back(l.text);
  return out;
}

}  // namespace qel
