/*
 * Loads logs from files, folders and crash lists back into a tree of events under a given
 * TLogGroup. log_load_from_file checks nesting, repeats and the load budgets, then branches: a
 * folder or a crash list becomes one sub-group per entry, each loaded by LoadFromFile, while any
 * other file goes to load_stream. That one decodes the bytes into lines and looks at the leading
 * block of colon lines to pick OwnFormatReader or load_legacy. The budgets live in thread-local
 * counters that the outermost load resets. fire_loaded reports the outcome of a stream or a list
 * to the root's handler.
 */
#include "log/log_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/debug_output.h"
#include "common/various_utils.h"
#include "filesystem/stream_utils.h"
#include "log/log_file_format.h"
#include "log/log_group.h"
#include "log/log_info_items.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Crash lists may name crash lists, and folders: a load never enters a file
// or folder it is already inside of (by its device and inode, so a link or
// another spelling of the path counts as the same), nests at most
// kMaxNesting deep, and one outermost load loads at most kMaxLoads files and
// folders in all, however often lists name each other's files: a few lists
// each naming the next twice would otherwise load without end. Nor does it
// read more than kMaxLoadBytes of files in all (a list may name any file of
// the machine, and every file read is held as its events): a file that
// would pass that is not loaded, and a file is read up to the size it had
// when the load came to it, however it grows meanwhile.
constexpr int kMaxNesting = 16;
constexpr int kMaxLoads = 10000;
constexpr int64_t kMaxLoadBytes = int64_t{256} << 20;
// Kept per thread, so loads on different threads neither share a budget nor need a lock.
thread_local int t_nesting = 0;
thread_local int t_loads = 0;
thread_local int64_t t_load_bytes = 0;
thread_local std::vector<std::pair<dev_t, ino_t>> t_loading;

struct NestingGuard {
  NestingGuard() {
    // Only the outermost load, which finds the depth at 0, clears the totals. Clearing them at a
    // deeper level would hand every listed file a fresh budget.
    if (t_nesting++ == 0) {
      t_loads = 0;
      t_load_bytes = 0;
    }
  }
  ~NestingGuard() { --t_nesting; }
};

// Marks a file or folder as being loaded for as long as the guard lives. The entries form a stack,
// so guards must end in reverse order of creation, and a copied guard would pop one entry too
// many; hence no copying.
struct LoadingGuard {
  explicit LoadingGuard(const struct stat& st) { t_loading.emplace_back(st.st_dev, st.st_ino); }
  ~LoadingGuard() { t_loading.pop_back(); }
  LoadingGuard(const LoadingGuard&) = delete;
  LoadingGuard& operator=(const LoadingGuard&) = delete;
};

bool already_loading(const struct stat& st) {
  return std::find(t_loading.begin(), t_loading.end(), std::make_pair(st.st_dev, st.st_ino)) != t_loading.end();
}

std::shared_ptr<TLogGroup> self_of(TLogGroup& g) { return g.self_ref(); }

// A group without a root, or a root without a handler, is passed over. A std::exception from the
// handler is only reported, so it cannot turn a finished load into a failed one.
void fire_loaded(TLogGroup& g, ELogLoadType type) {
  const std::shared_ptr<TLogRoot> root = g.root();
  if (!root) return;
  const TOnLogFileLoaded handler = root->OnLogFileLoaded();
  if (!handler) return;
  try {
    handler(*root, self_of(g), type);
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogGroup.OnLogFileLoaded", &e);
  }
}

void set_group_text(TLogGroup& g, const std::string& text) {
  g.set_text(text);
  g.set_local_text(text);
}

// At most limit bytes of the stream; more_left tells whether it had more.
std::string read_up_to(TStream& stream, int64_t limit, bool* more_left = nullptr) {
  std::string bytes;
  char buffer[65536];
  if (more_left) *more_left = false;
  for (;;) {
    // With a limit of 10 and more_left given, the first request is for 11 bytes. A stream of 10
    // yields 10, and the extra one-byte read finds its end; a full read of 11 sets more_left, and
    // the chunk that went over is not appended. Without more_left the loop stops at exactly 10.
    const int64_t room = limit - static_cast<int64_t>(bytes.size());
    // One byte beyond the limit tells a stream that ends there from a longer one.
    const int64_t want = std::min<int64_t>(sizeof buffer, room + (more_left ? 1 : 0));
    if (want <= 0) break;
    const int32_t n = stream.Read(buffer, static_cast<int32_t>(want));
    if (n <= 0) break;
    if (n > room) {
      if (more_left) *more_left = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The byte length of the first n characters (code points) of s from pos.
size_t chars_to_bytes(std::string_view s, size_t pos, size_t n) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are stepped over with the byte that
  // began it. A string that ends early gives the bytes there are, so the result does not reach
  // past its end.
  size_t i = pos;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i - pos;
}

TDateTime date_part(TDateTime t) { return std::trunc(t); }
// The fraction of a TDateTime counts forward even in negative values, so the sign is dropped:
// -1.25 is day -1 at 06:00, and the parts are -1 and 0.25.
TDateTime time_part(TDateTime t) { return std::fabs(t - std::trunc(t)); }

// ---- the own format ---------------------------------------------------------------------------

struct Column {
  Log_info_item item;
  size_t width;         // characters
  std::string literal;  // what the header has after the placeholder
};

struct Layout {
  std::string lead;  // literal text before the first placeholder
  std::vector<Column> columns;
  bool has_date = false, has_time = false, has_last_date = false, has_last_time = false;
  bool has_repeat = false;
};

// Columns the reader cannot cut, because their values run to the text.
bool unreadable_column(Log_info_item item) {
  return item == lii_text || item == lii_module || item == lii_context || item == lii_variant ||
         item == lii_group_prefix;
}

// The layout of an event header, read as the writer expands it: "{name}"
// of a known item is a column, any other text is literal.
bool parse_layout(const std::string& header, Layout& layout) {
  // Text gathered here belongs to the placeholder before it, or to lead while there is none.
  // flush_literal must therefore run before a new column is pushed, or the text would land behind
  // the wrong placeholder.
  std::string literal;
  size_t i = 0;
  auto flush_literal = [&] {
    if (layout.columns.empty())
      layout.lead += literal;
    else
      layout.columns.back().literal += literal;
    literal.clear();
  };
  while (i < header.size()) {
    const size_t open = header.find('{', i);
    if (open == std::string::npos) break;
    literal += header.substr(i, open - i);
    const size_t close = header.find('}', open + 1);
    const Log_info_item item = close == std::string::npos
                                   ? nb_info_items
                                   : find_log_info_item(std::string_view(header).substr(open + 1, close - open - 1));
    if (item == nb_info_items) {
      // An unknown name or an unclosed brace is ordinary text. Only the brace itself is consumed,
      // so a placeholder starting inside the supposed name is still found: in "{x{name}" the scan
      // goes on at x and reaches {name}.
      literal += '{';
      i = open + 1;
      continue;
    }
    if (unreadable_column(item)) return false;
    flush_literal();
    layout.columns.push_back({item, static_cast<size_t>(log_info_table[item].width), {}});
    switch (item) {
      case lii_date:
      case lii_date_short:
        layout.has_date = true;
        break;
      case lii_time:
      case lii_time_short:
        layout.has_time = true;
        break;
      case lii_last_date:
      case lii_last_date_short:
        layout.has_last_date = true;
        break;
      case lii_last_time:
      case lii_last_time_short:
        layout.has_last_time = true;
        break;
      case lii_repeat_count:
        layout.has_repeat = true;
        break;
      default:
        break;
    }
    i = close + 1;
  }
  if (i < header.size()) literal += header.substr(i);
  flush_literal();
  return true;
}

struct Entry {
  std::string line;
  std::vector<std::string> continuation;
};

struct OwnHeader {
  // Keys keep their leading colon. A missing key and one with an empty value both give an empty
  // string from get(), so has() is needed to tell them apart.
  std::unordered_map<std::string, std::string> values;  // by lower-case key
  std::string get(const char* key) const {
    const auto it = values.find(LowerCase(key));
    return it == values.end() ? std::string() : it->second;
  }
  bool has(const char* key) const { return values.count(LowerCase(key)) != 0; }
};

// Turns the lines of the framework's own format into events of group_. It holds references to the
// group and the lines, which must outlive it. run() depends on its order: the header block
// supplies formats, session start and layout, and load_entry needs all of them.
class OwnFormatReader {
 public:
  OwnFormatReader(TLogGroup& group, const std::vector<std::string>& lines) : group_(group), lines_(lines) {}

  bool run() {
    read_header();
    const bool crash = !header_.has(kLogKeyStdLog) && header_.has(kLogKeyCrashLog);
    const std::string file_name = header_.get(crash ? kLogKeyCrashLog : kLogKeyStdLog);
    library_ = SameText(header_.get(kLogKeyLibrary), "true");
    newest_first_ = SameText(header_.get(kLogKeyMostRecent), "first");
    event_header_ = header_.get(kLogKeyEventHeader);
    stopped_ = SameText(header_.get(kLogKeyStatus), "stopped");
    group_indent_ = StrToIntDef(Trim(header_.get(kLogKeyGroupIndent)), 4);
    crash_ = crash;
    for (int k = 0; k < 4; ++k) {
      static constexpr const char* kKeys[4] = {kLogKeyLongDateFormat, kLogKeyShortDateFormat, kLogKeyLongTimeFormat,
                                               kLogKeyShortTimeFormat};
      formats_[k] = header_.get(kKeys[k]);
    }
    session_start_ = session_start(file_name);

    Layout layout;
    if (!parse_layout(AnsiDequotedStr(event_header_, '\''), layout)) return false;
    // The locale fills in what the file's header does not state. The decimal point and the four
    // formats are then fixed, so that entries are parsed as the file describes them and not as
    // this machine writes dates.
    settings_ = TFormatSettings::UserLocale();
    settings_.DecimalSeparator = '.';
    settings_.LongDateFormat = formats_[0];
    settings_.ShortDateFormat = formats_[1];
    settings_.LongTimeFormat = formats_[2];
    settings_.ShortTimeFormat = formats_[3];

    std::vector<Entry> entries = collect_entries();
    // Entries must run from oldest to newest: a group's line has to come before the lines inside
    // it, and the midnight correction compares each time with the one before. Whole entries are
    // swapped, so continuation lines stay with theirs.
    if (newest_first_) std::reverse(entries.begin(), entries.end());

    std::vector<std::pair<size_t, std::shared_ptr<ILogGroup>>> nesting;  // indent, group
    TDateTime previous = 0;
    for (const Entry& entry : entries) load_entry(layout, entry, nesting, previous);
    add_header_info();
    return true;
  }

 private:
  // The block ends at the first blank line after a value or at the first line that does not start
  // with a colon. A value is everything after the first equals sign, and a key given twice keeps
  // its first value.
  void read_header() {
    for (const std::string& line : lines_) {
      const std::string t = Trim(line);
      if (t.empty()) {
        if (!header_.values.empty()) break;
        continue;
      }
      if (t[0] != ':') break;
      const size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = LowerCase(t.substr(0, eq));
      if (!header_.values.count(key)) header_.values.emplace(key, t.substr(eq + 1));
    }
  }

  // The file name's stamp "<name>.yyyymmdd.hhnnss.zzz.log" gives the start.
  TDateTime session_start(const std::string& name) const {
    TDateTime start = Now();
    // "app.20240131.235959.000.log" splits into five parts, of which index 1 is the date and index
    // 2 the time; counting from the end lets the name itself contain dots. The milliseconds are
    // not read. A part that does not parse leaves that half of the current time in place.
    const std::vector<std::string> parts = SplitString(name, '.');
    if (parts.size() < 4) return start;
    const std::string& d = parts[parts.size() - 4];
    const std::string& t = parts[parts.size() - 3];
    auto digits = [](const std::string& s, size_t n) {
      return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    TDateTime date = 0, time = 0;
    if (digits(d, 8) &&
        TryEncodeDate(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2)), date))
      start = date + time_part(start);
    if (digits(t, 6) &&
        TryEncodeTime(std::stoi(t.substr(0, 2)), std::stoi(t.substr(2, 2)), std::stoi(t.substr(4, 2)), 0, time))
      start = date_part(start) + time;
    return start;
  }

  // After the header block: each entry is a line that starts with a
  // character and the lines under it that start with a blank.
  std::vector<Entry> collect_entries() const {
    size_t i = 0;
    while (i < lines_.size() && is_blank(lines_[i])) ++i;
    while (i < lines_.size() && !Trim(lines_[i]).empty() && Trim(lines_[i])[0] == ':') ++i;
    while (i < lines_.size() && is_blank(lines_[i])) ++i;
    std::vector<Entry> entries;
    for (; i < lines_.size(); ++i) {
      const std::string& line = lines_[i];
      if (line.empty()) continue;
      // The comparison is unsigned because a byte of a non-ASCII character can be negative as a
      // plain char, and the line would then pass for a continuation.
      const bool continuation = static_cast<unsigned char>(line[0]) <= ' ';
      if (!continuation) {
        entries.push_back({line, {}});
      } else if (!entries.empty()) {
        entries.back().continuation.push_back(line);
      }
      // A continuation line before any entry has nothing to belong to.
    }
    return entries;
  }

  bool parse_in(std::string_view value, const std::string& format, TDateTime& out) const {
    const std::string v = Trim(value);
    if (v.empty()) return false;
    if (!TryParseDateTime(v, format, out, settings_) &&
        !TryParseDateTime(v, StringReplace(format, "\"", ""), out, settings_))
      return false;
    // A date written without its year is in the year of the session.
    if (format.find_first_of("yY") == std::string::npos && out != 0 && std::trunc(out) != 0) {
      // Only month and day are kept from the parsed date. A 29 February in a session year that has
      // none fails here, and the caller keeps the date it had.
      const TDateTimeParts p = DecodeDateTime(out);
      const TDateTimeParts start = DecodeDateTime(session_start_);
      TDateTime d = 0;
      if (!TryEncodeDate(start.year, p.month, p.day, d)) return false;
      out = d + time_part(out);
    }
    return true;
  }

  // Cuts the line into columns from left to right, takes what is left as the text, and places the
  // event by that text's indent. nesting and previous carry state from one entry to the next, so
  // entries have to be passed in order.
  void load_entry(const Layout& layout, const Entry& entry,
                  std::vector<std::pair<size_t, std::shared_ptr<ILogGroup>>>& nesting, TDateTime& previous) {
    uint64_t thread_id = 0;
    int64_t ticks = 0;
    uint32_t repeat = 0;
    TDateTime when = layout.has_time || layout.has_date ? session_start_ : Now();
    TDateTime last = layout.has_last_time || layout.has_last_date ? session_start_ : when;
    Tlog_kind kind = LK_INFO;
    bool date_read = false;

    const std::string& line = entry.line;
    size_t pos = std::min(line.size(), chars_to_bytes(line, 0, Utf8Length(layout.lead)));
    for (const Column& col : layout.columns) {
      // Example: width 4, literal " " and the line "12345 text". The search for the literal starts
      // after four characters and finds the blank at byte 5, so the value is "12345" and the next
      // column starts at byte 6. Searching only past the width keeps padding inside a value from
      // ending it early, while values longer than their column are still read whole.
      size_t len = chars_to_bytes(line, pos, col.width);
      size_t skip = 0;
      if (!col.literal.empty()) {
        const size_t at = line.find(col.literal, col.width > 0 ? pos + len : pos);
        if (at != std::string::npos) {
          len = at - pos;
          skip = col.literal.size();
        } else {
          skip = chars_to_bytes(line, pos + len, Utf8Length(col.literal));
        }
      }
      const std::string_view value = std::string_view(line).substr(pos, len);
      pos = std::min(line.size(), pos + len + skip);
      TDateTime t = 0;
      switch (col.item) {
        case lii_thread_id: {
          const int64_t v = StrToInt64Def(Trim(value), 0);
          thread_id = static_cast<uint64_t>(v < 0 ? -v : v);
          break;
        }
        case lii_type: {
          // The name must match exactly, upper and lower case included; one that is unknown leaves
          // the kind at LK_INFO.
          const std::string name = Trim(value);
          for (int k = 0; k < kLogKindCount; ++k)
            if (log_kind_text(k) == name) kind = static_cast<Tlog_kind>(k);
          break;
        }
        case lii_ticks:
          ticks = StrToInt64Def(Trim(value), 0);
          break;
        case lii_date:
        case lii_date_short:
          if (parse_in(value, col.item == lii_date ? formats_[0] : formats_[1], t)) {
            // Only the date half is replaced, as the time cases replace only theirs, so the
            // columns may come in either order.
            when = date_part(t) + time_part(when);
            date_read = true;
          }
          break;
        case lii_time:
        case lii_time_short:
          if (parse_in(value, col.item == lii_time ? formats_[2] : formats_[3], t))
            when = date_part(when) + time_part(t);
          break;
        case lii_last_date:
        case lii_last_date_short:
          if (parse_in(value, col.item == lii_last_date ? formats_[0] : formats_[1], t))
            last = date_part(t) + time_part(last);
          break;
        case lii_last_time:
        case lii_last_time_short:
          if (parse_in(value, col.item == lii_last_time ? formats_[2] : formats_[3], t))
            last = date_part(last) + time_part(t);
          break;
        case lii_repeat_count:
          repeat = static_cast<uint32_t>(std::max(0, StrToIntDef(Trim(value), 0)));
          break;
        default:
          break;  // columns the reader does not need
      }
    }
    const std::string rest = line.substr(pos);
    // An entry with no text is dropped along with its continuation lines, and does not touch
    // previous or nesting.
    if (is_blank(rest)) return;
    const size_t first = rest.find_first_not_of(" \t");
    const size_t indent = Utf8Length(std::string_view(rest).substr(0, first));
    // The position of the text in the line: continuation lines are indented to it.
    const size_t text_column = Utf8Length(std::string_view(line).substr(0, pos)) + indent;

    // A session running past midnight: without a date column the times go
    // back by most of a day.
    if (layout.has_time && !layout.has_date && !date_read && previous > 0) {
      while (when < previous - 0.5) when += 1;
      // With 23:59 as previous, 00:01 lies more than half a day back and moves on by one day. A
      // step back of a few minutes, as between entries written out of order, stays as it is.
      if (!layout.has_last_date)
        while (last < when - 0.5) last += 1;
    }
    // Stored after the correction, so that the next entry, still dated from the session start, is
    // moved on by as many days.
    if (layout.has_time || layout.has_date) previous = when;

    std::vector<std::string> more;
    for (const std::string& c : entry.continuation) {
      // At most text_column blanks go, so indentation that belongs to the text survives: with the
      // text at column 30, a line with 34 blanks keeps 4.
      size_t strip = 0;
      while (strip < c.size() && strip < text_column && (c[strip] == ' ' || c[strip] == '\t')) ++strip;
      more.push_back(c.substr(strip));
    }
    if (!layout.has_repeat && !more.empty()) {
      // The writer's repeat line, when the header has no column for the count.
      const std::string& tail = more.back();
      static constexpr std::string_view kHead = "^^^Repeated ", kMid = " Times in ";
      if (tail.size() > kHead.size() + 3 && tail.compare(0, kHead.size(), kHead) == 0 &&
          tail.compare(tail.size() - 3, 3, "^^^") == 0) {
        const size_t mid = tail.find(kMid, kHead.size());
        int32_t n = 0;
        if (mid != std::string::npos && TryStrToInt(tail.substr(kHead.size(), mid - kHead.size()), n) && n > 1) {
          // "^^^Repeated 3 Times in ...^^^" counts the first occurrence as well, so 3 becomes a
          // repeat of 2. The line is then removed from the text; a count below 2 leaves it there.
          repeat = static_cast<uint32_t>(n - 1);
          more.pop_back();
        }
      }
    }

    while (!nesting.empty() && indent <= nesting.back().first) nesting.pop_back();
    // Groups whose indent is not smaller than this line's have ended. After a group at indent 0, a
    // line at 4 goes into it, while a line at 0 closes it and lands beside it.
    std::shared_ptr<ILogGroup> current =
        nesting.empty() ? std::shared_ptr<ILogGroup>(self_of(group_)) : nesting.back().second;

    std::string text = rest.substr(first);
    for (const std::string& m : more) text += std::string(kLogLineBreak) + m;
    text = Trim(text);

    std::shared_ptr<TLogEvent> loaded;
    if (kind == LK_GROUP) {
      Tgroup_kind seed = GK_NONE;
      for (int k = 1; k < kGroupKindCount; ++k) {
        const std::string_view prefix = group_kind_prefix(k);
        const size_t at = text.find(prefix);
        if (at != std::string::npos) {
          seed = static_cast<Tgroup_kind>(k);
          text.erase(at, prefix.size());
          break;
        }
      }
      std::shared_ptr<ILogGroup> sub;
      current->add_seeded_group(sub, seed);
      sub->Add(Trim(text), nullptr, true);
      nesting.emplace_back(indent, sub);
      loaded = std::dynamic_pointer_cast<TLogEvent>(sub);
    } else {
      const std::shared_ptr<ILogEvent> e = current->new_event(kind);
      loaded = std::dynamic_pointer_cast<TLogEvent>(e);
      e->BeginUpdate();
      e->Add(text, nullptr, true);
      // The last argument counts the entry's own line and the continuation lines left after a
      // repeat line was taken off: two left give 3.
      if (loaded) loaded->restore_loaded(e->thread_id(), e->ticks(), -1, -1, 0, static_cast<int32_t>(more.size()) + 1);
      e->EndUpdate();
    }
    if (loaded) {
      loaded->BeginUpdate();
      // -1 is passed where the header has no column for a stamp, rather than the default this
      // method began with.
      loaded->restore_loaded(thread_id, ticks, layout.has_time || layout.has_date ? when : -1,
                             layout.has_last_time || layout.has_last_date ? last : -1, repeat, -1);
      loaded->EndUpdate();
    }
  }

  // Runs after the entries, so the summary is added last. It shows values as read from the header,
  // with the date and time formats stripped of double quotes, and names either the host and the
  // library or the application, depending on library_.
  void add_header_info() {
    std::shared_ptr<ILogGroup> info;
    group_.add_seeded_group(info, GK_NONE);
    info->Add("Header info", nullptr, true);
    if (auto own = std::dynamic_pointer_cast<TLogEvent>(info))
      own->restore_loaded(own->thread_id(), own->ticks(), session_start_, session_start_, 0, -1);
    const std::shared_ptr<ILogEvent> e = info->new_event(LK_INFO);
    auto flag = [](bool v) { return std::string(v ? "True" : "False"); };
    auto plain = [](const std::string& s) { return StringReplace(s, "\"", ""); };
    e->BeginUpdate();
    if (auto own = std::dynamic_pointer_cast<TLogEvent>(e))
      own->restore_loaded(own->thread_id(), own->ticks(), session_start_, session_start_, 0, -1);
    e->Add("Group indent      : %d", {group_indent_}, nullptr, true);
    e->Add("Most recent first : %s", {flag(newest_first_)}, nullptr, true);
    e->Add("Long date format  : %s", {plain(formats_[0])}, nullptr, true);
    e->Add("Short date format : %S", {plain(formats_[1])}, nullptr, true);
    e->Add("Long time format  : %s", {plain(formats_[2])}, nullptr, true);
    e->Add("Short time format : %s", {plain(formats_[3])}, nullptr, true);
    e->Add("Status stopped    : %s", {flag(stopped_)}, nullptr, true);
    e->Add("Crash log         : %s", {flag(crash_)}, nullptr, true);
    e->Add("Event header      : %s", {event_header_}, nullptr, true);
    if (library_) {
      e->Add("Host version      : %s", {header_.get(kLogKeyHostVersion)}, nullptr, true);
      e->Add("Host name         : %s", {header_.get(kLogKeyHostName)}, nullptr, true);
      e->Add("Library version   : %s", {header_.get(kLogKeyLibraryVersion)}, nullptr, true);
      e->Add("Library name      : %s", {header_.get(kLogKeyLibraryName)}, nullptr, true);
    } else {
      e->Add("Aplication version: %s", {header_.get(kLogKeyAppVersion)}, nullptr, true);
      e->Add("Application name  : %s", {header_.get(kLogKeyAppName)}, nullptr, true);
    }
    e->EndUpdate();
  }

  TLogGroup& group_;
  const std::vector<std::string>& lines_;
  OwnHeader header_;
  bool library_ = false, newest_first_ = false, stopped_ = false, crash_ = false;
  std::string event_header_;
  int32_t group_indent_ = 4;
  std::string formats_[4];
  TDateTime session_start_ = 0;
  TFormatSettings settings_;
};

// ---- the older format -------------------------------------------------------------------------------

bool load_legacy(TLogGroup& group, const std::vector<std::string>& lines) {
  TFormatSettings fs = TFormatSettings::UserLocale();
  fs.DateSeparator = '-';
  fs.ShortDateFormat = "YYYY-MM-DD";
  fs.LongDateFormat = "YYYY-MM-DD";
  fs.ShortTimeFormat = "hh:nn:ss";
  bool any = false;
  // Walks the lines from the last to the first, so the bottom line of the file becomes the first
  // event. A line counts only if it has more than 35 characters and exactly three fields parted by
  // tabs: stamp, kind and text. Anything else is skipped without a message.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& line = *it;
    if (is_blank(line) || Utf8Length(line) <= 35) continue;
    const std::vector<std::string> parts = SplitString(line, '\t');
    if (parts.size() != 3) continue;
    TDateTime when = Now();
    TDateTime v = 0;
    if (TryParseDateTime(Utf8Left(parts[0], 10), "yyyy\"-\"mm\"-\"dd", v, fs)) when = date_part(v) + time_part(when);
    // In "2024-01-31 23:59:59" the date is characters 0 to 9 and the time bytes 11 to 18, hence at
    // least 19 bytes. A half that fails to parse keeps the current date or time.
    if (parts[0].size() >= 19 && TryParseDateTime(parts[0].substr(11, 8), "hh\":\"nn\":\"ss", v, fs))
      when = date_part(when) + time_part(v);
    const std::string name = Trim(parts[1]);
    Tlog_kind kind = LK_INFO;
    if (name == "----") {
      kind = LK_DECORATION;
    } else {
      for (int k = 0; k < kLogKindCount; ++k)
        if (log_kind_text(k) == name) kind = static_cast<Tlog_kind>(k);
    }
    const std::shared_ptr<ILogEvent> e = group.new_event(kind);
    e->BeginUpdate();
    if (auto own = std::dynamic_pointer_cast<TLogEvent>(e))
      own->restore_loaded(own->thread_id(), own->ticks(), when, when, 0, -1);
    e->Add(parts[2], nullptr, true);
    e->EndUpdate();
    any = true;
  }
  if (!any) {
    // Not one usable line: the group gets an error event, so that the failure shows in the tree,
    // and load_stream reports lltLegacyError.
    const std::shared_ptr<ILogEvent> e = group.new_event(LK_ERROR);
    e->Add("Unable to load log", nullptr, true);
    return false;
  }
  std::shared_ptr<ILogGroup> info;
  group.add_seeded_group(info, GK_NONE);
  info->Add("Header info", nullptr, true);
  info->AddLog(LK_WARNING, "Old log format, no header info avalaible", nullptr, true);
  return true;
}

int32_t load_list(TLogGroup& group, const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  int32_t loaded = 0;
  try {
    for (const std::string& path : paths) {
      std::shared_ptr<ILogGroup> reader;
      // The sub-group is added before the load, so a file that fails still has its place in the
      // tree. An exception ends the loop: the paths after it are not tried, but those loaded
      // before still count and lltMultiple is still fired.
      group.add_seeded_group(reader, GK_READER);
      if (reader->LoadFromFile(path)) ++loaded;
    }
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogGroup.LoadFromFile", &e);
  }
  fire_loaded(group, lltMultiple);
  return loaded;
}

std::vector<std::string> list_items(const TStringList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.text);
  return out;
}

// The loader of both: at most limit bytes of the stream, the rest ignored
// (a file grown since the load came to it), or the stream refused when
// longer (refuse_longer).
bool load_stream(TLogGroup& group, TStream& stream, const std::string& caption, int64_t limit, bool refuse_longer) {
  set_group_text(group, caption);
  std::vector<std::string> lines;
  try {
    bool longer = false;
    std::string bytes = read_up_to(stream, limit, refuse_longer ? &longer : nullptr);
    if (longer)
      throw std::length_error("the stream is longer than " + std::to_string(limit >> 20) + " MiB");
    lines = split_log_lines(decode_log_bytes(bytes));
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogGroup.LoadFromStream", &e);
    fire_loaded(group, lltError);
    return false;
  }
  // The framework's own files say so in their header block.
  bool own = false;
  for (const std::string& line : lines) {
    const std::string t = Trim(line);
    if (t.empty()) continue;
    if (t[0] != ':') break;
    const std::string key = t.substr(0, t.find('='));
    if (SameText(key, kLogKeyStdLog) || SameText(key, kLogKeyCrashLog)) {
      own = true;
      break;
    }
  }
  if (!own) {
    bool ok = false;
    try {
      ok = load_legacy(group, lines);
    } catch (const std::exception& e) {
      log_debug_raised_in("TLogGroup.LoadFromStream", &e);
    }
    fire_loaded(group, ok ? lltLegacy : lltLegacyError);
    return ok;
  }
  bool ok = false;
  try {
    // An exception midway leaves ok false, but the events added up to then stay in the group.
    ok = OwnFormatReader(group, lines).run();
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogGroup.LoadFromStream", &e);
  }
  fire_loaded(group, ok ? lltNew : lltError);
  return ok;
}

}  // namespace

bool log_load_from_stream(TLogGroup& group, TStream& stream, const std::string& caption) {
  // A bare stream has no size known beforehand, so it gets the whole byte limit and is refused,
  // not cut, when it holds more.
  return load_stream(group, stream, caption, kMaxLoadBytes, true);
}

bool log_load_from_file(TLogGroup& group, const std::string& file_name) {
  if (t_nesting >= kMaxNesting) return false;
  NestingGuard nesting;
  struct stat st {};
  if (file_name.empty() || stat(file_name.c_str(), &st) != 0) {
    group.AddLog(LK_ERROR, "File \"%s\" does not exist", {file_name}, nullptr, true);
    return false;
  }
  if (already_loading(st)) {
    DebugOutputFmt("Log load of \"%s\" skipped: it is being loaded already", file_name);
    return false;
  }
  // Every load past the limit is refused, but only the first is reported; otherwise thousands of
  // listed names would each write a line.
  if (++t_loads > kMaxLoads) {
    if (t_loads == kMaxLoads + 1) DebugOutputFmt("Log load of \"%s\" skipped: %d files loaded", file_name, kMaxLoads);
    return false;
  }
  const LoadingGuard loading(st);
  const int64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  // The room left is compared rather than the sum, which cannot overflow. With 200 MiB used, a
  // file of 60 MiB is refused because 56 are left, and since a refusal adds nothing, a later one
  // of 50 MiB still loads.
  if (size > kMaxLoadBytes - t_load_bytes) {
    group.AddLog(LK_ERROR, "File \"%s\" not loaded: the files of this load would pass %d MiB",
                 {file_name, static_cast<int>(kMaxLoadBytes >> 20)}, nullptr, true);
    return false;
  }
  t_load_bytes += size;
  if (S_ISDIR(st.st_mode)) {
    TStringList files, folders;
    ListFilesAndFolders(&files, &folders, file_name, 0, "", "*");
    set_group_text(group,
                   FormatTemplate(group.localise("{FileName}Logs loaded from path: \"{FileName}\""), {file_name}));
    bool any = false;
    // Sub-folders are loaded ahead of the folder's own files, each into a group of its own. One
    // success among either is enough for the folder to count as loaded.
    for (const std::string& folder : list_items(folders)) {
      std::shared_ptr<ILogGroup> reader;
      group.add_seeded_group(reader, GK_READER);
      if (reader->LoadFromFile(folder)) any = true;
    }
    // The lock file beside a crash list is no log of its own.
    const std::string lock_ending = std::string(kCrashListExtension) + kCrashListLockSuffix;
    std::vector<std::string> logs;
    for (std::string& path : list_items(files))
      if (!EndsText(lock_ending, path)) logs.push_back(std::move(path));
    if (load_list(group, logs) > 0) any = true;
    return any;
  }
  if (LowerCase(FileExtension(file_name)) != kCrashListExtension) {
    const auto stream = TQelFileStream::Create_to_read(file_name);
    if (!stream->Opened()) return false;
    return load_stream(group, *stream,
                       FormatTemplate(group.localise("{FileName}Extracted from \"{FileName}\""), {file_name}), size,
                       false);
  }
  std::vector<std::string> paths;
  {
    // A name that is not absolute lies beside the list, never in whatever
    // folder the program runs in.
    const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
    const auto stream = TQelFileStream::Create_to_read(file_name);
    if (stream->Opened()) {
      for (const std::string& line : split_log_lines(decode_log_bytes(read_up_to(*stream, size)))) {
        // Each line names one log after its first equals sign; lines without one are ignored. In a
        // list at /var/crash, "1=app.log" yields /var/crash/app.log, and an absolute path is taken
        // as it is.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string named = line.substr(eq + 1);
        if (!named.empty() && named.front() != '/') named = (folder / named).string();
        paths.push_back(std::move(named));
      }
    }
  }
  set_group_text(group,
                 FormatTemplate(group.localise("{FileName}Crash logs loaded from: \"{FileName}\""), {file_name}));
  return load_list(group, paths) > 0;
}

}  // namespace qel
