/*
 * Prepares the environment of a test process and gives tests private folders that are removed
 * after use. Folders for the whole process are function-local statics that go at normal exit,
 * while a TempDir removes its own when it leaves scope; both are made by make_private_dir and
 * deleted by remove_tree. prepare_test_process records the start folder before anything else, then
 * sets the variables, then applies the CPU mask.
 */
#include "support/test_env.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qel::test {

namespace {
std::filesystem::path make_private_dir(const char* pattern) {
  std::string templ = (std::filesystem::temp_directory_path() / pattern).string();
  // mkdtemp overwrites the trailing XXXXXX in place, so it needs this writable copy, which
  // afterwards holds the real folder name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
  ::chmod(templ.c_str(), 0700);
  return templ;
}

void remove_tree(const std::filesystem::path& path) {
  // Filesystem errors go into ec instead of being thrown, because destructors call this.
  std::error_code ec;
  // Tests may leave read-only folders behind; give them back to the owner first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows links, so a linked folder is skipped to leave its target alone. The
    // bits are added before increment() descends, which lets the walk enter a folder that was
    // closed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  std::filesystem::remove_all(path, ec);
}

// A private folder of the whole test process, removed when the process ends
// normally; a child forked by a death test leaves it to its parent.
class TProcessDir {
 public:
  explicit TProcessDir(const char* pattern) : path_(make_private_dir(pattern)), owner_(getpid()) {}
  ~TProcessDir() {
    if (getpid() == owner_) remove_tree(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  pid_t owner_;
};
}  // namespace

void prepare_test_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  static const TProcessDir runtime("qel-test-run-XXXXXX");
  // A last argument of 1 replaces an inherited value; the 0 used below keeps what the caller set.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // No test reaches the maker's real servers: their addresses default to a
  // loopback port nobody listens on, unless a test sets its own.
  for (const char* name : {"QEL_PRODUCTS_URL", "QEL_UPDATE_URL", "QEL_SUPPORT_URL"})
    setenv(name, "http://127.0.0.1:9", 0);
  // Even an empty QEL_PREFIX counts as set here; the folder is made only when this branch runs.
  if (!getenv("QEL_PREFIX")) {
    static const TProcessDir prefix("qel-test-prefix-XXXXXX");
    setenv("QEL_PREFIX", prefix.path().c_str(), 1);
  }
}

void prepare_test_process() {
  test_binary_dir();  // the folder the process started in
  prepare_test_environment();
  if (const char* mask = getenv("QEL_CPU_FEATURES"); mask && *mask && !apply_cpu_feature_mask(mask)) {
    fprintf(stderr, "QEL_CPU_FEATURES: unknown feature set \"%s\"\n", mask);
    exit(2);
  }
}

std::unique_ptr<TUnitsScope> start_test_units() { return std::make_unique<TUnitsScope>(test_units()); }

std::unique_ptr<TUnitsScope> start_test_process() {
  prepare_test_process();
  return start_test_units();
}

namespace {
std::string required_env(const char* name) {
  const char* value = getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set (run the tests through ctest)");
  return value;
}
}  // namespace

std::string test_source_dir() { return required_env("QEL_TEST_SOURCE_DIR"); }
std::string test_binary_dir() {
  // Fixed by the first call, so a later change of working directory does not alter the answer.
  static const std::string start = std::filesystem::current_path().string();
  return start;
}

TempDir::TempDir() : path_(make_private_dir("qel-test-XXXXXX")) {}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(const std::string& relative) const { return (path_ / relative).string(); }

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets failbit on s, yet str() still returns an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace qel::test
