#pragma once
// The single-instance guard of a program: what a named kernel mutex is on
// Windows. The lock is an exclusive flock on the file "<name>.lock" in
// $XDG_RUNTIME_DIR, or, when that is unset or not private to the user, in a
// private per-user folder ($XDG_CACHE_HOME/qel, default ~/.cache/qel, mode
// 0700). The kernel releases an flock when the last descriptor of the file
// closes, so the lock ends with the process however it ends (also on a
// crash or SIGKILL) and a stale lock file never blocks the next start.
//
// The descriptor is close-on-exec: programs the tool starts (mail program,
// browser) do not inherit the lock.
//
// Thread rules: one object per lock, used by one thread. Two objects in the
// same process exclude each other like two processes do.
#include <string>
#include <string_view>

namespace qel {

class TSingleInstanceLock {
 public:
  enum class TState {
    Acquired,     // this object holds the lock now
    AlreadyHeld,  // another holder has it: another instance runs
    Unavailable,  // no lock file could be made (no private folder, I/O error)
  };

  TSingleInstanceLock() = default;
  // Releases the lock when held.
  ~TSingleInstanceLock();
  TSingleInstanceLock(const TSingleInstanceLock&) = delete;
  TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

  // Tries to take the lock named name (letters, digits, "_", "-" and "."; no
  // path). Does not wait. Calling it again while held returns Acquired.
  TState Acquire(std::string_view name);
  bool Held() const { return fd_ >= 0; }
  // The lock file of the last Acquire; empty when no folder was found.
  const std::string& LockPath() const { return path_; }

  // The folder lock files go to, created when missing; empty when neither
  // $XDG_RUNTIME_DIR nor the per-user fallback is usable.
  static std::string LockFolder();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace qel
