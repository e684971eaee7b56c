/*
 * Checks what a log storage leaves on disk: which entries, in what order, layout and encoding,
 * when a write happens and when the file goes away. The tests log through the fixture's root and
 * then look at the file, whole, in pieces or by its shape, in which digits read as 9 and letters
 * as a or A. A test that reads a file while the root still runs first makes the storage flush, by
 * set_flush_on or preset_crashlog; the others read after root->stop().
 */
#include "log/log_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "log/log_root.h"
#include "log_files.h"
#include "rtl/codepage.h"

namespace qel {
namespace {

using test::LogFileTest;
using test::read_file;

// The search goes on one character after the start of each hit, so overlapping hits count too:
// "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The header ends at the first blank line, and the 4 skips its two CR LF pairs. Without such a
// line the result is empty, which fails a comparison with expected entries.
std::string entries_of(const std::string& file) {
  const size_t end = file.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : file.substr(end + 4);
}

TEST_F(LogFileTest, GoldenFilesInBothOrders) {
  auto newest = file_storage("newest_first", true);
  auto oldest = file_storage("oldest_first", false);
  test::build_golden_tree(root);
  root->stop();
  EXPECT_EQ(read_file(dir.file("newest_first.log")), golden("newest_first.log"));
  EXPECT_EQ(read_file(dir.file("oldest_first.log")), golden("oldest_first.log"));
}

TEST_F(LogFileTest, DefaultStorageWritesOnceWhenItsGroupStops) {
  auto s = TLogStorage::Create();
  s->set_file_name("app_std_log");
  root->register_storage(s);
  for (int i = 0; i < 5; ++i) root->AddLog(LK_ERROR, "event " + std::to_string(i));
  // Five errors are logged and nothing is on disk yet: a default storage waits for the stop.
  EXPECT_TRUE(files().empty());
  const std::string name = s->fq_filename();
  EXPECT_EQ(name, s->fq_filename());  // the stamp is fixed at the first read
  const std::string stem = dir.path().string() + "/app_std_log.";
  // Must hold before the next line cuts the stem off: substr throws when the name is shorter than
  // the stem.
  ASSERT_EQ(name.substr(0, stem.size()), stem);
  EXPECT_EQ(test::shape(name.substr(stem.size())), "99999999.999999.999.aaa");
  root->stop();
  EXPECT_FALSE(s->file_open());
  EXPECT_EQ(s->write_count(), 1u);
  const std::string file = read_file(name);
  EXPECT_NE(file.find(":status=stopped\r\n"), std::string::npos);
  EXPECT_EQ(count_of(file, "event "), 5u);
}

TEST_F(LogFileTest, CrashLogFollowsEveryEventAndGoesAtACleanStop) {
  auto s = TLogStorage::Create();
  s->preset_crashlog("app_crash_log");
  // The preset alone sets both: flush on every kind, discard none.
  EXPECT_EQ(s->flush_on(), kAllLogKinds);
  EXPECT_TRUE(s->discard().empty());
  root->register_storage(s);
  // The root has a discard set of its own, emptied here so that the debug event can reach the
  // storage.
  root->set_discard(Tlog_kinds());
  root->AddLog(LK_DEBUG, "first");  // nothing is discarded by the crash log itself
  ASSERT_TRUE(s->file_open());
  const std::string name = s->fq_filename();
  std::string file = read_file(name);
  EXPECT_EQ(file.substr(0, 12), ":crash_log='");
  EXPECT_NE(file.find(":status=started\r\n"), std::string::npos);
  EXPECT_NE(file.find("Debug"), std::string::npos);
  root->AddLog(LK_INFO, "second");
  EXPECT_EQ(s->write_count(), 2u);
  EXPECT_NE(read_file(name).find("second"), std::string::npos);
  // The root's own file exists while a crash log is listed in it.
  EXPECT_TRUE(std::filesystem::exists(root->fq_filename()));
  root->stop();
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));  // its only line is gone
}

TEST_F(LogFileTest, ARewriteLeavesNothingOfALongerFile) {
  auto s = file_storage("shrinks");
  s->set_flush_on(kAllLogKinds);
  // 5000 characters against the 5 of "short" save 4995; asking for more than 4000 leaves room for
  // differences in the header. A write that kept the old tail would leave the size as it was and
  // fail.
  root->AddLog(LK_INFO, std::string(5000, 'x'));
  const size_t long_size = read_file(dir.file("shrinks.log")).size();
  root->clear_entries();
  root->AddLog(LK_INFO, "short");
  const std::string file = read_file(dir.file("shrinks.log"));
  EXPECT_LT(file.size(), long_size - 4000);
  EXPECT_EQ(test::shape(entries_of(file)), "99:99:99.999  Aaaa            aaaaa\r\n");
}

// The root's formats change between two writes: the next write shows every
// entry, the earlier ones too, in the new format.
TEST_F(LogFileTest, AChangedTimeFormatRewritesEveryEntryInIt) {
  auto s = file_storage("formats");
  s->set_flush_on(kAllLogKinds);
  root->AddLog(LK_INFO, "one");
  EXPECT_EQ(test::shape(entries_of(read_file(dir.file("formats.log")))), "99:99:99.999  Aaaa            aaa\r\n");
  // The quoted h is literal and nn means minutes, so five past nine reads 09h05. The type still
  // starts 14 characters into the line, because the shorter time is padded.
  root->set_long_time_format("hh\"h\"nn");
  root->AddLog(LK_INFO, "two");
  EXPECT_EQ(test::shape(entries_of(read_file(dir.file("formats.log")))),
            "99a99         Aaaa            aaa\r\n99a99         Aaaa            aaa\r\n");
}

TEST_F(LogFileTest, AChangedEventHeaderRewritesEveryEntryWithIt) {
  auto s = file_storage("headers");
  s->set_flush_on(kAllLogKinds);
  root->AddLog(LK_INFO, "one");
  // {nope} names no field and stays as it is, while {type} is filled in and padded to 12
  // characters. The entry "one" was first written under the default header and must come out under
  // this one.
  s->set_event_header("{type}|{nope}|");
  root->AddLog(LK_INFO, "two");
  EXPECT_EQ(entries_of(read_file(dir.file("headers.log"))),
            "Info        |{nope}|    two\r\nInfo        |{nope}|    one\r\n");
}

TEST_F(LogFileTest, DiscardedKindsNeitherShowNorFlushAndADiscardedGroupHidesItsSubtree) {
  auto s = file_storage("discard");
  // Verbose and group stand in both sets, and discarding wins: the verbose event below causes no
  // write.
  s->set_flush_on(Tlog_kinds{LK_INFO, LK_VERBOSE, LK_GROUP});
  s->set_discard(Tlog_kinds{LK_VERBOSE, LK_GROUP});
  root->AddLog(LK_VERBOSE, "chatter");
  EXPECT_EQ(s->write_count(), 0u);
  auto g = group("hidden");
  g->Add("a group with a text");
  // Info is not a discarded kind; this entry is missing from the file only because its group is
  // hidden.
  g->AddLog(LK_INFO, "inside the hidden group");
  root->AddLog(LK_INFO, "visible");
  const std::string file = read_file(dir.file("discard.log"));
  EXPECT_EQ(file.find("chatter"), std::string::npos);
  EXPECT_EQ(file.find("inside"), std::string::npos);
  EXPECT_EQ(file.find("a group with"), std::string::npos);
  EXPECT_NE(file.find("visible"), std::string::npos);
}

TEST_F(LogFileTest, DisablingAnOpenStorageDeletesItsFileAndCrashListLine) {
  auto s = TLogStorage::Create();
  s->preset_crashlog("disabled_crash_log");
  root->register_storage(s);
  root->AddLog(LK_INFO, "running");
  const std::string name = s->fq_filename();
  ASSERT_TRUE(std::filesystem::exists(name));
  s->set_enabled(false);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));
  // The crash log flushes on every kind, so this event would bring the file back if the storage
  // were still enabled.
  root->AddLog(LK_INFO, "not written");
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(LogFileTest, AnEventTheFileShowsIsNotWrittenAgainButALateCommitIs) {
  auto s = file_storage("commits");
  s->set_flush_on(kAllLogKinds);
  root->AddLog(LK_INFO, "a");
  const auto a = root->last_entry();
  root->AddLog(LK_INFO, "b");
  const uint64_t writes = s->write_count();
  // The file already shows this event in its current state, so a second delivery must not raise
  // the write count.
  std::dynamic_pointer_cast<ILogGroupInternal>(root)->notify_added(a);  // delivered again, unchanged
  EXPECT_EQ(s->write_count(), writes);

  // Texted before "c" but committed after it: its commit id is the lower one.
  auto late = root->new_event(LK_INFO);
  // Holds the commit back until EndUpdate, so "c" is logged in between and the file has to take in
  // an event begun before it.
  late->BeginUpdate();
  late->Add("late");
  root->AddLog(LK_INFO, "c");
  late->EndUpdate();
  const std::string file = read_file(dir.file("commits.log"));
  EXPECT_NE(file.find("late"), std::string::npos);
  // The spaces and the line break keep the letter from matching a c inside another word.
  EXPECT_NE(file.find("  c\r\n"), std::string::npos);

  // A re-commit of an older event rewrites the file with everything after it too.
  a->Add("more for a");
  const std::string again = read_file(dir.file("commits.log"));
  EXPECT_NE(again.find("more for a"), std::string::npos);
  EXPECT_NE(again.find("  c\r\n"), std::string::npos);
}

TEST_F(LogFileTest, LineBreaksOfAnyKindStayInsideTheirEntry) {
  auto s = file_storage("breaks");
  s->set_flush_on(kAllLogKinds);
  // The text imitates an entry after its first break. LF, CR and CR LF each start a continuation
  // line indented by 30 columns, so the imitated time does not stand at the start of a line as a
  // real one does. The closing CR LF leaves a line of indent alone.
  root->AddLog(LK_INFO, "user input\n10:11:12.123  Error           forged\rand\r\n");
  const std::string entries = entries_of(read_file(dir.file("breaks.log")));
  EXPECT_EQ(test::shape(entries),
            "99:99:99.999  Aaaa            aaaa aaaaa\r\n"
            "                              99:99:99.999  Aaaaa           aaaaaa\r\n"
            "                              aaa\r\n"
            "                              \r\n");
}

TEST_F(LogFileTest, TextsOutsideWindows1252AreWrittenInUtf8WithAMark) {
  auto latin = file_storage("latin");
  latin->set_flush_on(kAllLogKinds);
  root->AddLog(LK_INFO, "caf\xC3\xA9");
  std::string file = read_file(dir.file("latin.log"));
  EXPECT_NE(file.substr(0, 3), std::string(kUtf8Bom));
  EXPECT_NE(file.find("caf\xE9\r\n"), std::string::npos);

  root->AddLog(LK_INFO, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");  // Cyrillic
  file = read_file(dir.file("latin.log"));
  EXPECT_EQ(file.substr(0, 3), std::string(kUtf8Bom));
  // The whole file changes its encoding, the earlier entry included: its é was the single byte E9
  // and is now C3 A9.
  EXPECT_NE(file.find("caf\xC3\xA9\r\n"), std::string::npos);
  EXPECT_NE(file.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n"), std::string::npos);
}

TEST_F(LogFileTest, AStorageOfASubGroupWritesThatSubtreeAtItsDepth) {
  auto a = group("a");
  auto s = TLogStorage::Create();
  s->set_fq_filename(dir.file("a.log"));
  s->set_flush_on(kAllLogKinds);
  // Registered at the subgroup, the storage gets "inside" but not "outside". The text is still
  // indented 4 columns more than an entry of the root, so depth counts from the root and not from
  // the storage's group.
  a->register_storage(s);
  root->AddLog(LK_INFO, "outside");
  a->AddLog(LK_INFO, "inside");
  const std::string entries = entries_of(read_file(dir.file("a.log")));
  EXPECT_EQ(test::shape(entries), "99:99:99.999  Aaaa                aaaaaa\r\n");
}

TEST_F(LogFileTest, ASeparatorInAHeaderValueChangesNothingButTheText) {
  auto s = file_storage("header");
  s->set_event_header("[{thread_id}] {type}:");
  s->set_flush_on(kAllLogKinds);
  root->AddLog(LK_WARNING, "it's");
  const std::string file = read_file(dir.file("header.log"));
  EXPECT_NE(file.find(":event_header='[{thread_id}] {type}:'\r\n"), std::string::npos);
  // The thread id varies, so only what follows it is compared: the type padded to 12 characters,
  // the colon, and four spaces before the text.
  const std::string expected_tail = "] Warning     :    it's\r\n";
  EXPECT_EQ(entries_of(file).substr(entries_of(file).size() - expected_tail.size()), expected_tail);
}

// A group's line may show its last change, which moves with every commit
// below it, also into a group of its own: each rewrite shows the latest, as
// the clock formats the committed event's time.
TEST_F(LogFileTest, AGroupsLineShowsTheLastCommitBelowIt) {
  auto s = file_storage("last");
  s->set_flush_on(kAllLogKinds);
  s->set_event_header("{last_time}");
  root->start();  // the file stays open and keeps its rendered lines between writes
  auto g = root->new_group("g");
  g->Add("the group");
  std::shared_ptr<ILogEvent> latest;
  for (const char* name : {"h0", "h1"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a later time stamp to show
    auto h = g->new_group(name);
    h->AddLog(LK_INFO, "inside");
    // Ends as the event of h1; a group line kept from the round of h0 would show an earlier time.
    latest = h->last_entry();
  }
  const std::string entries = entries_of(read_file(dir.file("last.log")));
  // Newest first: the group's line is the last one.
  const size_t text = entries.rfind("the group");
  ASSERT_NE(text, std::string::npos);
  // The break before the group's line marks its start: + 2 skips the CR LF, and 12 is the width of
  // a time such as 10:11:12.123.
  const size_t line = entries.rfind("\r\n", text);
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(entries.substr(line + 2, 12), FormatDateTime(root->long_time_format(), latest->last_when()));
}

class LogStorageThreads : public LogFileTest {};

TEST_F(LogStorageThreads, EveryEventOfEveryThreadEndsUpInTheCrashLog) {
  auto s = TLogStorage::Create();
  s->preset_crashlog("threads_crash_log");
  root->register_storage(s);
  root->start();  // a crash log writes while its group runs
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto g = group("t" + std::to_string(t));
      for (int i = 0; i < kEach; ++i) g->AddLog(LK_INFO, "t" + std::to_string(t) + " event " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  // Read after the joins, when every AddLog has returned, and before the stop, which deletes a
  // crash log.
  const std::string file = read_file(s->fq_filename());
  // Samples events 0, 37, 74, 111 and 148 of each thread; the break in the search text pins the
  // end of the number.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; i += 37)
      EXPECT_EQ(count_of(file, "t" + std::to_string(t) + " event " + std::to_string(i) + "\r\n"), 1u) << t << " " << i;
  // 4 * 150 = 600 in all, which also catches events lost or doubled outside the sample.
  EXPECT_EQ(count_of(file, " event "), static_cast<size_t>(kThreads * kEach));
  root->stop();
  EXPECT_FALSE(std::filesystem::exists(root->fq_filename()));
}

}  // namespace
}  // namespace qel
