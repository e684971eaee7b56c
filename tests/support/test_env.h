#pragma once
// Shared helpers of the test executables: the process environment every test
// runs in, and a temporary folder that removes itself.
#include <filesystem>
#include <memory>
#include <string>

#include "rtl/units.h"

namespace qel::test {

// Gives the test process a private XDG_RUNTIME_DIR (mode 0700), defaults
// QT_QPA_PLATFORM to "offscreen" and points QEL_PREFIX at an empty private
// prefix unless the caller set one. Called by the test mains before anything else.
void prepare_test_environment();

// The units of this test executable's library (with those it builds on), and
// the CPU feature mask: both defined per executable by the build.
TUnitList test_units();
// Sets the mask from a text of ParseCpuFeatureMask (common/cpu_features.h);
// false for an unknown text.
bool apply_cpu_feature_mask(const char* text);

// What every test main does first: prepare_test_environment() and the CPU
// feature mask from QEL_CPU_FEATURES when it is set (an unknown value ends
// the run).
void prepare_test_process();
// The executable's units, which the returned scope shuts down in reverse
// order. Qt test mains start them after making the application, as the
// program does.
std::unique_ptr<TUnitsScope> start_test_units();
// Both, for mains without an application.
std::unique_ptr<TUnitsScope> start_test_process();

// The test executable's source folder (tests/<library>/), from
// QEL_TEST_SOURCE_DIR, which ctest sets; throws std::runtime_error when it is
// missing (run the test through ctest or set it by hand). The build folder is
// the folder the test process started in (ctest starts it in its build
// folder).
std::string test_source_dir();
std::string test_binary_dir();

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative as a string.
  std::string file(const std::string& relative) const;
  // Writes the bytes to path() / relative, creating folders on the way; returns the full path.
  std::string write(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace qel::test
