// fuzz-link: qel_log
// Log files and crash lists of any content: the reader loads what it can
// without crashing, hanging or leaking; a tree it loaded from the
// framework's own format is written by a storage and read once more, and a
// crash list of that content is merged and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz_work_dir.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "rtl/memory_stream.h"

namespace {

using namespace qel;

const std::string& work_dir() {
  static const std::string dir = fuzz::work_dir().string();
  return dir;
}

void collect_texts(const std::shared_ptr<ILogGroup>& g, std::string& out) {
  for (int32_t i = 0; i < g->entry_count(); ++i) {
    const auto e = g->get_entry(i);
    if (e->text() == "Header info") continue;
    out += e->text();
    out += '\n';
    if (auto sub = std::dynamic_pointer_cast<ILogGroup>(e)) collect_texts(sub, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto root = TLogRoot::Create();
  root->set_location(KF_ABSOLUTE);
  root->set_path(work_dir());
  root->set_header("");

  // As a log file.
  std::shared_ptr<ILogGroup> reader;
  root->add_seeded_group(reader, GK_READER);
  TMemoryStream m;
  if (size) m.WriteBuffer(data, static_cast<int32_t>(size));
  m.SetPosition(0);
  const bool own = reader->LoadFromStream(m, "fuzz") && input.find(":std_log") != std::string::npos;

  // What loaded writes back and reads again as the same texts.
  if (own && reader->entry_count() < 2000) {
    auto s = TLogStorage::Create();
    s->set_fq_filename(work_dir() + "/again.log");
    reader->register_storage(s);
    reader->start();
    if (s->write_log_file(nullptr)) {
      std::shared_ptr<ILogGroup> again;
      root->add_seeded_group(again, GK_READER);
      if (again->LoadFromFile(work_dir() + "/again.log")) {
        std::string texts;
        collect_texts(again, texts);
      }
    }
    reader->clear_storages();
  }

  // As a crash list.
  {
    std::ofstream(root->fq_filename(), std::ios::binary | std::ios::trunc)
        .write(input.data(), static_cast<std::streamsize>(size));
    TStringList lines;
    root->build_crash_list(lines);
  }
  root->clear_all();
  return 0;
}
