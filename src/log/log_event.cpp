/*
 * Keeps the texts, times, value and context of one log entry and hands the entry to its group when
 * a batch of changes ends. An ordinary add opens the update bracket, builds a Piece with native
 * and local wording, joins it in put_text and closes the bracket; the outermost close commits
 * pending changes through the parent group. lock_ guards the texts and optional data, while the
 * localiser and the group are called outside it. Optional data sits in a Side block and an Extras
 * block inside it, both made on first need. For output, a parsed template is filled from a
 * snapshot of the event.
 */
#include "log/log_event.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include "common/locked_field.h"
#include "common/text_utils.h"
#include "log/log_diagnostics.h"
#include "log/log_exception_capture.h"
#include "log/log_group.h"
#include "log/log_info_items.h"
#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "rtl/math.h"
#include "rtl/strings.h"

namespace qel {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Whether a piece is the first is the caller's decision, made from the add count and not from the
// text being empty. "a" joined by "b" gives "a\r\nb", or "b\r\na" in front; an empty first piece
// followed by "b" gives "\r\nb".
void join_piece(TLogText& into, std::string_view piece, bool first, bool in_front) {
  if (first) {
    into.assign(piece);
  } else if (in_front) {
    into.prepend(std::string(piece) + std::string(kCrLf));
  } else {
    into.append(kCrLf);
    into.append(piece);
  }
}

// Used by expand when neither the caller nor a root supplies settings. The separators are quoted
// in the patterns and so are literal text. The object is built once, on first use, and then shared
// by all threads.
const TFormatSettings& fallback_settings() {
  static const TFormatSettings fs = [] {
    TFormatSettings s = TFormatSettings::EnUS();
    s.LongDateFormat = "yyyy\"-\"mm\"-\"dd";
    s.ShortDateFormat = "dd mmm";
    s.LongTimeFormat = "hh\":\"nn\":\"ss\".\"zzz";
    s.ShortTimeFormat = "hh\":\"nn\":\"ss";
    return s;
  }();
  return fs;
}

// Whole units of elapsed counter ticks, without overflowing for long spans.
int64_t ticks_to_units(int64_t ticks, int64_t per_second) {
  // Whole seconds and the remainder are scaled apart, because ticks * per_second could overflow.
  // With 25 ticks at 10 per second and 1000 units: 2 * 1000 + 5 * 1000 / 10 = 2500.
  const int64_t freq = log_performance_frequency();
  return ticks / freq * per_second + ticks % freq * per_second / freq;
}

// Counts changes made by direct writes such as set_text, set_value and restore_loaded, which do
// not commit the event. A reader compares two readings to learn whether such a write happened in
// between.
std::atomic<uint64_t> g_silent_changes{0};

}  // namespace

uint64_t log_tree_silent_changes() { return g_silent_changes.load(std::memory_order_acquire); }
void note_log_tree_silent_change() { g_silent_changes.fetch_add(1, std::memory_order_acq_rel); }

std::string log_duration_text(TDateTime span) {
  // Written as a negation so that a NaN span also gives an empty text, like zero and negative
  // spans.
  if (!(span > 0)) return {};
  // Counted in whole milliseconds, so that a span computed from two time
  // stamps (one minute less a rounding error) reads as what it is.
  const int64_t total = Round(span * kMSecsPerDay);
  const int64_t per_day = static_cast<int64_t>(kMSecsPerDay);
  // A total of 90061500 ms splits into 1 day with 3661500 ms left, then 1 hour, 1 minute, 1 second
  // and 500 ms. Parts that are zero are left out.
  const int64_t days = total / per_day, in_day = total % per_day;
  const int64_t hours = in_day / 3600000, minutes = in_day / 60000 % 60;
  const int64_t seconds = in_day / 1000 % 60, millis = in_day % 1000;
  std::string text;
  // The text grows from the smallest unit to the largest, each part going in front; Trim drops the
  // space left behind while text is still empty.
  auto put_front = [&text](const std::string& part) { text = Trim(part + " " + text); };
  if (millis != 0) text = Format("%d millisecond(s)", millis);
  if (seconds != 0) put_front(Format("%d second(s)", seconds));
  if (minutes != 0) put_front(Format("%d minute(s)", minutes));
  if (hours != 0) put_front(Format("%d hour(s)", hours));
  if (days >= 1) put_front(Format("%d day(s)", days));
  return text;
}

namespace {

// Carries each argument over with its own type, so that NamedFormat receives a 32-bit integer,
// character or flag as such and not as a plain 64-bit number.
TNamedArg named_arg(const FormatArg& a) {
  switch (a.kind()) {
    case FormatArg::Kind::Integer:
      return TNamedArg(static_cast<int32_t>(a.integer()));
    case FormatArg::Kind::Int64:
      return TNamedArg(a.integer());
    case FormatArg::Kind::UInt64:
      return TNamedArg(static_cast<uint64_t>(a.integer()));
    case FormatArg::Kind::Extended:
      return TNamedArg(a.extended());
    case FormatArg::Kind::String:
      return TNamedArg(a.text());
    case FormatArg::Kind::Char:
      return TNamedArg(static_cast<char32_t>(a.integer()));
    case FormatArg::Kind::Boolean:
      return TNamedArg(a.integer() != 0);
    case FormatArg::Kind::Pointer:
      return TNamedArg(reinterpret_cast<const void*>(a.pointer()));
  }
  return TNamedArg(a.integer());
}

}  // namespace

std::string format_log_text(std::string_view fmt, std::span<const FormatArg> params) {
  std::string out;
  format_log_text_to(out, fmt, params);
  return out;
}

// Appends to out, which may already hold text. A format that starts with "{" goes to NamedFormat
// and the rest go to the positional formatter; both use the en-US settings, so logged numbers do
// not vary with the user's locale.
void format_log_text_to(std::string& out, std::string_view fmt, std::span<const FormatArg> params) {
  if (fmt.empty()) return;
  const size_t before = out.size();
  try {
    if (fmt.front() == '{') {
      std::vector<TNamedArg> named;
      named.reserve(params.size());
      for (const FormatArg& a : params) named.push_back(named_arg(a));
      out += NamedFormat(fmt, named, log_format_settings_en_us());
    } else {
      FormatArgsTo(out, fmt, params.data(), params.size(), log_format_settings_en_us());
    }
  } catch (const std::exception&) {
    // A failed format may have written part of its output, so out is cut back to its old length
    // before the message goes in. The log then shows the format and its argument count, and the
    // caller gets no std::exception.
    out.resize(before);
    out += "Fmt string " + QuotedStr(fmt) + " doesn't match with " + IntToStr(static_cast<int64_t>(params.size())) +
           " parameter's list.";
  }
}

// ---- construction -------------------------------------------------------------------------

std::shared_ptr<TLogEvent> TLogEvent::Create(TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent,
                                             Tlog_kind alog_type, int64_t a_tick) {
  // allocate_shared puts the event and its reference counts into one arena block. The weak self
  // reference can be set only afterwards, as no shared owner exists while the constructor runs.
  auto event = std::allocate_shared<TLogEvent>(TLogArenaAllocator<TLogEvent>(), Key{}, aLocaliser,
                                               std::move(aParent), alog_type, a_tick);
  event->keep_self(event);
  return event;
}

// Makes an event without an id and without a self reference, which also spares it the Side block.
// take_fresh_ids gives it its id later, and owner_ref then obtains its owner from the group.
std::shared_ptr<TLogEvent> TLogEvent::CreateFresh(TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent,
                                                  Tlog_kind alog_type) {
  return std::allocate_shared<TLogEvent>(TLogArenaAllocator<TLogEvent>(), Key{}, aLocaliser, std::move(aParent),
                                         alog_type, 0, true);
}

TLogEvent::TLogEvent(Key, TLogLocaliseProc aLocaliser, std::weak_ptr<TLogGroup> aParent, Tlog_kind alog_type,
                     int64_t a_tick, bool fresh)
    : parent_(std::move(aParent)), loc_proc_(aLocaliser), id_(fresh ? 0 : next_log_event_id()), kind_(alog_type) {
  // A tick of 0 stands for now. ticks_ and when_ come from the same tick, so the two always
  // describe one moment at creation.
  if (a_tick == 0) a_tick = log_performance_counter();
  log_crash_prepare_thread();
  thread_id_.store(static_cast<uint32_t>(log_current_thread_id()), std::memory_order_relaxed);
  ticks_.store(a_tick, std::memory_order_relaxed);
  when_.store(log_time_of_ticks(a_tick), std::memory_order_relaxed);
}

// Every event pays for its fixed fields, so a field that few events use belongs in Side or Extras.
// Where pointers are not 8 bytes the first test is true and the size goes unchecked.
static_assert(sizeof(void*) != 8 || sizeof(TLogEvent) <= 104, "the fixed part of an event grew");

TLogEvent::~TLogEvent() {
  // Side was built by placement new in arena memory, so its destructor is called by hand and the
  // block goes back with the size it was allocated with; delete would not match.
  if (Side* s = side_.load(std::memory_order_relaxed)) {
    s->~Side();
    log_arena_free(s, sizeof(Side));
  }
}

// The caller holds lock_, or is the only one who can see the event. A new block starts with the
// creation time as its last change, and the release store comes last so that a reader without the
// lock never finds a half-filled block.
TLogEvent::Side& TLogEvent::side_locked() {
  if (Side* s = side_.load(std::memory_order_relaxed)) return *s;
  Side* s = ::new (log_arena_allocate(sizeof(Side))) Side{};
  s->last_ticks.store(ticks_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->last_when.store(when_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  side_.store(s, std::memory_order_release);
  return *s;
}

TLogEvent::Side& TLogEvent::ensure_side() {
  // The first test avoids the lock once the block exists. side_locked tests again under the lock,
  // so two threads that arrive together still get one block.
  if (Side* s = side()) return *s;
  std::lock_guard<TLogLeafLock> g(lock_);
  return side_locked();
}

void TLogEvent::keep_self(const std::shared_ptr<ILogEvent>& held) {
  std::lock_guard<TLogLeafLock> g(lock_);
  Side& s = side_locked();
  // Shares ownership with held but points to this object, which needs no cast from the interface.
  // The reference is kept weak, since a strong one would keep the event alive forever; one that is
  // still live is not replaced.
  if (s.self.expired()) s.self = std::shared_ptr<TLogEvent>(held, this);
}

// Prefers the event's own weak reference and asks the group when there is none. The inner scope
// ends first, so the group is called without this event's lock.
std::shared_ptr<TLogEvent> TLogEvent::owner_ref(TLogGroup& parent) {
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    if (Side* s = side_.load(std::memory_order_relaxed))
      if (auto me = s->self.lock()) return me;
  }
  return parent.entry_ref(*this);
}

// ---- reads ------------------------------------------------------------------------------------

int32_t TLogEvent::add_count() const { return locked_get(lock_, add_count_); }

uint32_t TLogEvent::commit_id() const { return locked_get(lock_, commit_id_); }

int32_t TLogEvent::depth() const {
  int32_t n = 0;
  // Counts the groups above the event: 0 without a parent, 1 directly below a group that has none.
  for (std::shared_ptr<TLogGroup> p = parent_group(); p; p = p->parent_group()) ++n;
  return n;
}

int64_t TLogEvent::last_ticks() const {
  // Without a Side block nothing has changed since creation, so the creation tick is also the last
  // one.
  const Side* s = side();
  return s ? s->last_ticks.load(std::memory_order_relaxed) : ticks_.load(std::memory_order_relaxed);
}

// Takes no lock itself, so that take_snapshot_locked can call it while it already holds lock_.
void TLogEvent::last_change_unshared(int64_t& ticks, TDateTime& when) const {
  if (const Side* s = side()) {
    ticks = s->last_ticks.load(std::memory_order_relaxed);
    when = s->last_when.load(std::memory_order_relaxed);
  } else {
    ticks = ticks_.load(std::memory_order_relaxed);
    when = when_.load(std::memory_order_relaxed);
  }
}

bool TLogEvent::updating() const {
  const Side* s = side();
  return s && s->update_count.load(std::memory_order_acquire) > 0;
}

void TLogEvent::last_change(int64_t& ticks, TDateTime& when) const {
  std::lock_guard<TLogLeafLock> g(lock_);
  last_change_unshared(ticks, when);
}

// Gives both ids in one step to an event made without one, and only a change id to the rest. The
// fields are written without lock_, so no other thread may be reading them yet.
void TLogEvent::take_fresh_ids() {
  if (id_ != 0) {
    commit_id_ = next_log_change_id();
    return;
  }
  const TLogIds ids = next_log_ids();
  id_ = ids.event;
  commit_id_ = ids.change;
}

void TLogEvent::take_commit_id() {
  // The id is drawn before the lock is taken, which keeps the lock to the field write alone.
  const uint32_t id = next_log_change_id();
  std::lock_guard<TLogLeafLock> g(lock_);
  commit_id_ = id;
}

TDateTime TLogEvent::last_when() const {
  const Side* s = side();
  return s ? s->last_when.load(std::memory_order_relaxed) : when_.load(std::memory_order_relaxed);
}

TDateTime TLogEvent::last_when_relative() const {
  const TDateTime own = last_when();
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? own - p->when() : own;
}

std::string TLogEvent::local_or_native_text() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  // The mirror test comes first for a reason: while local text mirrors the native one there may be
  // no Extras to look at. An own local text that is empty falls back to the native text here, but
  // not in local_text.
  const TLogText& t = local_mirrors_locked() || extras()->local_text.empty() ? text_ : extras()->local_text;
  return std::string(t);
}

std::string TLogEvent::local_text() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return std::string(local_mirrors_locked() ? text_ : extras()->local_text);
}

// Until the two texts differ, one string serves for both. The first difference copies the native
// text as it stands, so this must run before text_ is changed; from then on both are kept apart.
TLogText& TLogEvent::own_local_text_locked() {
  Extras& x = extras_locked();
  if (!x.local_own) {
    x.local_text = text_;
    x.local_own = true;
  }
  return x.local_text;
}

std::string TLogEvent::log_type_as_text() const { return std::string(log_kind_text(log_type())); }

std::shared_ptr<TLogGroup> TLogEvent::parent_group() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  // Returns a strong reference taken under the lock, so the group stays alive while the caller
  // uses it; null when there is no group or it is gone.
  return parent_.lock();
}

std::shared_ptr<ILogGroup> TLogEvent::parent() const { return parent_group(); }

void TLogEvent::set_parent_group(const std::shared_ptr<TLogGroup>& group) {
  std::lock_guard<TLogLeafLock> g(lock_);
  parent_ = group;
}

std::string TLogEvent::parent_group_name() const {
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? p->name() : std::string();
}

std::string TLogEvent::parent_group_prefix() const {
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? p->name_prefix() : std::string();
}

std::string TLogEvent::PreProcessFormat() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return extras() ? extras()->preprocess_format : std::string();
}

// Needs lock_ held, or an event no other thread can see. It makes the Side block and then Extras
// when missing, so plain readers use extras() and test for null instead of allocating.
TLogEvent::Extras& TLogEvent::extras_locked() {
  Side& s = side_locked();
  if (!s.extras) s.extras = std::make_unique<Extras>();
  return *s.extras;
}

std::shared_ptr<TLogRoot> TLogEvent::root() const {
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? p->root() : nullptr;
}

uint32_t TLogEvent::repeat_count() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  const Side* s = side_.load(std::memory_order_relaxed);
  return s ? s->repeat_count : 0;
}

std::string TLogEvent::text() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return std::string(text_);
}

TLogThreadId TLogEvent::thread_id() const { return thread_id_.load(std::memory_order_relaxed); }

void* TLogEvent::data() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return extras() ? extras()->data : nullptr;
}

void TLogEvent::set_data(void* value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  // Clearing data on an event that has no Extras changes nothing, so no block is allocated for it.
  if (value || extras()) extras_locked().data = value;
}

int64_t TLogEvent::ticks() const { return ticks_.load(std::memory_order_relaxed); }

int64_t TLogEvent::ticks_relative() const {
  const int64_t own = ticks();
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? own - p->ticks() : own;
}

TLogValue TLogEvent::value() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return extras() ? extras()->value : TLogValue();
}

std::string TLogEvent::flag_text(bool value) const {
  const std::shared_ptr<TLogRoot> r = root();
  // The root decides how flags are worded; an event outside any tree uses the two bracket forms.
  if (r) return value ? r->true_string() : r->false_string();
  return value ? "[x]" : "[ ]";
}

std::string TLogEvent::value_as_text() const {
  // The value is copied out first, because flag_text looks up the root and takes lock_ again
  // through parent_group.
  const TLogValue v = value();
  if (v.is_flag()) return flag_text(std::get<bool>(v.storage()));
  return v.as_text({}, {});
}

TDateTime TLogEvent::when() const { return when_.load(std::memory_order_relaxed); }

TDateTime TLogEvent::when_relative() const {
  const TDateTime own = when();
  const std::shared_ptr<TLogGroup> p = parent_group();
  return p ? own - p->when() : own;
}

// Adds the running stretch to the stored sum: 300 stored ticks, started at 1000 and read at 1050,
// give 350. The result tells whether the chronometer was started since the last reset, as a stop
// leaves chrono_start set.
bool TLogEvent::own_chrono(int64_t& elapsed) const {
  std::lock_guard<TLogLeafLock> g(lock_);
  const Extras* x = extras();
  if (!x) {
    elapsed = 0;
    return false;
  }
  elapsed = x->chrono_elapsed;
  if (x->chrono_running) elapsed += log_performance_counter() - x->chrono_start;
  return x->chrono_start != 0;
}

int64_t TLogEvent::chrono_elapsed_ticks() const {
  int64_t elapsed = 0;
  own_chrono(elapsed);
  return elapsed;
}

double TLogEvent::chrono_percent() const {
  const std::shared_ptr<TLogGroup> p = parent_group();
  // An event without a group is its own whole, 100 percent; a group with no elapsed time gives 0
  // instead of a division by zero. 25 ticks of the group's 200 give 12.5.
  if (!p) return 100;
  const int64_t parent_ticks = p->chrono_elapsed_ticks();
  if (parent_ticks == 0) return 0;
  return static_cast<double>(chrono_elapsed_ticks()) * 100.0 / static_cast<double>(parent_ticks);
}

std::shared_ptr<ILogContext> TLogEvent::context() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return extras() ? extras()->context : nullptr;
}

namespace {

// The field becomes the larger of itself and value; true when it moved.
template <typename T>
bool raise_to(std::atomic<T>& field, T value) {
  T now = field.load(std::memory_order_relaxed);
  // A failed exchange reloads now, so the loop ends as soon as another thread has stored a value
  // at least as large. The field therefore never moves backwards through this function.
  while (now < value)
    if (field.compare_exchange_weak(now, value, std::memory_order_relaxed)) return true;
  return false;
}

}  // namespace

void TLogEvent::raise_last_change(int64_t ticks, TDateTime when) {
  Side& s = ensure_side();
  // Kept in a variable so that both fields are raised; joined directly by ||, a success of the
  // first would skip the second. The version moves only if at least one of them did.
  const bool ticks_moved = raise_to(s.last_ticks, ticks);
  if (raise_to(s.last_when, when) || ticks_moved) bump_version();
}

// ---- localisation and plain writes ----------------------------------------------------------------

std::string TLogEvent::localise(const std::string& original) const {
  // Loaded once, so the null test and the call use the same function even if the localiser is
  // exchanged meanwhile.
  const TLogLocaliseProc proc = loc_proc_.load();
  if (!proc) return original;
  try {
    // Foreign code runs here, so whatever it throws is reported and the original text is used; a
    // faulty translation must not cost the log entry.
    return proc(original);
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogEvent.localise", &e);
  } catch (...) {
    log_debug_raised_in("TLogEvent.localise", nullptr);
  }
  return original;
}

void TLogEvent::set_local_text(const std::string& value) {
  note_log_tree_silent_change();
  std::lock_guard<TLogLeafLock> g(lock_);
  Extras& x = extras_locked();
  x.local_text.assign(value);
  // Marks the local text as independent, so later adds join their pieces to it instead of letting
  // it follow the native text.
  x.local_own = true;
  bump_version();
}

void TLogEvent::set_PreProcessFormat(const std::string& value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  extras_locked().preprocess_format = value;
}

void TLogEvent::set_text(const std::string& value) {
  note_log_tree_silent_change();
  std::lock_guard<TLogLeafLock> g(lock_);
  // Must come before the assignment: it saves the old text as the local one. After set_text("B")
  // on a mirrored "A", the local text is still "A".
  own_local_text_locked();
  text_.assign(value);
  bump_version();
}

void TLogEvent::set_value(const TLogValue& value) {
  note_log_tree_silent_change();
  std::lock_guard<TLogLeafLock> g(lock_);
  extras_locked().value = value;
  bump_version();
}

// ---- adding texts -------------------------------------------------------------------------------

void TLogEvent::make_piece(Piece& p, std::string_view txt, bool do_localise) const {
  // Called without lock_, because localise may run foreign code. A translation equal to the native
  // text, or no localiser at all, is marked SameAsNative, which lets put_text keep a single string
  // for both.
  p.native = txt;
  if (!do_localise) return;
  if (loc_proc_.load()) {
    p.local = localise(std::string(txt));
    p.local_kind = p.local == p.native ? Piece::Local::SameAsNative : Piece::Local::Own;
  } else {
    p.local_kind = Piece::Local::SameAsNative;
  }
}

// All adds end here. A null context pointer leaves the event's context alone, while a pointer to
// an empty reference clears it. With mark_committed the changed flag stays as it is, so this write
// asks for no commit.
void TLogEvent::put_text(const Piece& piece, const std::shared_ptr<ILogContext>* context, bool in_front,
                         bool mark_committed) {
  // The clock and the anchor are read before the lock: the lock guards fields only.
  const int64_t now = piece.at_creation ? 0 : log_performance_counter();
  const TDateTime now_when = piece.at_creation ? 0 : log_time_of_ticks(now);
  // Declared before the lock guard and therefore destroyed after it, so a context whose last
  // reference is dropped runs its destructor with the lock free.
  std::shared_ptr<ILogContext> old_context;  // released outside the lock
  // The first text at creation goes into an event that no other thread can
  // see yet (the group publishes it by its append): no lock then.
  std::unique_lock<TLogLeafLock> g(lock_, std::defer_lock);
  // An event at creation gets no Side block here, and its last change remains its creation time.
  if (!piece.at_creation) {
    g.lock();
    Side& s = side_locked();
    s.last_ticks.store(now, std::memory_order_relaxed);
    s.last_when.store(now_when, std::memory_order_relaxed);
    // EndUpdate tests and clears this flag when the outermost bracket closes.
    if (!mark_committed) s.changed = true;
  }
  // Extras is made only if there is a context to store or one to replace, so events without
  // contexts stay small.
  if (context && (*context || (extras() && extras()->context))) {
    Extras& x = extras_locked();
    old_context = std::move(x.context);
    x.context = *context;
  }
  const bool first = add_count_ == 0;
  // The local side is settled before text_ grows, as a fresh own copy must not contain the new
  // piece yet. With text "A", native piece "B" and local piece "C", the results are "A\r\nB" and
  // "A\r\nC".
  switch (piece.local_kind) {
    case Piece::Local::SameAsNative:
      if (!local_mirrors_locked()) join_piece(extras()->local_text, piece.native, first, in_front);
      break;
    case Piece::Local::Own:
    case Piece::Local::None: {
      // The texts part here: the local text keeps what it was so far.
      TLogText& local = own_local_text_locked();
      if (piece.local_kind == Piece::Local::Own) join_piece(local, piece.local, first, in_front);
      break;
    }
  }
  join_piece(text_, piece.native, first, in_front);
  ++add_count_;
  // No other thread can see the event yet, so a plain load and store replace the costlier atomic
  // increment.
  if (piece.at_creation)
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  else
    bump_version();
}

void TLogEvent::Add(std::string_view txt, const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  add_text(txt, aContext, do_localise, false);
}

void TLogEvent::Add(std::string_view fmt, std::span<const FormatArg> Params,
                    const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  add_formatted(fmt, Params, aContext, do_localise, false);
}

void TLogEvent::AddFlag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                        bool do_localise) {
  add_flag(txt, aValue, aContext, do_localise, false);
}

// For the first text of an event that is not yet published: no bracket, no lock and no commit. The
// caller must make the event visible to other threads afterwards.
void TLogEvent::add_first(std::string_view txt, const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  add_text(txt, aContext, do_localise, true);
}

void TLogEvent::add_first(std::string_view fmt, std::span<const FormatArg> Params,
                          const std::shared_ptr<ILogContext>& aContext, bool do_localise) {
  add_formatted(fmt, Params, aContext, do_localise, true);
}

void TLogEvent::add_first_flag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                               bool do_localise) {
  add_flag(txt, aValue, aContext, do_localise, true);
}

// The add's own bracket makes it commit when it stands alone; inside an outer bracket it merely
// raises the count, and the commit waits for the outer EndUpdate.
void TLogEvent::add_text(std::string_view txt, const std::shared_ptr<ILogContext>& aContext, bool do_localise,
                         bool at_creation) {
  if (!at_creation) BeginUpdate();
  Piece p;
  make_piece(p, txt, do_localise);
  p.at_creation = at_creation;
  put_text(p, &aContext, false, at_creation);
  if (!at_creation) EndUpdate();
}

namespace {
// The formatted texts of one thread are made in one buffer that is kept for
// the next, as they are copied into the event's own text at once. Nothing
// between the formatting and that copy calls out of the framework; a
// localiser that logs runs before, and a commit that logs after.
thread_local std::string t_format_buffer;
thread_local bool t_format_buffer_taken = false;
}  // namespace

void TLogEvent::add_formatted(std::string_view fmt, std::span<const FormatArg> Params,
                              const std::shared_ptr<ILogContext>& aContext, bool do_localise, bool at_creation) {
  if (!at_creation) BeginUpdate();
  Piece p;
  p.at_creation = at_creation;
  std::string translated;
  // The format is translated, not the finished text, so the localiser sees the same key whatever
  // the arguments are.
  const bool translate = do_localise && loc_proc_.load();
  if (translate) translated = localise(std::string(fmt));
  // A second formatted text may use the placeholders of the event it joins.
  std::string expanded;
  std::string_view native_fmt = fmt;
  // The first text keeps its format unchanged. For later ones expanded owns the result that
  // native_fmt views, so it has to live until the formatting is done.
  if (!at_creation && add_count() > 0) native_fmt = expanded = preprocess(fmt, true, false);
  // Taken only by the outermost add of the thread (an event that a
  // preprocessing or a localiser makes on the way has its own).
  const bool shared_buffer = !t_format_buffer_taken;
  // A nested add finds the buffer taken and formats into its own piece, since writing to the
  // shared buffer would destroy the outer add's text.
  std::string& native = shared_buffer ? t_format_buffer : p.own_native;
  t_format_buffer_taken = true;
  native.clear();
  format_log_text_to(native, native_fmt, Params);
  p.native = native;
  if (do_localise) {
    const std::string_view local_fmt = translate ? std::string_view(translated) : fmt;
    // Equal formats with equal arguments give equal texts, which saves a second formatting.
    // Different formats can still produce the same text, so the results are compared as well.
    if (local_fmt == native_fmt) {
      p.local_kind = Piece::Local::SameAsNative;
    } else {
      p.local = format_log_text(local_fmt, Params);
      p.local_kind = p.local == p.native ? Piece::Local::SameAsNative : Piece::Local::Own;
    }
  }
  try {
    put_text(p, &aContext, false, at_creation);
  } catch (...) {
    // If the flag stayed set, every later formatted add of this thread would do without the shared
    // buffer.
    if (shared_buffer) t_format_buffer_taken = false;
    throw;
  }
  // Given back before EndUpdate, as the commit may log on this same thread and can then use the
  // buffer.
  if (shared_buffer) t_format_buffer_taken = false;
  if (!at_creation) EndUpdate();
}

void TLogEvent::add_flag(std::string_view txt, bool aValue, const std::shared_ptr<ILogContext>& aContext,
                         bool do_localise, bool at_creation) {
  if (!at_creation) BeginUpdate();
  // Without a root, a true flag on "ready" reads "[x] ready". An empty flag word adds no space
  // either.
  std::string flag = flag_text(aValue);
  if (!flag.empty()) flag += ' ';
  Piece p;
  // Runs on the bare text so that the localiser is not shown the flag. The flag then goes in front
  // of the native text and of a local text of its own; a mirrored one receives it with the native
  // text.
  make_piece(p, txt, do_localise);
  p.at_creation = at_creation;
  p.own_native = flag + std::string(txt);
  p.native = p.own_native;
  if (p.local_kind == Piece::Local::Own) p.local.insert(0, flag);
  put_text(p, &aContext, false, at_creation);
  if (!at_creation) EndUpdate();
}

// Puts the text in front of those already there. The null context argument keeps the context the
// event has.
void TLogEvent::insert(std::string_view txt, bool do_localise) {
  BeginUpdate();
  Piece p;
  make_piece(p, txt, do_localise);
  put_text(p, nullptr, true, false);
  EndUpdate();
}

// Writes under the lock but opens no bracket and sets no changed flag, so the event is not
// committed because of this text.
void TLogEvent::fill_committed(std::string_view txt, bool do_localise) {
  Piece p;
  make_piece(p, txt, do_localise);
  put_text(p, nullptr, false, true);
}

// ---- diagnostic adders -------------------------------------------------------------------------

void TLogEvent::add_commandline(const std::string& hide_if_contains) {
  log_fill_commandline(*this, hide_if_contains, log_command_line());
}

void TLogEvent::add_cpu() { log_fill_cpu(*this); }

void TLogEvent::add_exception(const TExceptionRecord* Exception_info) { log_fill_exception(*this, Exception_info); }

void TLogEvent::add_memory() {
  TLogMemoryStatus status;
  // If no figures can be read the filler gets null and adds nothing.
  log_fill_memory(*this, log_memory_status(status) ? &status : nullptr);
}

void TLogEvent::add_startup_info() { log_fill_startup_info(*this); }

// errno is read as the argument, before any call on this path could overwrite it.
void TLogEvent::add_winerror() { add_system_error(errno); }

void TLogEvent::add_system_error(int code) { log_fill_system_error(*this, code); }

// ---- chronometer -------------------------------------------------------------------------------

void TLogEvent::chrono_start() {
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    Extras& x = extras_locked();
    // A second start while running does nothing, so one run opens exactly one bracket, which
    // chrono_stop closes.
    if (x.chrono_running) return;
    x.chrono_start = log_performance_counter();
    x.chrono_running = true;
  }
  // The bracket stays open while the chronometer runs.
  BeginUpdate();
}

void TLogEvent::chrono_stop() {
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    Extras* x = extras();
    if (!x || !x->chrono_running) return;
    // Runs add up: one of 200 ticks and a later one of 300 give 500.
    x->chrono_elapsed += log_performance_counter() - x->chrono_start;
    x->chrono_running = false;
  }
  // Called after the lock is released, since EndUpdate takes lock_ itself.
  EndUpdate();
}

void TLogEvent::chrono_reset() {
  std::lock_guard<TLogLeafLock> g(lock_);
  Extras* x = extras();
  if (!x) return;
  x->chrono_running = false;
  // A start of 0 makes own_chrono report that the chronometer was not started.
  x->chrono_start = 0;
  x->chrono_elapsed = 0;
}

// ---- bracket and commit ---------------------------------------------------------------------------

bool TLogEvent::BeginUpdate() {
  // True for the outermost call alone: fetch_add returns the count before the increment, so 0
  // becomes 1.
  return ensure_side().update_count.fetch_add(1, std::memory_order_acq_rel) + 1 == 1;
}

// Closes one bracket and returns true if it was the outermost, even when there was nothing to
// commit. Begin, two adds and End move the count through 1, 2, 1, 2, 1, 0, so the two texts are
// committed once.
bool TLogEvent::EndUpdate() {
  Side* s = side();
  if (!s) return false;
  int32_t depth = s->update_count.load(std::memory_order_acquire);
  do {
    // The count is tested anew after each failed exchange, so an EndUpdate without a BeginUpdate
    // can never take it below zero.
    if (depth <= 0) return false;
  } while (!s->update_count.compare_exchange_weak(depth, depth - 1, std::memory_order_acq_rel));
  if (depth != 1) return false;
  std::shared_ptr<TLogGroup> parent;
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    // Tests and clears the flag in one step under the lock; a change made later sets it again and
    // belongs to the next commit.
    if (!std::exchange(s->changed, false)) return true;
    parent = parent_.lock();
  }
  // The event's lock is free here: the group and its storages may read it.
  // The commit id comes with the append, in the order of the group's entries.
  const std::shared_ptr<TLogEvent> me = parent ? owner_ref(*parent) : nullptr;
  // The owning reference handed to the group keeps the event alive during the append. Without a
  // group or such a reference there is no append to supply an id, so the event takes one itself.
  if (me)
    parent->add_event_from(me, TLogGroup::TArrival::Own);
  else
    take_commit_id();
  return true;
}

bool TLogEvent::check_repeat(const std::shared_ptr<ILogEvent>& event) {
  // A null reference, or an event of another implementation, gives null from the cast and so
  // counts as no repeat.
  auto* other = dynamic_cast<TLogEvent*>(event.get());
  return other && check_repeat_of(*other);
}

bool TLogEvent::check_repeat_of(TLogEvent& other, bool other_unshared) {
  // Cheap tests without locks sort out most candidates. The identity test is also needed because
  // the same lock would otherwise be taken twice.
  if (&other == this || log_type() != other.log_type() || thread_id() != other.thread_id()) return false;
  // Always the lower address first: no two threads can then wait for each other.
  TLogLeafLock& first = other_unshared || std::less<TLogEvent*>()(this, &other) ? lock_ : other.lock_;
  TLogLeafLock& second = &first == &lock_ ? other.lock_ : lock_;
  std::lock_guard<TLogLeafLock> a(first);
  std::unique_lock<TLogLeafLock> b(second, std::defer_lock);
  // With other_unshared the caller vouches that no other thread can see other, so this event's
  // lock alone is enough.
  if (!other_unshared) b.lock();
  // The thread id is compared again because restore_loaded may have changed it before the locks
  // were held.
  if (thread_id() != other.thread_id() || repeat_key_locked() != other.repeat_key_locked()) return false;
  Side& s = side_locked();
  // The repeat is folded into this event: its count goes up and its last change moves to the
  // other's creation time, never backwards. The other event is left unchanged.
  ++s.repeat_count;
  raise_to(s.last_ticks, other.ticks_.load(std::memory_order_relaxed));
  raise_to(s.last_when, other.when_.load(std::memory_order_relaxed));
  bump_version();
  return true;
}

void TLogEvent::restore_loaded(TLogThreadId thread_id, int64_t ticks, TDateTime when, TDateTime last_when,
                               uint32_t repeat_count, int32_t add_count) {
  // Overwrites the event with stored figures. A negative when, last_when or add_count means not
  // given and keeps the present value; ticks and repeat_count are always replaced.
  note_log_tree_silent_change();
  std::lock_guard<TLogLeafLock> g(lock_);
  const auto restored = static_cast<uint32_t>(thread_id);
  // The exchange returns the old id, so restores that change nothing are not counted.
  if (thread_id_.exchange(restored, std::memory_order_relaxed) != restored)
    thread_id_restores_.fetch_add(1, std::memory_order_release);
  // Has to precede the stores to ticks_ and when_, because a new Side block takes its last change
  // from them.
  Side& s = side_locked();  // the last change stays as it was, unless given
  ticks_.store(ticks, std::memory_order_relaxed);
  if (when >= 0) when_.store(when, std::memory_order_relaxed);
  if (last_when >= 0) s.last_when.store(last_when, std::memory_order_relaxed);
  s.repeat_count = repeat_count;
  if (add_count >= 0) add_count_ = add_count;
  bump_version();
}

bool TLogEvent::is_child_of(const std::shared_ptr<ILogGroup>& log_group) const {
  if (!log_group) return false;
  // Groups are compared by name, not identity, so another group of the same name also matches. A
  // root counts as a child of its own name; other groups are compared with their ancestors only.
  const std::string wanted = log_group->name();
  if (auto* self_root = dynamic_cast<const TLogRoot*>(this); self_root && self_root->name() == wanted) return true;
  for (std::shared_ptr<TLogGroup> p = parent_group(); p; p = p->parent_group())
    if (p->name() == wanted) return true;
  return false;
}

// ---- placeholders ----------------------------------------------------------------------------------

struct TLogEvent::Snapshot {
  // A copy of the event's fields made under one lock, so that the values shown in one rendered
  // line belong together.
  int32_t add_count = 0;
  uint32_t repeat_count = 0;
  TLogThreadId thread_id = 0;
  int64_t ticks = 0;
  TDateTime when = 0, last_when = 0;
  // Filled only on request; local_text stays empty while it mirrors the native text.
  std::string text, local_text;
  // Where the texts were read into the caller's string instead: {text}
  // shows it.
  const std::string* shown_text = nullptr;
  std::shared_ptr<ILogContext> context;
  TLogValue value;
};

void TLogEvent::take_snapshot(Snapshot& s, bool with_text, std::string* text_out, bool local) const {
  take_snapshot_locked(s, with_text, text_out, local);
  // A group's last change covers its subtree, which is read outside its lock.
  if (log_type() == LK_GROUP) {
    int64_t ticks = 0;
    // Replaces the value read under the lock; the tick is not needed here and is dropped.
    last_change(ticks, s.last_when);
  }
}

void TLogEvent::take_snapshot_locked(Snapshot& s, bool with_text, std::string* text_out, bool local) const {
  std::lock_guard<TLogLeafLock> g(lock_);
  if (text_out) {
    // Writes the chosen text straight into the caller's string and turns with_text off, so the
    // text is not copied a second time.
    text_out->assign(local && !local_mirrors_locked() && !extras()->local_text.empty() ? extras()->local_text : text_);
    s.shown_text = text_out;
    with_text = false;
  }
  s.add_count = add_count_;
  const Side* side = side_.load(std::memory_order_relaxed);
  s.repeat_count = side ? side->repeat_count : 0;
  s.thread_id = thread_id();
  s.ticks = ticks_.load(std::memory_order_relaxed);
  s.when = when_.load(std::memory_order_relaxed);
  int64_t last_ticks = 0;
  last_change_unshared(last_ticks, s.last_when);
  if (with_text) {
    s.text.assign(text_);
    if (!local_mirrors_locked()) s.local_text.assign(extras()->local_text);
  }
  if (const Extras* x = extras()) {
    s.context = x->context;
    s.value = x->value;
  }
}

std::string TLogEvent::preprocess(std::string_view txt, bool locale, bool use_width) const {
  std::string out;
  out.reserve(txt.size() + 32);
  preprocess_to(out, txt, locale, use_width);
  return out;
}

// Splits a template into pieces, each a stretch of literal text followed by one item. "x {text}!"
// gives the range 0 to 2 with the text item, then 8 to 9 with nb_info_items, which marks the end.
// The pieces hold positions, not copies.
TLogHeaderTemplate::TLogHeaderTemplate(std::string_view text) : text_(text) {
  shows_text_ = text.find("{text}") != std::string_view::npos;
  // A "{" that starts no known placeholder stays in the text before the next one.
  size_t from = 0, i = 0;
  while (i < text.size()) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    const Log_info_item item =
        close == std::string_view::npos ? nb_info_items : find_log_info_item(text.substr(open + 1, close - open - 1));
    if (item == nb_info_items) {
      // Moves one character on and leaves from alone, so the brace remains literal. In "{{text}"
      // the first brace fails as "{text", and the second one is then recognised.
      i = open + 1;
      continue;
    }
    pieces_.push_back({from, open, item});
    // Relies on the order of the enumeration: an item that shows the last change must lie between
    // these two to be noticed.
    if (item >= lii_last_date && item <= lii_duration) shows_last_change_ = true;
    from = i = close + 1;
  }
  pieces_.push_back({from, text.size(), nb_info_items});
}

void TLogEvent::preprocess_to(std::string& out, std::string_view txt, bool locale, bool use_width,
                              const TFormatSettings* root_settings) const {
  // Text without a brace has nothing to expand and skips the parsing and the snapshot.
  if (txt.find('{') == std::string_view::npos) {
    out.append(txt);
    return;
  }
  expand(out, TLogHeaderTemplate(txt), locale, use_width, root_settings, nullptr);
}

// Header, text, repeat count and span all come from one snapshot, so a change by another thread
// cannot make them disagree. The text goes to the caller's string and the header to out.
void TLogEvent::render_entry_parts(std::string& out, const TLogHeaderTemplate& header, bool locale,
                                   const TFormatSettings* root_settings, std::string& text, uint32_t& repeats,
                                   TDateTime& repeat_span) const {
  Snapshot s;
  take_snapshot(s, false, &text, locale);
  expand(out, header, locale, true, root_settings, &s);
  repeats = s.repeat_count;
  repeat_span = s.last_when - s.when;
}

void TLogEvent::expand(std::string& out, const TLogHeaderTemplate& header, bool locale, bool use_width,
                       const TFormatSettings* root_settings, Snapshot* taken) const {
  // Everything is read once, each object under its own lock: the event on
  // the first placeholder (its texts only for a template that shows them),
  // the parent and the root's settings on the first placeholder that uses them.
  Snapshot own;
  // A snapshot passed in is used as it is; otherwise load fills the local one at the first
  // placeholder.
  Snapshot& s = taken ? *taken : own;
  bool have_data = taken != nullptr;
  auto load = [&] {
    if (have_data) return;
    have_data = true;
    take_snapshot(s, header.shows_text());
  };
  bool have_parent = false;
  std::shared_ptr<TLogGroup> parent_ref;
  // The flag, not the pointer, records that the parent was looked up, so a missing parent is not
  // searched for again. Holding the reference also makes all items of one line refer to the same
  // group.
  auto in_group = [&]() -> const TLogGroup* {
    if (!have_parent) {
      have_parent = true;
      parent_ref = parent_group();
    }
    return parent_ref.get();
  };
  std::shared_ptr<const TFormatSettings> settings_ref;
  const TFormatSettings* settings = root_settings;
  // Settings come from the caller, else from the root, else from the fallback. settings_ref keeps
  // the root's object alive while the patterns taken from it are in use.
  auto fs = [&]() -> const TFormatSettings& {
    if (!settings) {
      if (const auto owner = root()) settings_ref = owner->format_settings(locale);
      settings = settings_ref ? settings_ref.get() : &fallback_settings();
    }
    return *settings;
  };
  auto context_prefix = [&] { return s.context ? s.context->prefix() : std::string(); };
  auto parent_when = [&](TDateTime own) { return in_group() ? own - in_group()->when() : own; };
  // Times go straight into out; direct_from marks where such a value starts.
  size_t direct_from = std::string::npos;
  auto put_time = [&](std::string_view pattern, TDateTime dt) {
    // Lets the date formatter append to out directly, without a temporary string for each time
    // value.
    struct Sink final : TDateTimeSink {
      explicit Sink(std::string& o) : out(o) {}
      void put(std::string_view text) override { out.append(text); }
      void put_uint(uint64_t value, int min_digits) override { AppendPaddedUInt(out, value, min_digits); }
      std::string& out;
    } sink(out);
    direct_from = out.size();
    FormatDateTimeTo(sink, pattern, dt, DecodeDateTime(dt), fs());
  };

  const std::string_view txt = header.text();
  for (const TLogHeaderTemplate::TPiece& piece : header.pieces()) {
    out.append(txt.substr(piece.from, piece.to - piece.from));
    const Log_info_item item = piece.item;
    if (item == nb_info_items) break;
    load();
    std::string v;
    direct_from = std::string::npos;
    switch (item) {
      case lii_index:
        v = IntToStr(index());
        break;
      case lii_depth:
        v = IntToStr(depth());
        break;
      case lii_group:
        v = in_group() ? in_group()->name() : std::string();
        break;
      case lii_id:
        v = UIntToStr(id_);
        break;
      case lii_thread_id:
        v = UIntToStr(s.thread_id);
        break;
      case lii_type:
        v = std::string(log_kind_text(log_type()));
        break;
      case lii_ticks:
        v = IntToStr(s.ticks);
        break;
      case lii_ticks_relative:
        v = IntToStr(in_group() ? s.ticks - in_group()->ticks() : s.ticks);
        break;
      case lii_date:
        put_time(fs().LongDateFormat, s.when);
        break;
      case lii_date_short:
        put_time(fs().ShortDateFormat, s.when);
        break;
      case lii_time:
        put_time(fs().LongTimeFormat, s.when);
        break;
      case lii_time_short:
        put_time(fs().ShortTimeFormat, s.when);
        break;
      case lii_time_relative:
        put_time(fs().LongTimeFormat, parent_when(s.when));
        break;
      case lii_last_date:
        put_time(fs().LongDateFormat, s.last_when);
        break;
      case lii_last_date_short:
        put_time(fs().ShortDateFormat, s.last_when);
        break;
      case lii_last_time:
        put_time(fs().LongTimeFormat, s.last_when);
        break;
      case lii_last_time_short:
        put_time(fs().ShortTimeFormat, s.last_when);
        break;
      case lii_last_time_relative:
        put_time(fs().LongTimeFormat, parent_when(s.last_when));
        break;
      case lii_duration:
        v = log_duration_text(s.last_when - s.when);
        break;
      case lii_repeat_count:
        v = UIntToStr(s.repeat_count);
        break;
      case lii_add_count:
        v = IntToStr(s.add_count);
        break;
      case lii_text:
        // A text read into the caller's string comes first, then a non-empty local text if the
        // locale is wanted, then the native text; the context's prefix goes in front of whichever
        // is used.
        v = context_prefix() + (s.shown_text ? *s.shown_text : locale && !s.local_text.empty() ? s.local_text : s.text);
        break;
      case lii_pid:
        v = UIntToStr(log_process_id());
        break;
      case lii_module:
        v = log_module_name();
        break;
      case lii_context:
        v = context_prefix();
        break;
      case lii_child_count:
        v = UIntToStr(child_count());
        break;
      case lii_variant:
        v = s.value.is_flag() ? flag_text(std::get<bool>(s.value.storage())) : s.value.as_text({}, {});
        break;
      case lii_group_prefix:
        v = in_group() ? strip_guid(in_group()->name()) : std::string();
        break;
      case lii_chrono_microseconds:
        v = IntToStr(ticks_to_units(chrono_elapsed_ticks(), 1000000));
        break;
      case lii_chrono_milliseconds:
        v = IntToStr(ticks_to_units(chrono_elapsed_ticks(), 1000));
        break;
      case lii_chrono_seconds:
        v = IntToStr(ticks_to_units(chrono_elapsed_ticks(), 1));
        break;
      case lii_chrono_time:
      case lii_chrono_time_short: {
        const double seconds =
            static_cast<double>(chrono_elapsed_ticks()) / static_cast<double>(log_performance_frequency());
        const std::string& pattern = item == lii_chrono_time ? fs().LongTimeFormat : fs().ShortTimeFormat;
        // A TDateTime counts days, so seconds are divided by those of a day: 43200 seconds become
        // 0.5, which the time pattern shows as twelve hours.
        put_time(pattern, seconds / kSecsPerDay);
        break;
      }
      case lii_chrono_percent:
        v = FloatToStrF(chrono_percent(), TFloatFormat::ffNumber, 4, 2, fs());
        break;
      case nb_info_items:
        break;
    }
    const int32_t width = log_info_table[item].width;
    // Times are already in out, and direct_from marks their start. Other values are appended here,
    // so the padding below can treat both alike.
    if (direct_from == std::string::npos) {
      direct_from = out.size();
      out += v;
    }
    if (use_width && width > 0) {
      // An ASCII value (the times, the kinds, the numbers) is padded in place:
      // its characters are its bytes.
      const std::string_view value = std::string_view(out).substr(direct_from);
      if (log_text_is_ascii(value)) {
        // The width is a minimum: "42" in a width of 8 gains six spaces, while a longer value
        // stays whole.
        if (value.size() < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - value.size(), ' ');
      } else {
        // Bytes and characters differ in this branch, so PadText does the work. value looks into
        // out, so the padded copy must be complete before out is cut back.
        const std::string padded = PadText(value, width, 0, " ");
        out.resize(direct_from);
        out += padded;
      }
    }
  }
}

}  // namespace qel
