#pragma once
// TLogEvent: one entry of the log tree. A group creates it with its parent
// set but outside the parent's entries; texts are added inside an update
// bracket, and when the outermost bracket closes after a change the event is
// committed: handed to its parent, which appends it (or folds it into a
// repeat of the previous event) and delivers it to the storages of the group
// and of every ancestor. A later change commits it again.
//
// What only some events need (a change after their creation, a repeat, an
// update bracket, a reference to themselves) is kept apart and made the
// first time it is needed: an event that AddLog makes and fills at once
// stays at its fixed part.
//
// Thread rules: any thread may add texts to any event and read it at any
// time. The bracket depth, the times and the last change are atomic (a
// group's last change may be raised without its lock); every
// other field is guarded by one small lock of the event that is never held
// while anything else is called (no localiser, no group, no storage), so
// storages on other threads can read an event while it grows without any
// lock-order cycle. Two events'
// locks are only ever taken together by check_repeat, the lower address first.
// The parent is a weak link: an event never keeps its group or
// the tree above it alive.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/monitor_lock.h"
#include "log/log_arena.h"
#include "log/log_info_items.h"
#include "log/log_interfaces.h"

namespace qel {

class TLogGroup;
class TLogRoot;

// The duration text of a span in days: "1 day(s) 2 hour(s) 3 minute(s)
// 4 second(s) 5 millisecond(s)", leaving out the parts that are 0 and the
// parts longer than the span; empty for a span of 0 or less.
std::string log_duration_text(TDateTime span);

// A format text filled with its arguments: empty for an empty format, named
// placeholders for one that starts with "{", printf-style with the fixed
// "en-US" settings otherwise. A format that does not match its arguments
// gives "Fmt string '<fmt>' doesn't match with <n> parameter's list.".
std::string format_log_text(std::string_view fmt, std::span<const FormatArg> params);
// The same text appended to out.
void format_log_text_to(std::string& out, std::string_view fmt, std::span<const FormatArg> params);

// The leaf lock of an event: one word. An event is nearly always changed
// by the thread that made it, so the lock is rarely contended and does not
// need a mutex's size.
using TLogLeafLock = TQelLock;

// An event header text cut once into its placeholders, for a storage that
// renders every entry of its file with it. Text outside a known placeholder
// (a lone "{", an unknown name) stays as it is, as preprocess leaves it.
class TLogHeaderTemplate {
 public:
  TLogHeaderTemplate() = default;
  explicit TLogHeaderTemplate(std::string_view text);
  // The text before a placeholder (text()[from, to)) and the placeholder;
  // nb_info_items for the text after the last one.
  struct TPiece {
    size_t from = 0, to = 0;
    Log_info_item item = nb_info_items;
  };
  const std::string& text() const { return text_; }
  const std::vector<TPiece>& pieces() const { return pieces_; }
  // Whether the text holds "{text}", the one placeholder that needs the
  // event's texts read.
  bool shows_text() const { return shows_text_; }
  // Whether it holds a placeholder of the last change (its date, its time,
  // the duration): a group's moves with every commit below it.
  bool shows_last_change() const { return shows_last_change_; }

 private:
  std::string text_;
  std::vector<TPiece> pieces_;
  bool shows_text_ = false;
  bool shows_last_change_ = false;
};

class TLogEvent : public virtual ILogEvent {
 public:
  // a_tick 0 means now. The event is in no group until it is committed.
  // aLocaliser: the localiser of the tree's root when the event is made;
  // without one the event keeps its texts as they are given. The event
  // keeps a weak reference to itself, for its commits.
  static std::shared_ptr<TLogEvent> Create(TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent,
                                           Tlog_kind alog_type, int64_t a_tick = 0);
  // An event its group fills and appends at once (AddLog, a header or
  // footer): its id and its commit id are taken by the append, under the
  // lock that orders the group's entries, so both grow in the order of the
  // entries. Committed again later, it is found in its group's entries.
  static std::shared_ptr<TLogEvent> CreateFresh(TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent,
                                                Tlog_kind alog_type);
  TLogEvent(const TLogEvent&) = delete;
  TLogEvent& operator=(const TLogEvent&) = delete;
  ~TLogEvent() override;

  int32_t add_count() const override;
  uint32_t child_count() const override { return 0; }
  uint32_t commit_id() const override;
  void* data() const override;
  int32_t depth() const override;
  uint32_t id() const override { return id_; }
  int32_t index() const override { return index_.load(std::memory_order_acquire); }
  int64_t last_ticks() const override;
  // last_ticks and last_when as one reading; a group's covers its subtree.
  virtual void last_change(int64_t& ticks, TDateTime& when) const;
  // The same for an event no other thread can see yet, or under its lock.
  void last_change_unshared(int64_t& ticks, TDateTime& when) const;
  TDateTime last_when() const override;
  TDateTime last_when_relative() const override;
  std::string local_or_native_text() const override;
  std::string local_text() const override;
  Tlog_kind log_type() const override { return kind_.load(std::memory_order_relaxed); }
  std::string log_type_as_text() const override;
  std::shared_ptr<ILogGroup> parent() const override;
  std::string parent_group_name() const override;
  std::string parent_group_prefix() const override;
  std::string PreProcessFormat() const override;
  uint32_t repeat_count() const override;
  std::string text() const override;
  TLogThreadId thread_id() const override;
  int64_t ticks() const override;
  int64_t ticks_relative() const override;
  bool updating() const override;
  TLogValue value() const override;
  std::string value_as_text() const override;
  TDateTime when() const override;
  TDateTime when_relative() const override;
  int64_t chrono_elapsed_ticks() const override;
  double chrono_percent() const override;

  void register_localise_proc(TLogLocaliseProc aProc) override { loc_proc_.store(aProc); }
  // The localiser's translation; the text itself without one, or when the
  // localiser raises (which is reported on the debug output).
  std::string localise(const std::string& original) const override;

  void set_data(void* value) override;
  void set_local_text(const std::string& value) override;
  void set_PreProcessFormat(const std::string& value) override;
  void set_text(const std::string& value) override;
  void set_value(const TLogValue& value) override;

  std::string preprocess(std::string_view txt, bool locale, bool use_width) const override;
  // preprocess appending to out.
  // root_settings: the settings of the event's root for `locale` where the
  // caller holds them already (a storage rendering its file).
  void preprocess_to(std::string& out, std::string_view txt, bool locale, bool use_width,
                     const TFormatSettings* root_settings = nullptr) const;
  // For a storage's entry, from one look at the event: its header by
  // `header` appended to out (as preprocess_to with use_width), its text
  // into text (locale: the local text where it has one), and its repeat
  // count and the span from its first to its last repeat.
  void render_entry_parts(std::string& out, const TLogHeaderTemplate& header, bool locale,
                          const TFormatSettings* root_settings, std::string& text, uint32_t& repeats,
                          TDateTime& repeat_span) const;

  void add_commandline(const std::string& hide_if_contains) override;
  void add_cpu() override;
  void add_exception(const TExceptionRecord* Exception_info) override;
  void add_memory() override;
  void add_startup_info() override;
  void add_winerror() override;
  // add_winerror with the error code the caller took (the group form takes
  // errno before it makes the event, which may change it).
  void add_system_error(int code);

  using ILogEvent::Add;
  void Add(std::string_view txt, const std::shared_ptr<ILogContext>& aContext = nullptr,
           bool do_localise = true) override;
  void Add(std::string_view fmt, std::span<const FormatArg> Params,
           const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) override;
  void AddFlag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
               bool do_localise) override;

  void chrono_start() override;
  void chrono_stop() override;
  void chrono_reset() override;

  bool BeginUpdate() override;
  // An EndUpdate without its BeginUpdate does nothing and answers false.
  bool EndUpdate() override;
  bool check_repeat(const std::shared_ptr<ILogEvent>& event) override;
  bool is_child_of(const std::shared_ptr<ILogGroup>& log_group) const override;

  // Puts txt before the texts added so far (context untouched), and commits.
  void insert(std::string_view txt, bool do_localise);
  // The Add forms for the first text of an event its group has just made
  // for it (AddLog): making and filling it are one change, at its creation
  // time, so the clock is not read again. No other thread sees the event
  // yet, so there is no bracket: the text is marked committed and the group
  // appends the event itself.
  void add_first(std::string_view txt, const std::shared_ptr<ILogContext>& aContext, bool do_localise);
  void add_first(std::string_view fmt, std::span<const FormatArg> Params, const std::shared_ptr<ILogContext>& aContext,
                 bool do_localise);
  void add_first_flag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                      bool do_localise);

  // ---- for the groups of the tree ----
  // The root of the tree the event is in (through its parent), empty when
  // it is in none.
  virtual std::shared_ptr<TLogRoot> root() const;
  std::shared_ptr<TLogGroup> parent_group() const;
  void set_parent_group(const std::shared_ptr<TLogGroup>& group);
  void set_index(int32_t index) {
    index_.store(index, std::memory_order_release);
    bump_version();
  }
  // The same for an event no other thread can reach yet: one made by
  // CreateFresh, under the lock of the list that will make it reachable.
  void set_index_unshared(int32_t index) {
    index_.store(index, std::memory_order_relaxed);
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void set_log_type(Tlog_kind kind) { kind_.store(kind, std::memory_order_relaxed); }
  // The ids of an event made by CreateFresh; the caller holds the lock
  // that orders its group's entries, and no other thread sees the event yet.
  void take_fresh_ids();
  // The commit id of a commit by the event's own bracket; the caller holds
  // the lock that orders its group's entries.
  void take_commit_id();
  // Keeps a weak reference to the event from the one that holds it, so
  // that its next commit reaches its group without finding it there (an
  // event taken out of its group's entries while someone holds it).
  void keep_self(const std::shared_ptr<ILogEvent>& held);
  // check_repeat for an event of the framework; other_unshared: no other
  // thread can see other yet, so its lock is not taken.
  bool check_repeat_of(TLogEvent& other, bool other_unshared = false);
  std::shared_ptr<ILogContext> context() const;
  // Adds txt as Add does but marks it committed at once: for the header and
  // footer events that a group appends to its entries itself.
  void fill_committed(std::string_view txt, bool do_localise);
  // What a log file recorded of an event, put back by the reader without a
  // commit. A negative when (or last_when) keeps the value the event has.
  void restore_loaded(TLogThreadId thread_id, int64_t ticks, TDateTime when, TDateTime last_when, uint32_t repeat_count,
                      int32_t add_count);
  // Grows on every change of what a log file shows of the event (texts,
  // value, repeat count, last change, index), after the change: a storage
  // that rendered the event at one version need not render it again.
  uint32_t render_version() const { return version_.load(std::memory_order_acquire); }
  // Grows whenever restore_loaded gives an event another creating thread:
  // the only change of a thread id after an event is made.
  static uint32_t thread_id_restores() { return thread_id_restores_.load(std::memory_order_acquire); }

 protected:
  // Only the framework's classes make events, always owned by a shared_ptr.
  struct Key {
    explicit Key() = default;
  };

 public:
  // fresh: made by CreateFresh, without its id yet.
  TLogEvent(Key, TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent, Tlog_kind alog_type, int64_t a_tick,
            bool fresh = false);

 protected:
  // What check_repeat compares: the text, a group's name. Caller holds lock_.
  virtual std::string_view repeat_key_locked() const { return text_; }
  // The own chronometer's elapsed ticks; false when it never ran.
  bool own_chrono(int64_t& elapsed) const;
  // Last ticks and last when become the larger of theirs and these, each
  // on its own and without the lock.
  void raise_last_change(int64_t ticks, TDateTime when);
  // A reference to the event for its commit into parent: its own weak
  // one, else its slot in the parent's entries; empty when neither holds it.
  virtual std::shared_ptr<TLogEvent> owner_ref(TLogGroup& parent);

 private:
  struct Snapshot;
  // text_out: the text (local: the local text where it has one), read
  // under the same lock.
  void take_snapshot(Snapshot& s, bool with_text, std::string* text_out = nullptr, bool local = false) const;
  void take_snapshot_locked(Snapshot& s, bool with_text, std::string* text_out, bool local) const;
  void expand(std::string& out, const TLogHeaderTemplate& header, bool locale, bool use_width,
              const TFormatSettings* root_settings, Snapshot* taken) const;
  // A piece of text as Add makes it: the native text and, when it is
  // localised, the local text, which is very often the same. The native
  // text is the caller's own where it can be, else own_native; a piece is
  // therefore filled in place and never moved.
  struct Piece {
    enum class Local { None, SameAsNative, Own };
    Piece() = default;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    std::string_view native;
    std::string own_native;
    std::string local;
    Local local_kind = Local::None;
    bool at_creation = false;  // the first text of a new event: changed when made
  };
  void add_text(std::string_view txt, const std::shared_ptr<ILogContext>& aContext, bool do_localise, bool at_creation);
  void add_formatted(std::string_view fmt, std::span<const FormatArg> Params,
                     const std::shared_ptr<ILogContext>& aContext, bool do_localise, bool at_creation);
  void add_flag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext, bool do_localise,
                bool at_creation);
  void make_piece(Piece& p, std::string_view txt, bool do_localise) const;
  // Stores a new piece; in_front puts it before the earlier ones;
  // mark_committed: its commit id comes with its append (take_fresh_ids).
  void put_text(const Piece& piece, const std::shared_ptr<ILogContext>* context, bool in_front, bool mark_committed);
  std::string flag_text(bool value) const;

  // What few events use is kept apart, so that the common event stays small.
  struct Extras {
    std::string preprocess_format;
    TLogValue value;
    int64_t chrono_start = 0;
    int64_t chrono_elapsed = 0;
    bool chrono_running = false;
    std::shared_ptr<ILogContext> context;
    // Kept only once the localised text differs from the native text.
    TLogText local_text;
    bool local_own = false;
    void* data = nullptr;
  };
  // The extras when the event has them; caller holds lock_ (or no other
  // thread sees the event yet).
  Extras* extras() const {
    const Side* s = side_.load(std::memory_order_relaxed);
    return s ? s->extras.get() : nullptr;
  }
  Extras& extras_locked();
  bool local_mirrors_locked() const { return !extras() || !extras()->local_own; }
  // The local text becomes a text of its own, starting as the native text.
  TLogText& own_local_text_locked();

  // The part of an event that only some events need, in the arena, made
  // under lock_ the first time it is needed and kept to the event's end.
  // Without it, the last change is the creation, the bracket is closed, the
  // event was never repeated, keeps no reference to itself and has no extras.
  struct Side {
    std::atomic<int64_t> last_ticks;
    std::atomic<TDateTime> last_when;
    std::atomic<int32_t> update_count{0};
    uint32_t repeat_count = 0;       // under lock_
    bool changed = false;            // under lock_: a text came since the last commit
    std::weak_ptr<TLogEvent> self;   // under lock_
    std::unique_ptr<Extras> extras;  // under lock_
  };
  Side* side() const { return side_.load(std::memory_order_acquire); }
  Side& side_locked();
  Side& ensure_side();

  // 104 bytes on a 64-bit system, in this order.
  std::weak_ptr<TLogGroup> parent_;
  std::atomic<Side*> side_{nullptr};
  std::atomic<TLogLocaliseProc> loc_proc_;
  // Changed only by restore_loaded, under lock_; read without it.
  std::atomic<int64_t> ticks_{0};
  std::atomic<TDateTime> when_{0};
  TLogText text_;
  uint32_t id_ = 0;
  uint32_t commit_id_ = 0;
  std::atomic<int32_t> index_{-1};
  int32_t add_count_ = 0;
  std::atomic<uint32_t> version_{0};
  std::atomic<uint32_t> thread_id_{0};  // the system's thread ids fit in 32 bits

 protected:
  // The leaf lock of this event (and of a group's own fields).
  mutable TLogLeafLock lock_;

 private:
  std::atomic<Tlog_kind> kind_;
  static inline std::atomic<uint32_t> thread_id_restores_{0};

 protected:
  void bump_version() { version_.fetch_add(1, std::memory_order_acq_rel); }
};

// The framework's side of an event, null for a foreign one. A plain event
// is found from its type alone; the groups take the full cast.
inline TLogEvent* log_own_event(ILogEvent* event) {
  if (!event) return nullptr;
  if (typeid(*event) == typeid(TLogEvent)) return static_cast<TLogEvent*>(dynamic_cast<void*>(event));
  return dynamic_cast<TLogEvent*>(event);
}

}  // namespace qel
