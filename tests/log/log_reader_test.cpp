/*
 * Loads log files back into event trees and checks what comes in: files of both entry orders,
 * older tab-separated files, crash lists, folders, and input that is damaged, circular or too
 * large. A test gets a reader group from the fixture's root, feeds it a path or a block of bytes,
 * and compares a flattened text of the loaded tree with the expected one. The load's return value
 * tells success, some failures also leave an entry in the group that says why, and the kind of
 * load reaches a handler set on the root. Readers of one root share that handler, so it is set
 * before the load it has to hear.
 */
#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "log/log_root.h"
#include "log_files.h"
#include "rtl/memory_stream.h"
#include "support/special_files.h"

namespace qel {
namespace {

using test::LogFileTest;

// One line per entry, nested by two blanks: kind, time of day, repeat count, text.
void dump(const std::shared_ptr<ILogGroup>& g, std::string& out, int level = 0, bool skip_header_info = true) {
  for (int32_t i = 0; i < g->entry_count(); ++i) {
    const auto e = g->get_entry(i);
    // The header group describes the file itself, so it is passed over to let trees from different
    // files compare equal. The recursion passes false, so a nested group of that name still shows.
    if (skip_header_info && level == 0 && e->text() == "Header info") continue;
    // A line break inside a text becomes a bar, which keeps each entry on one line:
    // "timeout\r\nretrying in 5 s" prints as "timeout|retrying in 5 s".
    out += std::string(static_cast<size_t>(level) * 2, ' ') + std::string(log_kind_text(e->log_type())) + " " +
           FormatDateTime("hh:nn:ss.zzz", e->when()) + " x" + std::to_string(e->repeat_count()) + " " +
           StringReplace(e->text(), "\r\n", "|") + "\n";
    // A group is an event too: its own line is already out when its children follow, two blanks
    // further in.
    if (auto sub = std::dynamic_pointer_cast<ILogGroup>(e)) dump(sub, out, level + 1, false);
  }
}

// Starts at the children of g. The text of g itself names the source it was loaded from and would
// differ from file to file.
std::string tree_of(const std::shared_ptr<ILogGroup>& g) {
  std::string s;
  dump(g, s);
  return s;
}

// The decoration keeps the asterisks it was padded with, as reading does not strip them. The
// number after x counts the repeats that followed the first event, so x2 stands for three equal
// events.
const char* const kGoldenTree =
    "------------ 10:11:12.123 x0 ********************************************************Session"
    "*********************************************************\n"
    "Info 10:11:12.128 x0 first line\n"
    "Group 10:11:12.133 x0 Network session\n"
    "  Warning 10:11:12.143 x0 timeout|retrying in 5 s|third line\n"
    "  Group 10:11:12.153 x0 Reader\n"
    "    Error 10:11:12.163 x0 deep\n"
    "Info 10:11:12.173 x2 repeated\n"
    "Hint 10:11:14.123 x0 last\n";

class LogReaderTest : public LogFileTest {
 protected:
  // Each call asks the root for a new group of the reader kind, so several loads in one test do
  // not mix their entries.
  std::shared_ptr<ILogGroup> reader() {
    std::shared_ptr<ILogGroup> g;
    root->add_seeded_group(g, GK_READER);
    return g;
  }
  // Feeds bytes through the stream entry point, without a file or a file name to take anything
  // from. Returns what the load returns.
  bool load_bytes(const std::shared_ptr<ILogGroup>& g, const std::string& bytes) {
    TMemoryStream m;
    if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position behind the last byte, so without this the load would start at
    // the end.
    m.SetPosition(0);
    return g->LoadFromStream(m, "caption");
  }
};

TEST_F(LogReaderTest, GoldenFilesOfBothOrdersReadBackAsTheirTree) {
  for (const char* name : {"newest_first.log", "oldest_first.log"}) {
    auto g = reader();
    std::vector<ELogLoadType> loads;
    // The handler refers to the vector of this pass, so it is set anew before each load.
    root->set_OnLogFileLoaded(
        [&](ILogRoot&, const std::shared_ptr<ILogGroup>&, ELogLoadType t) { loads.push_back(t); });
    const std::string path = dir.write(name, golden(name));
    ASSERT_TRUE(g->LoadFromFile(path)) << name;
    EXPECT_EQ(g->text(), "Extracted from \"" + path + "\"");
    EXPECT_EQ(tree_of(g), kGoldenTree) << name;
    EXPECT_EQ(loads, std::vector<ELogLoadType>{lltNew});
    // The header group comes after the log's own entries, whichever order the file was written in.
    const auto info = std::dynamic_pointer_cast<ILogGroup>(g->last_entry());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text(), "Header info");
    const std::string lines = info->first_entry()->text();
    EXPECT_NE(lines.find("Group indent      : 4\r\n"), std::string::npos);
    EXPECT_NE(lines.find("Long time format  : hh:nn:ss.zzz\r\n"), std::string::npos);
    EXPECT_NE(lines.find("Status stopped    : True\r\n"), std::string::npos);
    EXPECT_NE(lines.find("Event header      : '{time}  {type}'\r\n"), std::string::npos);
    EXPECT_NE(lines.find("Application name  : test_log"), std::string::npos);
  }
}

// A round trip: the tree is written once in each order and both files must give the same tree
// back. Both are written before the first reader group is asked for, so they come from the same
// tree.
TEST_F(LogReaderTest, WrittenFilesReadBackInBothOrdersWithDatesFromTheirName) {
  test::build_golden_tree(root);
  std::vector<std::string> paths;
  for (bool newest_first : {true, false}) {
    auto s = TLogStorage::Create();
    paths.push_back(dir.file(std::string("round.") + (newest_first ? "n" : "o") + ".20141204.101112.123.log"));
    s->set_fq_filename(paths.back());
    s->set_most_recent_first(newest_first);
    // The seeded group's name is longer than its column.
    s->set_event_header("{date} {time} {group} {thread_id} {type}");
    root->register_storage(s);
    ASSERT_TRUE(s->write_log_file(nullptr));
  }
  for (const std::string& path : paths) {
    auto g = reader();
    ASSERT_TRUE(g->LoadFromFile(path));
    EXPECT_EQ(tree_of(g), kGoldenTree) << path;
    // Entry 0 is the decoration, so entry 1 is the first plain event. Its thread id is compared
    // with the event that was written, which shows that the column after the overlong group name
    // is still found.
    const auto first = g->get_entry(1);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", first->when()), "2014-12-04");
    EXPECT_EQ(first->thread_id(), root->get_entry(1)->thread_id());
  }
}

TEST_F(LogReaderTest, ATimeThatGoesBackAfterMidnightIsTheNextDay) {
  // The lines hold times without a date, and the day comes from the 20141204 in the file name of
  // the header. The second time, 00:00:00.100, is lower than 23:59:59.900 before it, so it counts
  // as 2014-12-05. The file says most_recent=last, so its lines already run forward in time.
  const std::string file =
      ":std_log='/x/late.20141204.235959.000.log'\r\n:most_recent=last\r\n:event_header='{time}  {type}'\r\n"
      ":LongTimeFormat=hh\":\"nn\":\"ss\".\"zzz\r\n:group_indent=4\r\n\r\n"
      "23:59:59.900  Info            before\r\n"
      "00:00:00.100  Info            after\r\n";
  auto g = reader();
  ASSERT_TRUE(load_bytes(g, file));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", g->get_entry(0)->when()), "2014-12-04 23:59:59.900");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", g->get_entry(1)->when()), "2014-12-05 00:00:00.100");
}

// Without a header the lines are taken as date, kind and text between tabs, and the last line
// becomes the first entry. The line "short" is no such entry and is dropped, so three lines and
// the info group make four entries.
TEST_F(LogReaderTest, OlderTabSeparatedFilesAreReadFromTheLastLine) {
  const std::string file =
      "2014-12-04 10:11:12\tShow Stopper\tthe disk is gone for good\r\n"
      "2014-12-04 10:11:13\tSomething\tan unknown kind of line\r\n"
      "2014-12-04 10:11:14\t----\t--------------------------\r\n"
      "short\tline\tskipped\r\n";
  auto g = reader();
  std::vector<ELogLoadType> loads;
  root->set_OnLogFileLoaded([&](ILogRoot&, const std::shared_ptr<ILogGroup>&, ELogLoadType t) { loads.push_back(t); });
  ASSERT_TRUE(load_bytes(g, file));
  ASSERT_EQ(g->entry_count(), 4);
  EXPECT_EQ(g->get_entry(0)->log_type(), LK_DECORATION);
  // A kind the reader does not know falls back to plain info and the line is kept.
  EXPECT_EQ(g->get_entry(1)->log_type(), LK_INFO);
  EXPECT_EQ(g->get_entry(2)->log_type(), LK_SHOWSTOPPER);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", g->get_entry(2)->when()), "2014-12-04 10:11:12");
  const auto info = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(3));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first_entry()->text(), "Old log format, no header info avalaible");
  EXPECT_EQ(loads, std::vector<ELogLoadType>{lltLegacy});

  // Bytes that fit neither format fail the load, but leave an entry that tells the user so. The
  // handler set above still hears it, as it belongs to the root and not to the first group.
  auto bad = reader();
  EXPECT_FALSE(load_bytes(bad, "nothing of either format\r\n"));
  EXPECT_EQ(bad->first_entry()->text(), "Unable to load log");
  EXPECT_EQ(loads.back(), lltLegacyError);
}

// Each line of a list is a program and a number, an equals sign, and the path of a log. Each path
// gets a reader group of its own, and one missing log does not fail the load as long as another
// one loads.
TEST_F(LogReaderTest, ACrashListLoadsTheCrashLogsItNames) {
  const std::string log = dir.write("a.20141204.101112.123.log", golden("newest_first.log"));
  const std::string missing = dir.file("gone.log");
  const std::string list =
      dir.write("crash_list.crashlist", "app.exe:12=" + log + "\r\napp.exe:13=" + missing + "\r\n");
  auto g = reader();
  std::vector<ELogLoadType> loads;
  root->set_OnLogFileLoaded([&](ILogRoot&, const std::shared_ptr<ILogGroup>&, ELogLoadType t) { loads.push_back(t); });
  EXPECT_TRUE(g->LoadFromFile(list));
  EXPECT_EQ(g->text(), "Crash logs loaded from: \"" + list + "\"");
  ASSERT_EQ(g->entry_count(), 2);
  const auto found = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(0));
  const auto gone = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(1));
  EXPECT_EQ(found->group_kind(), GK_READER);
  EXPECT_EQ(tree_of(found), kGoldenTree);
  ASSERT_EQ(gone->entry_count(), 1);
  EXPECT_EQ(gone->first_entry()->log_type(), LK_ERROR);
  EXPECT_EQ(gone->first_entry()->text(), "File \"" + missing + "\" does not exist");
  // The found log reports first and the list as a whole last. The missing file reports nothing to
  // the handler, only its error entry shows it.
  EXPECT_EQ(loads, (std::vector<ELogLoadType>{lltNew, lltMultiple}));
}

// A crash list naming its logs by relative names: they are the list's
// neighbours, not files of the folder the program runs in.
TEST_F(LogReaderTest, ACrashListsRelativeNamesLieBesideIt) {
  dir.write("a.20141204.101112.123.log", golden("newest_first.log"));
  const std::string list = dir.write("crash_list.crashlist", "app.exe:12=a.20141204.101112.123.log\r\n");
  auto g = reader();
  EXPECT_TRUE(g->LoadFromFile(list));
  ASSERT_EQ(g->entry_count(), 1);
  EXPECT_EQ(tree_of(std::dynamic_pointer_cast<ILogGroup>(g->get_entry(0))), kGoldenTree);
}

// Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply opened
// it would hang here. The FIFO stands first in the list to show that the log after it is still
// reached.
TEST_F(LogReaderTest, ACrashListNamingAFifoLoadsTheRestWithoutWaitingOnIt) {
  test::FifoWatch fifo(dir.file("pipe.log"));
  ASSERT_TRUE(fifo.Made());
  const std::string log = dir.write("a.20141204.101112.123.log", golden("newest_first.log"));
  const std::string list =
      dir.write("crash_list.crashlist", "app.exe:12=" + fifo.Path() + "\r\napp.exe:13=" + log + "\r\n");
  auto g = reader();
  EXPECT_TRUE(g->LoadFromFile(list));
  EXPECT_FALSE(fifo.Stop()) << "the reader waited on the FIFO";
  // The FIFO still has its group, so the log is entry 1 and not entry 0.
  ASSERT_EQ(g->entry_count(), 2);
  EXPECT_EQ(tree_of(std::dynamic_pointer_cast<ILogGroup>(g->get_entry(1))), kGoldenTree);
}

TEST_F(LogReaderTest, AFolderTreeGivesAReaderGroupPerFolderAndFile) {
  dir.write("logs/a.log", golden("oldest_first.log"));
  dir.write("logs/sub/b.log", golden("newest_first.log"));
  auto g = reader();
  ASSERT_TRUE(g->LoadFromFile(dir.file("logs")));
  EXPECT_EQ(g->text(), "Logs loaded from path: \"" + dir.file("logs") + "\"");
  ASSERT_EQ(g->entry_count(), 2);
  // The subfolder comes before the file, although "a.log" sorts before "sub" by name.
  const auto sub = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(0));
  const auto a = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(1));
  EXPECT_EQ(sub->text(), "Logs loaded from path: \"" + dir.file("logs/sub") + "\"");
  ASSERT_EQ(sub->entry_count(), 1);
  EXPECT_EQ(tree_of(std::dynamic_pointer_cast<ILogGroup>(sub->first_entry())), kGoldenTree);
  EXPECT_EQ(tree_of(a), kGoldenTree);

  // A path that is neither a file nor a folder fails the load and leaves the reason as the first
  // entry.
  auto none = reader();
  EXPECT_FALSE(none->LoadFromFile(dir.file("nowhere")));
  EXPECT_EQ(none->first_entry()->text(), "File \"" + dir.file("nowhere") + "\" does not exist");
}

// The number of groups in a loaded tree.
int groups_in(const std::shared_ptr<ILogGroup>& g) {
  // Counts g itself, then each nested group once through the recursion. Plain events add nothing.
  int n = 1;
  for (int32_t i = 0; i < g->entry_count(); ++i)
    if (auto sub = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(i))) n += groups_in(sub);
  return n;
}

TEST_F(LogReaderTest, CrashListsNamingEachOtherEnd) {
  const std::string a = dir.file("a.crashlist"), b = dir.file("b.crashlist");
  dir.write("a.crashlist", "x:1=" + b + "\r\n");
  dir.write("b.crashlist", "x:2=" + a + "\r\n");
  // Neither list leads to a log, so once the circle is cut nothing has loaded and the result is
  // false.
  EXPECT_FALSE(reader()->LoadFromFile(a));

  // A list naming itself four times and its own folder (by a link too)
  // loaded each name again 16 levels deep: 4^16 loads. A load never enters
  // what it is inside of, so the log it names loads, once per naming.
  dir.write("loop/a.log", golden("newest_first.log"));
  // The link gives the same folder a second path, so comparing the paths as written would not
  // notice the loop.
  std::filesystem::create_symlink(dir.file("loop"), dir.file("loop_link"));
  const std::string self = dir.file("loop/self.crashlist");
  std::string lines;
  for (int i = 0; i < 4; ++i) lines += "x:" + std::to_string(i) + "=" + self + "\r\n";
  lines += "x:8=" + dir.file("loop") + "\r\nx:9=" + dir.file("loop_link") + "\r\n";
  dir.write("loop/self.crashlist", lines);
  auto g = reader();
  EXPECT_TRUE(g->LoadFromFile(dir.file("loop")));
  EXPECT_LT(groups_in(g), 40);

  // Lists that each name the next twice, without a loop: 2^14 loads of the
  // last log, cut at a bounded number of loads.
  for (int i = 0; i < 14; ++i) {
    const std::string next = dir.file("chain/" + std::to_string(i + 1) + ".crashlist");
    dir.write("chain/" + std::to_string(i) + ".crashlist", "x:1=" + next + "\r\nx:2=" + next + "\r\n");
  }
  dir.write("chain/14.crashlist", "x:1=" + dir.file("loop/a.log") + "\r\n");
  auto chain = reader();
  EXPECT_TRUE(chain->LoadFromFile(dir.file("chain/0.crashlist")));
  // Uncut, the lists alone would make 2^15 - 1 = 32767 groups. The 16384 loads of the log would
  // add four groups each (the reader, its two nested groups and the header info), 98303 in all, so
  // staying below 50000 shows that the load was cut.
  EXPECT_LT(groups_in(chain), 50000);
}

// A load reads at most 256 MiB of files in all: a larger file (here a
// sparse one, which costs no disk) is said and left out, the rest loads. A
// caller's stream longer than that is refused, not read to its end.
TEST_F(LogReaderTest, ALoadReadsABoundedAmountOfFiles) {
  dir.write("big/a.log", golden("newest_first.log"));
  const std::string huge = dir.file("big/huge.log");
  { std::ofstream(huge, std::ios::binary) << "x"; }
  // The block above has closed the file, so its one byte is written before the size changes. The
  // new size is 268435457 bytes, one more than 256 MiB.
  std::filesystem::resize_file(huge, (int64_t{256} << 20) + 1);
  auto g = reader();
  ASSERT_TRUE(g->LoadFromFile(dir.file("big")));
  ASSERT_EQ(g->entry_count(), 2);
  const auto a = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(0));
  const auto left_out = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(1));
  EXPECT_EQ(tree_of(a), kGoldenTree);
  ASSERT_EQ(left_out->entry_count(), 1);
  EXPECT_EQ(left_out->first_entry()->log_type(), LK_ERROR);
  EXPECT_EQ(left_out->first_entry()->text(), "File \"" + huge + "\" not loaded: the files of this load would pass 256 MiB");

  std::filesystem::remove(huge);

  // A caller's stream a byte longer than the bound is refused, read no
  // further than that byte: here an endless one, which counts what is read.
  struct TEndless : TStream {
    // Counts the bytes handed out and serves as the stream's position as well.
    int64_t read = 0;
    // Fills the whole request each time, so the end of the stream is never reported. A negative
    // count is taken as zero.
    int32_t Read(void* buffer, int32_t count) override {
      std::memset(buffer, 'y', static_cast<size_t>(std::max(count, 0)));
      read += std::max(count, 0);
      return std::max(count, 0);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    // Ignores offset and origin, so seeking to the end does not reveal a length. The reader has to
    // find the bound by counting what it reads.
    int64_t Seek(int64_t, TSeekOrigin) override { return read; }
  } longer;
  EXPECT_FALSE(reader()->LoadFromStream(longer, "caption"));
  // The one byte beyond the bound is allowed, since it takes that byte to tell a stream of exactly
  // 256 MiB from a longer one.
  EXPECT_LE(longer.read, (int64_t{256} << 20) + 1) << "read past the bound";
}

TEST_F(LogReaderTest, HostileFilesLoadWhatIsSoundWithoutFailingHard) {
  const std::string good = golden("newest_first.log");
  std::vector<std::string> inputs;
  // Cuts the good file every 29 bytes, which stops it inside the header, inside lines and between
  // them. The first cut is at 0 and gives empty input.
  for (size_t cut = 0; cut < good.size(); cut += 29) inputs.push_back(good.substr(0, cut));
  // The first blank line ends the header, and the 4 steps over its two line breaks. Below, an
  // indented line goes in right there, where no entry precedes it that it could continue.
  const size_t body = good.find("\r\n\r\n") + 4;
  inputs.push_back(good.substr(0, body) + "   orphan continuation\r\n" + good.substr(body));
  const std::string unreadable = ":std_log='x'\r\n:event_header='{text} {time}'\r\n\r\n10:11:12.123 x\r\n";
  inputs.push_back(unreadable);
  // A single line of 2 MiB that holds no time where the header promises one.
  inputs.push_back(":std_log='x'\r\n:event_header='{time}  {type}'\r\n\r\n" + std::string(2 << 20, 'y') + "\r\n");
  inputs.push_back(":crash_log=\r\n:event_header=\r\n\r\n\r\n\r\n" + std::string(300, ' ') + "\r\n");
  inputs.push_back("\xFF\xFE\x41");  // UTF-16 with an odd byte
  // The seed is fixed, so each run sees the same damaged files: copies of the good one with 40
  // random bytes written over it, and pure noise of 0 to 1999 bytes.
  std::mt19937 gen(7);
  for (int k = 0; k < 20; ++k) {
    std::string noise = good;
    for (int i = 0; i < 40; ++i) noise[gen() % noise.size()] = static_cast<char>(gen());
    inputs.push_back(noise);
    std::string bytes(static_cast<size_t>(gen() % 2000), '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    inputs.push_back(bytes);
  }
  // The results are not checked, as some of these inputs load in part and some not at all. The
  // test is that each load comes back without a crash or an exception.
  for (const std::string& input : inputs) {
    auto g = reader();
    load_bytes(g, input);
  }
  // An unreadable column fails the load before any entry.
  auto g = reader();
  EXPECT_FALSE(load_bytes(g, unreadable));
  // Unlike the failure of an unknown format, this one leaves no entry at all.
  EXPECT_EQ(g->entry_count(), 0);
}

}  // namespace
}  // namespace qel
