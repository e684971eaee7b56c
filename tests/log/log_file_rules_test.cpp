// Rules of the log-file format that the golden files do not reach: the
// header's key names as the reader and other tools expect them, the stamp of
// a computed file name, and continuation lines under a head that is not
// ASCII.
#include <gtest/gtest.h>

#include "log/log_file_format.h"
#include "log/log_reader.h"
#include "log/log_root.h"
#include "log/log_text_codec.h"
#include "log_files.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"

namespace qel {
namespace {

using test::LogFileTest;
using test::read_file;

TEST(LogFileRules, HeaderKeysAreSpelledAsTheFormatHasThem) {
  // Each key as a file holds it, odd capitals included.
  const std::pair<const char*, const char*> keys[] = {
      {kLogKeyStdLog, ":std_log"},
      {kLogKeyCrashLog, ":crash_log"},
      {kLogKeyLibrary, ":library"},
      {kLogKeyLibraryName, ":library_name"},
      {kLogKeyLibraryVersion, ":library_Version"},
      {kLogKeyHostName, ":host_name"},
      {kLogKeyHostVersion, ":host_version"},
      {kLogKeyAppName, ":app_name"},
      {kLogKeyAppVersion, ":app_version"},
      {kLogKeyMostRecent, ":most_recent"},
      {kLogKeyEventHeader, ":event_header"},
      {kLogKeyLongDateFormat, ":LongDateFormat"},
      {kLogKeyShortDateFormat, ":ShortDateFormat"},
      {kLogKeyLongTimeFormat, ":LongTimeFormat"},
      {kLogKeyShortTimeFormat, ":ShortTimeFormat"},
      {kLogKeyStatus, ":status"},
      {kLogKeyGroupIndent, ":group_indent"},
  };
  for (const auto& [key, text] : keys) EXPECT_STREQ(key, text);
  EXPECT_STREQ(kLogLineBreak, "\r\n");
  EXPECT_EQ(Format(kLogRepeatFormat, 3, "2 s"), "^^^Repeated 3 Times in 2 s^^^");
}

TEST(LogFileRules, AComputedNameIsStampedToTheMillisecondAllZeroPadded) {
  // <name>.yyyymmdd.hhnnss.zzz.log, every field at its full width.
  struct {
    TDateTime when;
    const char* stamp;
  } rows[] = {
      {EncodeDateTime(2014, 12, 4, 10, 11, 12, 123), "20141204.101112.123"},
      {EncodeDateTime(2001, 2, 3, 4, 5, 6, 7), "20010203.040506.007"},
      {EncodeDateTime(2030, 10, 9, 0, 0, 0, 40), "20301009.000000.040"},
  };
  for (const auto& r : rows) EXPECT_EQ(FormatDateTime(kLogNameStampFormat, r.when, TFormatSettings::EnUS()), r.stamp);
}

TEST_F(LogFileTest, ContinuationLinesLineUpUnderAHeadOfOtherCharacters) {
  auto s = file_storage("wide_head");
  s->set_flush_on(kAllLogKinds);
  s->set_event_header("\xC3\xA9\xE2\x82\xAC {type}");  // "é€ ": three characters, six bytes
  root->AddLog(LK_INFO, "one\ntwo");
  const std::vector<std::string> lines = split_log_lines(decode_log_bytes(read_file(dir.file("wide_head.log"))));
  ASSERT_GE(lines.size(), 2u);
  const std::string first = "\xC3\xA9\xE2\x82\xAC Info            one";  // "Info" to 12, then 4 of indent
  EXPECT_EQ(lines[lines.size() - 2], first);
  EXPECT_EQ(lines.back(), std::string(3 + 12 + 4, ' ') + "two");
}

TEST_F(LogFileTest, AHeadValueIsPaddedToItsColumnInCharacters) {
  auto s = file_storage("wide_value");
  s->set_flush_on(kAllLogKinds);
  s->set_event_header("{group}|{type}|");
  auto g = group("r\xC3\xA9seau");  // six characters, seven bytes
  g->AddLog(LK_INFO, "x");
  const std::vector<std::string> lines = split_log_lines(decode_log_bytes(read_file(dir.file("wide_value.log"))));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 27), "r\xC3\xA9seau      |Info        |");
}

TEST_F(LogFileTest, AHeadValueOfTheNarrowestColumnIsPaddedToo) {
  auto s = file_storage("narrow_value");
  s->set_flush_on(kAllLogKinds);
  s->set_event_header("{depth}|{type}|");  // the depth's column is two wide
  root->AddLog(LK_INFO, "x");
  const std::vector<std::string> lines = split_log_lines(decode_log_bytes(read_file(dir.file("narrow_value.log"))));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 3), "1 |");
}

// The reader looks header keys up ignoring case, and the first line of a key
// counts, as a string list's Values gives it.
TEST_F(LogFileTest, TheFirstLineOfAHeaderKeyCounts) {
  const std::string file =
      ":std_log='/x/keys.20141204.101112.123.log'\r\n:MOST_RECENT=last\r\n:most_recent=first\r\n"
      ":event_header='{time}  {type}'\r\n:LongTimeFormat=hh\":\"nn\":\"ss\".\"zzz\r\n:group_indent=4\r\n\r\n"
      "10:11:12.100  Info            older\r\n"
      "10:11:12.200  Info            newer\r\n";
  std::shared_ptr<ILogGroup> g;
  root->add_seeded_group(g, GK_READER);
  TMemoryStream m;
  m.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  m.SetPosition(0);
  ASSERT_TRUE(g->LoadFromStream(m, "caption"));
  ASSERT_GE(g->entry_count(), 2);
  // Oldest first, as ":most_recent=last" says: the lines stay in their order.
  EXPECT_EQ(g->get_entry(0)->text(), "older");
  EXPECT_EQ(g->get_entry(1)->text(), "newer");
}

// The writer's repeat line counts the first occurrence too, so it never says
// "1": a text line that does is the event's own and reads back as text.
TEST_F(LogFileTest, ARepeatLineTheWriterCannotHaveWrittenIsText) {
  const std::string text = "x\r\n^^^Repeated 1 Times in 0 ms^^^";
  auto s = file_storage("repeat_text");
  root->AddLog(LK_INFO, text);
  ASSERT_TRUE(s->write_log_file(nullptr));
  std::shared_ptr<ILogGroup> g;
  root->add_seeded_group(g, GK_READER);
  ASSERT_TRUE(g->LoadFromFile(dir.file("repeat_text.log")));
  ASSERT_GE(g->entry_count(), 1);
  EXPECT_EQ(g->get_entry(0)->text(), text);
  EXPECT_EQ(g->get_entry(0)->repeat_count(), 0u);
}

}  // namespace
}  // namespace qel
