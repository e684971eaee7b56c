/*
 * Checks how crash logs are announced to other processes: each registered crash log adds a line
 * "module:pid=path" to a shared list file, and a clean stop takes out only the lines of the
 * stopping root. The fixture tests drive one root through register, log, read and stop, with the
 * list seeded by hand where other processes matter. The later tests let several roots in threads,
 * and then real child processes, work on one list at once. In all of them the set-up comes before
 * the first AddLog, since the list is looked at only after something was logged.
 */
#include "log/log_crash_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "log/log_module.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "log_child.h"
#include "log_files.h"
#include "rtl/codepage.h"

namespace qel {
namespace {

using test::LogFileTest;
using test::read_file;

class LogCrashListTest : public LogFileTest {
 protected:
  // Gives the root one more crash log and returns its storage, so that a test can ask for the full
  // path after the root has completed the preset name.
  std::shared_ptr<TLogStorage> crash_log(const std::string& name) {
    auto s = TLogStorage::Create();
    s->preset_crashlog(name);
    root->register_storage(s);
    return s;
  }
  std::string list_file() const { return read_file(root->fq_filename()); }
  // Builds the expected line from the storage's real path, so the tests need not know how the file
  // name is made up.
  std::string own(const std::shared_ptr<TLogStorage>& s) const { return TLogCrashList::line_for(s->fq_filename()); }
};

TEST_F(LogCrashListTest, TheFirstCrashLogMakesTheListAndItsCleanStopRemovesIt) {
  auto s = crash_log("first");
  root->AddLog(LK_INFO, "running");
  EXPECT_EQ(list_file(), own(s) + "\r\n");
  // Pins the format itself, which own() alone would not do, as it calls the same line_for. The
  // seeded lines below, such as "zz.exe:2=/old/b.log", follow it: name, process id, path.
  EXPECT_EQ(own(s), log_module_name() + ":" + std::to_string(log_process_id()) + "=" + s->fq_filename());
  root->stop();
  // The list held nothing but this root's line, so the file itself must go; an empty list file
  // would fail here.
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));
  EXPECT_FALSE(std::filesystem::exists(s->fq_filename()));
}

TEST_F(LogCrashListTest, OtherLinesAreKeptAsTheFileHasThemNow) {
  // Seeded before the root writes, and in descending order, so that a list merely appended to
  // would not pass the order check.
  dir.write("crash_list.crashlist", "zz.exe:2=/old/b.log\r\nother.exe:1=/old/a.log\r\n");
  auto s = crash_log("mine");
  root->AddLog(LK_INFO, "running");
  const std::vector<std::string> sorted = {"other.exe:1=/old/a.log", own(s), "zz.exe:2=/old/b.log"};
  // Where the root's own line belongs depends on the module name of the test program, so the
  // expected order is computed with a text comparison that ignores case.
  std::vector<std::string> in_order = sorted;
  std::sort(in_order.begin(), in_order.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  EXPECT_EQ(list_file(), in_order[0] + "\r\n" + in_order[1] + "\r\n" + in_order[2] + "\r\n");

  // The other process stopped cleanly meanwhile: its line is not written back.
  dir.write("crash_list.crashlist", "zz.exe:2=/old/b.log\r\n" + own(s) + "\r\n");
  TStringList others;
  // The file now has two lines, and the one of this root's own log is not counted, which leaves 1.
  EXPECT_EQ(root->build_crash_list(others), 1);
  EXPECT_EQ(others[0], "zz.exe:2=/old/b.log");
  root->stop();
  // The root once wrote other.exe's line itself. A stop that wrote from memory would bring it
  // back; one that reads the file again leaves only zz.exe.
  EXPECT_EQ(list_file(), "zz.exe:2=/old/b.log\r\n");
}

TEST_F(LogCrashListTest, CaseOnlyDifferencesAndGarbageAreNoLinesOfTheirOwn) {
  dir.write("crash_list.crashlist",
            "App.exe:1=/X/a.log\r\napp.EXE:1=/x/A.LOG\r\nno separator\r\n=/starts/with/it\r\nbin\x01\x02=ary\r\n"
            "\xFF\xFE\r\n" +
                std::string(100000, 'k') + "=/huge\r\n");
  TStringList others;
  // Of the seven lines two remain. The second is the first in other case, two have no "=", one has
  // nothing before it, and the one with control bytes is dropped although it has a separator.
  EXPECT_EQ(root->build_crash_list(others), 2);
  EXPECT_EQ(others[0], "App.exe:1=/X/a.log");
  // The long line comes through uncut: 100000 letters and the 6 characters of "=/huge".
  EXPECT_EQ(others[1].size(), 100000u + 6);
}

TEST_F(LogCrashListTest, APathOutsideWindows1252SurvivesInUtf8) {
  const std::string folder = dir.file("\xD0\xBB\xD0\xBE\xD0\xB3");  // Cyrillic
  // Must come before the first AddLog, so that both the crash log and the list are made in this
  // folder.
  root->set_path(folder);
  auto s = crash_log("cyr");
  root->AddLog(LK_INFO, "running");
  const std::string file = list_file();
  // The byte order mark tells a reader that the paths are UTF-8; without it the folder name could
  // be taken for text of a code page.
  EXPECT_EQ(file.substr(0, 3), std::string(kUtf8Bom));
  // A second root with no crash log of its own reads the same list, so the first root's line
  // counts as a foreign one although both live in one process.
  auto other = TLogRoot::Create();
  other->set_location(KF_ABSOLUTE);
  other->set_path(folder);
  TStringList lines;
  ASSERT_EQ(other->build_crash_list(lines), 1);
  // path_of undoes line_for, and the path must still open the file after the round trip through
  // the list.
  EXPECT_EQ(TLogCrashList::path_of(lines[0]), s->fq_filename());
  EXPECT_TRUE(std::filesystem::exists(TLogCrashList::path_of(lines[0])));
}

// The lock lies beside the list, which every process using the list
// shares; whoever reads the log folder loads the logs and the list there,
// and no lock file to fail on.
TEST_F(LogCrashListTest, ReadingTheLogFolderLoadsNoLockFileAsALog) {
  auto s = crash_log("mine");
  root->AddLog(LK_INFO, "running");
  // Makes sure that the lock file really is in the folder; otherwise the walk below would prove
  // nothing.
  EXPECT_TRUE(std::filesystem::exists(root->fq_filename() + ".lock"));

  std::shared_ptr<ILogGroup> folder;
  root->add_seeded_group(folder, GK_READER);
  ASSERT_TRUE(folder->LoadFromFile(dir.path().string()));
  // A std::function, because the lambda has to call itself for groups within groups.
  std::function<void(const std::shared_ptr<ILogGroup>&)> walk = [&](const std::shared_ptr<ILogGroup>& g) {
    for (int32_t i = 0; i < g->entry_count(); ++i) {
      EXPECT_NE(g->get_entry(i)->text(), "Unable to load log");
      if (auto sub = std::dynamic_pointer_cast<ILogGroup>(g->get_entry(i))) walk(sub);
    }
  };
  walk(folder);
  root->stop();
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));
}

// Four roots with three crash logs each write to one list from their own threads. A read and write
// back without a common lock would drop lines that another root added in between.
TEST(LogCrashListThreads, RootsOfOneProcessShareTheListWithoutLosingALine) {
  test::TempDir dir;
  constexpr int kRoots = 4, kLogs = 3;
  std::vector<std::shared_ptr<TLogRoot>> roots;
  std::vector<std::vector<std::shared_ptr<TLogStorage>>> logs(kRoots);
  for (int r = 0; r < kRoots; ++r) {
    roots.push_back(TLogRoot::Create());
    roots.back()->set_location(KF_ABSOLUTE);
    roots.back()->set_path(dir.path().string());
    for (int i = 0; i < kLogs; ++i) {
      logs[r].push_back(TLogStorage::Create());
      // Names such as "r2_0" are unique over all roots, so no two logs share a path and hence a
      // line.
      logs[r].back()->preset_crashlog("r" + std::to_string(r) + "_" + std::to_string(i));
      roots.back()->register_storage(logs[r].back());
    }
  }
  std::vector<std::thread> threads;
  // Two meeting points: nobody counts before all roots have logged, and nobody stops before all
  // have counted, as a stopping root withdraws its lines.
  std::atomic<int> running{0}, counted{0};
  for (int r = 0; r < kRoots; ++r)
    threads.emplace_back([&, r] {
      roots[r]->AddLog(LK_INFO, "running");
      ++running;
      while (running.load() < kRoots) std::this_thread::yield();
      // Every root's lines are in the list while all of them run.
      TStringList others;
      // Each root sees the lines of the three others, 3 * 3 = 9. This has to stay an EXPECT: an
      // ASSERT would return before counted is raised and leave the other threads spinning for
      // ever.
      EXPECT_EQ(roots[r]->build_crash_list(others), (kRoots - 1) * kLogs);
      ++counted;
      while (counted.load() < kRoots) std::this_thread::yield();
      roots[r]->stop();
    });
  for (auto& t : threads) t.join();
  // Whichever root stops last finds no line left and removes the file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("crash_list.crashlist")));
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".log");
}

TEST(LogCrashListProcesses, TwoProcessesRegisteringAtOnceBothEndUpInTheListEachLineOnce) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  // Both children are started before the file "start" is written, so that they register at about
  // the same time.
  const pid_t a = test::spawn_log_child("register", folder);
  const pid_t b = test::spawn_log_child("register", folder);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  { std::ofstream(dir.file("start")) << "1"; }
  ASSERT_TRUE(test::wait_for_file(dir.file("ready." + std::to_string(a))));
  ASSERT_TRUE(test::wait_for_file(dir.file("ready." + std::to_string(b))));

  const std::vector<std::string> lines = split_log_lines(decode_log_bytes(read_file(dir.file("crash_list.crashlist"))));
  // Two children with eight sessions each give 16 lines. Together with the count of one per
  // session below, this rules out lost, doubled and stray lines.
  ASSERT_EQ(lines.size(), 16u);
  for (pid_t pid : {a, b})
    for (int i = 0; i < 8; ++i) {
      // The closing dot ends the session number, so that a prefix cannot match a longer number;
      // what follows it in the file name is left open.
      const std::string start =
          "test_log:" + std::to_string(pid) + "=" + folder + "/session_" + std::to_string(i) + ".";
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }),
                1)
          << start;
    }

  // Both stop cleanly: neither writes the other's lines back.
  { std::ofstream(dir.file("go")) << "1"; }
  EXPECT_EQ(test::wait_log_child(a), 0);
  EXPECT_EQ(test::wait_log_child(b), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("crash_list.crashlist")));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".log") << e.path();  // every crash log went with its line
}

// A process that logs and ends without stopping its log: the end of the
// process stops it, so its standard log is written with the session's
// footer, and its crash log and crash-list line go, as after a clean stop.
// Otherwise the next run would report a crash that never happened.
TEST(LogCrashListProcesses, AProcessEndingWithoutStopWritesItsLogAndLeavesNoCrash) {
  test::TempDir dir;
  const std::string folder = dir.path().string();
  const pid_t child = test::spawn_log_child("exit_unstopped", folder);
  ASSERT_GT(child, 0);
  // Waits for the child to end before any file is read, since the footer is written only while the
  // process is ending.
  const int status = test::wait_log_child(child);
  // Death by a signal would skip the normal end of the process, so a plain exit with code 0 is
  // required.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The child leaves the paths of its two logs in these small files, as the test cannot work out
  // the names itself.
  const std::string std_log = read_file(dir.file("std_log_name"));
  const std::string crash_log = read_file(dir.file("crash_log_name"));
  ASSERT_TRUE(std::filesystem::exists(std_log));
  const std::string text = read_file(std_log);
  EXPECT_NE(text.find("logged before the end"), std::string::npos);
  EXPECT_NE(text.find(":status=stopped\r\n"), std::string::npos);
  EXPECT_NE(text.find("Log session stop"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(crash_log));
  EXPECT_FALSE(std::filesystem::exists(dir.file("crash_list.crashlist")));
}

}  // namespace
}  // namespace qel
