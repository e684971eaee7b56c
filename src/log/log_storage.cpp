#include "log/log_storage.h"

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

std::string folder_of(const std::string& file_name) {
  const size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : file_name.substr(0, slash);
}

// The program's lines of the header, the same for every file of the process.
const std::string& program_header_lines() {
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
void append_indented(std::string& out, std::string_view text, size_t indent) {
  size_t pos = 0;
  bool first = true;
  while (true) {
    const size_t e = text.find_first_of("\r\n", pos);
    if (!first) {
      out += kLogLineBreak;
      out.append(indent, ' ');
    }
    first = false;
    out.append(text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
    if (e == std::string_view::npos) break;
    pos = e + 1;
    if (text[e] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  out += kLogLineBreak;
}

}  // namespace

std::shared_ptr<TLogStorage> TLogStorage::Create() { return std::make_shared<TLogStorage>(Key{}); }

TLogStorage::TLogStorage(Key) {}

TLogStorage::~TLogStorage() {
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
void TLogStorage::set_flush_on(Tlog_kinds value) { locked_set(lock_, flush_on_, value); }
void TLogStorage::set_group_indent(int32_t value) { locked_set(lock_, group_indent_, value); }
void TLogStorage::set_most_recent_first(bool value) { locked_set(lock_, most_recent_first_, value); }
void TLogStorage::set_on_select(TOnSelectLogEvent value) { locked_set(lock_, on_select_, std::move(value)); }
void TLogStorage::set_use_locale(bool value) { locked_set(lock_, use_locale_, value); }
void TLogStorage::set_fq_filename(const std::string& value) { locked_set(lock_, explicit_fq_filename_, value); }

void TLogStorage::set_group(const std::shared_ptr<ILogGroup>& value) {
  std::shared_ptr<ILogRoot> root;
  for (std::shared_ptr<ILogGroup> g = value; g && !root; g = g->parent()) root = std::dynamic_pointer_cast<ILogRoot>(g);
  std::lock_guard<std::recursive_mutex> g(lock_);
  group_ = value;
  root_ = root;
}

void TLogStorage::set_enabled(bool value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (value == enabled_) return;
  enabled_ = value;
  if (value) return;
  last_event_.reset();
  if (stream_) close_file_locked(crash_log_, true);
  open_failed_ = false;
}

void TLogStorage::preset_crashlog(const std::string& aname) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  file_name_ = aname;
  most_recent_first_ = true;
  flush_interval_ = 0;
  discard_ = Tlog_kinds();
  flush_on_ = kAllLogKinds;
  use_locale_ = false;
  crash_log_ = true;
}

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
}

bool TLogStorage::file_open() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return stream_ != nullptr;
}

uint64_t TLogStorage::write_count() const { return locked_get(lock_, writes_); }

// ---- the file -----------------------------------------------------------------------------------------

std::shared_ptr<ILogRoot> TLogStorage::root_locked() const { return root_.lock(); }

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
  auto stream = std::make_unique<TQelFileStream>(name, false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!stream->Opened()) {
    open_failed_ = true;
    return false;
  }
  stream_ = std::move(stream);
  if (crash_log_) {
    if (const auto root = root_locked()) {
      registered_crash_ = true;
      root->register_crash(shared_from_this());
    }
  }
  return true;
}

void TLogStorage::close_file_locked(bool unregister, bool remove_file) {
  const std::string name = stream_ ? stream_->FileName() : std::string();
  crash_slot_release(crash_slot_);
  crash_slot_ = nullptr;
  stream_.reset();
  if (unregister && registered_crash_) {
    registered_crash_ = false;
    if (const auto root = root_locked()) root->unregister_crash(shared_from_this());
  }
  // Removed here too: the crash list may not have been writable.
  if (remove_file && !name.empty()) DeleteFileShared(name);
}

bool TLogStorage::would_flush_exceptions_locked() const {
  return enabled_ && flush_on_.contains(LK_EXCEPTION) && !discard_.contains(LK_EXCEPTION);
}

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

void TLogStorage::render_entry(const TLogGroup::TSelected& sel, CachedEntry& out) const {
  ILogEvent& e = *sel.event;
  out.bytes.clear();
  std::string text = use_locale_ ? e.local_or_native_text() : e.text();
  if (text.empty()) {
    out.ascii = true;
    return;
  }
  const Tlog_kind kind = e.log_type();
  if (kind == LK_DECORATION && decoration_padding_ > 0 && !decoration_pattern_.empty())
    text = PadText(text, decoration_padding_, 1, decoration_pattern_);
  std::string head = e.preprocess(event_header_, use_locale_, true);
  if (sel.depth > 0 && group_indent_ > 0)
    head.append(static_cast<size_t>(sel.depth) * static_cast<size_t>(group_indent_), ' ');
  const uint32_t repeats = e.repeat_count();
  if (repeats > 0) {
    const std::string duration = log_duration_text(e.last_when() - e.when());
    std::string line;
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
  out.bytes.reserve(head.size() + text.size() + 8);
  out.bytes = head;
  append_indented(out.bytes, text, Utf8Length(head));
  out.ascii = log_text_is_ascii(out.bytes);
}

bool TLogStorage::already_written_locked(const std::shared_ptr<ILogEvent>& event) const {
  if (!stream_ || !cacheable_) return false;
  // A delivery is nearly always of one of the newest events; an older one
  // that is not found here is simply written again.
  const size_t n = cache_.size();
  for (size_t k = n; k > 0 && k + 64 > n; --k) {
    const CachedEntry& c = cache_[k - 1];
    if (c.key != event.get()) continue;
    return c.own && c.id == event->id() && c.version == c.own->render_version();
  }
  return false;
}

void TLogStorage::crash_entry_template(TCrashEntryTemplate& t) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (const auto root = root_locked()) prepare_crash_template_locked(root, last_write_ansi_, t);
}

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
  t.index = root->entry_count();
  const std::string name = root->name();
  t.group_name = enc(name);
  t.group_prefix = enc(strip_guid(name));
  t.module = enc(log_module_name());
  t.pid = log_process_id();
  t.root_ticks = root->ticks();
  t.root_when = root->when();
  const auto* own_root = dynamic_cast<const TLogRoot*>(root.get());
  TFormatSettings fs = own_root ? *own_root->format_settings(use_locale_) : TFormatSettings::EnUS();
  t.chrono_time = enc(FormatDateTime(fs.LongTimeFormat, 0, fs));
  t.chrono_time_short = enc(FormatDateTime(fs.ShortTimeFormat, 0, fs));
  t.chrono_percent = enc(FloatToStrF(0, TFloatFormat::ffNumber, 4, 2, fs));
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
  if (const auto* own_root = dynamic_cast<const TLogRoot*>(root.get())) {
    rs.format_settings = own_root->format_settings(use_locale_).get();
    rs.true_string = own_root->true_string();
    rs.false_string = own_root->false_string();
  }
  if (!(rs == render_settings_)) {
    for (CachedEntry& e : cache_) e.rendered = false;
    render_settings_ = rs;
    cacheable_ = event_header_.find("{chrono_") == std::string::npos;
  }

  std::vector<TLogGroup::TSelected> selection;
  selection.reserve(cache_.size() + 16);
  if (const auto* own_group = dynamic_cast<const TLogGroup*>(group.get())) {
    own_group->select_with_depth(selection, discard_, stop_at.get(), own_group->depth() + 1);
  } else {
    const auto list = std::make_shared<TLogEventList>();
    group->select(list, discard_, stop_at);
    for (int32_t i = 0; i < list->Count(); ++i) {
      auto e = list->Items(i);
      auto* own = dynamic_cast<TLogEvent*>(e.get());
      const int32_t depth = e->depth();
      selection.push_back({std::move(e), own, depth});
    }
  }

  std::vector<CachedEntry> next(selection.size());
  size_t j = 0;  // where the last selection is matched
  bool ascii = true;
  for (size_t i = 0; i < selection.size(); ++i) {
    const TLogGroup::TSelected& sel = selection[i];
    CachedEntry& entry = next[i];
    const ILogEvent* key = sel.event.get();
    const uint32_t id = sel.event->id();
    if (cacheable_) {
      // The same event at the same place, or a few places on (events removed).
      const size_t end = std::min(cache_.size(), j + 8);
      size_t k = j;
      while (k < end && !(cache_[k].key == key && cache_[k].id == id)) ++k;
      if (k < end) {
        entry = std::move(cache_[k]);
        cache_[k].key = nullptr;
        j = k + 1;
      }
    }
    if (!entry.key) {
      entry.key = key;
      entry.id = id;
      entry.own = sel.own ? sel.own : dynamic_cast<TLogEvent*>(sel.event.get());
    }
    // The version is read before the texts: a change after it shows as a new version next time.
    const uint32_t version = entry.own ? entry.own->render_version() : 0;
    if (!entry.rendered || !entry.own || !cacheable_ || entry.version != version || entry.depth != sel.depth) {
      render_entry(sel, entry);
      entry.version = version;
      entry.depth = sel.depth;
      entry.rendered = true;
    }
    ascii = ascii && entry.ascii;
  }
  cache_.swap(next);
  std::vector<const CachedEntry*> entries;
  entries.reserve(cache_.size());
  for (const CachedEntry& e : cache_)
    if (!e.bytes.empty()) entries.push_back(&e);

  // Windows-1252 when every character has a form there, else UTF-8 with a mark.
  const std::string header = header_lines_locked(root, started);
  bool ansi = ascii && log_text_is_ascii(header);
  bool convert = false;
  if (!ansi) {
    ansi = IsAnsiRepresentable(header);
    for (size_t i = 0; ansi && i < entries.size(); ++i)
      if (!entries[i]->ascii && !IsAnsiRepresentable(entries[i]->bytes)) ansi = false;
    convert = ansi;
  }
  content_.clear();
  if (!ansi) content_ += kUtf8Bom;
  content_ += convert ? Utf8ToAnsi(header) : header;
  const size_t after_header = content_.size();
  auto put = [&](const CachedEntry* e) {
    if (convert && !e->ascii)
      content_ += Utf8ToAnsi(e->bytes);
    else
      content_ += e->bytes;
  };
  if (most_recent_first_) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) put(*it);
  } else {
    for (const CachedEntry* e : entries) put(e);
  }

  // The crash capture's slot follows the settings.
  const bool for_crash = would_flush_exceptions_locked() && root;
  if (for_crash && !crash_slot_) crash_slot_ = crash_slot_acquire(stream_->Handle());
  if (!for_crash && crash_slot_) {
    crash_slot_release(crash_slot_);
    crash_slot_ = nullptr;
  }

  if (!crash_write_begin(crash_slot_)) return false;  // a crash is being written
  bool written = false;
  try {
    stream_->Seek(0, TSeekOrigin::soBeginning);
    if (!content_.empty()) stream_->WriteBuffer(content_.data(), static_cast<int32_t>(content_.size()));
    stream_->SetSize(static_cast<int64_t>(content_.size()));
    written = true;
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogStorage.write_log_file", &e);
  }
  if (written && crash_slot_) {
    TCrashEntryTemplate tmpl;
    prepare_crash_template_locked(root, ansi, tmpl);
    const size_t insert_at = most_recent_first_ ? after_header : content_.size();
    const auto* as_root = dynamic_cast<const ILogRoot*>(group.get());
    crash_slot_update(crash_slot_, root.get(), as_root == root.get(), content_, insert_at, tmpl);
  }
  crash_write_end(crash_slot_);
  if (!written) return false;
  ++writes_;
  last_write_ansi_ = ansi;
  if (!selection.empty()) last_event_ = selection.back().event;
  if (!started) close_file_locked(false, false);
  return true;
}

void TLogStorage::on_event_added(const std::shared_ptr<ILogEvent>& event) {
  if (!event) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Tlog_kind kind = event->log_type();
  if (discard_.contains(kind)) return;
  if (!enabled_ || !flush_on_.contains(kind)) return;
  // The file shows the event as it is now: nothing to write. The whole
  // subtree is written otherwise, also what came after the event.
  if (already_written_locked(event)) return;
  write_log_file(nullptr);
}

}  // namespace qel
