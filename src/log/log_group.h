#pragma once
// TLogGroup: a group of the log tree, itself an event of kind LK_GROUP in its
// parent's entries. It owns its entries (events and sub-groups in the order
// they were committed), its sub-groups and its storages; it makes events,
// takes committed events in (appending them or folding a repeat of the last
// one into it), and passes every event up the tree so that the storages of
// the group and of all its ancestors see it, nearest first.
//
// A group folded into a repeat of its same-named predecessor stays a child
// of its parent (it is in the sub-group list), passes its events through the
// group it was folded into, and is selected with that group, so nothing it
// holds is lost from the files.
//
// A commit writes only what its own group holds: the group's entries, the
// last added event and the latest change of what was committed there, all
// under the lock of its entries list, with the event's ids (so events, ids
// and change ids of a group all grow in commit order). A group's last
// change is read, not raised: its own, its commits', and its sub-groups'
// (through its sub-group list and the groups folded into it). The way up is
// walked only where an ancestor has a storage or an OnAdded handler, and by
// the groups of a subtree taken out of its parent's list (clear_entries),
// which raise their ancestors' last change themselves from then on.
//
// Thread rules: any thread may log into any group. The group's structure
// (starting and stopping, sub-group creation, clearing) is guarded by the
// group's own lock; appending and folding by the lock of its entries list,
// which keeps the last added event; the lists lock themselves; the group's
// fields share the event's leaf lock. Lock order is group before list
// before event, and parent group before child group. No lock of the group
// is held while storages, parents, OnAdded or anything else outside the
// group is called: delivery runs on the committing thread after the event
// is in place.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_event.h"
#include "log/log_lists.h"

namespace qel {

// A seeded group's name without its GUID part ("{...}"): its kind's prefix.
// Other names come back as they are.
std::string strip_guid(const std::string& name);

class TLogGroup : public TLogEvent, public virtual ILogGroupInternal {
 public:
  // Inherits the parent's discard set (4096 without a parent).
  static std::shared_ptr<TLogGroup> Create(const std::shared_ptr<TLogRoot>& aRoot, const std::string& aName,
                                           const std::shared_ptr<TLogGroup>& aParent);
  TLogGroup(Key, const std::shared_ptr<TLogRoot>& aRoot, const std::string& aName,
            const std::shared_ptr<TLogGroup>& aParent);
  ~TLogGroup() override = default;

  std::shared_ptr<TLogRoot> root() const override { return root_.lock(); }
  // The latest of the group's own change, its commits' and its sub-groups'.
  void last_change(int64_t& ticks, TDateTime& when) const override;
  int64_t last_ticks() const override;
  TDateTime last_when() const override;
  // The number of entries.
  uint32_t child_count() const override;
  // The own chronometer when it ever ran, else the sum over the entries.
  int64_t chrono_elapsed_ticks() const override;

  bool autocreate_group() const override { return autocreate_group_.load(); }
  Tlog_kinds discard() const override { return Tlog_kinds(discard_.load(std::memory_order_relaxed)); }
  std::shared_ptr<ILogEvent> get_entry(int32_t index) const override { return entries_->Items(index); }
  int32_t entry_count() const override { return entries_->Count(); }
  std::shared_ptr<ILogEvent> first_entry() const override { return entries_->First(); }
  std::shared_ptr<ILogEvent> last_entry() const override { return entries_->Last(); }
  std::shared_ptr<ILogEventList> entries() const override { return entries_; }
  std::string footer() const override;
  std::shared_ptr<ILogGroupList> groups() const override { return groups_; }
  Tgroup_kind group_kind() const override;
  std::string header() const override;
  std::string name() const override;
  std::string name_prefix() const override;
  TOnLogeventAdded OnAdded() const override;
  TLogNotifyEvent OnChanged() const override;
  std::shared_ptr<ILogStorage> get_storage(int32_t index) const override { return storages_->Items(index); }
  int32_t storage_count() const override { return storages_->Count(); }
  std::shared_ptr<ILogStorage> first_storage() const override { return storages_->First(); }
  std::shared_ptr<ILogStorage> last_storage() const override { return storages_->Last(); }
  std::shared_ptr<ILogStorageList> storages() const override { return storages_; }

  void set_autocreate_group(bool value) override { autocreate_group_.store(value); }
  void set_discard(Tlog_kinds value) override { discard_.store(value.mask(), std::memory_order_relaxed); }
  void set_footer(const std::string& value) override;
  void set_header(const std::string& value) override;
  void set_name(const std::string& value) override;
  void set_OnAdded(TOnLogeventAdded value) override;
  void set_OnChanged(TLogNotifyEvent value) override;

  bool autostart() const override { return autostart_.load(); }
  void set_autostart(bool value) override { autostart_.store(value); }
  bool started() const override { return started_.load(std::memory_order_acquire); }

  std::shared_ptr<ILogEventEnumerator> GetEnumerator() const override { return entries_->GetEnumerator(); }

  void clear_entries() override;
  void clear_storages() override;
  void clear_all() override;

  using ILogGroup::AddLog;
  void AddLog(Tlog_kind alog_type, std::string_view txt, const std::shared_ptr<ILogContext>& aContext = nullptr,
              bool do_localise = true) override;
  void AddLog(Tlog_kind alog_type, std::string_view fmt, std::span<const FormatArg> Params,
              const std::shared_ptr<ILogContext>& aContext = nullptr, bool do_localise = true) override;
  void AddLogFlag(Tlog_kind alog_type, std::string_view fmt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                  bool do_localise) override;

  bool find_group(std::string_view aname, std::shared_ptr<ILogGroup>& dst_group) override;
  bool find_group_of_thread(TLogThreadId Id, std::shared_ptr<ILogGroup>& group) override;
  std::shared_ptr<ILogEvent> add_exception_context(std::string_view txt, const std::exception& E) override;
  bool select(const std::shared_ptr<ILogEventList>& list, Tlog_kinds sel_discard,
              const std::shared_ptr<ILogEvent>& stop_at) override;

  // Already registered: its index. Otherwise appended; the storage's group
  // becomes this one and it gets the last added event at once.
  int32_t register_storage(const std::shared_ptr<ILogStorage>& new_storage) override;
  void start() override;
  void stop() override;
  void enable_storages(bool enabled) override;

  std::shared_ptr<ILogEvent> new_event(Tlog_kind aLog_type) override;
  std::shared_ptr<ILogGroup> new_group(const std::string& aName) override;
  bool add_seeded_group(std::shared_ptr<ILogGroup>& group, Tgroup_kind seed) override;
  std::shared_ptr<ILogStorage> new_storage() override;
  bool LoadFromFile(const std::string& FileName) override;
  bool LoadFromStream(TStream& FileStream, const std::string& aCaption) override;

  // On a group each adder fills a new child event: LK_INFO for the start-up
  // information (skipped when LK_INFO is discarded), the CPU, the memory and
  // the command line (skipped when LK_GROUP is discarded), LK_ERROR for the
  // system error, LK_EXCEPTION for an exception (each skipped when its kind
  // is discarded); after the start rule of AddLog.
  void add_commandline(const std::string& hide_if_contains) override;
  void add_cpu() override;
  void add_exception(const TExceptionRecord* Exception_info) override;
  void add_memory() override;
  void add_startup_info() override;
  void add_winerror() override;

  void notify_added(const std::shared_ptr<ILogEvent>& event) override;
  void add_event(const std::shared_ptr<ILogEvent>& event) override;

  // ---- for the framework ----
  // How an event comes to be committed here.
  enum class TArrival {
    Other,  // from elsewhere: it becomes a child of this group
    Own,    // made here and committed by its own bracket
    Fresh,  // made and filled here just now: no other thread has seen it yet
  };
  // The commit of one of this group's events.
  void add_event_from(const std::shared_ptr<TLogEvent>& event, TArrival arrival = TArrival::Other);
  // The event as its slot in the entries holds it; empty when it is not there.
  std::shared_ptr<TLogEvent> entry_ref(TLogEvent& event) const;
  // The group's own reference; empty once it is going.
  std::shared_ptr<TLogGroup> self_ref() const { return self_.lock(); }
  // The child event a diagnostic adder fills: after the start rule of
  // AddLog; empty when `guard` is discarded or the group is stopped with
  // autostart off.
  std::shared_ptr<TLogEvent> new_diagnostic_event(Tlog_kind kind, Tlog_kind guard);
  // The last LK_EXCEPTION event of thread tid in this subtree (newest first,
  // a sub-group searched where it stands); with a record, only one whose
  // value holds that same exception record.
  std::shared_ptr<ILogEvent> find_exception_event(const TExceptionRecord* record, TLogThreadId tid) const;
  int32_t group_index() const { return group_index_.load(); }
  // The groups folded into this one (same name, same thread, one after the other).
  std::vector<std::shared_ptr<TLogGroup>> folded_groups() const;

  // What a storage writes: the subtree's entries depth first as select
  // gives them, each with its number of ancestors (this group's depth + 1
  // for its own entries).
  struct TSelected {
    std::shared_ptr<ILogEvent> event;
    TLogEvent* own;  // a group's own side; null for other events (not looked up)
    int32_t depth;
  };
  bool select_with_depth(std::vector<TSelected>& out, Tlog_kinds sel_discard, const ILogEvent* stop_at,
                         int32_t depth) const;

  // The same walk without copying anything: visit(entry, depth) for every
  // selected entry, in order, under the lock of the list holding it (the
  // visitor may only read atomics and copy references). Answers whether
  // stop_at was reached.
  template <typename Visit>
  bool walk_selection(Visit&& visit, Tlog_kinds sel_discard, const ILogEvent* stop_at, int32_t depth) const {
    std::lock_guard<TLogEventItems> g(entries_->items());
    const int32_t n = entries_->Count();
    for (int32_t i = 0; i < n; ++i) {
      const std::shared_ptr<ILogEvent>& entry = entries_->items().ItemRef(i);
      if (!entry) continue;
      const Tlog_kind kind = entry->log_type();
      if (sel_discard.contains(kind)) continue;
      const TLogGroup* group = kind == LK_GROUP ? dynamic_cast<const TLogGroup*>(entry.get()) : nullptr;
      visit(entry, depth);
      if (group) {
        if (group->walk_selection(visit, sel_discard, stop_at, depth + 1)) return true;
        if (group->has_folded_.load(std::memory_order_acquire)) {
          std::vector<std::shared_ptr<TLogGroup>> folded;
          {
            std::lock_guard<std::mutex> f(group->fold_lock_);
            folded = group->folded_;
          }
          for (const auto& one : folded)
            if (one->walk_selection(visit, sel_discard, stop_at, depth + 1)) return true;
        }
      } else if (entry.get() == stop_at) {
        return true;
      }
    }
    return false;
  }
  // The localiser of the tree's root, which the events made here take.
  TLogLocaliseProc tree_localiser() const { return tree_localiser_->load(std::memory_order_acquire); }
  // True when this group was folded into another or has groups folded into it.
  bool has_folded() const { return has_folded_.load(std::memory_order_acquire); }
  // A sub-group left the sub-group list: what it changed so far becomes
  // this group's own, and its subtree raises its ancestors itself.
  void sub_group_left(TLogGroup& group);

 protected:
  std::string_view repeat_key_locked() const override { return name_; }
  void set_root(const std::weak_ptr<TLogRoot>& root) { root_ = root; }
  std::shared_ptr<TLogGroup> self_group() const { return self_.lock(); }
  std::shared_ptr<TLogEvent> owner_ref(TLogGroup&) override { return self_.lock(); }
  // Set once by the maker of the group: the parent link of the events made
  // here, copied without taking the group itself.
  void set_self(const std::shared_ptr<TLogGroup>& self) {
    self_ = self;
    groups_->items().set_owner(self);
  }
  void set_tree_localiser(TLogLocaliseProc proc) { tree_localiser_->store(proc, std::memory_order_release); }

 private:
  // What an append did: the event delivered in the new one's place (empty
  // for the new one itself), the change it brought, and whether the group
  // raises its ancestors' last change itself (pushing_, read under the lock).
  struct TAppended {
    std::shared_ptr<TLogEvent> instead;
    int64_t ticks = 0;
    TDateTime when = 0;
    bool push = false;
  };
  // The event to the handler and the storages of this group, then up the
  // tree as far as an ancestor takes it or the change has to be raised;
  // the event is handed on as an ILogEvent only where a handler or a
  // storage takes it.
  template <typename Event>
  void deliver(const std::shared_ptr<Event>& event, const TAppended& what);
  // Whether deliver has anything to do for a commit here (push: the
  // commit's TAppended::push): a handler or a storage of this group, or the
  // way up. What deliver and deliver_here read, asked at once.
  bool delivers_anywhere(bool push) const;
  template <typename Event>
  void deliver_here(const std::shared_ptr<Event>& event);
  // Starts when stopped with autostart on; answers whether the group runs.
  bool ensure_started();
  // Appends the event, or folds it into the last added one. handed: the
  // caller's own reference to a fresh event (the same as `event`). When
  // nothing takes this group's deliveries (delivers_anywhere is false),
  // the entries take that reference over instead of a copy and leave it
  // empty: the caller has nothing to deliver, and making the event counts
  // its references up and down once less.
  TAppended append(const std::shared_ptr<TLogEvent>& event, TArrival arrival,
                   std::shared_ptr<TLogEvent>* handed = nullptr);
  // The commit of an event that AddLog has just made and filled.
  void add_fresh(std::shared_ptr<TLogEvent> event);
  // A header or footer event of that text, made and appended here. Caller
  // holds group_lock_ (a localiser that logs into the group from there
  // appends before it).
  TAppended append_decoration_locked(const std::string& text, std::shared_ptr<TLogEvent>& made);
  // Every group of this subtree from now on raises its ancestors' last
  // change when it is committed into.
  void start_pushing();
  // Some ancestor of every group of this subtree takes deliveries; the
  // second: of every group below this one.
  void note_listener_above();
  void note_listener_below();
  // The sub-groups whose last change counts for this group's.
  std::vector<std::shared_ptr<TLogGroup>> last_change_sources() const;
  // A new sub-group in the sub-group list, not yet an entry. Caller holds group_lock_.
  std::shared_ptr<TLogGroup> create_subgroup_locked(const std::string& aName);
  std::shared_ptr<TLogGroup> up_group() const;
  std::vector<std::shared_ptr<ILogGroup>> sub_groups() const;
  bool select_into(ILogEventList& list, Tlog_kinds sel_discard, const ILogEvent* stop_at) const;

  std::weak_ptr<TLogRoot> root_;  // set at creation, for a root by the root itself
  std::weak_ptr<TLogGroup> self_;
  // The root's localiser, shared by every group of its tree and read for
  // each event made; cleared when the root goes.
  const std::shared_ptr<std::atomic<TLogLocaliseProc>> tree_localiser_;
  mutable std::recursive_mutex group_lock_;
  const std::shared_ptr<TLogStorageList> storages_;
  const std::shared_ptr<TLogEventList> entries_;
  const std::shared_ptr<TLogGroupList> groups_;

  // The way up of every delivery, read without a lock: the parent, fixed
  // at creation, unless this group was folded into another.
  const std::weak_ptr<TLogGroup> parent_link_;
  std::atomic<bool> redirected_{false};
  std::atomic<bool> has_on_added_{false};
  // The parent at creation, only compared, never followed.
  const TLogGroup* const parent_at_creation_;
  // Set under the entries list's lock (see TAppended).
  std::atomic<bool> pushing_{false};
  // Some ancestor has a storage or an OnAdded handler (or did).
  std::atomic<bool> listener_above_{false};

  // Under the event's leaf lock:
  std::shared_ptr<const TOnLogeventAdded> on_added_;
  TLogNotifyEvent on_changed_;
  std::string name_;
  std::string header_;
  std::string footer_;
  std::weak_ptr<TLogGroup> folded_into_;  // once redirected_: where events go on

  std::atomic<uint16_t> discard_;
  std::atomic<bool> autocreate_group_{true};
  std::atomic<int32_t> group_index_{-1};
  std::atomic<bool> autostart_{true};
  std::atomic<bool> started_{false};

  // A leaf lock of its own: the walk of a storage reads it under the lists' locks.
  mutable std::mutex fold_lock_;
  std::vector<std::shared_ptr<TLogGroup>> folded_;
  std::atomic<bool> has_folded_{false};  // this group was folded, or has folded ones
  bool stopping_ = false;                // under group_lock_
};

}  // namespace qel
