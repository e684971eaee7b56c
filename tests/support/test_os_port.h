#pragma once
// An operating system for one test, in place of setenv and unsetenv on the
// process: the variables it sets or unsets answer as it says, every other
// fact is the real one. It is the port in use (OsPort()) while it lives, so
// nothing of the process's environment changes and nothing needs putting
// back. Programs a test starts see the real environment: a setting that a
// child must see still goes through setenv.
//
// Thread rules: set its variables before the code under test runs on other
// threads; asked from any thread afterwards.
#include <map>
#include <optional>
#include <string>

#include "platform/os_port.h"

namespace qel::test {

class TTestOsPort final : public TOsPort {
 public:
  TTestOsPort() = default;
  TTestOsPort(const TTestOsPort&) = delete;
  TTestOsPort& operator=(const TTestOsPort&) = delete;

  // value nullptr unsets the variable.
  TTestOsPort& Set(const std::string& name, const char* value) {
    variables_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    return *this;
  }
  TTestOsPort& Set(const std::string& name, const std::string& value) { return Set(name, value.c_str()); }

  std::optional<std::string> Variable(const char* name) const override {
    if (const auto it = variables_.find(name); it != variables_.end()) return it->second;
    return RealOsPort().Variable(name);
  }
  uid_t EffectiveUser() const override { return RealOsPort().EffectiveUser(); }
  std::string AccountHome() const override { return RealOsPort().AccountHome(); }
  std::string AccountName() const override { return RealOsPort().AccountName(); }

 private:
  std::map<std::string, std::optional<std::string>> variables_;
  TOsPortScope scope_{*this};
};

}  // namespace qel::test
