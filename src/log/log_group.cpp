#include "log/log_group.h"

#include <cerrno>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "log/log_exception_capture.h"
#include "log/log_module.h"
#include "log/log_reader.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace qel {

namespace {

constexpr size_t kGuidLength = 38;

// The delivery side of a storage; the framework's own storage is found
// from its type alone, without a cast across the hierarchy.
ILogFileInternal* delivery_of(ILogStorage* storage) {
  if (typeid(*storage) == typeid(TLogStorage)) return static_cast<TLogStorage*>(storage);
  return dynamic_cast<ILogFileInternal*>(storage);
}

// Takes every item out of a list, so that whatever the items release on
// destruction happens outside the list's and the caller's locks.
template <typename List>
auto drain(List& list) {
  std::vector<typename List::Item> items;
  std::lock_guard<TQelInterfaceList<typename List::Item>> g(list.items());
  items.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  t_log_list_draining = true;
  list.clear();
  t_log_list_draining = false;
  return items;
}

// The part of a name after its GUID: the seeded group's prefix, or nothing.
bool name_rest(const std::string& name, std::string& rest) {
  if (name.find('{') == std::string::npos) return false;
  rest = strip_guid(name);
  return true;
}

}  // namespace

std::string strip_guid(const std::string& name) {
  const size_t brace = name.find('{');
  if (brace == std::string::npos) return name;
  std::string s = name;
  s.erase(brace, kGuidLength);
  return s;
}

std::shared_ptr<TLogGroup> TLogGroup::Create(const std::shared_ptr<TLogRoot>& aRoot, const std::string& aName,
                                             const std::shared_ptr<TLogGroup>& aParent) {
  auto group = std::make_shared<TLogGroup>(Key{}, aRoot, aName, aParent);
  group->set_self(group);
  return group;
}

TLogGroup::TLogGroup(Key key, const std::shared_ptr<TLogRoot>& aRoot, const std::string& aName,
                     const std::shared_ptr<TLogGroup>& aParent)
    : TLogEvent(key, aRoot ? aRoot->tree_localiser() : nullptr, aParent, LK_GROUP, 0),
      root_(aRoot),
      tree_localiser_(aRoot ? static_cast<const TLogGroup&>(*aRoot).tree_localiser_
                            : std::make_shared<std::atomic<TLogLocaliseProc>>(nullptr)),
      storages_(std::make_shared<TLogStorageList>()),
      entries_(std::make_shared<TLogEventList>()),
      groups_(std::make_shared<TLogGroupList>()),
      parent_link_(aParent),
      parent_at_creation_(aParent.get()),
      name_(aName),
      discard_(aParent ? aParent->discard().mask() : kDefaultLogDiscard.mask()) {
  entries_->items().set_tree_entries();
}

// ---- reads and writes -------------------------------------------------------------------------------

uint32_t TLogGroup::child_count() const { return static_cast<uint32_t>(entries_->Count()); }

int64_t TLogGroup::chrono_elapsed_ticks() const {
  int64_t elapsed = 0;
  if (own_chrono(elapsed)) return elapsed;
  elapsed = 0;
  const auto e = entries_->GetEnumerator();
  while (e->MoveNext())
    if (const auto entry = e->Current()) elapsed += entry->chrono_elapsed_ticks();
  return elapsed;
}

std::string TLogGroup::footer() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return footer_;
}

std::string TLogGroup::header() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return header_;
}

std::string TLogGroup::name() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return name_;
}

std::string TLogGroup::name_prefix() const {
  std::string rest;
  if (!name_rest(name(), rest)) return {};
  for (int k = 0; k < kGroupKindCount; ++k)
    if (SameText(rest, group_kind_prefix(k))) return rest;
  return {};
}

Tgroup_kind TLogGroup::group_kind() const {
  std::string rest;
  if (!name_rest(name(), rest)) return GK_NONE;
  for (int k = 0; k < kGroupKindCount; ++k)
    if (SameText(rest, group_kind_prefix(k))) return static_cast<Tgroup_kind>(k);
  return GK_NONE;
}

TOnLogeventAdded TLogGroup::OnAdded() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return on_added_ ? *on_added_ : TOnLogeventAdded();
}

TLogNotifyEvent TLogGroup::OnChanged() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return on_changed_;
}

void TLogGroup::set_footer(const std::string& value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  footer_ = value;
}

void TLogGroup::set_header(const std::string& value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  header_ = value;
}

void TLogGroup::set_name(const std::string& value) {
  note_log_tree_silent_change();  // the entries below show the name
  std::lock_guard<TLogLeafLock> g(lock_);
  name_ = value;
}

void TLogGroup::set_OnAdded(TOnLogeventAdded value) {
  auto handler = value ? std::make_shared<const TOnLogeventAdded>(std::move(value)) : nullptr;
  const bool listens = handler != nullptr;
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    has_on_added_.store(listens, std::memory_order_release);
    on_added_.swap(handler);
  }
  if (listens) note_listener_below();
}

void TLogGroup::set_OnChanged(TLogNotifyEvent value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  on_changed_.swap(value);
}

std::shared_ptr<TLogGroup> TLogGroup::up_group() const {
  if (!redirected_.load(std::memory_order_acquire)) return parent_link_.lock();
  std::lock_guard<TLogLeafLock> g(lock_);
  return folded_into_.lock();
}

std::vector<std::shared_ptr<ILogGroup>> TLogGroup::sub_groups() const {
  std::vector<std::shared_ptr<ILogGroup>> list;
  const auto e = groups_->GetEnumerator();
  while (e->MoveNext())
    if (auto group = e->Current()) list.push_back(std::move(group));
  return list;
}

std::vector<std::shared_ptr<TLogGroup>> TLogGroup::folded_groups() const {
  std::lock_guard<std::mutex> g(fold_lock_);
  return folded_;
}

// ---- clearing --------------------------------------------------------------------------------------

void TLogGroup::clear_entries() {
  std::vector<std::shared_ptr<ILogEvent>> old_entries;
  std::vector<std::shared_ptr<ILogGroup>> old_groups;
  std::vector<std::shared_ptr<TLogGroup>> old_folded;
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    old_entries = drain(*entries_);  // which also forgets the last added event
    old_groups = drain(*groups_);
    {
      std::lock_guard<std::mutex> f(fold_lock_);
      old_folded.swap(folded_);
    }
  }
  // The groups folded into this one leave it as the sub-groups did.
  for (const auto& folded : old_folded) sub_group_left(*folded);
  // An event out of the entries has no position any more; committed again,
  // it is appended again.
  for (const auto& entry : old_entries)
    if (auto* e = dynamic_cast<TLogEvent*>(entry.get())) e->set_index(-1);
  for (const auto& group : old_groups) group->clear_entries();
  // The old items are released here, outside every lock of the group.
}

void TLogGroup::clear_storages() { auto old = drain(*storages_); }

void TLogGroup::clear_all() {
  clear_storages();
  clear_entries();
}

// ---- starting and stopping --------------------------------------------------------------------------

bool TLogGroup::ensure_started() {
  if (!started() && autostart()) start();
  return started();
}

void TLogGroup::start() {
  const std::string head = started() ? std::string() : header();
  // Expanded before the lock: the expansion reads this group's parent and root.
  const std::string text = head.empty() ? std::string() : preprocess(head, true, false);
  std::shared_ptr<TLogEvent> delivered;
  TAppended done;
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    if (!started_.load() && !stopping_) {
      // Started and the header appended in one hold of the entries' lock,
      // under which every commit appends: one that finds the group started
      // comes after the header.
      std::lock_guard<TLogEventItems> a(entries_->items());
      started_.store(true, std::memory_order_release);
      if (!text.empty()) done = append_decoration_locked(text, delivered);
    }
  }
  if (delivered) deliver(delivered, done);
  for (const auto& group : sub_groups()) group->start();
}

void TLogGroup::stop() {
  for (const auto& group : sub_groups()) group->stop();
  const std::string foot = footer();
  const std::string text = foot.empty() ? std::string() : preprocess(foot, true, false);
  std::shared_ptr<TLogEvent> delivered;
  TAppended done;
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    if (!started_.load() || stopping_) return;
    stopping_ = true;
    if (!text.empty()) done = append_decoration_locked(text, delivered);
  }
  // The footer reaches the storages while the group still runs; then the
  // files are written with the stopped status.
  if (delivered) deliver(delivered, done);
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    started_.store(false, std::memory_order_release);
    stopping_ = false;
  }
  const auto e = storages_->GetEnumerator();
  while (e->MoveNext()) {
    const auto storage = e->Current();
    if (!storage) continue;
    try {
      storage->write_log_file(nullptr);
    } catch (const std::exception& ex) {
      log_debug_raised_in("TLogGroup.stop", &ex);
    }
  }
}

void TLogGroup::enable_storages(bool enabled) {
  const auto e = storages_->GetEnumerator();
  while (e->MoveNext())
    if (const auto storage = e->Current()) storage->set_enabled(enabled);
  for (const auto& group : sub_groups()) group->enable_storages(enabled);
}

// ---- making events and groups ------------------------------------------------------------------------

std::shared_ptr<ILogEvent> TLogGroup::new_event(Tlog_kind aLog_type) {
  if (!started() && autostart()) start();
  if (aLog_type == LK_GROUP) return new_group(new_log_guid_text());
  return TLogEvent::Create(tree_localiser(), self_, aLog_type);
}

std::shared_ptr<TLogGroup> TLogGroup::create_subgroup_locked(const std::string& aName) {
  auto group = TLogGroup::Create(root(), aName, self_group());
  group->group_index_.store(groups_->Add(group));
  // Read after the group is in the list: a walk that marks this subtree
  // either finds it there or has marked this group before.
  if (listener_above_.load(std::memory_order_acquire) || storages_->Count() > 0 ||
      has_on_added_.load(std::memory_order_acquire))
    group->listener_above_.store(true, std::memory_order_release);
  bool pushing;
  {
    std::lock_guard<TLogEventItems> g(entries_->items());
    pushing = pushing_.load(std::memory_order_relaxed);
  }
  if (pushing) group->start_pushing();
  return group;
}

std::shared_ptr<ILogGroup> TLogGroup::new_group(const std::string& aName) {
  std::shared_ptr<TLogGroup> group;
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    group = create_subgroup_locked(aName);
  }
  add_event_from(group);
  return group;
}

bool TLogGroup::add_seeded_group(std::shared_ptr<ILogGroup>& group, Tgroup_kind seed) {
  group = new_group(std::string(group_kind_prefix(seed)) + new_log_guid_text());
  return true;
}

void TLogGroup::AddLog(Tlog_kind alog_type, std::string_view txt, const std::shared_ptr<ILogContext>& aContext,
                       bool do_localise) {
  if (discard().contains(alog_type) || !ensure_started()) return;
  auto event = TLogEvent::CreateFresh(tree_localiser(), self_, alog_type);
  event->add_first(txt, aContext, do_localise);
  add_fresh(std::move(event));
}

void TLogGroup::AddLog(Tlog_kind alog_type, std::string_view fmt, std::span<const FormatArg> Params,
                       const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  if (discard().contains(alog_type) || !ensure_started()) return;
  auto event = TLogEvent::CreateFresh(tree_localiser(), self_, alog_type);
  event->add_first(fmt, Params, aContext, do_localise);
  add_fresh(std::move(event));
}

void TLogGroup::AddLogFlag(Tlog_kind alog_type, std::string_view fmt, bool aValue,
                           const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  if (discard().contains(alog_type) || !ensure_started()) return;
  auto event = TLogEvent::CreateFresh(tree_localiser(), self_, alog_type);
  event->add_first_flag(fmt, aValue, aContext, do_localise);
  add_fresh(std::move(event));
}

std::shared_ptr<TLogEvent> TLogGroup::new_diagnostic_event(Tlog_kind kind, Tlog_kind guard) {
  if (discard().contains(guard) || !ensure_started()) return nullptr;
  return TLogEvent::Create(tree_localiser(), self_, kind);
}

std::shared_ptr<ILogStorage> TLogGroup::new_storage() { return TLogStorage::Create(); }

bool TLogGroup::LoadFromFile(const std::string& FileName) { return log_load_from_file(*this, FileName); }

bool TLogGroup::LoadFromStream(TStream& FileStream, const std::string& aCaption) {
  return log_load_from_stream(*this, FileStream, aCaption);
}

// ---- diagnostic adders ------------------------------------------------------------------------------

void TLogGroup::add_commandline(const std::string& hide_if_contains) {
  if (auto e = new_diagnostic_event(LK_INFO, LK_GROUP)) e->add_commandline(hide_if_contains);
}

void TLogGroup::add_cpu() {
  if (auto e = new_diagnostic_event(LK_INFO, LK_GROUP)) e->add_cpu();
}

void TLogGroup::add_exception(const TExceptionRecord* Exception_info) {
  if (auto e = new_diagnostic_event(LK_EXCEPTION, LK_EXCEPTION)) e->add_exception(Exception_info);
}

void TLogGroup::add_memory() {
  if (auto e = new_diagnostic_event(LK_INFO, LK_GROUP)) e->add_memory();
}

void TLogGroup::add_startup_info() {
  if (auto e = new_diagnostic_event(LK_INFO, LK_INFO)) e->add_startup_info();
}

void TLogGroup::add_winerror() {
  // Taken first: making the event may change errno.
  const int code = errno;
  if (auto e = new_diagnostic_event(LK_ERROR, LK_ERROR)) e->add_system_error(code);
}

// ---- receiving events ----------------------------------------------------------------------------------

TLogEvent* TLogEventItems::last_added_event() const {
  if (last_added.index < 0 || last_added.index >= Count()) return nullptr;
  return log_own_event(ItemRef(last_added.index).get());
}

std::shared_ptr<TLogEvent> TLogEventItems::last_added_ref() const {
  TLogEvent* own = last_added_event();
  return own ? std::shared_ptr<TLogEvent>(ItemRef(last_added.index), own) : nullptr;
}

void TLogEventItems::Notify(const std::shared_ptr<ILogEvent>& item, TListNotification action) {
  if (!tree_entries_) return;
  if (!t_log_group_appending) note_log_tree_silent_change();
  if (action != TListNotification::lnRemoved) return;
  last_added = TLastAdded();
  // Held by the list's code while it is notified, and by a clearing group.
  const long by_the_list = t_log_list_draining ? 2 : 1;
  if (!item) return;  // an empty slot (SetCount, SetItems) keeps nothing alive
  // The object's type is asked of a plain reference: an operand holding a
  // call (the pointer's operator*) would be evaluated inside the typeid.
  const ILogEvent& removed = *item;
  if (typeid(removed) == typeid(TLogEvent) && item.use_count() > by_the_list)
    static_cast<TLogEvent*>(dynamic_cast<void*>(item.get()))->keep_self(item);
}

std::shared_ptr<TLogEvent> TLogGroup::entry_ref(TLogEvent& event) const {
  const TLogEventItems& items = entries_->items();
  std::lock_guard<const TLogEventItems> hold(items);
  // Items only ever leave the list all at once: an event keeps its place.
  const int32_t at = event.index();
  if (at < 0 || at >= items.Count() || log_own_event(items.ItemRef(at).get()) != &event) return nullptr;
  return std::shared_ptr<TLogEvent>(items.ItemRef(at), &event);
}

TLogGroup::TAppended TLogGroup::append(const std::shared_ptr<TLogEvent>& event, TArrival arrival,
                                       std::shared_ptr<TLogEvent>* handed) {
  TLogEventItems& items = entries_->items();
  const bool fresh = arrival == TArrival::Fresh;
  if (fresh) prefetch_log_counters();
  TAppended done;
  // The whole append in one hold of the list's lock, which the list's own
  // Add takes again: what a commit reads and writes here lies on the cache
  // lines of that lock, and readers of the list see it at once or not at all.
  std::lock_guard<TLogEventItems> hold(items);
  if (fresh)
    event->take_fresh_ids();
  else if (arrival == TArrival::Own)
    event->take_commit_id();
  done.push = pushing_.load(std::memory_order_relaxed);
  const bool is_group = event->log_type() == LK_GROUP;
  // What the commit changed; a sub-group's last change is read from it
  // when this group's is read.
  auto note_change = [&](TLogEvent& changed, bool unshared) {
    if (unshared)
      changed.last_change_unshared(done.ticks, done.when);
    else
      changed.TLogEvent::last_change(done.ticks, done.when);
    if (!is_group || arrival == TArrival::Other) items.raise_delivered(done.ticks, done.when);
  };
  if (event->index() >= 0) {  // a re-commit is delivered again, not appended
    note_change(*event, false);
    return done;
  }
  const auto as_group = is_group ? std::dynamic_pointer_cast<TLogGroup>(event) : nullptr;
  // A group folded before is delivered as the group it repeats, not counted again.
  if (as_group) {
    if (auto up = as_group->up_group(); up && up.get() != this) {
      done.instead = std::move(up);
      return done;
    }
  }
  TLogEvent* last = nullptr;
  if (items.last_added.index >= 0 &&
      (items.last_added.thread == event->thread_id() || TLogEvent::thread_id_restores() != 0))
    last = items.last_added_event();
  // Held by its slot while the list's lock is: counted only when it repeats.
  if (last && last->check_repeat_of(*event, fresh)) {
    done.instead = items.last_added_ref();
    note_change(*last, false);  // its last change took the new event's
    if (const auto& folded = as_group) {
      // A folded group stays a child of this group but sends what it gets
      // through the group it repeats, which also selects its entries.
      if (auto survivor = std::dynamic_pointer_cast<TLogGroup>(done.instead)) {
        {
          std::lock_guard<TLogLeafLock> g(folded->lock_);
          folded->folded_into_ = survivor;
          folded->redirected_.store(true, std::memory_order_release);
        }
        {
          std::lock_guard<std::mutex> f(survivor->fold_lock_);
          survivor->folded_.push_back(folded);
          survivor->has_folded_.store(true, std::memory_order_release);
          folded->has_folded_.store(true, std::memory_order_release);
        }
        // Its deliveries go up through the group it repeats.
        folded->note_listener_above();
      }
    } else {
      event->set_parent_group(nullptr);
    }
    return done;
  }
  if (arrival == TArrival::Other) event->set_parent_group(self_group());
  TLogEvent& added = *event;  // `event` may be the reference handed over
  const bool take_over = handed && !delivers_anywhere(done.push);
  t_log_group_appending = true;
  const int32_t index = take_over ? items.Add(std::shared_ptr<ILogEvent>(std::move(*handed)))
                                  : items.Add(std::shared_ptr<ILogEvent>(event));
  t_log_group_appending = false;
  if (fresh)
    added.set_index_unshared(index);
  else
    added.set_index(index);
  items.last_added = {static_cast<uint32_t>(added.thread_id()), index};
  note_change(added, fresh);
  return done;
}

TLogGroup::TAppended TLogGroup::append_decoration_locked(const std::string& text, std::shared_ptr<TLogEvent>& made) {
  made = TLogEvent::CreateFresh(tree_localiser(), self_, LK_DECORATION);
  made->fill_committed(text, true);
  TAppended done = append(made, TArrival::Fresh);
  if (done.instead) made = done.instead;
  return done;
}

void TLogGroup::add_event_from(const std::shared_ptr<TLogEvent>& event, TArrival arrival) {
  const TAppended done = append(event, arrival);
  deliver(done.instead ? done.instead : event, done);
}

void TLogGroup::add_fresh(std::shared_ptr<TLogEvent> event) {
  const TAppended done = append(event, TArrival::Fresh, &event);
  if (done.instead)
    deliver(done.instead, done);
  else if (event)
    deliver(event, done);
}

void TLogGroup::add_event(const std::shared_ptr<ILogEvent>& event) {
  if (auto own = std::dynamic_pointer_cast<TLogEvent>(event)) {
    add_event_from(own);
  } else if (event) {
    entries_->Add(event);
    notify_added(event);
  }
}

void TLogGroup::notify_added(const std::shared_ptr<ILogEvent>& event) {
  if (!event) return;
  TAppended done;
  done.ticks = event->last_ticks();
  done.when = event->last_when();
  {
    TLogEventItems& items = entries_->items();
    std::lock_guard<TLogEventItems> hold(items);
    items.raise_delivered(done.ticks, done.when);
    done.push = pushing_.load(std::memory_order_relaxed);
  }
  deliver(event, done);
}

bool TLogGroup::delivers_anywhere(bool push) const {
  return push || listener_above_.load(std::memory_order_acquire) || has_on_added_.load(std::memory_order_acquire) ||
         storages_->Count() > 0;
}

template <typename Event>
void TLogGroup::deliver(const std::shared_ptr<Event>& event, const TAppended& what) {
  deliver_here(event);
  // Every thread that logs into the tree comes this way: the way up is only
  // taken where an ancestor takes the event, or where this subtree left its
  // parent's list and raises the ancestors' last change itself.
  if (!what.push && !listener_above_.load(std::memory_order_acquire)) return;
  for (auto up = up_group(); up; up = up->up_group()) {
    if (what.push) up->raise_last_change(what.ticks, what.when);
    up->deliver_here(event);
    if (!what.push && !up->listener_above_.load(std::memory_order_acquire)) break;
  }
}

template <typename Event>
void TLogGroup::deliver_here(const std::shared_ptr<Event>& event) {
  std::shared_ptr<const TOnLogeventAdded> handler;
  if (has_on_added_.load(std::memory_order_acquire)) {
    std::lock_guard<TLogLeafLock> g(lock_);
    handler = on_added_;
  }
  if (handler) {
    try {
      (*handler)(*this, event);
    } catch (const std::exception& e) {
      log_debug_raised_in("TLogGroup.OnAdded", &e);
    } catch (...) {
      log_debug_raised_in("TLogGroup.OnAdded", nullptr);
    }
  }
  if (storages_->Count() == 0) return;
  // The storages as the last change of the list left them, read without a
  // lock (a storage added or removed meanwhile is seen or missed as a whole).
  const TLogStorageItems::TReading reading(storages_->items());
  for (const auto& held : reading.storages()) {
    ILogStorage* storage = held.get();
    if (!storage) continue;
    // One failing storage must not keep the event from the others.
    try {
      if (typeid(*storage) == typeid(TLogStorage)) {
        auto* own = static_cast<TLogStorage*>(storage);
        if constexpr (std::is_same_v<Event, TLogEvent>)
          own->on_own_event_added(event);
        else
          own->on_event_added(event);
      } else if (auto* delivery = dynamic_cast<ILogFileInternal*>(storage)) {
        delivery->on_event_added(event);
      }
    } catch (const std::exception& ex) {
      log_debug_raised_in("TLogGroup.notify_added", &ex);
    } catch (...) {
      log_debug_raised_in("TLogGroup.notify_added", nullptr);
    }
  }
}

// ---- the last change ----------------------------------------------------------------------------------

std::vector<std::shared_ptr<TLogGroup>> TLogGroup::last_change_sources() const {
  std::vector<std::shared_ptr<TLogGroup>> sources;
  {
    std::lock_guard<TLogGroupItems> g(groups_->items());
    const int32_t n = groups_->Count();
    sources.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const auto& item = groups_->items().ItemRef(i);
      // Only the groups made here send their events here.
      auto* own = dynamic_cast<TLogGroup*>(item.get());
      if (own && own->parent_at_creation_ == this) sources.emplace_back(item, own);
    }
  }
  if (has_folded_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> f(fold_lock_);
    for (const auto& one : folded_)
      if (one->up_group().get() == this) sources.push_back(one);
  }
  return sources;
}

void TLogGroup::last_change(int64_t& ticks, TDateTime& when) const {
  TLogEvent::last_change(ticks, when);
  const TLogEventItems& items = entries_->items();
  ticks = std::max(ticks, items.delivered_ticks.load(std::memory_order_relaxed));
  when = std::max(when, items.delivered_when.load(std::memory_order_relaxed));
  for (const auto& sub : last_change_sources()) {
    int64_t t = 0;
    TDateTime w = 0;
    sub->last_change(t, w);
    ticks = std::max(ticks, t);
    when = std::max(when, w);
  }
}

int64_t TLogGroup::last_ticks() const {
  int64_t ticks = 0;
  TDateTime when = 0;
  last_change(ticks, when);
  return ticks;
}

TDateTime TLogGroup::last_when() const {
  int64_t ticks = 0;
  TDateTime when = 0;
  last_change(ticks, when);
  return when;
}

void TLogGroup::start_pushing() {
  {
    std::lock_guard<TLogEventItems> g(entries_->items());
    if (pushing_.exchange(true, std::memory_order_relaxed)) return;
  }
  for (const auto& sub : last_change_sources()) sub->start_pushing();
}

void TLogGroup::sub_group_left(TLogGroup& group) {
  // Marked first, then read: a commit into the subtree either comes before
  // the mark, and its change is in what is read here, or finds the mark.
  group.start_pushing();
  int64_t ticks = 0;
  TDateTime when = 0;
  group.last_change(ticks, when);
  raise_last_change(ticks, when);
}

void TLogGroupItems::Notify(const std::shared_ptr<ILogGroup>& item, TListNotification action) {
  if (action != TListNotification::lnRemoved || !item) return;
  auto* group = dynamic_cast<TLogGroup*>(item.get());
  if (!group) return;
  if (const auto owner = owner_.lock()) owner->sub_group_left(*group);
}

void TLogGroup::note_listener_above() {
  listener_above_.store(true, std::memory_order_release);
  note_listener_below();
}

void TLogGroup::note_listener_below() {
  std::vector<std::shared_ptr<ILogGroup>> subs = sub_groups();
  for (const auto& one : folded_groups()) subs.push_back(one);
  for (const auto& sub : subs) {
    auto* own = dynamic_cast<TLogGroup*>(sub.get());
    if (own && !own->listener_above_.load(std::memory_order_acquire)) own->note_listener_above();
  }
}

// ---- storages ----------------------------------------------------------------------------------------------

int32_t TLogGroup::register_storage(const std::shared_ptr<ILogStorage>& new_storage) {
  if (!new_storage) return -1;
  const int32_t known = storages_->IndexOf(new_storage);
  if (known >= 0) return known;
  new_storage->set_group(self_group());
  int32_t index;
  std::shared_ptr<TLogEvent> last;
  {
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    index = storages_->IndexOf(new_storage);
    if (index >= 0) return index;
    index = storages_->Add(new_storage);
    std::lock_guard<TLogEventItems> items(entries_->items());
    last = entries_->items().last_added_ref();
  }
  note_listener_below();
  if (last)
    if (auto* delivery = delivery_of(new_storage.get())) delivery->on_event_added(last);
  return index;
}

// ---- finding -------------------------------------------------------------------------------------------------

bool TLogGroup::find_group(std::string_view aname, std::shared_ptr<ILogGroup>& dst_group) {
  if (aname.empty() || aname == name()) {
    dst_group = self_group();
    return true;
  }
  const size_t dot = aname.find('.');
  const std::string head(aname.substr(0, dot));
  const std::string_view rest = dot == std::string_view::npos ? std::string_view() : aname.substr(dot + 1);
  std::shared_ptr<ILogGroup> found;
  std::shared_ptr<TLogGroup> created;
  {
    // Searching and creating under one lock: two threads asking for the
    // same new path get the same group.
    std::lock_guard<std::recursive_mutex> g(group_lock_);
    const auto e = groups_->GetEnumerator();
    while (e->MoveNext()) {
      auto group = e->Current();
      if (!found && group && group->name() == head) found = std::move(group);
    }
    if (!found && autocreate_group()) found = created = create_subgroup_locked(head);
  }
  if (created) add_event_from(created);
  if (!found) return false;
  if (!rest.empty()) return found->find_group(rest, dst_group);
  dst_group = found;
  return true;
}

bool TLogGroup::find_group_of_thread(TLogThreadId Id, std::shared_ptr<ILogGroup>& group) {
  if (thread_id() == Id) {
    group = self_group();
    return true;
  }
  for (const auto& sub : sub_groups())
    if (sub->find_group_of_thread(Id, group)) return true;
  return false;
}

std::shared_ptr<ILogEvent> TLogGroup::find_exception_event(const TExceptionRecord* record, TLogThreadId tid) const {
  for (int32_t i = entries_->Count() - 1; i >= 0; --i) {
    const auto entry = entries_->Items(i);
    if (!entry) continue;
    if (auto* group = dynamic_cast<const TLogGroup*>(entry.get())) {
      if (auto found = group->find_exception_event(record, tid)) return found;
      continue;
    }
    if (entry->log_type() != LK_EXCEPTION || entry->thread_id() != tid) continue;
    if (!record) return entry;
    const TLogValue v = entry->value();
    if (const auto* held = v.exception_record(); held && held->same_exception(*record)) return entry;
  }
  return nullptr;
}

std::shared_ptr<ILogEvent> TLogGroup::add_exception_context(std::string_view txt, const std::exception& E) {
  const TLogThreadId tid = log_current_thread_id();
  // A system exception carries its record: its event is the one holding that record.
  if (const auto* external = dynamic_cast<const EExternal*>(&E)) {
    const TExceptionRecord& record = external->ExceptionRecord();
    if (auto found = find_exception_event(&record, tid)) {
      found->Add(txt, nullptr, true);
      return found;
    }
    auto event = TLogEvent::Create(tree_localiser(), self_, LK_EXCEPTION);
    event->BeginUpdate();
    event->add_exception(&record);
    event->Add(txt, nullptr, true);
    event->EndUpdate();
    return event;
  }
  const std::string description = E.what() + std::string(" in ") + ExceptionClassName(E);
  // The most recent exception event of this thread is only this exception's
  // when it was made for it; any other exception gets an event of its own.
  auto found = find_exception_event(nullptr, tid);
  if (found) {
    const std::string first = found->text();
    if (first != description && first.rfind(description + "\r\n", 0) != 0) found = nullptr;
  }
  if (found) {
    found->Add(txt, nullptr, true);
    return found;
  }
  auto event = TLogEvent::Create(tree_localiser(), self_, LK_EXCEPTION);
  event->BeginUpdate();
  event->Add(description, nullptr, true);
  event->Add(txt, nullptr, true);
  event->EndUpdate();
  return event;
}

bool TLogGroup::select_into(ILogEventList& list, Tlog_kinds sel_discard, const ILogEvent* stop_at) const {
  const auto e = entries_->GetEnumerator();
  while (e->MoveNext()) {
    const auto entry = e->Current();
    if (!entry || sel_discard.contains(entry->log_type())) continue;
    list.Add(entry);
    if (auto* group = dynamic_cast<const TLogGroup*>(entry.get())) {
      if (group->select_into(list, sel_discard, stop_at)) return true;
      for (const auto& folded : group->folded_groups())
        if (folded->select_into(list, sel_discard, stop_at)) return true;
    } else if (entry.get() == stop_at) {
      return true;
    }
  }
  return false;
}

bool TLogGroup::select_with_depth(std::vector<TSelected>& out, Tlog_kinds sel_discard, const ILogEvent* stop_at,
                                  int32_t depth) const {
  // The entries are copied under one hold of the list's lock, then walked
  // without it: a storage walks the whole tree on every write.
  std::vector<std::shared_ptr<ILogEvent>> items;
  {
    std::lock_guard<TLogEventItems> g(entries_->items());
    const int32_t n = entries_->Count();
    items.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) items.push_back(entries_->Items(i));
  }
  for (auto& entry : items) {
    if (!entry) continue;
    const Tlog_kind kind = entry->log_type();
    if (sel_discard.contains(kind)) continue;
    // Only groups are looked at closer; the storage finds the other events' own side itself.
    TLogGroup* group = kind == LK_GROUP ? dynamic_cast<TLogGroup*>(entry.get()) : nullptr;
    const bool is_stop = entry.get() == stop_at;
    out.push_back({std::move(entry), group, depth});
    if (group) {
      if (group->select_with_depth(out, sel_discard, stop_at, depth + 1)) return true;
      for (const auto& folded : group->folded_groups())
        if (folded->select_with_depth(out, sel_discard, stop_at, depth + 1)) return true;
    } else if (is_stop) {
      return true;
    }
  }
  return false;
}

bool TLogGroup::select(const std::shared_ptr<ILogEventList>& list, Tlog_kinds sel_discard,
                       const std::shared_ptr<ILogEvent>& stop_at) {
  if (!list) return false;
  return select_into(*list, sel_discard, stop_at.get());
}

}  // namespace qel
