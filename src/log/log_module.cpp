/*
 * Gives the logging code its process-wide facts: clock readings, paths, process and thread ids,
 * number sequences, time stamps and GUID texts. Paths, names and settings are worked out on first
 * use and kept in function-local statics, whose initialisation the language makes thread-safe. The
 * two number sequences share one atomic word, and time stamps are measured from the anchor that
 * global_log_root supplies. Shutdown takes that root apart and then empties the global.
 */
#include "log/log_module.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "common/win_utils.h"
#include "log/log_exception_capture.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// Both counters in one word on a cache line of its own, the event counter
// in the low half and the change counter in the high half: an event made
// and filled at once takes a value of each in one interlocked step. A wrap
// of the event counter carries one into the change counter, which only
// skips a value of it.
struct alignas(64) TLogCounters {
  std::atomic<uint64_t> both{0};
};
TLogCounters g_counters;
constexpr uint64_t kOneEvent = 1;
constexpr uint64_t kOneChange = uint64_t{1} << 32;

// The address of this very function leads dladdr to the file it was loaded from. A name that does
// not begin with a slash would depend on the current folder, so the executable's link is read
// instead; if that fails too, the path is empty.
std::string find_module_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&find_module_path), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
    return info.dli_fname;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace

int64_t log_performance_counter() { return PerformanceCounter(); }

int64_t log_performance_frequency() { return PerformanceFrequency(); }

const std::string& log_module_path() {
  static const std::string path = find_module_path();
  return path;
}

const std::string& log_module_name() {
  static const std::string name = std::filesystem::path(log_module_path()).filename().string();
  return name;
}

const std::string& log_executable_path() {
  static const std::string path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
  }();
  return path;
}

bool log_module_is_library() {
  // Links and spellings are resolved first, so one file reached by two paths does not count as a
  // library. An error on either side answers false.
  static const bool library = [] {
    std::error_code a, b;
    const auto module = std::filesystem::weakly_canonical(log_module_path(), a);
    const auto exe = std::filesystem::weakly_canonical(log_executable_path(), b);
    return !a && !b && module != exe;
  }();
  return library;
}

uint32_t log_process_id() { return static_cast<uint32_t>(getpid()); }

TLogThreadId log_current_thread_id() {
  thread_local const TLogThreadId id = static_cast<TLogThreadId>(syscall(SYS_gettid));
  return id;
}

uint32_t next_log_event_id() {
  return static_cast<uint32_t>(g_counters.both.fetch_add(kOneEvent, std::memory_order_relaxed)) + 1;
}
uint32_t next_log_change_id() {
  return static_cast<uint32_t>(g_counters.both.fetch_add(kOneChange, std::memory_order_relaxed) >> 32) + 1;
}
TLogIds next_log_ids() {
  // With 5 events and 2 changes taken, the word is 0x0000000200000005 and the result is {6, 3}.
  // fetch_add hands back the old word, hence the + 1. Relaxed order is enough because the numbers
  // guard no other memory.
  const uint64_t before = g_counters.both.fetch_add(kOneEvent | kOneChange, std::memory_order_relaxed);
  return {static_cast<uint32_t>(before) + 1, static_cast<uint32_t>(before >> 32) + 1};
}
void prefetch_log_counters() { __builtin_prefetch(&g_counters, 1); }

const TFormatSettings& log_format_settings_en_us() {
  static const TFormatSettings settings = TFormatSettings::EnUS();
  return settings;
}

TDateTime log_time_of_ticks(int64_t ticks) {
  TDateTime when;
  int64_t anchor_ticks;
  if (global_log_root.anchor(when, anchor_ticks)) return log_time_from_anchor(when, anchor_ticks, ticks);
  return Now();
}

TDateTime log_time_from_anchor(TDateTime anchor_when, int64_t anchor_ticks, int64_t ticks) {
  // Ticks over frequency are seconds, and seconds over kSecsPerDay the fraction of a day that a
  // TDateTime counts in. Ticks from before the anchor give an earlier time.
  return anchor_when +
         static_cast<double>(ticks - anchor_ticks) / static_cast<double>(log_performance_frequency()) / kSecsPerDay;
}

std::string new_log_guid_text() {
  thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<uint64_t>(log_current_thread_id()) << 32)};
  const uint64_t hi = gen(), lo = gen();
  // Version 4, variant 1, as the system's generator makes them.
  const uint64_t a = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x4000ull;
  const uint64_t b = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  std::string s = "{" + IntToHex(a >> 32, 8) + "-" + IntToHex((a >> 16) & 0xFFFF, 4) + "-" + IntToHex(a & 0xFFFF, 4) +
                  "-" + IntToHex(b >> 48, 4) + "-" + IntToHex(b & 0xFFFFFFFFFFFFull, 12) + "}";
  return s;
}

void log_debug_raised_in(const char* place, const std::exception* e) { ReportRaisedIn(place, e); }

void log_base_shutdown() {
  unregister_exception_root(nullptr);
  // This copy keeps the root alive through the steps below, even if the global is emptied
  // meanwhile.
  const std::shared_ptr<ILogRoot> root = global_log_root.load();
  if (!root) return;
  root->stop();
  root->clear_storages();
  root->clear_entries();
  root->clear_contexts();
  global_log_root.store(nullptr);
}

}  // namespace qel
