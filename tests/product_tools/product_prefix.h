#pragma once
// A Windows prefix of its own for one test: a temporary folder that becomes
// QEL_PREFIX for the test's lifetime, with helpers that write registry
// values through the real hives and drop the maker's executables (with
// version resources) into drive_c.
#include <optional>
#include <string>

#include "components/registry.h"
#include "support/test_env.h"

namespace qel::test {

class ProductPrefix {
 public:
  ProductPrefix();
  ~ProductPrefix();
  ProductPrefix(const ProductPrefix&) = delete;
  ProductPrefix& operator=(const ProductPrefix&) = delete;

  const std::string& root() const { return root_; }
  // Makes the prefix a 64-bit one, as Wine makes them by default; call it
  // before writing any registry value.
  void MakeWin64() const;
  // <prefix>/drive_c/<relative> for a Windows path "C:\a\b" (or "a/b").
  std::string DrivePath(const std::string& windows_path) const;

  // Writes a file (creating folders) at a Windows path; returns its path here.
  std::string File(const std::string& windows_path, const std::string& bytes = "x") const;
  // An executable with the given FileVersion ("" for one without any
  // resources) at a Windows path.
  std::string Exe(const std::string& windows_path, const std::string& version) const;

  void SetString(TRootKey root, const std::string& key, const std::string& name, const std::string& value) const;
  void AddKey(TRootKey root, const std::string& key) const;

  // An Inno Setup uninstall entry "<guid>_is1" of the local machine.
  void UninstallEntry(const std::string& guid, const std::string& display_version, const std::string& uninstall_string,
                      const std::string& install_location) const;

 private:
  TempDir dir_;
  std::string root_;
  std::optional<std::string> previous_prefix_;
};

}  // namespace qel::test
