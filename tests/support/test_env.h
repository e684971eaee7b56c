#pragma once
// Shared helpers of the test executables: the process environment every test
// runs in, and a temporary folder that removes itself.
#include <filesystem>
#include <string>

namespace qel::test {

// Gives the test process a private XDG_RUNTIME_DIR (mode 0700), defaults
// QT_QPA_PLATFORM to "offscreen" and points QEL_PREFIX at an empty private
// prefix unless the caller set one. Called by the test mains before anything else.
void prepare_test_environment();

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
