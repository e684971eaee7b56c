#pragma once
// TLogStorage: one log file mirroring a group's subtree. Every event
// delivered to the group (or through it from a descendant) reaches the
// storage; an event of a flush kind makes it rewrite the whole file, header
// lines first and then every selected event, so the file on disk is always a
// complete log (log_file_format.h). Without flush kinds it writes once, when
// its group stops. A crash log (preset_crashlog) flushes on every kind, is
// entered in the root's crash list while its group runs and is deleted when
// the group stops cleanly.
//
// A rewrite renders only what changed: each event's lines are kept with the
// event's render version and depth, so a rewrite of a large file costs the
// walk of the tree and the write of the bytes.
//
// Thread rules: any thread may use a storage. Every setter but on_select,
// the delivery and the writing take the storage's one re-entrant lock; the
// storage calls its group (selection), its root (folder, formats, crash
// list) and the file system while it holds it, never the other way round:
// the crash list never calls a storage back under its own lock. The storage
// holds its group and root weakly; the group holds the storage.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filesystem/stream_utils.h"
#include "log/log_crash_render.h"
#include "log/log_group.h"
#include "log/log_interfaces.h"

namespace qel {

struct TCrashSlot;

class TLogStorage final : public ILogStorage,
                          public ILogFileInternal,
                          public std::enable_shared_from_this<TLogStorage> {
 public:
  // Enabled, file name "log_file", newest first, discard 4096, no flush
  // kinds, native texts, decoration padding 120 with "*", group indent 4,
  // event header "{time}  {type}".
  static std::shared_ptr<TLogStorage> Create();
  TLogStorage(const TLogStorage&) = delete;
  TLogStorage& operator=(const TLogStorage&) = delete;
  // Closes the file; a standard log stays on disk. A crash log the root
  // still lists cannot be destroyed (the root holds it) unless the root is
  // gone, and then its file stays as the record of an unfinished session.
  ~TLogStorage() override;

  bool crash_log() const override;
  int32_t decoration_padding() const override;
  std::string decoration_pattern() const override;
  Tlog_kinds discard() const override;
  bool enabled() const override;
  std::string event_header() const override;
  std::string file_name() const override;
  double flush_interval() const override;
  Tlog_kinds flush_on() const override;
  // The explicit name when one was set; otherwise the root's folder, the
  // file name and ".<yyyymmdd.hhnnss.zzz>.log", the stamp fixed at the
  // first read.
  std::string fq_filename() const override;
  std::shared_ptr<ILogGroup> group() const override;
  int32_t group_indent() const override;
  bool most_recent_first() const override;
  TOnSelectLogEvent on_select() const override;
  bool use_locale() const override;

  void set_crash_log(bool value) override;
  void set_decoration_padding(int32_t value) override;
  void set_decoration_pattern(const std::string& value) override;
  void set_discard(Tlog_kinds value) override;
  // Disabling an enabled storage whose file is open closes the file, takes
  // a crash log out of the crash list and deletes the file.
  void set_enabled(bool value) override;
  void set_event_header(const std::string& value) override;
  void set_file_name(const std::string& value) override;
  void set_flush_interval(double value) override;
  void set_flush_on(Tlog_kinds value) override;
  // The group, and its nearest root ancestor as the storage's root.
  void set_group(const std::shared_ptr<ILogGroup>& value) override;
  void set_group_indent(int32_t value) override;
  void set_most_recent_first(bool value) override;
  void set_on_select(TOnSelectLogEvent value) override;
  void set_use_locale(bool value) override;
  void set_fq_filename(const std::string& value) override;

  // Writes the whole file (events up to stop_at when one is given). False
  // when disabled, without a group, when the folder or the file cannot be
  // made (a file that failed to open is not tried again until the storage
  // is disabled), and for a crash log whose group has stopped, which is
  // closed, taken out of the crash list and deleted instead.
  bool write_log_file(const std::shared_ptr<ILogEvent>& stop_at) override;
  void copy_settings(const std::shared_ptr<ILogStorage>& source) override;
  void preset_crashlog(const std::string& aname) override;

  // A delivered event of a discarded kind does nothing; one of a flush kind
  // rewrites the file unless the file already shows it as it is now.
  void on_event_added(const std::shared_ptr<ILogEvent>& event) override;

  // What the crash capture needs to write an exception entry for this
  // storage's root into the file as it was last written (the encoding of
  // that write, the root's name, formats and entry count as they are now).
  void crash_entry_template(TCrashEntryTemplate& t) const;

  // ---- for tests and tools ----
  bool file_open() const;
  // How many times the file was written.
  uint64_t write_count() const;

 protected:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit TLogStorage(Key);

 private:
  // The lines of one event as the file shows them, kept between writes in
  // the order of the last selection, which the next one mostly repeats.
  struct CachedEntry {
    const ILogEvent* key = nullptr;
    TLogEvent* own = nullptr;  // the framework's side, null for a foreign event
    uint32_t id = 0;
    uint32_t version = 0;
    int32_t depth = 0;
    bool rendered = false;
    std::string bytes;  // UTF-8, each line ending with CR LF; empty: no entry
    bool ascii = true;
  };
  // What every cached entry depends on besides its event.
  struct RenderSettings {
    std::string event_header;
    bool use_locale = false;
    int32_t decoration_padding = 0;
    std::string decoration_pattern;
    int32_t group_indent = 0;
    const void* format_settings = nullptr;
    std::string true_string, false_string;
    bool operator==(const RenderSettings&) const = default;
  };

  std::string fq_filename_locked() const;
  std::shared_ptr<ILogRoot> root_locked() const;
  bool open_file_locked();
  void close_file_locked(bool unregister, bool remove_file);
  void render_entry(const TLogGroup::TSelected& sel, CachedEntry& out) const;
  std::string header_lines_locked(const std::shared_ptr<ILogRoot>& root, bool started) const;
  bool would_flush_exceptions_locked() const;
  void prepare_crash_template_locked(const std::shared_ptr<ILogRoot>& root, bool ansi, TCrashEntryTemplate& t) const;
  bool already_written_locked(const std::shared_ptr<ILogEvent>& event) const;

  mutable std::recursive_mutex lock_;

  std::string explicit_fq_filename_;
  std::string file_name_ = "log_file";
  bool most_recent_first_ = true;
  double flush_interval_ = 0;
  Tlog_kinds discard_ = kDefaultLogDiscard;
  Tlog_kinds flush_on_;
  bool use_locale_ = false;
  bool crash_log_ = false;
  int32_t decoration_padding_ = 120;
  std::string decoration_pattern_ = "*";
  int32_t group_indent_ = 4;
  std::string event_header_ = "{time}  {type}";
  std::weak_ptr<ILogGroup> group_;
  std::weak_ptr<ILogRoot> root_;
  std::shared_ptr<ILogEvent> last_event_;
  std::unique_ptr<TQelFileStream> stream_;
  bool open_failed_ = false;
  bool registered_crash_ = false;
  mutable std::string name_postfix_;
  TOnSelectLogEvent on_select_;
  bool enabled_ = true;

  // Rendering state.
  RenderSettings render_settings_;
  bool cacheable_ = true;
  std::vector<CachedEntry> cache_;
  std::string content_;
  uint64_t writes_ = 0;
  bool last_write_ansi_ = true;
  TCrashSlot* crash_slot_ = nullptr;
};

}  // namespace qel
