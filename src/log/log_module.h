#pragma once
// Module-wide state of the logging framework: the performance counter and its
// frequency, the module's path and process id, the two process-wide counters
// of events and changes, the fixed "en-US" settings of printf-style formatting,
// the time stamps derived from the global root, and the start and shutdown of
// the module. All functions are thread-safe.
#include <cstdint>
#include <string>

#include "log/log_interfaces.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

namespace qel {

// The system's performance counter (common/win_utils.h), shared with the
// rest of the library; log_performance_frequency() counts per second.
int64_t log_performance_counter();
int64_t log_performance_frequency();

// The full path of the module that holds the framework (the executable it is
// linked into), and its file name without folder.
const std::string& log_module_path();
const std::string& log_module_name();
// The full path of the process's executable.
const std::string& log_executable_path();
// True when the framework runs inside a loadable library rather than in the
// executable itself.
bool log_module_is_library();
uint32_t log_process_id();
// The system's id of the calling thread.
TLogThreadId log_current_thread_id();

// The next value of the event counter (the first event gets 1) and of the
// change counter.
uint32_t next_log_event_id();
uint32_t next_log_change_id();
// A value of each, in one step.
struct TLogIds {
  uint32_t event;
  uint32_t change;
};
TLogIds next_log_ids();
// Asks for the counters' cache line ahead of taking values from it.
void prefetch_log_counters();

// The settings printf-style event texts are formatted with.
const TFormatSettings& log_format_settings_en_us();

// The local time of a counter value: the global root's creation time plus
// the counter's distance from the root's creation, so every time stamp of the
// process comes from one anchor; the current local time while there is no
// global root.
TDateTime log_time_of_ticks(int64_t ticks);
// The same step for a given anchor: the local time of ticks when the counter
// stood at anchor_ticks at anchor_when. Computes only, so a signal handler
// may call it.
TDateTime log_time_from_anchor(TDateTime anchor_when, int64_t anchor_ticks, int64_t ticks);

// A fresh GUID in its 38-character registry form, "{XXXXXXXX-XXXX-...}".
std::string new_log_guid_text();

// The "raised in <place>" line for an exception caught where it cannot be
// logged into the tree (the logging of that place itself failed).
void log_debug_raised_in(const char* place, const std::exception* e);

// Module shutdown: unregisters every root of the crash capture (which
// removes the handler), stops global_log_root (footer and final files), clears its
// storages, entries and contexts and empties it. Without a root it does nothing.
void log_base_shutdown();

}  // namespace qel
