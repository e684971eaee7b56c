// What a child process of the log tests does (log_child.h); skipped when
// the test executable runs as itself.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <fstream>

#include "log/log_exception_capture.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "log_child.h"

namespace qel {
namespace {

std::shared_ptr<TLogRoot> child_root(const std::string& dir) {
  auto root = TLogRoot::Create();
  global_log_root.store(root);
  root->set_location(KF_ABSOLUTE);
  root->set_path(dir);
  return root;
}

void touch(const std::string& path, const std::string& text = {}) { std::ofstream(path) << text; }

[[noreturn]] void fault_on_write(const std::string& dir) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  touch(dir + "/fault_address", std::to_string(reinterpret_cast<uintptr_t>(page)));
  *static_cast<volatile int*>(page) = 1;
  abort();
}

[[noreturn]] void divide_by_zero() {
#if defined(__x86_64__) || defined(__i386__)
  int quotient = 7, divisor = 0;
  asm volatile("cltd\n\tidivl %[d]" : "+a"(quotient) : [d] "r"(divisor) : "edx", "cc");
#else
  raise(SIGFPE);
#endif
  abort();
}

// Recurses until the stack is gone; the frames cannot be folded away.
int use_up_the_stack(volatile char* caller, int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = caller ? caller[0] : 0;
  if (depth == -1) return 0;  // never: depth only grows
  return use_up_the_stack(frame, depth + 1) + frame[sizeof frame / 2];
}

TEST(LogChild, Run) {
  const char* mode_env = getenv("QEL_LOG_CHILD");
  if (!mode_env) GTEST_SKIP() << "runs only as a child of the log tests";
  const std::string mode = mode_env;
  const std::string dir = getenv("QEL_LOG_CHILD_DIR");
  auto root = child_root(dir);

  if (mode == "segv" || mode == "intdiv" || mode == "stack_overflow") {
    auto crash = TLogStorage::Create();
    crash->preset_crashlog("child_crash_log");
    root->register_storage(crash);
    root->AddLog(LK_INFO, "before the crash");
    ASSERT_TRUE(register_exception_root(root));
    if (mode == "segv") fault_on_write(dir);
    if (mode == "stack_overflow") touch(dir + "/depth", std::to_string(use_up_the_stack(nullptr, 0)));
    divide_by_zero();
  }

  if (mode == "exit_unstopped") {
    // Logs into a standard log and a crash log and leaves without stopping
    // anything: the end of the process has to.
    auto std_log = TLogStorage::Create();
    std_log->set_file_name("child_std_log");
    root->register_storage(std_log);
    auto crash = TLogStorage::Create();
    crash->preset_crashlog("child_crash_log");
    root->register_storage(crash);
    root->AddLog(LK_INFO, "logged before the end");
    touch(dir + "/std_log_name", std_log->fq_filename());
    touch(dir + "/crash_log_name", crash->fq_filename());
    return;
  }

  if (mode == "register") {
    // Both children start together, each with several crash logs.
    ASSERT_TRUE(test::wait_for_file(dir + "/start"));
    std::vector<std::shared_ptr<TLogStorage>> logs;
    for (int i = 0; i < 8; ++i) {
      logs.push_back(TLogStorage::Create());
      logs.back()->preset_crashlog("session_" + std::to_string(i));
      root->register_storage(logs.back());
      root->AddLog(LK_INFO, "registered " + std::to_string(i));
    }
    touch(dir + "/ready." + std::to_string(getpid()));
    ASSERT_TRUE(test::wait_for_file(dir + "/go"));
    root->stop();
    root->clear_all();
    global_log_root.store(nullptr);
  }
}

}  // namespace
}  // namespace qel
