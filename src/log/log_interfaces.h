#pragma once
// The contracts of the logging framework: events, groups, the root, storages,
// contexts, their lists and enumerators, the process-wide root and the free
// helpers. Every object behind these interfaces is shared through
// std::shared_ptr and lives as long as a reference to it exists; a class that
// implements several interfaces answers each of them from one object (a group
// is also an event, a root also a group), so "is this event a group" is a
// std::dynamic_pointer_cast.
//
// Thread rules: every implementation of the framework may be used from any
// thread; each class states its own locking in its header.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/known_folders.h"
#include "log/log_kinds.h"
#include "log/log_value.h"
#include "rtl/datetime.h"
#include "rtl/format.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"

namespace qel {

class ILogEvent;
class ILogGroup;
class ILogRoot;
class ILogStorage;
class ILogContext;
class ILogEventList;
class ILogGroupList;
class ILogStorageList;
class ILogContextList;

// The id the system gives a thread (what the log files show).
using TLogThreadId = uintptr_t;

// A group's OnAdded: fired for every event delivered to or through the group.
using TOnLogeventAdded = std::function<void(ILogGroup& Sender, const std::shared_ptr<ILogEvent>& entry)>;
// A storage's on_select: kept and copied with the storage, never called by the framework.
using TOnSelectLogEvent =
    std::function<void(ILogStorage& Sender, const std::shared_ptr<ILogEvent>& entry, bool& do_include, bool& do_stop)>;
// The root's OnLogFileLoaded: fired after a load from file.
using TOnLogFileLoaded =
    std::function<void(ILogRoot& Sender, const std::shared_ptr<ILogGroup>& LogGroup, ELogLoadType LoadingType)>;
// A group's OnChanged: stored, never fired.
using TLogNotifyEvent = std::function<void(ILogGroup& Sender)>;
// Translates a text into the user's language.
using TLogLocaliseProc = std::string (*)(const std::string& original);

template <typename T>
inline constexpr bool is_log_flag_v = std::is_same_v<T, bool>;

// ---- enumerators -------------------------------------------------------------------
// Every MoveNext that answers true is followed by exactly one Current.
class ILogEventEnumerator {
 public:
  virtual ~ILogEventEnumerator() = default;
  virtual std::shared_ptr<ILogEvent> Current() = 0;
  virtual bool MoveNext() = 0;
};

class ILogGroupEnumerator {
 public:
  virtual ~ILogGroupEnumerator() = default;
  virtual std::shared_ptr<ILogGroup> Current() = 0;
  virtual bool MoveNext() = 0;
};

class ILogStorageEnumerator {
 public:
  virtual ~ILogStorageEnumerator() = default;
  virtual std::shared_ptr<ILogStorage> Current() = 0;
  virtual bool MoveNext() = 0;
};

class ILogcontextEnumerator {
 public:
  virtual ~ILogcontextEnumerator() = default;
  virtual std::shared_ptr<ILogContext> Current() = 0;
  virtual bool MoveNext() = 0;
};

// ---- lists ---------------------------------------------------------------------------
// Items compare by identity. Items() out of range, First() and Last() of an
// empty list give an empty reference.
class ILogEventList {
 public:
  virtual ~ILogEventList() = default;
  virtual int32_t Count() const = 0;
  virtual std::shared_ptr<ILogEvent> Items(int32_t index) const = 0;
  virtual std::shared_ptr<ILogEventEnumerator> GetEnumerator() const = 0;
  virtual void clear() = 0;
  virtual int32_t Add(const std::shared_ptr<ILogEvent>& item) = 0;
  virtual std::shared_ptr<ILogEvent> First() const = 0;
  virtual std::shared_ptr<ILogEvent> Last() const = 0;
};

class ILogGroupList {
 public:
  virtual ~ILogGroupList() = default;
  virtual int32_t Count() const = 0;
  virtual std::shared_ptr<ILogGroup> Items(int32_t index) const = 0;
  virtual std::shared_ptr<ILogGroupEnumerator> GetEnumerator() const = 0;
  virtual void clear() = 0;
  virtual int32_t Add(const std::shared_ptr<ILogGroup>& item) = 0;
  virtual std::shared_ptr<ILogGroup> First() const = 0;
  virtual std::shared_ptr<ILogGroup> Last() const = 0;
};

class ILogStorageList {
 public:
  virtual ~ILogStorageList() = default;
  virtual int32_t Count() const = 0;
  virtual std::shared_ptr<ILogStorage> Items(int32_t index) const = 0;
  virtual int32_t Add(const std::shared_ptr<ILogStorage>& item) = 0;
  // The former index, or -1 when the item was not in the list.
  virtual int32_t Remove(const std::shared_ptr<ILogStorage>& item) = 0;
  virtual int32_t IndexOf(const std::shared_ptr<ILogStorage>& item) const = 0;
  virtual std::shared_ptr<ILogStorage> First() const = 0;
  virtual std::shared_ptr<ILogStorage> Last() const = 0;
  virtual std::shared_ptr<ILogStorageEnumerator> GetEnumerator() const = 0;
  virtual void clear() = 0;
};

class ILogContextList {
 public:
  virtual ~ILogContextList() = default;
  virtual int32_t Count() const = 0;
  virtual std::shared_ptr<ILogContext> Items(int32_t index) const = 0;
  virtual int32_t Add(const std::shared_ptr<ILogContext>& item) = 0;
  virtual int32_t Remove(const std::shared_ptr<ILogContext>& item) = 0;
  virtual int32_t IndexOf(const std::shared_ptr<ILogContext>& item) const = 0;
  virtual std::shared_ptr<ILogContext> First() const = 0;
  virtual std::shared_ptr<ILogContext> Last() const = 0;
  virtual std::shared_ptr<ILogcontextEnumerator> GetEnumerator() const = 0;
  virtual void clear() = 0;
  // The first context in list order whose data is adata and whose thread id
  // is 0 or the calling thread's; ctx is left alone when none is.
  virtual bool find_by_data(const void* adata, std::shared_ptr<ILogContext>& ctx) const = 0;
};

// ---- events ----------------------------------------------------------------------------
// One entry of the log tree. Texts are added inside an update bracket
// (BeginUpdate/EndUpdate, nested); when the outermost bracket closes after a
// change the event is committed to its parent group.
class ILogEvent {
 public:
  virtual ~ILogEvent() = default;

  virtual int32_t add_count() const = 0;
  virtual uint32_t child_count() const = 0;
  virtual uint32_t commit_id() const = 0;
  virtual void* data() const = 0;
  virtual int32_t depth() const = 0;
  virtual uint32_t id() const = 0;
  virtual int32_t index() const = 0;
  virtual int64_t last_ticks() const = 0;
  virtual TDateTime last_when() const = 0;
  virtual TDateTime last_when_relative() const = 0;
  virtual std::string local_or_native_text() const = 0;
  virtual std::string local_text() const = 0;
  virtual Tlog_kind log_type() const = 0;
  virtual std::string log_type_as_text() const = 0;
  virtual std::shared_ptr<ILogGroup> parent() const = 0;
  virtual std::string parent_group_name() const = 0;
  virtual std::string parent_group_prefix() const = 0;
  virtual std::string PreProcessFormat() const = 0;
  virtual uint32_t repeat_count() const = 0;
  virtual std::string text() const = 0;
  virtual TLogThreadId thread_id() const = 0;
  virtual int64_t ticks() const = 0;
  virtual int64_t ticks_relative() const = 0;
  virtual bool updating() const = 0;
  virtual TLogValue value() const = 0;
  virtual std::string value_as_text() const = 0;
  virtual TDateTime when() const = 0;
  virtual TDateTime when_relative() const = 0;
  virtual int64_t chrono_elapsed_ticks() const = 0;
  virtual double chrono_percent() const = 0;

  virtual void register_localise_proc(TLogLocaliseProc aProc) = 0;
  virtual std::string localise(const std::string& original) const = 0;

  // Store the field; no commit.
  virtual void set_data(void* value) = 0;
  virtual void set_local_text(const std::string& value) = 0;
  virtual void set_PreProcessFormat(const std::string& value) = 0;
  virtual void set_text(const std::string& value) = 0;
  virtual void set_value(const TLogValue& value) = 0;

  // txt with every "{placeholder}" expanded for this event.
  virtual std::string preprocess(std::string_view txt, bool locale, bool use_width) const = 0;

  // The diagnostic adders: each fills the event with one block of lines in
  // one bracket (committed once). On a group they fill a new child event.
  // The command line, parameters whose lower case holds hide_if_contains left out.
  virtual void add_commandline(const std::string& hide_if_contains) = 0;
  virtual void add_cpu() = 0;
  // An operating-system exception record; null or a record without a
  // description adds nothing. The event becomes an LK_EXCEPTION holding a
  // copy of the record.
  virtual void add_exception(const TExceptionRecord* Exception_info) = 0;
  virtual void add_memory() = 0;
  virtual void add_startup_info() = 0;
  // The calling thread's last system error (errno); nothing when it is 0.
  virtual void add_winerror() = 0;

  // Adds one text (joined to earlier ones by CR LF) inside its own bracket.
  virtual void Add(std::string_view txt, const std::shared_ptr<ILogContext>& aContext = nullptr,
                   bool do_localise = true) = 0;
  // A format text with its arguments: printf-style, or named when it starts with "{".
  virtual void Add(std::string_view fmt, std::span<const FormatArg> Params,
                   const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) = 0;
  void Add(std::string_view fmt, std::initializer_list<FormatArg> Params,
           const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) {
    Add(fmt, std::span<const FormatArg>(Params.begin(), Params.size()), aContext, do_localise);
  }
  // The flag form: the root's true or false text, then txt. Only a real bool
  // selects it, so a braced argument list never turns into a flag.
  template <typename B, std::enable_if_t<is_log_flag_v<B>, int> = 0>
  void Add(std::string_view txt, B aValue, const std::shared_ptr<ILogContext>& aContext = nullptr,
           bool do_localise = true) {
    AddFlag(txt, aValue, aContext, do_localise);
  }
  virtual void AddFlag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                       bool do_localise) = 0;

  virtual void chrono_start() = 0;
  virtual void chrono_stop() = 0;
  virtual void chrono_reset() = 0;

  // True when the bracket depth became 1.
  virtual bool BeginUpdate() = 0;
  // True when the outermost bracket closed.
  virtual bool EndUpdate() = 0;
  // Whether `event` repeats this one; when it does this one counts it.
  virtual bool check_repeat(const std::shared_ptr<ILogEvent>& event) = 0;
  virtual bool is_child_of(const std::shared_ptr<ILogGroup>& log_group) const = 0;
};

// ---- groups -----------------------------------------------------------------------------
class ILogGroup : public virtual ILogEvent {
 public:
  virtual bool autocreate_group() const = 0;
  virtual Tlog_kinds discard() const = 0;

  virtual std::shared_ptr<ILogEvent> get_entry(int32_t index) const = 0;
  virtual int32_t entry_count() const = 0;
  virtual std::shared_ptr<ILogEvent> first_entry() const = 0;
  virtual std::shared_ptr<ILogEvent> last_entry() const = 0;
  virtual std::shared_ptr<ILogEventList> entries() const = 0;

  virtual std::string footer() const = 0;
  virtual std::shared_ptr<ILogGroupList> groups() const = 0;
  virtual Tgroup_kind group_kind() const = 0;
  virtual std::string header() const = 0;
  virtual std::string name() const = 0;
  virtual std::string name_prefix() const = 0;
  virtual TOnLogeventAdded OnAdded() const = 0;
  virtual TLogNotifyEvent OnChanged() const = 0;

  virtual std::shared_ptr<ILogStorage> get_storage(int32_t index) const = 0;
  virtual int32_t storage_count() const = 0;
  virtual std::shared_ptr<ILogStorage> first_storage() const = 0;
  virtual std::shared_ptr<ILogStorage> last_storage() const = 0;
  virtual std::shared_ptr<ILogStorageList> storages() const = 0;

  virtual void set_autocreate_group(bool value) = 0;
  virtual void set_discard(Tlog_kinds value) = 0;
  virtual void set_footer(const std::string& value) = 0;
  virtual void set_header(const std::string& value) = 0;
  virtual void set_name(const std::string& value) = 0;
  virtual void set_OnAdded(TOnLogeventAdded value) = 0;
  virtual void set_OnChanged(TLogNotifyEvent value) = 0;

  virtual bool autostart() const = 0;
  virtual void set_autostart(bool value) = 0;
  virtual bool started() const = 0;

  virtual std::shared_ptr<ILogEventEnumerator> GetEnumerator() const = 0;

  virtual void clear_entries() = 0;
  virtual void clear_storages() = 0;
  virtual void clear_all() = 0;

  // A new event of that kind, filled and committed at once, unless the kind
  // is discarded or the group is stopped with autostart off.
  virtual void AddLog(Tlog_kind alog_type, std::string_view txt, const std::shared_ptr<ILogContext>& aContext = nullptr,
                      bool do_localise = true) = 0;
  virtual void AddLog(Tlog_kind alog_type, std::string_view fmt, std::span<const FormatArg> Params,
                      const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) = 0;
  void AddLog(Tlog_kind alog_type, std::string_view fmt, std::initializer_list<FormatArg> Params,
              const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) {
    AddLog(alog_type, fmt, std::span<const FormatArg>(Params.begin(), Params.size()), aContext, do_localise);
  }
  template <typename B, std::enable_if_t<is_log_flag_v<B>, int> = 0>
  void AddLog(Tlog_kind alog_type, std::string_view fmt, B aValue,
              const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) {
    AddLogFlag(alog_type, fmt, aValue, aContext, do_localise);
  }
  virtual void AddLogFlag(Tlog_kind alog_type, std::string_view fmt, bool aValue,
                          const std::shared_ptr<ILogContext>& aContext, bool do_localise) = 0;

  // The group at the dotted path below this one (created on the way when
  // autocreate_group is on). dst_group is only set on success.
  virtual bool find_group(std::string_view aname, std::shared_ptr<ILogGroup>& dst_group) = 0;
  virtual bool find_group_of_thread(TLogThreadId Id, std::shared_ptr<ILogGroup>& group) = 0;
  // Adds txt to the exception event of the caught exception E on this
  // thread, making that event when there is none.
  virtual std::shared_ptr<ILogEvent> add_exception_context(std::string_view txt, const std::exception& E) = 0;
  // Appends the subtree's entries, depth first, to list; true when stop_at was reached.
  virtual bool select(const std::shared_ptr<ILogEventList>& list, Tlog_kinds sel_discard,
                      const std::shared_ptr<ILogEvent>& stop_at) = 0;

  virtual int32_t register_storage(const std::shared_ptr<ILogStorage>& new_storage) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void enable_storages(bool enabled) = 0;

  virtual std::shared_ptr<ILogEvent> new_event(Tlog_kind aLog_type) = 0;
  virtual std::shared_ptr<ILogGroup> new_group(const std::string& aName) = 0;
  virtual bool add_seeded_group(std::shared_ptr<ILogGroup>& group, Tgroup_kind seed) = 0;

  // A new storage with the defaults, registered nowhere.
  virtual std::shared_ptr<ILogStorage> new_storage() = 0;
  // Loads a log file, a crash list with the crash logs it names, or a whole
  // folder tree of them into reader groups below this one. False when
  // nothing loaded; the failures are events of the reader groups.
  virtual bool LoadFromFile(const std::string& FileName) = 0;
  // Loads one log file (the framework's format or the older tab-separated
  // one) from the stream into this group, whose text becomes aCaption.
  virtual bool LoadFromStream(TStream& FileStream, const std::string& aCaption) = 0;
};

// Used only between the groups of one tree.
class ILogGroupInternal : public virtual ILogGroup {
 public:
  virtual void notify_added(const std::shared_ptr<ILogEvent>& event) = 0;
  virtual void add_event(const std::shared_ptr<ILogEvent>& event) = 0;
};

// ---- root -----------------------------------------------------------------------------
class ILogRoot : public virtual ILogGroup {
 public:
  virtual std::shared_ptr<ILogContextList> context_list() const = 0;
  virtual std::string crashlist_name() const = 0;
  virtual std::string false_string() const = 0;
  virtual std::string fq_filename() const = 0;  // the crash-list file
  virtual std::string fq_path() const = 0;      // the log folder, with a trailing separator
  virtual Tknown_folder location() const = 0;
  virtual std::string long_date_format() const = 0;
  virtual std::string long_time_format() const = 0;
  virtual std::string native_language() const = 0;
  virtual TOnLogFileLoaded OnLogFileLoaded() const = 0;
  virtual std::string path() const = 0;
  virtual std::string short_date_format() const = 0;
  virtual std::string short_time_format() const = 0;
  virtual std::string true_string() const = 0;

  virtual void set_crashlist_name(const std::string& value) = 0;
  virtual void set_false_string(const std::string& value) = 0;
  virtual void set_location(Tknown_folder value) = 0;
  virtual void set_long_date_format(const std::string& value) = 0;
  virtual void set_long_time_format(const std::string& value) = 0;
  virtual void set_native_language(const std::string& value) = 0;
  virtual void set_OnLogFileLoaded(TOnLogFileLoaded value) = 0;
  virtual void set_path(const std::string& value) = 0;
  virtual void set_short_date_format(const std::string& value) = 0;
  virtual void set_short_time_format(const std::string& value) = 0;
  virtual void set_true_string(const std::string& value) = 0;

  // The crash list: a crash-log storage's line is entered when its file is
  // created and removed (with the crash log) when its group stops cleanly.
  // Each update takes the other processes' lines from the file as it is now.
  // The answers tell whether the list file could be updated.
  virtual bool register_crash(const std::shared_ptr<ILogStorage>& src) = 0;
  virtual bool unregister_crash(const std::shared_ptr<ILogStorage>& src) = 0;
  virtual bool sync(const std::shared_ptr<ILogStorage>& src, bool adding) = 0;
  // Empties list and fills it, sorted, with the lines of the other processes
  // (sessions running or ended without a clean stop); returns their number.
  virtual int32_t build_crash_list(TStringList& list) = 0;

  // ctx is emptied first; false without a context for data unless can_create.
  virtual bool find_context(std::shared_ptr<ILogContext>& ctx, const void* data, bool can_create) = 0;
  virtual bool remove_context(const std::shared_ptr<ILogContext>& ctx) = 0;
  virtual void clear_contexts() = 0;
};

// ---- storages -------------------------------------------------------------------------------
// One log file of a group's subtree.
class ILogStorage {
 public:
  virtual ~ILogStorage() = default;

  virtual bool crash_log() const = 0;
  virtual int32_t decoration_padding() const = 0;
  virtual std::string decoration_pattern() const = 0;
  virtual Tlog_kinds discard() const = 0;
  virtual bool enabled() const = 0;
  virtual std::string event_header() const = 0;
  virtual std::string file_name() const = 0;
  virtual double flush_interval() const = 0;
  virtual Tlog_kinds flush_on() const = 0;
  virtual std::string fq_filename() const = 0;
  virtual std::shared_ptr<ILogGroup> group() const = 0;
  virtual int32_t group_indent() const = 0;
  virtual bool most_recent_first() const = 0;
  virtual TOnSelectLogEvent on_select() const = 0;
  virtual bool use_locale() const = 0;

  virtual void set_crash_log(bool value) = 0;
  virtual void set_decoration_padding(int32_t value) = 0;
  virtual void set_decoration_pattern(const std::string& value) = 0;
  virtual void set_discard(Tlog_kinds value) = 0;
  virtual void set_enabled(bool value) = 0;
  virtual void set_event_header(const std::string& value) = 0;
  virtual void set_file_name(const std::string& value) = 0;
  virtual void set_flush_interval(double value) = 0;
  virtual void set_flush_on(Tlog_kinds value) = 0;
  virtual void set_group(const std::shared_ptr<ILogGroup>& value) = 0;
  virtual void set_group_indent(int32_t value) = 0;
  virtual void set_most_recent_first(bool value) = 0;
  virtual void set_on_select(TOnSelectLogEvent value) = 0;
  virtual void set_use_locale(bool value) = 0;
  virtual void set_fq_filename(const std::string& value) = 0;

  virtual bool write_log_file(const std::shared_ptr<ILogEvent>& stop_at) = 0;
  virtual void copy_settings(const std::shared_ptr<ILogStorage>& source) = 0;
  virtual void preset_crashlog(const std::string& aname) = 0;
};

// The delivery side of a storage: every event delivered to its group or
// through it from a descendant, on the committing thread.
class ILogFileInternal {
 public:
  virtual ~ILogFileInternal() = default;
  virtual void on_event_added(const std::shared_ptr<ILogEvent>& event) = 0;
};

// ---- contexts -------------------------------------------------------------------------------
// A per-data, optionally per-thread (thread id 0: any thread) prefix of event texts.
class ILogContext {
 public:
  virtual ~ILogContext() = default;
  virtual int32_t category() const = 0;
  virtual void* data() const = 0;
  virtual std::shared_ptr<ILogGroup> group() const = 0;
  virtual std::string name() const = 0;
  virtual std::string prefix() const = 0;
  virtual TLogThreadId thread_id() const = 0;

  virtual void set_category(int32_t value) = 0;
  virtual void set_data(void* value) = 0;
  virtual void set_group(const std::shared_ptr<ILogGroup>& value) = 0;
  virtual void set_name(const std::string& value) = 0;
  virtual void set_prefix(const std::string& value) = 0;
  virtual void set_thread_id(TLogThreadId value) = 0;
};

// ---- the process-wide root ------------------------------------------------------------------
// A shared reference to a root that any thread may read and replace at any
// time, with the interface of std::atomic<std::shared_ptr>. It also keeps
// the root's time anchor at hand, from which every event time of the process
// is derived.
class TGlobalLogRoot {
 public:
  TGlobalLogRoot() = default;
  TGlobalLogRoot(const TGlobalLogRoot&) = delete;
  TGlobalLogRoot& operator=(const TGlobalLogRoot&) = delete;

  std::shared_ptr<ILogRoot> load() const { return root_.load(std::memory_order_acquire); }
  void store(std::shared_ptr<ILogRoot> root) { exchange(std::move(root)); }
  // Installs root and answers the one it replaces.
  std::shared_ptr<ILogRoot> exchange(std::shared_ptr<ILogRoot> root);
  // The root's creation time and counter value; false while there is none.
  bool anchor(TDateTime& when, int64_t& ticks) const;
  // The same without waiting for a writer (async-signal-safe): false also
  // when the anchor is being replaced.
  bool anchor_nowait(TDateTime& when, int64_t& ticks) const;

 private:
  std::atomic<std::shared_ptr<ILogRoot>> root_;
  std::mutex store_lock_;  // one writer at a time
  // The anchor, published as a sequence: odd while it changes.
  std::atomic<uint32_t> anchor_seq_{0};
  std::atomic<bool> anchored_{false};
  std::atomic<double> anchor_when_{0};
  std::atomic<int64_t> anchor_ticks_{0};
};

// Empty until the first log configuration creates it; every user tests it:
//   if (auto root = global_log_root.load()) root->AddLog(LK_INFO, "...");
extern TGlobalLogRoot global_log_root;

// When global_log_root is set, its first AddLog with that kind and text, no
// context, localised; otherwise nothing.
void add_root_log(Tlog_kind kind, std::string_view text);

}  // namespace qel
