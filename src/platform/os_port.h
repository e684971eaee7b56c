#pragma once
// The operating system's facts about the process and its user, behind one
// interface: the environment, the effective user and that user's account.
// Every unit that asks these goes through OsPort(), so the answers come
// from one place and a test can give its own (TOsPortScope) instead of
// changing the process's environment, which every thread and every child
// process shares.
//
// What lies on the disk (folders, /proc, /sys) is no fact of the port: the
// units read it themselves, and tests give them real files.
//
// Thread rules: the ports are read-only and may be asked from any thread.
// A scope installs its port for the whole process; install and remove it
// while no other thread asks (a test's body, before it starts threads).
#include <sys/types.h>

#include <optional>
#include <string>

namespace qel {

class TOsPort {
 public:
  virtual ~TOsPort() = default;
  // The value of the environment variable name; none when it is unset (an
  // empty value is a value).
  virtual std::optional<std::string> Variable(const char* name) const = 0;
  // The process's effective user.
  virtual uid_t EffectiveUser() const = 0;
  // The home folder and the login name of the effective user's account in
  // the user database; empty when the database has none.
  virtual std::string AccountHome() const = 0;
  virtual std::string AccountName() const = 0;
};

// The port in use: the process's own (RealOsPort) unless a scope installed
// another.
const TOsPort& OsPort();
// The port over this process: getenv, geteuid, getpwuid_r.
const TOsPort& RealOsPort();

// Makes port the one in use for the scope's lifetime; the one before comes
// back afterwards. port must outlive the scope.
class TOsPortScope {
 public:
  explicit TOsPortScope(const TOsPort& port);
  ~TOsPortScope();
  TOsPortScope(const TOsPortScope&) = delete;
  TOsPortScope& operator=(const TOsPortScope&) = delete;

 private:
  const TOsPort* previous_;
};

// Facts derived from the port's, the same for every port.

// The variable's value when it is set and not empty, else "".
std::string VariableText(const char* name);
// $XDG_RUNTIME_DIR when it is fit for private data: absolute, a real folder
// of the effective user that nobody else may enter (as the XDG rules demand
// of it); else "".
std::string PrivateRuntimeFolder();
// The user's locale as the environment names it for dates and times: the
// first of LC_ALL, LC_TIME and LANG that is set and not empty; else "".
std::string UserLocaleVariable();

}  // namespace qel
