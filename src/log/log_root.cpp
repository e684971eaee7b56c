/*
 * Holds what a whole log tree shares and publishes the process's global root. TGlobalLogRoot keeps
 * the root's creation time and counter value apart from the root pointer, guarded by a sequence
 * number, so an event time can be derived without touching the root. TLogRoot keeps its properties
 * under its leaf lock and hands out its format settings as immutable snapshots: a setter builds a
 * new one and swaps the pointer. Crash list calls run through sync, and contexts are found or made
 * under the context list's own lock.
 */
#include "log/log_root.h"

#include <locale.h>

#include "common/locked_field.h"
#include "log/log_context.h"
#include "log/log_module.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// The separators are quoted, so they are literal text and not replaced by a locale's own; "nn" is
// minutes, because "mm" is the month.
constexpr const char* kLongDate = "yyyy\"-\"mm\"-\"dd";
constexpr const char* kShortDate = "dd mmm";
constexpr const char* kLongTime = "hh\":\"nn\":\"ss\".\"zzz";
constexpr const char* kShortTime = "hh\":\"nn\":\"ss";

// Takes its settings by value, so the four strings change only in this copy before it becomes an
// immutable snapshot.
std::shared_ptr<const TFormatSettings> with_root_formats(TFormatSettings fs) {
  fs.LongDateFormat = kLongDate;
  fs.ShortDateFormat = kShortDate;
  fs.LongTimeFormat = kLongTime;
  fs.ShortTimeFormat = kShortTime;
  return std::make_shared<const TFormatSettings>(std::move(fs));
}

// Carries over only the four format strings; month names, separators and the rest stay those of
// the target's locale.
void copy_formats(TFormatSettings& to, const TFormatSettings& from) {
  to.LongDateFormat = from.LongDateFormat;
  to.ShortDateFormat = from.ShortDateFormat;
  to.LongTimeFormat = from.LongTimeFormat;
  to.ShortTimeFormat = from.ShortTimeFormat;
}

// "crash_list" and "crash_list.txt" both become "crash_list.crashlist". In "my.logs/list" the dot
// stands before the slash and belongs to the folder, so the extension is appended.
std::string change_file_ext(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

}  // namespace

// The mutex lets one writer in at a time; two at once could leave the sequence number even while
// values still change. A write takes it from, say, 4 over 5 to 6. A root of another class, or
// none, is stored as not anchored.
std::shared_ptr<ILogRoot> TGlobalLogRoot::exchange(std::shared_ptr<ILogRoot> root) {
  std::lock_guard<std::mutex> g(store_lock_);
  const auto* own = dynamic_cast<const TLogRoot*>(root.get());
  // A reader that sees any of the new values also sees the odd sequence
  // number stored before them, and tries again.
  anchor_seq_.fetch_add(1, std::memory_order_acq_rel);
  anchored_.store(own != nullptr, std::memory_order_release);
  anchor_when_.store(own ? own->anchor_when() : 0, std::memory_order_release);
  anchor_ticks_.store(own ? own->anchor_ticks() : 0, std::memory_order_release);
  anchor_seq_.fetch_add(1, std::memory_order_release);
  // Moved from last, because own points into the same object and is read above.
  return root_.exchange(std::move(root), std::memory_order_acq_rel);
}

// Spins until the same even number is read before and after the values, so the time and the
// counter value belong to one root.
bool TGlobalLogRoot::anchor(TDateTime& when, int64_t& ticks) const {
  for (;;) {
    const uint32_t before = anchor_seq_.load(std::memory_order_acquire);
    if (before & 1u) continue;
    const bool anchored = anchored_.load(std::memory_order_acquire);
    when = anchor_when_.load(std::memory_order_acquire);
    ticks = anchor_ticks_.load(std::memory_order_acquire);
    if (anchor_seq_.load(std::memory_order_relaxed) == before) return anchored;
  }
}

// Gives up after 64 tries: code that interrupted exchange on its own thread would spin in anchor
// forever. False means either no anchor or no steady reading, and the two outputs are not to be
// used then.
bool TGlobalLogRoot::anchor_nowait(TDateTime& when, int64_t& ticks) const {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint32_t before = anchor_seq_.load(std::memory_order_acquire);
    if (before & 1u) continue;
    const bool anchored = anchored_.load(std::memory_order_acquire);
    when = anchor_when_.load(std::memory_order_acquire);
    ticks = anchor_ticks_.load(std::memory_order_acquire);
    if (anchor_seq_.load(std::memory_order_relaxed) == before) return anchored;
  }
  return false;
}

TFormatSettings log_settings_for_locale(const std::string& name) {
  // "fr-FR" is "fr_FR" to the C library, usually with its UTF-8 variant installed.
  const std::string posix = StringReplace(name, "-", "_");
  for (const std::string& candidate : {posix + ".UTF-8", posix + ".utf8", posix}) {
    // Only a probe: the locale is freed at once, and the first candidate that exists names the
    // settings. "fr-FR" tries fr_FR.UTF-8, fr_FR.utf8 and then fr_FR.
    if (locale_t loc = newlocale(LC_ALL_MASK, candidate.c_str(), static_cast<locale_t>(0))) {
      freelocale(loc);
      return TFormatSettings::FromLocale(candidate);
    }
  }
  return TFormatSettings::EnUS();
}

std::shared_ptr<TLogRoot> TLogRoot::Create() {
  auto root = std::make_shared<TLogRoot>(Key{});
  // The group needs shared pointers to itself, which do not exist until make_shared has returned,
  // so the constructor cannot set them.
  root->set_root(root);
  root->set_self(root);
  return root;
}

// The base group is built first, so its time and counter value are ready to be copied as the
// anchor. The native settings start as en-US to match the initial native_language_, for which
// set_native_language returns early.
TLogRoot::TLogRoot(Key key)
    : TLogGroup(key, nullptr, "root", nullptr),
      anchor_when_(when()),
      anchor_ticks_(ticks()),
      context_list_(std::make_shared<TLogContextList>()),
      fs_local_(with_root_formats(TFormatSettings::UserLocale())),
      fs_native_(with_root_formats(log_settings_for_locale("en-US"))) {
  set_header("{module}:{pid} Log session start {date_short} at {time_short}");
  set_footer("{module}:{pid} Log session stop after {duration}");
}

// ---- properties ---------------------------------------------------------------------------------

std::string TLogRoot::crashlist_name() const { return locked_get(lock_, crashlist_name_); }
std::string TLogRoot::false_string() const { return locked_get(lock_, false_string_); }
Tknown_folder TLogRoot::location() const { return locked_get(lock_, location_); }
std::string TLogRoot::long_date_format() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return fs_local_->LongDateFormat;
}
std::string TLogRoot::long_time_format() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return fs_local_->LongTimeFormat;
}
std::string TLogRoot::native_language() const { return locked_get(lock_, native_language_); }
TOnLogFileLoaded TLogRoot::OnLogFileLoaded() const { return locked_get(lock_, on_log_file_loaded_); }
std::string TLogRoot::path() const { return locked_get(lock_, path_); }
std::string TLogRoot::short_date_format() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return fs_local_->ShortDateFormat;
}
std::string TLogRoot::short_time_format() const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return fs_local_->ShortTimeFormat;
}
std::string TLogRoot::true_string() const { return locked_get(lock_, true_string_); }

// Folder and subpath are copied under one lock, so they are of the same moment; the folder itself
// is looked up after the lock is released.
std::string TLogRoot::fq_path() const {
  Tknown_folder where;
  std::string sub;
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    where = location_;
    sub = path_;
  }
  return known_folder_path(where, sub, false);
}

std::string TLogRoot::fq_filename() const { return fq_path() + change_file_ext(crashlist_name(), ".crashlist"); }

void TLogRoot::set_crashlist_name(const std::string& value) { locked_set(lock_, crashlist_name_, value); }
void TLogRoot::set_false_string(const std::string& value) { locked_set(lock_, false_string_, value); }
void TLogRoot::set_location(Tknown_folder value) { locked_set(lock_, location_, value); }
void TLogRoot::set_OnLogFileLoaded(TOnLogFileLoaded value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  // Swapped, not assigned: the old handler ends up in the parameter and is destroyed after the
  // lock is released, so its destructor cannot run under it.
  on_log_file_loaded_.swap(value);
}
void TLogRoot::set_path(const std::string& value) { locked_set(lock_, path_, value); }
void TLogRoot::set_true_string(const std::string& value) { locked_set(lock_, true_string_, value); }

// Changes one string in both the local and the native settings, which is why the getters can
// answer from the local ones alone.
void TLogRoot::set_format(FormatField field, const std::string& value) {
  std::lock_guard<TLogLeafLock> g(lock_);
  // Both settings are replaced as a whole: readers keep their snapshots.
  for (std::shared_ptr<const TFormatSettings>* slot : {&fs_local_, &fs_native_}) {
    TFormatSettings fs = **slot;
    switch (field) {
      case FormatField::LongDate:
        fs.LongDateFormat = value;
        break;
      case FormatField::ShortDate:
        fs.ShortDateFormat = value;
        break;
      case FormatField::LongTime:
        fs.LongTimeFormat = value;
        break;
      case FormatField::ShortTime:
        fs.ShortTimeFormat = value;
        break;
    }
    *slot = std::make_shared<const TFormatSettings>(std::move(fs));
  }
}

void TLogRoot::set_long_date_format(const std::string& value) { set_format(FormatField::LongDate, value); }
void TLogRoot::set_short_date_format(const std::string& value) { set_format(FormatField::ShortDate, value); }
void TLogRoot::set_long_time_format(const std::string& value) { set_format(FormatField::LongTime, value); }
void TLogRoot::set_short_time_format(const std::string& value) { set_format(FormatField::ShortTime, value); }

void TLogRoot::set_native_language(const std::string& value) {
  {
    std::lock_guard<TLogLeafLock> g(lock_);
    if (value == native_language_) return;
  }
  // The locale is looked up outside the lock; the C library may take its time.
  TFormatSettings fs = log_settings_for_locale(value);
  std::lock_guard<TLogLeafLock> g(lock_);
  // The formats are copied under the second lock, so a format set during the locale lookup is not
  // lost.
  copy_formats(fs, *fs_local_);
  native_language_ = value;
  fs_native_ = std::make_shared<const TFormatSettings>(std::move(fs));
}

// The snapshot's address also serves as its identity: a storage compares it to learn that its
// entries must be rendered again.
std::shared_ptr<const TFormatSettings> TLogRoot::format_settings(bool locale) const {
  std::lock_guard<TLogLeafLock> g(lock_);
  return locale ? fs_local_ : fs_native_;
}

// ---- crash list ----------------------------------------------------------------------------------

bool TLogRoot::register_crash(const std::shared_ptr<ILogStorage>& src) {
  if (!src || !src->crash_log()) return false;
  return sync(src, true);
}

bool TLogRoot::unregister_crash(const std::shared_ptr<ILogStorage>& src) {
  // The crash flag is not asked for here, so a storage whose flag was cleared after registering
  // can still be taken out.
  if (!src) return false;
  return sync(src, false);
}

// Turns a standard exception into false, because storages call this in the middle of opening or
// closing their file.
bool TLogRoot::sync(const std::shared_ptr<ILogStorage>& src, bool adding) {
  try {
    return crash_list_.sync(*this, src, adding);
  } catch (const std::exception& e) {
    log_debug_raised_in("TLogRoot.sync", &e);
    return false;
  }
}

int32_t TLogRoot::build_crash_list(TStringList& list) {
  // A sync without a storage comes first; its result is ignored, so the lines are handed over even
  // when it failed.
  sync(nullptr, false);
  return crash_list_.other_lines(list);
}

// ---- contexts -------------------------------------------------------------------------------------

bool TLogRoot::find_context(std::shared_ptr<ILogContext>& ctx, const void* data, bool can_create) {
  // Cleared first, so a caller that gets false is not left with an earlier context.
  ctx.reset();
  // Looked up and created under the list's lock, so one data gets one context.
  std::lock_guard<TQelInterfaceList<std::shared_ptr<ILogContext>>> g(context_list_->items());
  if (context_list_->find_by_data(data, ctx)) return true;
  if (!can_create) return false;
  auto fresh = std::make_shared<TLogContext>();
  // The pointer is the key that find_by_data looks for, so it is set before the context joins the
  // list.
  fresh->set_data(const_cast<void*>(data));
  context_list_->Add(fresh);
  ctx = std::move(fresh);
  return true;
}

bool TLogRoot::remove_context(const std::shared_ptr<ILogContext>& ctx) {
  return ctx && context_list_->Remove(ctx) >= 0;
}

void TLogRoot::clear_contexts() { context_list_->clear(); }

}  // namespace qel
