#include "common/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
bool stderr_enabled() {
  const char* v = std::getenv("QEL_DEBUG_OUTPUT");
  return v && std::strcmp(v, "1") == 0;
}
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
