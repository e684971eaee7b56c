#pragma once
// The one report of an exception that is caught where it may not go on (an
// event handler the event loop called, a task, a start-up step): the line
// "raised in <place>: <class name>: <message>" on the debugger output, and a
// failure result for the caller. Anything that is no std::exception reports
// "raised in <place>: unknown exception".
//
// Thread rules: any thread (the debugger output is thread-safe).
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qel {

// The report line for an exception caught at place (e null: not a
// std::exception).
std::string RaisedInLine(std::string_view place, const std::exception* e);

// Sends RaisedInLine to the debugger output. Never raises.
void ReportRaisedIn(std::string_view place, const std::exception* e) noexcept;

// Runs work. An exception it raises is reported at place and gives false;
// otherwise the result is true, or work's own result when that is a flag.
template <typename Work>
bool Guarded(std::string_view place, Work&& work) noexcept {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Work&&>, bool>) {
      return std::forward<Work>(work)();
    } else {
      std::forward<Work>(work)();
      return true;
    }
  } catch (const std::exception& e) {
    ReportRaisedIn(place, &e);
  } catch (...) {
    ReportRaisedIn(place, nullptr);
  }
  return false;
}

}  // namespace qel
