/*
 * Answers questions about the environment and the effective user through one replaceable object.
 * OsPort() reads an atomic pointer; while that is null, it gives the static port over the real
 * process. The helpers at the end ask through OsPort(), so an installed port changes their answers
 * too, but PrivateRuntimeFolder still examines the folder on the real disk.
 */
#include "platform/os_port.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace qel {

namespace {

class TPosixOsPort final : public TOsPort {
 public:
  std::optional<std::string> Variable(const char* name) const override {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }

  uid_t EffectiveUser() const override { return ::geteuid(); }

  std::string AccountHome() const override {
    std::string home;
    WithAccount([&](const passwd& pw) {
      if (pw.pw_dir) home = pw.pw_dir;
    });
    return home;
  }

  std::string AccountName() const override {
    std::string name;
    WithAccount([&](const passwd& pw) {
      if (pw.pw_name) name = pw.pw_name;
    });
    return name;
  }

 private:
  // getpwuid_r, not getpwuid: the record stays this call's own, so any
  // thread may ask.
  template <typename Use>
  static void WithAccount(Use use) {
    // The strings of pw lie in this buffer, so use must copy what it keeps before the call
    // returns.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) use(*found);
  }
};

std::atomic<const TOsPort*> g_port{nullptr};

}  // namespace

const TOsPort& RealOsPort() {
  static const TPosixOsPort port;
  return port;
}

const TOsPort& OsPort() {
  const TOsPort* port = g_port.load(std::memory_order_acquire);
  return port ? *port : RealOsPort();
}

TOsPortScope::TOsPortScope(const TOsPort& port) : previous_(g_port.exchange(&port, std::memory_order_acq_rel)) {}

// Puts back the pointer saved at construction, so nested scopes must end in reverse order.
TOsPortScope::~TOsPortScope() { g_port.store(previous_, std::memory_order_release); }

std::string VariableText(const char* name) { return OsPort().Variable(name).value_or(std::string()); }

std::string PrivateRuntimeFolder() {
  const std::string runtime = VariableText("XDG_RUNTIME_DIR");
  if (runtime.empty() || runtime[0] != '/') return {};
  struct stat st {};
  // Any permission bit for group or others refuses the folder: 0700 passes, while 0750 & 0077
  // leaves 0050.
  if (::lstat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != OsPort().EffectiveUser() ||
      (st.st_mode & 0077) != 0)
    return {};
  return runtime;
}

std::string UserLocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    std::string v = VariableText(name);
    if (!v.empty()) return v;
  }
  return {};
}

}  // namespace qel
