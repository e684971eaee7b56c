#include "common/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/deployment_settings.h"

namespace qel {

namespace {
std::mutex& channel_lock() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& channel_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
bool stderr_enabled() { return SettingValue(TSetting::DebugOutput) == "1"; }
}  // namespace

void DebugOutput(std::string_view text) {
  try {
    std::string line(text);
    std::lock_guard<std::mutex> lock(channel_lock());
    if (stderr_enabled()) std::fprintf(stderr, "%s\n", line.c_str());
    if (channel_hook()) channel_hook()(line);
  } catch (...) {
    // A diagnostic channel that raises would turn a reported failure into a
    // new one; the line is dropped instead.
  }
}

void SetDebugOutputHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(channel_lock());
  channel_hook() = std::move(hook);
}

}  // namespace qel
