// fuzz-link: qel_log
// Folder trees of log files, crash lists and links of any content, loaded
// the way a group loads a folder: every folder and file gets its reader
// group, crash lists load the logs they name (also each other, and the
// folder they lie in), links to folders are not followed, and the load ends
// without crashing, hanging or nesting without bound.
//
// The input is a list of entries: one byte choosing the entry from the
// table below, two bytes of length (low first), the content; "$DIR" in a
// content stands for the tree's folder, so that crash lists can name its
// files. Special files (devices, /proc) are the stream's business and tested
// with it: inputs naming them are left out, as are inputs that name a path
// outside the tree (an absolute one, or one that climbs out with ".."),
// which would load whatever the machine holds there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_work_dir.h"
#include "log/log_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;

struct TEntry {
  const char* path;
  const char* link_to;  // null: a file with the content
};
constexpr TEntry kEntries[] = {
    {"a.log", nullptr},
    {"b.crashlist", nullptr},
    {"sub/c.log", nullptr},
    {"sub/deeper/d.log", nullptr},
    {"sub/deeper/e.crashlist", nullptr},
    {"sub/deeper/deepest/f.log", nullptr},
    {".hidden/g.log", nullptr},
    {"sub/.h.log", nullptr},
    {"crash_list.crashlist", nullptr},
    {"i.txt", nullptr},
    {"loop", "."},
    {"sub/up", ".."},
    {"file_link.log", "a.log"},
    {"sub/to_list.crashlist", "../b.crashlist"},
    {"dangling.log", "missing.log"},
};
constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

std::string Substituted(std::string text, const std::string& dir) {
  for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at + dir.size()))
    text.replace(at, 4, dir);
  return text;
}

// The depth of reader groups below g.
int Depth(const std::shared_ptr<ILogGroup>& g) {
  int deepest = 0;
  for (int32_t i = 0; i < g->entry_count(); ++i)
    if (auto sub = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(i))) deepest = std::max(deepest, 1 + Depth(sub));
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::string_view special : {"/dev", "/proc", "/sys", "/run", "=/", ".."})
    if (input.find(special) != std::string_view::npos) return 0;
  const fs::path tree = fuzz::work_dir() / "tree";
  std::error_code ec;
  fs::remove_all(tree, ec);
  fs::create_directories(tree, ec);
  for (size_t at = 0; at + 3 <= size;) {
    const TEntry& entry = kEntries[data[at] % kEntryCount];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const fs::path path = tree / entry.path;
    fs::create_directories(path.parent_path(), ec);
    if (entry.link_to) {
      fs::create_symlink(entry.link_to, path, ec);
    } else {
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << Substituted(std::string(input.substr(at + 3, length)), tree.string());
    }
    at += 3 + length;
  }

  auto root = TLogRoot::Create();
  root->set_location(KF_ABSOLUTE);
  root->set_path(fuzz::work_dir().string());
  std::shared_ptr<ILogGroup> reader;
  root->add_seeded_group(reader, GK_READER);
  reader->LoadFromFile(tree.string());
  // Folders nest four deep here; crash lists naming crash lists may add a
  // bounded number of levels, never an endless chain.
  if (Depth(reader) > 64) {
    std::fprintf(stderr, "reader groups nest %d deep\n", Depth(reader));
    std::abort();
  }
  root->clear_all();
  return 0;
}
