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
// A rewrite renders only what changed. The file's bytes are kept between
// rewrites with each entry's event, render version and depth; the events
// delivered since the last rewrite tell what changed (an event appended at
// the end of the selection, a repeat, a late commit, the groups it passed
// through), so a rewrite costs the new entries and the write of the bytes.
// Whatever the deliveries cannot tell (entries removed, texts set without a
// commit, an event appended before others, folded groups, new settings)
// makes the storage walk the whole subtree again, keeping the bytes of the
// entries that did not change. An event committed by another thread while
// a rewrite runs shows from the rewrite its own delivery makes.
//
// Thread rules: any thread may use a storage. Every setter but on_select,
// the delivery and the writing take the storage's one re-entrant lock; the
// storage calls its group (selection), its root (folder, formats, crash
// list) and the file system while it holds it, never the other way round:
// the crash list never calls a storage back under its own lock. The storage
// holds its group and root weakly; the group holds the storage.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // The same for an event of the framework's own, which becomes an
  // ILogEvent reference only where the storage keeps it.
  void on_own_event_added(const std::shared_ptr<TLogEvent>& event);

  // What the crash capture needs to write an exception entry for this
  // storage's root into the file as it was last written (the encoding of
  // that write, the root's name, formats and entry count as they are now).
  void crash_entry_template(TCrashEntryTemplate& t) const;

  // ---- for tests and tools ----
  bool file_open() const;
  // How many times the file was written.
  uint64_t write_count() const;
  // How many of those writes changed only what the deliveries told.
  uint64_t followed_count() const;

 protected:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit TLogStorage(Key);

 private:
  // One selected event: what the file shows of it is `size` bytes of the
  // body, rendered at `version` of the event and at `depth`.
  struct Entry {
    std::shared_ptr<ILogEvent> event;
    TLogEvent* own = nullptr;  // the framework's side, null for a foreign event
    uint32_t version = 0;
    int32_t depth = 0;
    uint32_t size = 0;  // 0: the event shows no entry
    bool rendered = false;
    bool representable = true;  // every character has a Windows-1252 form
    bool ascii = true;
    size_t old_offset = 0;  // during a rebuild: where its bytes are in the old body
  };
  // The entries' bytes in file order. The newest entry is at the front for
  // a newest-first file, at the back otherwise, and the buffer keeps room on
  // that side, so an entry added or changed near it moves few bytes.
  class TEntryBytes {
   public:
    void reset(bool newest_at_front);
    void release();
    // Room for n more bytes on the newest side.
    void reserve(size_t n);
    void add_newest(std::string_view bytes);
    // The `size` bytes that start `from_newest` bytes away from the newest end become bytes.
    void replace(size_t from_newest, size_t size, std::string_view bytes);
    std::string_view view() const { return {buf_.get() + begin_, end_ - begin_}; }

   private:
    void make_room(size_t n);
    std::unique_ptr<char[]> buf_;
    size_t capacity_ = 0, begin_ = 0, end_ = 0;
    bool at_front_ = true;
  };
  // What every entry depends on besides its event.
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
  // The entry's UTF-8 bytes into out; its flags into e.
  void render_entry(ILogEvent& event, Entry& e, std::string& out) const;
  // Renders e into scratch, in the body's encoding, and counts its flags.
  void render_locked(Entry& e, std::string& scratch);
  // Renders e and puts its bytes from_newest bytes away from the body's newest end.
  void add_rendered_locked(Entry& e, std::string& scratch, size_t from_newest);
  std::string header_lines_locked(const std::shared_ptr<ILogRoot>& root, bool started) const;
  bool would_flush_exceptions_locked() const;
  void prepare_crash_template_locked(const std::shared_ptr<ILogRoot>& root, bool ansi, TCrashEntryTemplate& t) const;
  bool already_written_locked(const ILogEvent* event) const;
  // A group's last change moves with every commit below it without a new
  // version of the group: its entry is rendered again on every write where
  // it shows that change (a header with a last-change placeholder, or the
  // span of its repeats).
  bool moves_unversioned_locked(const Entry& e) const;
  template <typename Event>
  void event_added(const std::shared_ptr<Event>& event);
  // takes_deliveries_ follows the file and the flush kinds.
  void note_deliveries_locked();
  // Every entry again from a walk of the whole subtree, keeping the bytes
  // of those that did not change.
  void rebuild_locked(ILogGroup& group, const std::shared_ptr<ILogEvent>& stop_at);
  // Brings the entries up to date from the events delivered since the last
  // write alone; false (nothing changed) when they cannot tell, and then the
  // subtree is walked.
  bool follow_deliveries_locked(TLogGroup& group);
  bool refresh_locked(size_t index, std::string& scratch);
  // Where the selection puts an event just appended to parent at index:
  // after the parent's subtree. False when the file cannot tell (the
  // parent is not shown, or what precedes the event is not in the file).
  bool insertion_point_locked(TLogGroup& storage_group, TLogGroup& parent, int32_t index, size_t& position) const;
  // Drops the kept entries and bytes: the next write walks and renders all.
  void forget_entries_locked();
  bool write_bytes_locked(std::string_view head, std::string_view body);
  // The whole file rendered and written as it goes, keeping nothing; last:
  // the last event of the selection.
  bool write_once_locked(ILogGroup& group, const std::shared_ptr<ILogEvent>& stop_at, const std::string& header,
                         bool header_ansi, std::shared_ptr<ILogEvent>& last);

  mutable std::recursive_mutex lock_;
  // The file is open (the deliveries tell a rewrite what changed) or some
  // kind flushes: read without the lock by every delivery.
  std::atomic<bool> takes_deliveries_{false};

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
  // event_header_ cut into its placeholders, made again when it changed.
  mutable TLogHeaderTemplate header_template_;
  std::weak_ptr<ILogGroup> group_;
  std::weak_ptr<ILogRoot> root_;
  std::shared_ptr<ILogEvent> last_event_;
  std::unique_ptr<TQelFileStream> stream_;
  bool open_failed_ = false;
  bool registered_crash_ = false;
  mutable std::string name_postfix_;
  TOnSelectLogEvent on_select_;
  bool enabled_ = true;

  // Rendering state, kept between writes while the file is open.
  RenderSettings render_settings_;
  std::shared_ptr<const TFormatSettings> render_format_;  // the root's settings of the last write
  bool cacheable_ = true;
  std::vector<Entry> entries_;  // in selection order
  // The group entries among them, by event, for the deliveries passing through them.
  std::unordered_map<const ILogEvent*, size_t> group_entries_;
  TEntryBytes body_;
  bool body_ansi_ = true;  // the body is in Windows-1252, else UTF-8
  size_t non_representable_ = 0;
  bool follow_ok_ = false;  // the entries are the whole selection of the last write
  uint64_t silent_seen_ = 0;
  std::vector<std::shared_ptr<ILogEvent>> pending_;  // delivered since the last write
  bool pending_overflow_ = false;
  std::string file_head_;  // the byte-order mark and the header lines, as written
  uint64_t writes_ = 0;
  uint64_t followed_ = 0;
  bool last_write_ansi_ = true;
  TCrashSlot* crash_slot_ = nullptr;
  TCrashEntryTemplate crash_tmpl_;
  std::string crash_tmpl_key_;  // what crash_tmpl_ was made from
};

}  // namespace qel
