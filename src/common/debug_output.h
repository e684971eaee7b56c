#pragma once
// The debugger output channel: one line of diagnostic text that is not a log
// event (drawing, scaling and conversion failures, pool errors). On Windows
// this was the debugger's output window; here a line goes to stderr when the
// environment variable QEL_DEBUG_OUTPUT is "1", and to an installed hook.
//
// Thread rules: every function may be called from any thread; lines from
// different threads are never interleaved. The hook runs on the calling
// thread, under the channel's lock, so it must not call DebugOutput itself.
#include <functional>
#include <string>
#include <string_view>

#include "rtl/format.h"

namespace qel {

// Sends one line. Control characters (line breaks, tabs, escape sequences,
// the C1 range) and bytes that are no UTF-8 are written escaped ("\n",
// "\r", "\t", "\xNN"), so a text from outside inside the line cannot
// split it or reach the terminal as a control. Never raises.
void DebugOutput(std::string_view text);

// Formats with Format and sends the result. A format that does not match its
// arguments still sends a line: the format text followed by the error, so a
// failure report is never lost to a typo in its own format.
template <typename... A>
void DebugOutputFmt(std::string_view fmt, const A&... args) {
  std::string line;
  try {
    line = Format(fmt, args...);
  } catch (const std::exception& e) {
    line = std::string(fmt) + " [" + e.what() + "]";
  }
  DebugOutput(line);
}

// Installs a receiver of every line (tests, the log configuration); an empty
// function removes it. Replaces the previous hook.
void SetDebugOutputHook(std::function<void(const std::string&)> hook);

}  // namespace qel
