#pragma once
// The peak resident size of the test process, for tests that show a hostile
// input is read within bounded memory: PeakRss measures from its creation
// (where the kernel lets it, the high-water mark is reset to the current
// size first, so an earlier test's peak in the same process does not hide
// this one's) and Growth() says by how much the peak rose above the
// resident size of that moment.
//
// Linux only (/proc/self/status "VmHWM" and "VmRSS", /proc/self/clear_refs).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace qel::test {

// The value of a "<name>: <n> kB" line of /proc/self/status in bytes; -1 when absent.
inline int64_t ProcStatusBytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return -1;
}

class PeakRss {
 public:
  PeakRss() {
    // "5" resets the high-water mark to the current resident size (Linux 4.0 on).
    std::ofstream("/proc/self/clear_refs") << "5";
    // Where the reset is not allowed, the old peak stands as the base: a rise
    // above it still shows, one below it cannot.
    start_ = std::max(ProcStatusBytes("VmRSS"), ProcStatusBytes("VmHWM"));
  }
  // How far the peak rose above the resident size at creation, in bytes.
  int64_t Growth() const { return ProcStatusBytes("VmHWM") - start_; }
  static constexpr int64_t MiB = 1024 * 1024;

 private:
  int64_t start_ = 0;
};

}  // namespace qel::test
