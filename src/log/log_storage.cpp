/*
 * Writes the events under a log group to a file as key=value header lines followed by one indented
 * entry per event. Deliveries enter through event_added, which notes them and, for a flush kind,
 * calls write_log_file. That brings the kept entries and their bytes up to date, by following the
 * noted deliveries where it can and by walking the tree where it cannot, and then writes the file
 * from its start. A stopped group with nothing kept is streamed out once instead. One recursive
 * lock guards this state, and methods ending in _locked expect it held.
 */
#include "log/log_storage.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/locked_field.h"
#include "common/text_utils.h"
#include "common/win_utils.h"
#include "log/log_exception_capture.h"
#include "log/log_exception_codes.h"
#include "log/log_file_format.h"
#include "log/log_info_items.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// "a.log" gives ".", "/a.log" gives "/" and "/var/x/a.log" gives "/var/x". Without the case for
// slash 0 a file in the root folder would get an empty folder name.
std::string folder_of(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : file_name.substr(0, slash);
}

// The program's lines of the header, the same for every file of the process.
const std::string& program_header_lines() {
  // Built at the first call, which C++ makes thread-safe for a local static, and kept for the life
  // of the process. A version line is left out when the version cannot be read.
  static const std::string lines = [] {
    std::string s;
    std::string version;
    if (log_module_is_library()) {
      s += std::string(kLogKeyLibrary) + "=true" + kLogLineBreak;
      s += std::string(kLogKeyLibraryName) + "=" + log_module_name() + kLogLineBreak;
      if (ReadFileVersion(log_module_path(), version))
        s += std::string(kLogKeyLibraryVersion) + "=" + version + kLogLineBreak;
      s += std::string(kLogKeyHostName) + "=" + log_executable_path() + kLogLineBreak;
      if (ReadFileVersion(log_executable_path(), version))
        s += std::string(kLogKeyHostVersion) + "=" + version + kLogLineBreak;
    } else {
      s += std::string(kLogKeyLibrary) + "=false" + kLogLineBreak;
      s += std::string(kLogKeyAppName) + "=" + std::filesystem::path(log_executable_path()).filename().string() +
           kLogLineBreak;
      if (ReadFileVersion("", version)) s += std::string(kLogKeyAppVersion) + "=" + version + kLogLineBreak;
    }
    return s;
  }();
  return lines;
}

// The lines of a text, split at every kind of line break, so that a text
// cannot start a line of its own in the file.
// A text buffer of this thread's, kept for the next entry instead of
// allocated anew for each; one a level, as a localiser that logs may render
// entries while one is being rendered.
class TTextScratch {
 public:
  // Takes the buffer returned last, along with its capacity. A nested scratch on the same thread
  // no longer finds it in the pool and takes another or starts with an empty one, so two levels
  // never share a text.
  TTextScratch() {
    std::vector<std::string>& kept = pool();
    if (!kept.empty()) {
      text_ = std::move(kept.back());
      kept.pop_back();
    }
    text_.clear();
  }
  TTextScratch(const TTextScratch&) = delete;
  TTextScratch& operator=(const TTextScratch&) = delete;
  ~TTextScratch() { pool().push_back(std::move(text_)); }
  std::string& text() { return text_; }

 private:
  static std::vector<std::string>& pool() {
    thread_local std::vector<std::string> kept;
    return kept;
  }
  std::string text_;
};

// The first CR or LF at or after pos, npos when there is none.
size_t find_line_end(std::string_view text, size_t pos) {
  for (size_t i = pos; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return std::string_view::npos;
}

// Puts later lines under the start of the first one and ends with a line break in every case.
// "a\r\nb" with an indent of 4 gives "a", a break, four spaces, "b" and a break.
void append_indented(std::string& out, std::string_view text, size_t indent) {
  size_t pos = 0;
  bool first = true;
  while (true) {
    const size_t e = find_line_end(text, pos);
    if (!first) {
      out += kLogLineBreak;
      out.append(indent, ' ');
    }
    first = false;
    out.append(text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
    if (e == std::string_view::npos) break;
    pos = e + 1;
    // CR LF is one break; without this step each such pair would leave an extra blank line.
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  out += kLogLineBreak;
}

}  // namespace

std::shared_ptr<TLogStorage> TLogStorage::Create() { return std::make_shared<TLogStorage>(Key{}); }

TLogStorage::TLogStorage(Key) {}

TLogStorage::~TLogStorage() {
  // The slot was acquired with the stream's descriptor, so it is given back before the stream
  // closes that descriptor.
  crash_slot_release(crash_slot_);
  stream_.reset();
}

// ---- properties ------------------------------------------------------------------------------------

bool TLogStorage::crash_log() const { return locked_get(lock_, crash_log_); }
int32_t TLogStorage::decoration_padding() const { return locked_get(lock_, decoration_padding_); }
std::string TLogStorage::decoration_pattern() const { return locked_get(lock_, decoration_pattern_); }
Tlog_kinds TLogStorage::discard() const { return locked_get(lock_, discard_); }
bool TLogStorage::enabled() const { return locked_get(lock_, enabled_); }
std::string TLogStorage::event_header() const { return locked_get(lock_, event_header_); }
std::string TLogStorage::file_name() const { return locked_get(lock_, file_name_); }
double TLogStorage::flush_interval() const { return locked_get(lock_, flush_interval_); }
Tlog_kinds TLogStorage::flush_on() const { return locked_get(lock_, flush_on_); }
std::string TLogStorage::fq_filename() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return fq_filename_locked();
}
std::shared_ptr<ILogGroup> TLogStorage::group() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The group is held weakly, so a storage does not keep its tree alive; null means that the group
  // is gone or was never set.
  return group_.lock();
}
int32_t TLogStorage::group_indent() const { return locked_get(lock_, group_indent_); }
bool TLogStorage::most_recent_first() const { return locked_get(lock_, most_recent_first_); }
TOnSelectLogEvent TLogStorage::on_select() const { return locked_get(lock_, on_select_); }
bool TLogStorage::use_locale() const { return locked_get(lock_, use_locale_); }

void TLogStorage::set_crash_log(bool value) { locked_set(lock_, crash_log_, value); }
void TLogStorage::set_decoration_padding(int32_t value) { locked_set(lock_, decoration_padding_, value); }
void TLogStorage::set_decoration_pattern(const std::string& value) { locked_set(lock_, decoration_pattern_, value); }
void TLogStorage::set_discard(Tlog_kinds value) { locked_set(lock_, discard_, value); }
void TLogStorage::set_event_header(const std::string& value) { locked_set(lock_, event_header_, value); }
void TLogStorage::set_file_name(const std::string& value) { locked_set(lock_, file_name_, value); }
void TLogStorage::set_flush_interval(double value) { locked_set(lock_, flush_interval_, value); }
void TLogStorage::set_flush_on(Tlog_kinds value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  flush_on_ = value;
  // Each change of flush_on_, enabled_ or stream_ is followed by this call, since event_added
  // decides from the resulting flag without taking the lock.
  note_deliveries_locked();
}
void TLogStorage::set_group_indent(int32_t value) { locked_set(lock_, group_indent_, value); }
void TLogStorage::set_most_recent_first(bool value) { locked_set(lock_, most_recent_first_, value); }
void TLogStorage::set_on_select(TOnSelectLogEvent value) { locked_set(lock_, on_select_, std::move(value)); }
void TLogStorage::set_use_locale(bool value) { locked_set(lock_, use_locale_, value); }
void TLogStorage::set_fq_filename(const std::string& value) { locked_set(lock_, explicit_fq_filename_, value); }

// The root is the first ILogRoot on the way up from the group, looked for before the storage's
// lock is taken so that the groups are not called under it. It is found once: a group that gets
// its parent later needs another set_group.
void TLogStorage::set_group(const std::shared_ptr<ILogGroup>& value) {
  std::shared_ptr<ILogRoot> root;
  for (std::shared_ptr<ILogGroup> g = value; g && !root; g = g->parent()) root = std::dynamic_pointer_cast<ILogRoot>(g);
  std::lock_guard<std::recursive_mutex> g(lock_);
  group_ = value;
  root_ = root;
}

// Switching off closes the file and deletes it, whether it is a crash log or not; a crash log also
// leaves the crash list. Clearing open_failed_ lets a later write try to open the file again.
// Setting the present value changes nothing.
void TLogStorage::set_enabled(bool value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (value == enabled_) return;
  enabled_ = value;
  note_deliveries_locked();
  if (value) return;
  last_event_.reset();
  if (stream_) close_file_locked(crash_log_, true);
  open_failed_ = false;
}

// Nothing is discarded and every kind flushes, so each delivered event brings the file up to date,
// and a crash slot is taken at the first write while the storage is enabled.
void TLogStorage::preset_crashlog(const std::string& aname) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  file_name_ = aname;
  most_recent_first_ = true;
  flush_interval_ = 0;
  discard_ = Tlog_kinds();
  flush_on_ = kAllLogKinds;
  use_locale_ = false;
  crash_log_ = true;
  note_deliveries_locked();
}

// Holding both locks at once could deadlock two storages that copy from each other. The group, the
// selection handler and an explicit full file name are not copied.
void TLogStorage::copy_settings(const std::shared_ptr<ILogStorage>& source) {
  if (!source || source.get() == this) return;
  // Read before taking this lock: the source takes its own.
  const std::string name = source->file_name();
  const bool newest_first = source->most_recent_first();
  const double interval = source->flush_interval();
  const Tlog_kinds discard = source->discard();
  const Tlog_kinds flush = source->flush_on();
  const bool locale = source->use_locale();
  const bool crash = source->crash_log();
  const int32_t padding = source->decoration_padding();
  const std::string pattern = source->decoration_pattern();
  const int32_t indent = source->group_indent();
  const std::string header = source->event_header();
  const bool on = source->enabled();
  std::lock_guard<std::recursive_mutex> g(lock_);
  file_name_ = name;
  most_recent_first_ = newest_first;
  flush_interval_ = interval;
  discard_ = discard;
  flush_on_ = flush;
  use_locale_ = locale;
  crash_log_ = crash;
  decoration_padding_ = padding;
  decoration_pattern_ = pattern;
  group_indent_ = indent;
  event_header_ = header;
  enabled_ = on;
  note_deliveries_locked();
}

// True while a file is open, because deliveries must then be noted for the next write, or while an
// enabled storage has flush kinds, because one of them may start a write.
void TLogStorage::note_deliveries_locked() {
  takes_deliveries_.store(stream_ != nullptr || (enabled_ && !flush_on_.empty()), std::memory_order_release);
}

bool TLogStorage::file_open() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return stream_ != nullptr;
}

uint64_t TLogStorage::write_count() const { return locked_get(lock_, writes_); }

uint64_t TLogStorage::followed_count() const { return locked_get(lock_, followed_); }

// ---- the file -----------------------------------------------------------------------------------------

std::shared_ptr<ILogRoot> TLogStorage::root_locked() const { return root_.lock(); }

// An explicit name is used as it stands. Otherwise the time stamp in the name is made at the first
// request and kept, so later calls and a reopened file give the same name.
std::string TLogStorage::fq_filename_locked() const {
  if (!explicit_fq_filename_.empty()) return explicit_fq_filename_;
  if (name_postfix_.empty()) name_postfix_ = "." + FormatDateTime(kLogNameStampFormat, Now()) + kLogFileExtension;
  const std::shared_ptr<ILogRoot> root = root_locked();
  return (root ? root->fq_path() : std::string()) + file_name_ + name_postfix_;
}

bool TLogStorage::open_file_locked() {
  std::string name = fq_filename_locked();
  if (!ForceFolderChain(folder_of(name))) {
    // The folder of the location cannot be made: the common documents instead.
    if (const auto root = root_locked()) root->set_location(KF_COMMON_DOCUMENTS);
    name = fq_filename_locked();
    if (!ForceFolderChain(folder_of(name))) return false;
  }
  // An existing file of that name is emptied, while other processes may go on reading.
  auto stream = std::make_unique<TQelFileStream>(name, false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!stream->Opened()) {
    // Remembered so that event after event does not retry a file that cannot be opened;
    // set_enabled(false) clears it.
    open_failed_ = true;
    return false;
  }
  stream_ = std::move(stream);
  note_deliveries_locked();
  if (crash_log_) {
    if (const auto root = root_locked()) {
      // Set before the call and kept whatever it returns, so close_file_locked knows that there
      // may be a line to take out. shared_from_this needs a shared owner, which Create provides.
      registered_crash_ = true;
      root->register_crash(shared_from_this());
    }
  }
  return true;
}

// The name is read first because it is gone once the stream is. The slot goes before the stream
// whose descriptor it was given, and the kept entries are dropped because the next open starts
// with an empty file.
void TLogStorage::close_file_locked(bool unregister, bool remove_file) {
  const std::string name = stream_ ? stream_->FileName() : std::string();
  crash_slot_release(crash_slot_);
  crash_slot_ = nullptr;
  stream_.reset();
  note_deliveries_locked();
  forget_entries_locked();
  if (unregister && registered_crash_) {
    registered_crash_ = false;
    if (const auto root = root_locked()) root->unregister_crash(shared_from_this());
  }
  // Removed here too: the crash list may not have been writable.
  if (remove_file && !name.empty()) DeleteFileShared(name);
}

// Only a storage that would itself write an exception event at once gets a crash slot; a disabled
// one, or one that discards that kind, does not.
bool TLogStorage::would_flush_exceptions_locked() const {
  return enabled_ && flush_on_.contains(LK_EXCEPTION) && !discard_.contains(LK_EXCEPTION);
}

// The open stream's name is preferred, since the settings may have changed after the file was
// opened. Without a root the four format lines stay empty but are still written, and a blank line
// ends the header.
std::string TLogStorage::header_lines_locked(const std::shared_ptr<ILogRoot>& root, bool started) const {
  const std::string name = stream_ ? stream_->FileName() : fq_filename_locked();
  std::string s;
  s.reserve(512);
  s += crash_log_ ? kLogKeyCrashLog : kLogKeyStdLog;
  s += "=" + QuotedStr(name) + kLogLineBreak;
  s += program_header_lines();
  s += std::string(kLogKeyMostRecent) + "=" + (most_recent_first_ ? "first" : "last") + kLogLineBreak;
  s += std::string(kLogKeyEventHeader) + "=" + QuotedStr(event_header_) + kLogLineBreak;
  s += std::string(kLogKeyLongDateFormat) + "=" + (root ? root->long_date_format() : std::string()) + kLogLineBreak;
  s += std::string(kLogKeyShortDateFormat) + "=" + (root ? root->short_date_format() : std::string()) + kLogLineBreak;
  s += std::string(kLogKeyLongTimeFormat) + "=" + (root ? root->long_time_format() : std::string()) + kLogLineBreak;
  s += std::string(kLogKeyShortTimeFormat) + "=" + (root ? root->short_time_format() : std::string()) + kLogLineBreak;
  s += std::string(kLogKeyStatus) + "=" + (started ? "started" : "stopped") + kLogLineBreak;
  s += std::string(kLogKeyGroupIndent) + "=" + IntToStr(group_indent_) + kLogLineBreak;
  s += kLogLineBreak;
  return s;
}

// Renders one entry as UTF-8 into out, replacing what it held, and notes in entry whether the
// bytes are plain ASCII and whether Windows-1252 can hold them. An event of the framework's own
// gives header, text and repeats in one call; another is asked through its interface.
void TLogStorage::render_entry(ILogEvent& e, Entry& entry, std::string& out) const {
  out.clear();
  TTextScratch scratch;
  std::string& text = scratch.text();
  uint32_t repeats = 0;
  TDateTime repeat_span = 0;
  if (entry.own) {
    // The header is parsed again only when its text changed, not for every entry.
    if (header_template_.text() != event_header_) header_template_ = TLogHeaderTemplate(event_header_);
    entry.own->render_entry_parts(out, header_template_, use_locale_, render_format_.get(), text, repeats, repeat_span);
  } else {
    text = use_locale_ ? e.local_or_native_text() : e.text();
    out = e.preprocess(event_header_, use_locale_, true);
    repeats = e.repeat_count();
    repeat_span = e.last_when() - e.when();
  }
  entry.ascii = entry.representable = true;
  // An event without text gets no bytes, but its entry stays in the list with size 0, so positions
  // still match the selection.
  if (text.empty()) {
    out.clear();
    return;
  }
  const Tlog_kind kind = e.log_type();
  if (kind == LK_DECORATION && decoration_padding_ > 0 && !decoration_pattern_.empty())
    text = PadText(text, decoration_padding_, 1, decoration_pattern_);
  // Counted in characters, not bytes, so that a non-ASCII header still lines up, and taken before
  // the indentation is appended, which would count twice otherwise. A header of 20 characters at
  // depth 2 with a group indent of 3 puts later lines at column 26.
  const size_t head_chars =
      Utf8Length(out) + static_cast<size_t>(std::max(entry.depth, 0)) * static_cast<size_t>(std::max(group_indent_, 0));
  if (entry.depth > 0 && group_indent_ > 0)
    out.append(static_cast<size_t>(entry.depth) * static_cast<size_t>(group_indent_), ' ');
  if (repeats > 0) {
    const std::string duration = log_duration_text(repeat_span);
    std::string line;
    // A localised format may have placeholders that do not fit the arguments; the built-in text is
    // used then. The count includes the first occurrence, so 3 repeats are shown as 4.
    try {
      line = Format(use_locale_ ? e.localise(kLogRepeatFormat) : std::string(kLogRepeatFormat),
                    static_cast<int64_t>(repeats) + 1, duration);
    } catch (const std::exception&) {
      line = Format(kLogRepeatFormat, static_cast<int64_t>(repeats) + 1, duration);
    }
    text += kLogLineBreak + line;
  }
  if (kind == LK_GROUP)
    if (const auto* group = dynamic_cast<const ILogGroup*>(&e)) text += group->name_prefix();
  append_indented(out, text, head_chars);
  entry.ascii = log_text_is_ascii(out);
  entry.representable = entry.ascii || IsAnsiRepresentable(out);
}

// Keeps non_representable_ equal to the number of rendered entries that Windows-1252 cannot hold,
// so the old state is taken off first. The size is left to the caller, because refresh_locked
// still needs the old one.
void TLogStorage::render_locked(Entry& e, std::string& scratch) {
  if (e.rendered && !e.representable) --non_representable_;
  // The version is read before the texts: a change after it shows as a new version next time.
  e.version = e.own ? e.own->render_version() : 0;
  render_entry(*e.event, e, scratch);
  e.rendered = true;
  if (!e.representable) ++non_representable_;
  // A text without a form in Windows-1252 stays UTF-8 here for the moment; the counter then makes
  // write_log_file render the whole body again.
  if (body_ansi_ && !e.ascii && e.representable) scratch = Utf8ToAnsi(scratch);
}

void TLogStorage::add_rendered_locked(Entry& e, std::string& scratch, size_t from_newest) {
  // Cleared first, so that render_locked does not take an old state off the counter a second time.
  e.rendered = false;
  render_locked(e, scratch);
  e.size = static_cast<uint32_t>(scratch.size());
  body_.replace(from_newest, 0, scratch);
}

// A group's line can show its last change or its repeats, and these move without a new render
// version. Such a line cannot be judged by its version and is rendered each time.
bool TLogStorage::moves_unversioned_locked(const Entry& e) const {
  if (!e.own || e.event->log_type() != LK_GROUP) return false;
  if (header_template_.text() != event_header_) header_template_ = TLogHeaderTemplate(event_header_);
  return header_template_.shows_last_change() || e.own->repeat_count() > 0;
}

bool TLogStorage::already_written_locked(const ILogEvent* event) const {
  if (!stream_ || !cacheable_ || !follow_ok_) return false;
  // A delivery is nearly always of one of the newest events; an older one
  // that is not found here is simply written again.
  const size_t n = entries_.size();
  // Looks at the newest 64 entries only: with 100 entries, k runs from 100 down to 37.
  for (size_t k = n; k > 0 && k + 64 > n; --k) {
    const Entry& c = entries_[k - 1];
    if (c.event.get() != event) continue;
    // True only if the kept bytes are of the event's present version. After a failed write
    // follow_ok_ is false, so entries that did not reach the file are not taken for written.
    return c.own && c.rendered && c.version == c.own->render_version() && !moves_unversioned_locked(c);
  }
  return false;
}

// ---- the kept bytes ----------------------------------------------------------------------------------

void TLogStorage::TEntryBytes::reset(bool newest_at_front) {
  // The bytes in use are [begin_, end_), and the free room lies where new entries go: in front for
  // a file written newest first, behind otherwise. Adding the newest entry therefore moves no
  // other bytes in either order.
  at_front_ = newest_at_front;
  begin_ = end_ = at_front_ ? capacity_ : 0;
}

void TLogStorage::TEntryBytes::release() {
  buf_.reset();
  capacity_ = begin_ = end_ = 0;
}

// Ensures n free bytes on the growing side. With 65536 bytes of capacity, 60000 in use and 10000
// wanted, the buffer doubles to 131072; doubling keeps the copying cheap over many additions. In
// the front layout the content goes to the far end of the new buffer.
void TLogStorage::TEntryBytes::make_room(size_t n) {
  const size_t size = end_ - begin_;
  if (at_front_ ? begin_ >= n : capacity_ - end_ >= n) return;
  const size_t capacity = std::max<size_t>({capacity_ * 2, size + n, 64 * 1024});
  // Not value-initialised: only the bytes in use are ever read.
  std::unique_ptr<char[]> fresh(new char[capacity]);
  const size_t at = at_front_ ? capacity - size : 0;
  if (size) std::memcpy(fresh.get() + at, buf_.get() + begin_, size);
  buf_ = std::move(fresh);
  capacity_ = capacity;
  begin_ = at;
  end_ = at + size;
}

void TLogStorage::TEntryBytes::reserve(size_t n) { make_room(n); }

void TLogStorage::TEntryBytes::add_newest(std::string_view bytes) {
  // An entry without text has no bytes, and there may be no buffer to copy into yet.
  if (bytes.empty()) return;
  make_room(bytes.size());
  if (at_front_) {
    begin_ -= bytes.size();
    std::memcpy(buf_.get() + begin_, bytes.data(), bytes.size());
  } else {
    std::memcpy(buf_.get() + end_, bytes.data(), bytes.size());
    end_ += bytes.size();
  }
}

// Exchanges size bytes that lie from_newest bytes away from the newest end; size 0 inserts. With
// end_ 100, from_newest 30, size 10 and 14 new bytes, the entry is at 60, the bytes from 70 on
// move to 74 and end_ becomes 104.
void TLogStorage::TEntryBytes::replace(size_t from_newest, size_t size, std::string_view bytes) {
  // Must come before the offsets are worked out, as a new buffer changes begin_ and end_. A
  // shorter text needs no room.
  if (bytes.size() > size) make_room(bytes.size() - size);
  if (at_front_) {
    // The newer bytes before the entry move by the difference.
    const size_t fresh_begin = begin_ + size - bytes.size();
    // memmove, since the old and the new place of these bytes can overlap.
    std::memmove(buf_.get() + fresh_begin, buf_.get() + begin_, from_newest);
    std::memcpy(buf_.get() + fresh_begin + from_newest, bytes.data(), bytes.size());
    begin_ = fresh_begin;
  } else {
    const size_t entry_at = end_ - from_newest - size;
    std::memmove(buf_.get() + entry_at + bytes.size(), buf_.get() + entry_at + size, from_newest);
    std::memcpy(buf_.get() + entry_at, bytes.data(), bytes.size());
    end_ = end_ - size + bytes.size();
  }
}

void TLogStorage::crash_entry_template(TCrashEntryTemplate& t) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Uses the encoding of the last write, so the entry matches the file; without a root, t is left
  // as it was.
  if (const auto root = root_locked()) prepare_crash_template_locked(root, last_write_ansi_, t);
}

// Collects ahead of time what an entry written during a crash needs, already localised and in the
// file's encoding, so that none of this work is left for that moment.
void TLogStorage::prepare_crash_template_locked(const std::shared_ptr<ILogRoot>& root, bool ansi,
                                                TCrashEntryTemplate& t) const {
  auto enc = [ansi](const std::string& s) { return ansi ? Utf8ToAnsi(s) : s; };
  t = TCrashEntryTemplate{};
  // The header read as preprocess reads it: "{name}" of a known item, any other brace literal.
  const std::string& h = event_header_;
  std::string literal;
  size_t i = 0;
  while (i < h.size()) {
    const size_t open = h.find('{', i);
    if (open == std::string::npos) break;
    literal += h.substr(i, open - i);
    const size_t close = h.find('}', open + 1);
    const Log_info_item item = close == std::string::npos
                                   ? nb_info_items
                                   : find_log_info_item(std::string_view(h).substr(open + 1, close - open - 1));
    // The search goes on right behind the brace, so an item inside an unknown brace is still
    // found. If pid is known and oops is not, "[{pid}] {oops}" gives the literal "[", the item pid
    // and the literal "] {oops}".
    if (item == nb_info_items) {
      literal += '{';
      i = open + 1;
      continue;
    }
    if (!literal.empty()) t.head.push_back({nb_info_items, enc(literal)});
    literal.clear();
    t.head.push_back({item, {}});
    i = close + 1;
  }
  if (i < h.size()) literal += h.substr(i);
  if (!literal.empty()) t.head.push_back({nb_info_items, enc(literal)});

  t.code_points = !ansi;
  t.indent = group_indent_;
  // Indexes count from 0, so with 12 entries in the root the next one gets 12.
  t.index = root->entry_count();
  const std::string name = root->name();
  t.group_name = enc(name);
  t.group_prefix = enc(strip_guid(name));
  t.module = enc(log_module_name());
  t.pid = log_process_id();
  t.root_ticks = root->ticks();
  t.root_when = root->when();
  const auto* own_root = dynamic_cast<const TLogRoot*>(root.get());
  // A copy, since the names and formats are converted below while other threads may be reading the
  // shared snapshot.
  TFormatSettings fs = own_root ? *own_root->format_settings(use_locale_) : TFormatSettings::EnUS();
  t.chrono_time = enc(FormatDateTime(fs.LongTimeFormat, 0, fs));
  t.chrono_time_short = enc(FormatDateTime(fs.ShortTimeFormat, 0, fs));
  t.chrono_percent = enc(FloatToStrF(0, TFloatFormat::ffNumber, 4, 2, fs));
  // These names and formats end up in the formatted dates, so they need the file's encoding as
  // much as the literals do.
  if (ansi) {
    for (auto& n : fs.ShortMonthNames) n = Utf8ToAnsi(n);
    for (auto& n : fs.LongMonthNames) n = Utf8ToAnsi(n);
    for (auto& n : fs.ShortDayNames) n = Utf8ToAnsi(n);
    for (auto& n : fs.LongDayNames) n = Utf8ToAnsi(n);
    fs.TimeAMString = Utf8ToAnsi(fs.TimeAMString);
    fs.TimePMString = Utf8ToAnsi(fs.TimePMString);
    fs.LongDateFormat = Utf8ToAnsi(fs.LongDateFormat);
    fs.ShortDateFormat = Utf8ToAnsi(fs.ShortDateFormat);
    fs.LongTimeFormat = Utf8ToAnsi(fs.LongTimeFormat);
    fs.ShortTimeFormat = Utf8ToAnsi(fs.ShortTimeFormat);
  }
  t.settings = std::move(fs);
  t.head_format =
      crash_checked_format(enc(use_locale_ ? root->localise(kExceptionHeadFormat) : std::string(kExceptionHeadFormat)),
                           kExceptionHeadFormat, true);
  t.param_format = crash_checked_format(
      enc(use_locale_ ? root->localise(kExceptionParamFormat) : std::string(kExceptionParamFormat)),
      kExceptionParamFormat, false);
}

void TLogStorage::forget_entries_locked() {
  // Swapping with an empty vector frees the memory, which clear would keep. With follow_ok_ false
  // the next write walks the tree from the start.
  std::vector<Entry>().swap(entries_);
  group_entries_.clear();
  body_.release();
  body_ansi_ = true;
  non_representable_ = 0;
  follow_ok_ = false;
  std::vector<std::shared_ptr<ILogEvent>>().swap(pending_);
  pending_overflow_ = false;
}

// Walks the group's selection anew and keeps the bytes of each entry that is unchanged, so only
// new or changed events are rendered. It is the fallback whenever the deliveries cannot be
// followed.
void TLogStorage::rebuild_locked(ILogGroup& group, const std::shared_ptr<ILogEvent>& stop_at) {
  // Where each kept entry's bytes are in the old body, counted from its newest end.
  std::vector<Entry> old;
  old.swap(entries_);
  {
    size_t from_newest = 0;
    for (size_t k = old.size(); k > 0; --k) {
      // Sizes of 10, 20 and 30, oldest first, give the offsets 50, 30 and 0.
      old[k - 1].old_offset = from_newest;
      from_newest += old[k - 1].size;
    }
  }
  TEntryBytes old_body = std::move(body_);
  body_ = TEntryBytes();
  body_.reset(most_recent_first_);
  const bool old_ansi = body_ansi_;
  group_entries_.clear();
  // Cleared before the walk: it covers what was noted so far, and a delivery made while the
  // entries are rendered stays noted.
  pending_.clear();
  pending_overflow_ = false;

  // Room for what is known to come: pages never touched cost nothing.
  const size_t expected = old.size() + static_cast<size_t>(std::max(group.entry_count(), 0)) + 16;
  std::vector<Entry> next;
  next.reserve(expected);
  size_t j = 0;  // where the old selection is matched
  // With A B C D kept and B removed from the tree, C is found one place on and the match continues
  // at D. An event not among the next 8 counts as new and leaves j where it is, so insertions do
  // not upset the matching either.
  auto take = [&](const std::shared_ptr<ILogEvent>& event, int32_t depth) {
    // The same event at the same place, or a few places on (events removed).
    const size_t end = std::min(old.size(), j + 8);
    size_t k = j;
    while (k < end && old[k].event.get() != event.get()) ++k;
    if (k < end) {
      next.push_back(std::move(old[k]));
      j = k + 1;
      // Another depth means another indentation, so the old bytes are of no use.
      if (next.back().depth != depth) next.back().rendered = false;
    } else {
      Entry e;
      e.event = event;
      next.push_back(std::move(e));
    }
    next.back().depth = depth;
  };
  if (auto* own_group = dynamic_cast<TLogGroup*>(&group)) {
    // The lists are only read under their locks here; all rendering comes after.
    own_group->walk_selection(take, discard_, stop_at.get(), own_group->depth() + 1);
  } else {
    const auto list = std::make_shared<TLogEventList>();
    group.select(list, discard_, stop_at);
    for (int32_t i = 0; i < list->Count(); ++i)
      if (auto e = list->Items(i)) take(e, e->depth());
  }

  // Unchanged entries keep their bytes when the body keeps its encoding;
  // the encoding is the old one until every entry says otherwise.
  non_representable_ = 0;
  for (const Entry& e : next)
    if (e.rendered && !e.representable) ++non_representable_;
  std::string scratch;
  const std::string_view old_bytes = old_body.view();
  // Only an estimate of 256 bytes for each additional entry; add_newest enlarges the buffer when
  // it falls short.
  body_.reserve(old_bytes.size() + 256 * (next.size() > old.size() ? next.size() - old.size() : 0) + 4096);
  for (size_t i = 0; i < next.size(); ++i) {
    Entry& e = next[i];
    if (!e.own) e.own = log_own_event(e.event.get());
    const bool keep =
        cacheable_ && e.rendered && e.own && e.version == e.own->render_version() && body_ansi_ == old_ansi &&
        !moves_unversioned_locked(e);
    if (keep) {
      // The offset counts from the newest end, which is the start of the bytes in a newest-first
      // body and their end otherwise. An entry of 20 bytes at offset 30 in a body of 60 begins at
      // 30 in the first case and at 10 in the second.
      const size_t at = most_recent_first_ ? e.old_offset : old_bytes.size() - e.old_offset - e.size;
      body_.add_newest(old_bytes.substr(at, e.size));
    } else {
      if (e.rendered && !e.representable) --non_representable_;
      add_rendered_locked(e, scratch, 0);
    }
    if (e.event->log_type() == LK_GROUP) group_entries_[e.event.get()] = i;
  }
  entries_.swap(next);
}

// Brings one kept entry up to date in place. False means that the event is not the framework's own
// and has no version to compare, so the caller has to rebuild.
bool TLogStorage::refresh_locked(size_t index, std::string& scratch) {
  Entry& e = entries_[index];
  if (!e.own) return false;
  const uint32_t version = e.own->render_version();
  if (e.rendered && e.version == version && !moves_unversioned_locked(e)) return true;
  // The sizes of all newer entries give the distance to the newest end, so refreshing an entry
  // near that end costs little. The entry's old size must stay in place until replace has used it.
  size_t from_newest = 0;
  for (size_t k = index + 1; k < entries_.size(); ++k) from_newest += entries_[k].size;
  render_locked(e, scratch);
  body_.replace(from_newest, e.size, scratch);
  e.size = static_cast<uint32_t>(scratch.size());
  return true;
}

// Finds where the newest event of a group belongs among the kept entries, or returns false when
// these do not prove the place. With depths 1 2 2 1 and the first entry as parent, the subtree
// ends at position 3.
bool TLogStorage::insertion_point_locked(TLogGroup& storage_group, TLogGroup& parent, int32_t index,
                                         size_t& position) const {
  // The parent's entry and the end of its subtree: the entries after it that are deeper.
  size_t start = 0;  // the first entry of the parent's subtree
  int32_t parent_depth = -1;
  if (&parent != &storage_group) {
    const auto at = group_entries_.find(static_cast<const ILogEvent*>(&parent));
    if (at == group_entries_.end()) return false;
    start = at->second + 1;
    parent_depth = entries_[at->second].depth;
  }
  position = start;
  if (parent_depth < 0) {
    position = entries_.size();
  } else {
    while (position < entries_.size() && entries_[position].depth > parent_depth) ++position;
  }
  // What precedes the event in its group, skipping what the storage does not show.
  std::shared_ptr<ILogEvent> before;
  for (int32_t k = index - 1, tries = 0; k >= 0; --k, ++tries) {
    // Stops after 16 discarded neighbours, as a rebuild then costs less than a long search.
    if (tries == 16) return false;
    auto e = parent.get_entry(k);
    if (e && !discard_.contains(e->log_type())) {
      before = std::move(e);
      break;
    }
  }
  // The parent's subtree must end with it (or with its subtree): then no
  // sibling that came before the event is missing from the file.
  if (!before) return position == start;
  if (position == start) return false;
  const Entry& last = entries_[position - 1];
  if (last.event.get() == before.get()) return true;
  if (before->log_type() != LK_GROUP) return false;
  // The preceding sibling is a group and the last entry may lie deep inside it, so the parents are
  // followed up from that entry until the sibling is met.
  for (auto p = last.own ? last.own->parent_group() : nullptr; p && p.get() != &parent; p = p->parent_group())
    if (static_cast<const ILogEvent*>(p.get()) == before.get()) return true;
  return false;
}

// Applies the noted deliveries to the kept entries without walking the tree, and returns false as
// soon as one does not fit. Deliveries already applied can stay then: entries, sizes and bytes
// still agree, and write_log_file rebuilds from them.
bool TLogStorage::follow_deliveries_locked(TLogGroup& group) {
  if (pending_overflow_) return false;
  std::string scratch;
  const int32_t base_depth = group.depth() + 1;
  for (const auto& event : pending_) {
    auto* own = log_own_event(event.get());
    if (!own || own == &group) return false;
    // The groups it passed through up to the storage's group.
    bool inside = false;
    for (auto p = own->parent_group(); p; p = p->parent_group()) {
      if (p->has_folded()) return false;
      if (p.get() == &group) {
        inside = true;
        break;
      }
      const auto at = group_entries_.find(static_cast<const ILogEvent*>(p.get()));
      if (at == group_entries_.end()) return false;  // a group the file does not show
      // A group on the way up can show its last change, so its line is refreshed even when the
      // delivered event itself is of a discarded kind.
      if (!refresh_locked(at->second, scratch)) return false;
    }
    if (!inside) return false;
    if (const auto* as_group = event->log_type() == LK_GROUP ? dynamic_cast<const TLogGroup*>(own) : nullptr;
        as_group && as_group->has_folded())
      return false;
    // The event itself: known, or appended at the end of the selection.
    const ILogEvent* key = event.get();
    size_t found = entries_.size();
    if (event->log_type() == LK_GROUP) {
      const auto at = group_entries_.find(key);
      if (at != group_entries_.end()) found = at->second;
    } else {
      // An older event missed by this search is not entered twice: insertion_point_locked then
      // meets the event itself where its predecessor should be, and returns false.
      for (size_t k = entries_.size(); k > 0 && k + 64 > entries_.size(); --k)
        if (entries_[k - 1].event.get() == key) {
          found = k - 1;
          break;
        }
    }
    if (found < entries_.size()) {
      if (!refresh_locked(found, scratch)) return false;
      continue;
    }
    if (discard_.contains(event->log_type())) continue;
    const auto parent = own->parent_group();
    const int32_t index = own->index();
    // Only the last entry of its group can be placed this way. Two new events noted for the same
    // group therefore lead to a rebuild, since the first is no longer the last.
    if (!parent || index < 0 || parent->entry_count() != index + 1) return false;
    if (parent->get_entry(index).get() != key) return false;
    size_t position = 0;
    if (!insertion_point_locked(group, *parent, index, position)) return false;
    Entry e;
    e.event = event;
    e.own = own;
    if (parent.get() == &group) {
      e.depth = base_depth;
    } else {
      const auto at = group_entries_.find(static_cast<const ILogEvent*>(parent.get()));
      if (at == group_entries_.end()) return false;
      e.depth = entries_[at->second].depth + 1;
    }
    // Inside the selection the bytes go between their neighbours' and the later entries move up.
    size_t from_newest = 0;
    for (size_t k = position; k < entries_.size(); ++k) from_newest += entries_[k].size;
    add_rendered_locked(e, scratch, from_newest);
    // Groups at or behind the new place move up by one. This comes before the new group's own
    // index is stored, which would be moved as well otherwise.
    for (auto& [g, at] : group_entries_)
      if (at >= position) ++at;
    if (event->log_type() == LK_GROUP) group_entries_[key] = position;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(e));
  }
  pending_.clear();
  return true;
}

// Writes both parts at absolute offsets from 0 and goes on after a partial write. With a head of
// 100 bytes and 300 bytes done, 200 of the body are out and the next call starts there.
bool TLogStorage::write_bytes_locked(std::string_view head, std::string_view body) {
  const int fd = stream_->Handle();
  const size_t total = head.size() + body.size();
  size_t done = 0;
  while (done < total) {
    iovec v[2];
    int n = 0;
    if (done < head.size()) v[n++] = {const_cast<char*>(head.data() + done), head.size() - done};
    const size_t in_body = done > head.size() ? done - head.size() : 0;
    if (in_body < body.size()) v[n++] = {const_cast<char*>(body.data() + in_body), body.size() - in_body};
    const ssize_t w = pwritev(fd, v, n, static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress counts as a failure; the loop would not end otherwise.
    if (w == 0) return false;
    done += static_cast<size_t>(w);
  }
  // The file is cut after the new content is in place, so it is not empty in between; without the
  // cut, the tail of a longer earlier write would remain.
  return ftruncate(fd, static_cast<off_t>(total)) == 0;
}

// Writes the whole selection in pieces and keeps no entries. The newest event comes back in last,
// for the caller to use if the write succeeds.
bool TLogStorage::write_once_locked(ILogGroup& group, const std::shared_ptr<ILogEvent>& stop_at,
                                    const std::string& header, bool header_ansi, std::shared_ptr<ILogEvent>& last) {
  // Both on huge pages for a big tree (log_arena.h): of all a write takes,
  // fresh memory of 4 KiB pages costs the most on a virtual machine.
  using TSelected = std::pair<std::shared_ptr<ILogEvent>, int32_t>;
  std::vector<TSelected, TLogArenaAllocator<TSelected>> selection;
  selection.reserve(static_cast<size_t>(std::max(group.entry_count(), 0)) + 16);
  if (auto* own_group = dynamic_cast<TLogGroup*>(&group)) {
    own_group->walk_selection(
        [&selection](const std::shared_ptr<ILogEvent>& e, int32_t depth) { selection.emplace_back(e, depth); },
        discard_, stop_at.get(), own_group->depth() + 1);
  } else {
    const auto list = std::make_shared<TLogEventList>();
    group.select(list, discard_, stop_at);
    for (int32_t i = 0; i < list->Count(); ++i)
      if (auto e = list->Items(i)) selection.emplace_back(e, e->depth());
  }
  if (!selection.empty()) last = selection.back().first;

  const int fd = stream_->Handle();
  using TOut = std::basic_string<char, std::char_traits<char>, TLogArenaAllocator<char>>;
  // Writes one piece in full and moves at behind it, so pieces follow each other whatever the
  // system accepts at a time.
  auto put = [fd](const TOut& bytes, off_t& at) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t w = pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    at += static_cast<off_t>(bytes.size());
    return true;
  };
  // Windows-1252 first; UTF-8 with a mark from the start again when a text
  // has no form there.
  for (const bool ansi : {header_ansi, false}) {
    TOut out;
    out.reserve(kLogArenaHuge - 1);
    if (!ansi) out += kUtf8Bom;
    out += ansi && !log_text_is_ascii(header) ? Utf8ToAnsi(header) : header;
    off_t at = 0;
    bool again = false;
    std::string bytes;
    Entry entry;
    for (size_t n = 0; n < selection.size(); ++n) {
      // The selection is oldest first. Of 5 events a newest-first file takes index 4 first and 0
      // last.
      const auto& [event, depth] = selection[most_recent_first_ ? selection.size() - 1 - n : n];
      entry.depth = depth;
      entry.own = log_own_event(event.get());
      render_entry(*event, entry, bytes);
      if (ansi && !entry.representable) {
        // Pieces already written do no harm: the second pass starts at offset 0 again and
        // overwrites them.
        again = true;
        break;
      }
      out += ansi && !entry.ascii ? Utf8ToAnsi(bytes) : bytes;
      // Handing over each mebibyte keeps the memory use small however large the tree is.
      if (out.size() >= (1 << 20)) {
        if (!put(out, at)) return false;
        out.clear();
      }
    }
    if (again) continue;
    if (!put(out, at) || ftruncate(fd, at) != 0) {
      log_debug_raised_in("TLogStorage.write_log_file", nullptr);
      return false;
    }
    last_write_ansi_ = ansi;
    return true;
  }
  return false;
}

// Brings the file up to date with the tree, up to stop_at when one is given. False covers a
// disabled storage, a missing group, a file that cannot be opened, a crash being written and a
// failed write.
bool TLogStorage::write_log_file(const std::shared_ptr<ILogEvent>& stop_at) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!enabled_) return false;
  const std::shared_ptr<ILogGroup> group = group_.lock();
  if (!group) return false;
  const std::shared_ptr<ILogRoot> root = root_locked();
  const bool started = group->started();
  if (crash_log_ && !started) {
    // A crash log of a session that stopped cleanly has nothing to tell.
    if (stream_) close_file_locked(true, true);
    return false;
  }
  if (!stream_) {
    if (open_failed_ || !open_file_locked()) return false;
  }

  // What the entries depend on besides their events.
  RenderSettings rs;
  rs.event_header = event_header_;
  rs.use_locale = use_locale_;
  rs.decoration_padding = decoration_padding_;
  rs.decoration_pattern = decoration_pattern_;
  rs.group_indent = group_indent_;
  const auto* own_root = dynamic_cast<const TLogRoot*>(root.get());
  std::shared_ptr<const TFormatSettings> format;
  if (own_root) {
    format = own_root->format_settings(use_locale_);
    rs.format_settings = format.get();
    rs.true_string = own_root->true_string();
    rs.false_string = own_root->false_string();
  }
  bool settings_changed = false;
  if (!(rs == render_settings_)) {
    // The old bytes came from other settings, so no entry may keep them.
    for (Entry& e : entries_) e.rendered = false;
    render_settings_ = rs;
    // With such an item in the header an entry's bytes are never reused; every write renders all
    // of them.
    cacheable_ = event_header_.find("{chrono_") == std::string::npos;
    settings_changed = true;
  }
  // Held from here to the next write: the entries render with it, and the
  // comparison above never meets a later object at a freed one's address.
  render_format_ = std::move(format);
  const std::string header = header_lines_locked(root, started);
  const bool header_ansi = IsAnsiRepresentable(header);

  if (!started && !follow_ok_ && entries_.empty()) {
    // Written once and closed: nothing is kept for a next write, so the
    // entries go to the file as they are rendered.
    if (crash_slot_) {
      crash_slot_release(crash_slot_);
      crash_slot_ = nullptr;
    }
    if (!crash_write_begin(nullptr)) return false;  // a crash is being written
    std::shared_ptr<ILogEvent> last;
    if (!write_once_locked(*group, stop_at, header, header_ansi, last)) return false;
    ++writes_;
    if (last) last_event_ = std::move(last);
    close_file_locked(false, false);
    return true;
  }

  // The crash capture's slot follows the settings.
  const bool for_crash = would_flush_exceptions_locked() && root;
  if (for_crash && !crash_slot_) crash_slot_ = crash_slot_acquire(stream_->Handle());
  if (!for_crash && crash_slot_) {
    crash_slot_release(crash_slot_);
    crash_slot_ = nullptr;
  }
  if (!crash_write_begin(crash_slot_)) return false;  // a crash is being written

  // Read before the walk: a change meanwhile makes the next write walk again.
  const uint64_t silent = log_tree_silent_changes();
  auto* own_group = dynamic_cast<TLogGroup*>(group.get());
  // Following is right only if the noted deliveries are all that changed since the last write. New
  // settings, a cut selection, a foreign group or a change made without a delivery each call for
  // the full walk.
  const bool followed = follow_ok_ && !settings_changed && cacheable_ && !stop_at && own_group &&
                        silent == silent_seen_ && follow_deliveries_locked(*own_group);
  if (!followed || (header_ansi && non_representable_ == 0) != body_ansi_) {
    // Windows-1252 when every character has a form there, else UTF-8 with a mark.
    if (!followed) rebuild_locked(*group, stop_at);
    const bool ansi = header_ansi && non_representable_ == 0;
    if (ansi != body_ansi_) {
      // Set before the second rebuild, which renders in the new encoding. One new character
      // outside Windows-1252 turns the whole file to UTF-8, and it goes back once no such entry is
      // left.
      body_ansi_ = ansi;
      for (Entry& e : entries_) e.rendered = false;
      rebuild_locked(*group, stop_at);
    }
  }
  silent_seen_ = silent;
  // A selection cut at stop_at lacks later events, so it is no base for following.
  follow_ok_ = !stop_at && own_group;
  if (followed) ++followed_;

  const bool ansi = body_ansi_;
  file_head_.clear();
  if (!ansi) file_head_ += kUtf8Bom;
  file_head_ += ansi && !log_text_is_ascii(header) ? Utf8ToAnsi(header) : header;
  // A view into body_, which must not change until the file and the crash slot have been served.
  const std::string_view body = body_.view();

  bool written = false;
  // Exceptions are caught here so that crash_write_end is still reached.
  try {
    written = write_bytes_locked(file_head_, body);
    if (!written) log_debug_raised_in("TLogStorage.write_log_file", nullptr);
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogStorage.write_log_file", &e);
  }
  if (written && crash_slot_) {
    // The template only changes with the settings; the entry's index with every write.
    std::string key = rs.event_header + '\x01' + (ansi ? "a" : "u") + IntToStr(group_indent_) + '\x01' + root->name() +
                      '\x01' + (use_locale_ ? "l" : "n") +
                      IntToStr(static_cast<int64_t>(reinterpret_cast<intptr_t>(rs.format_settings)));
    // The key includes the address of the format settings, which is a valid identity because
    // render_format_ keeps that object alive.
    if (key != crash_tmpl_key_) {
      prepare_crash_template_locked(root, ansi, crash_tmpl_);
      crash_tmpl_key_ = std::move(key);
    }
    crash_tmpl_.index = root->entry_count();
    // Where a crash entry belongs: behind the header when the newest comes first, else at the end.
    // A head of 400 bytes and a body of 1000 give 400 or 1400.
    const size_t insert_at = file_head_.size() + (most_recent_first_ ? 0 : body.size());
    const auto* as_root = dynamic_cast<const ILogRoot*>(group.get());
    crash_slot_update(crash_slot_, root.get(), as_root == root.get(), file_head_, body, insert_at, &crash_tmpl_);
  }
  crash_write_end(crash_slot_);
  if (!written) {
    // The kept entries may no longer match the file, so the next write walks the tree again.
    follow_ok_ = false;
    return false;
  }
  ++writes_;
  last_write_ansi_ = ansi;
  if (!entries_.empty()) last_event_ = entries_.back().event;
  if (!started) {
    // Written for good: nothing is kept for a next write, which starts the file anew.
    close_file_locked(false, false);
  }
  return true;
}

void TLogStorage::on_event_added(const std::shared_ptr<ILogEvent>& event) { event_added(event); }

void TLogStorage::on_own_event_added(const std::shared_ptr<TLogEvent>& event) { event_added(event); }

template <typename Event>
void TLogStorage::event_added(const std::shared_ptr<Event>& event) {
  // Without an open file and flush kinds a delivery has nothing to do: the
  // storage's lock is not taken, which every committing thread would.
  if (!event || !takes_deliveries_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Every delivery is noted, of a shown kind or not: the groups it passed
  // through changed too.
  if (stream_ && follow_ok_ && !pending_overflow_) {
    // At most 4096 events are held for a write that may be long in coming. Beyond that the list is
    // given up for a full walk.
    if (pending_.size() < 4096)
      pending_.push_back(event);
    else
      pending_overflow_ = true;
  }
  const Tlog_kind kind = event->log_type();
  if (discard_.contains(kind)) return;
  // An event of another kind starts no write, but it is already noted and reaches the file with
  // the next one.
  if (!enabled_ || !flush_on_.contains(kind)) return;
  // The file shows the event as it is now: nothing to write. The whole
  // subtree is written otherwise, also what came after the event.
  if (already_written_locked(event.get())) return;
  write_log_file(nullptr);
}

}  // namespace qel
