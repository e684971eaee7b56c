#pragma once
// Log tests that write real files: a root whose folder is a fresh temporary
// folder, without session header and footer, and a fixed tree of events
// with fixed times for the golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/win_utils.h"
#include "log/log_storage.h"
#include "log_fixture.h"
#include "rtl/strings.h"
#include "support/test_env.h"

namespace qel::test {

// The fixtures beside these tests (tests/log/fixtures/).
inline std::string fixtures_dir() { return test_source_dir() + "/fixtures/"; }

class LogFileTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    root->set_location(KF_ABSOLUTE);
    root->set_path(dir.path().string());
    root->set_header("");
    root->set_footer("");
  }

  // A storage of the root writing to <dir>/<name>.log.
  std::shared_ptr<TLogStorage> file_storage(const std::string& name, bool newest_first = true) {
    auto s = TLogStorage::Create();
    s->set_fq_filename(dir.file(name + ".log"));
    s->set_most_recent_first(newest_first);
    root->register_storage(s);
    return s;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A fixture with its placeholders filled: <DIR> the temporary folder,
  // <VERSION> the program's version.
  std::string golden(const std::string& fixture) const {
    std::string text = read_file(fixtures_dir() + fixture);
    std::string version;
    ReadFileVersion("", version);
    text = StringReplace(text, "<DIR>", dir.path().string());
    return StringReplace(text, "<VERSION>", version);
  }

  TempDir dir;
};

// Sets an event's times to the fixed base 2014-12-04 10:11:12.123 plus ms
// (and its last change to base + last_ms, the same when negative).
inline void stamp(const std::shared_ptr<ILogEvent>& e, int ms, int last_ms = -1) {
  const TDateTime base = EncodeDateTime(2014, 12, 4, 10, 11, 12, 123);
  auto own = std::dynamic_pointer_cast<TLogEvent>(e);
  ASSERT_TRUE(own);
  own->restore_loaded(own->thread_id(), own->ticks(), base + ms / kMSecsPerDay,
                      base + (last_ms < 0 ? ms : last_ms) / kMSecsPerDay, own->repeat_count(), -1);
}

// A decoration, a nested group with a multi-line event, a seeded group, an
// event repeated three times, and one after all of them.
inline void build_golden_tree(const std::shared_ptr<ILogRoot>& root) {
  root->AddLog(LK_DECORATION, "Session");
  stamp(root->last_entry(), 0);
  root->AddLog(LK_INFO, "first line");
  stamp(root->last_entry(), 5);
  std::shared_ptr<ILogGroup> net = root->new_group("network");
  net->Add("Network session");
  stamp(net, 10);
  net->AddLog(LK_WARNING, "timeout\r\nretrying in 5 s\nthird line");
  stamp(net->last_entry(), 20);
  std::shared_ptr<ILogGroup> reader;
  net->add_seeded_group(reader, GK_READER);
  reader->Add("Reader");
  stamp(reader, 30);
  reader->AddLog(LK_ERROR, "deep");
  stamp(reader->last_entry(), 40);
  for (int i = 0; i < 3; ++i) root->AddLog(LK_INFO, "repeated");
  stamp(root->last_entry(), 50, 1550);
  root->AddLog(LK_HINT, "last");
  stamp(root->last_entry(), 2000);
}

}  // namespace qel::test
