#pragma once
// A private folder for the files one fuzz target writes on every input:
// under /dev/shm where that is a writable memory file system (thousands of
// small files per second on a disk would make the run crawl), else under
// the temporary folder; removed with its contents when the run ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qel::fuzz {

inline const std::filesystem::path& work_dir() {
  struct Dir {
    std::filesystem::path path;
    Dir() {
      for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string templ = std::string(base) + "/qel-fuzz-XXXXXX";
        if (::access(base, W_OK) == 0 && mkdtemp(templ.data())) {
          path = templ;
          return;
        }
      }
      std::abort();
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path;
}

}  // namespace qel::fuzz
