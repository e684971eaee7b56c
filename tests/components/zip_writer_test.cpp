// TZipWriter: archives written into memory streams and read back by libzip,
// `unzip -t` and Python's zipfile.
#include "components/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/zip_check.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"
#include "support/special_files.h"
#include "support/test_data.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::TempDir;

using test::Bytes;
using test::RandomBytes;

// Adds text as a memory entry with one fixed time. The tests that read times back rely on it, and
// its even second, 42, survives the two-second steps of DOS times unchanged.
void AddText(TZipWriter& zip, const std::string& name, const std::string& text) {
  zip.AddFromBuffer(name, text.data(), text.size(), EncodeDateTime(2023, 5, 17, 14, 30, 42, 0));
}

// libzip finds exactly `expected` in the stream's archive; with every_reader
// `unzip -t` and Python's zipfile accept it too (they are slow to start).
void ExpectReadable(TMemoryStream& stream, const std::vector<std::pair<std::string, std::string>>& expected,
                    bool every_reader = true) {
  const std::string bytes = Bytes(stream);
  const test::ZipContent z = test::ReadZipWithLibzip(bytes);
  ASSERT_TRUE(z.ok) << z.error;
  // The counts must agree before the loop, which indexes names by position. An ASSERT here leaves
  // just this helper; the calling test runs on after a failure.
  ASSERT_EQ(z.names.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(z.names[i], expected[i].first);
    EXPECT_EQ(z.data.at(expected[i].first), expected[i].second) << expected[i].first;
  }
  if (!every_reader) return;
  TempDir dir;
  const std::string path = dir.write("a.zip", bytes);
  if (!expected.empty()) {  // unzip warns (status 1) on an empty archive
    EXPECT_EQ(test::UnzipTest(path), 0);
  }
  // The check prints "ok" as its first line once testzip() has found no bad entry, so comparing
  // three characters is enough. The whole output goes into the failure message.
  const std::string python = test::PythonZipCheck(path);
  EXPECT_EQ(python.substr(0, 3), "ok\n") << python;
}

TEST(ZipWriter, ArchiveOfFilesAndMemoryEntriesReadsBackEverywhere) {
  TempDir dir;
  std::string log;
  for (int i = 0; i < 20000; ++i) log += "2023-05-17 14:30:42.123  info   line " + std::to_string(i) + "\r\n";
  const std::string log_path = dir.write("logs/app.log", log);
  const std::string empty_path = dir.write("logs/empty.log", "");
  const std::string binary = RandomBytes(300000, 7);  // incompressible
  const std::string binary_path = dir.write("logs/data.bin", binary);
  // A known modification time, read back through the DOS date.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  struct tm t = {};
  // With tm_isdst at -1, mktime works out itself whether summer time applied on 2021-03-04. The
  // second, 6, is even, so the DOS time can hold it exactly.
  t.tm_year = 2021 - 1900, t.tm_mon = 2, t.tm_mday = 4, t.tm_hour = 9, t.tm_min = 8, t.tm_sec = 6, t.tm_isdst = -1;
  times[1].tv_sec = mktime(&t);
  // The time has to be set after the file is written, which would change it again, and before
  // AddFile reads it. UTIME_OMIT in the first element leaves the access time alone.
  ASSERT_EQ(utimensat(AT_FDCWD, log_path.c_str(), times, 0), 0);

  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  ASSERT_TRUE(zip.AddFile(log_path, "app.log"));
  ASSERT_TRUE(zip.AddFile(empty_path, "empty.log"));
  ASSERT_TRUE(zip.AddFile(binary_path, "attachment/data.bin"));
  AddText(zip, "Grüße – 日本語.ini", "[General]\r\nName=Zoë\r\n");
  zip.CloseArchive();
  EXPECT_FALSE(zip.Active());
  // The size still answers after CloseArchive and must equal the stream's length, so nothing may
  // follow the end record.
  EXPECT_EQ(zip.ArchiveSize(), stream.Size());
  // The log is 868,890 bytes, so the bound is about 217,000 + 300,000 + 2,000 = 519,000. Storing
  // the log without compression would give well over 1.1 million.
  EXPECT_LT(stream.Size(), static_cast<int64_t>(log.size() / 4 + binary.size() + 2000));  // the log was deflated

  ExpectReadable(stream,
                 {{"app.log", log},
                  {"empty.log", ""},
                  {"attachment/data.bin", binary},
                  {"Grüße – 日本語.ini", "[General]\r\nName=Zoë\r\n"}},
                 false);
  const test::ZipContent z = test::ReadZipWithLibzip(Bytes(stream));
  // DOS times carry no zone. The file's time goes in as local time and libzip turns it back the
  // same way, so both sides must run in the same time zone.
  EXPECT_EQ(z.mtime.at("app.log"), times[1].tv_sec);
  struct tm want = {};
  want.tm_year = 2023 - 1900, want.tm_mon = 4, want.tm_mday = 17, want.tm_hour = 14, want.tm_min = 30, want.tm_sec = 42,
  want.tm_isdst = -1;
  EXPECT_EQ(z.mtime.at("Grüße – 日本語.ini"), mktime(&want));

  // Every entry carries the UTF-8 flag, and memory entries the normal attribute.
  TempDir out;
  const std::string path = out.write("a.zip", Bytes(stream));
  EXPECT_EQ(test::UnzipTest(path), 0);
  std::string unzip_names;
  test::RunCommand("unzip -Z1 " + test::ShellQuote(path), &unzip_names);
  // The newlines on both sides make this match a whole line. The leading one is there because the
  // entry is the fourth, not the first, in the listing.
  EXPECT_NE(unzip_names.find("\nGrüße – 日本語.ini\n"), std::string::npos) << unzip_names;
  const std::string listing = test::PythonZipCheck(path);
  EXPECT_EQ(listing.substr(0, 3), "ok\n") << listing;
  // The 1 between the bars is bit 11 of the entry's flags, which marks the name as UTF-8. The next
  // check wants it on a plain ASCII name as well.
  EXPECT_NE(listing.find("Grüße – 日本語.ini|1|"), std::string::npos) << listing;
  EXPECT_NE(listing.find("app.log|1|"), std::string::npos) << listing;
  // Entries can still be read by index after closing; 3 is the memory entry, in order of adding.
  // The file's attributes are masked below because other bits, such as read-only, may be set with
  // the archive bit.
  EXPECT_EQ(zip.Entry(3).external_attributes, kZipAttrNormal);
  EXPECT_EQ(zip.Entry(0).external_attributes & kZipAttrArchive, kZipAttrArchive);
}

TEST(ZipWriter, SizeAfterEachAddIsTheFlushedArchive) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  // An archive without entries is just the end record, which takes 22 bytes when it has no
  // comment.
  EXPECT_EQ(zip.ArchiveSize(), 22);
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 5; ++i) {
    // The texts grow from 4 bytes (nothing random, then "tail") to 4,004, so entries of several
    // sizes pass through the size calculation.
    const std::string name = "file" + std::to_string(i) + ".log", text = RandomBytes(1000 * i, i) + "tail";
    AddText(zip, name, text);
    expected.emplace_back(name, text);
    // The size is taken before Flush, so it must already count the directory and end record that a
    // complete archive needs. The comparison after the flush would differ by their length
    // otherwise.
    const int64_t size = zip.ArchiveSize();
    zip.Flush();
    EXPECT_EQ(stream.Size(), size);
    ExpectReadable(stream, expected, i == 4);  // a flushed archive is complete and adds may go on
  }
}

TEST(ZipWriter, RemovedEntriesLeaveAConsistentArchive) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  AddText(zip, "a.log", "first");
  AddText(zip, "b.log", std::string(5000, 'b'));
  zip.Flush();
  // The copy is taken after a flush, since the stream is certain to hold a complete archive then.
  // It serves as the reference for the removal below.
  const std::string before = Bytes(stream);
  // Random data hardly compresses, so this entry is much larger than the two before it. Any part
  // of it left behind after the removal would show up in the comparison of whole streams.
  AddText(zip, "c.log", RandomBytes(70000, 3));
  zip.DeleteLast();
  zip.Flush();
  EXPECT_EQ(Bytes(stream), before);  // removing the last add restores the archive exactly
  AddText(zip, "d.log", "after removal");
  AddText(zip, "e.log", "end");
  // With c.log gone the entries are a, b, d and e, so index 1 is b.log. Afterwards d.log and e.log
  // stand at 1 and 2, and their recorded offsets must follow the moved data or the readers would
  // fail.
  zip.DeleteEntry(1);  // a middle entry: the ones behind it move down
  zip.CloseArchive();
  ExpectReadable(stream, {{"a.log", "first"}, {"d.log", "after removal"}, {"e.log", "end"}});
  // Lookup ignores case, so "B.LOG" would still find b.log if its entry had stayed in the list.
  EXPECT_EQ(zip.IndexOf("B.LOG"), -1);
  EXPECT_THROW(zip.DeleteLast(), EZipError);  // closed
}

TEST(ZipWriter, ReopenedArchiveKeepsItsEntriesAndTakesMore) {
  // Our own archive, and one written by Info-ZIP with data descriptors and a comment.
  TempDir dir;
  dir.write("src/one.txt", "one\n");
  dir.write("src/two.txt", std::string(10000, 'x'));
  // The command runs in its own shell, so the cd does not change the folder of the test process.
  // Running zip inside src stores the names without a folder, as the expected list below has them.
  ASSERT_EQ(
      test::RunCommand("cd " + test::ShellQuote(dir.file("src")) +
                       " && zip -q -fd ../info.zip one.txt two.txt && echo 'the comment' | zip -q -z ../info.zip"),
      0);
  TMemoryStream info;
  info.LoadFromFile(dir.file("info.zip"));

  TMemoryStream own;
  {
    TZipWriter zip(own);
    zip.CreateArchive();
    AddText(zip, "report.ini", "x=1");
    zip.CloseArchive();
  }
  for (TMemoryStream* stream : {&own, &info}) {
    TZipWriter zip(*stream);
    zip.OpenArchive();
    // The count comes from the archive that was opened, 1 entry for own and 2 for info, so the
    // same steps serve both.
    const int before = zip.Count();
    ASSERT_GE(before, 1);
    AddText(zip, "qelreg.ini", "[HKEY_CURRENT_USER\\Software\\QEL]");
    EXPECT_EQ(zip.Count(), before + 1);
    zip.CloseArchive();
    EXPECT_EQ(zip.ArchiveSize(), stream->Size());
  }
  ExpectReadable(own, {{"report.ini", "x=1"}, {"qelreg.ini", "[HKEY_CURRENT_USER\\Software\\QEL]"}});
  ExpectReadable(info, {{"one.txt", "one\n"},
                        {"two.txt", std::string(10000, 'x')},
                        {"qelreg.ini", "[HKEY_CURRENT_USER\\Software\\QEL]"}});
  std::string comment;
  // The archive comment belongs to the end record, which has to be written anew behind the added
  // entry. Finding the text here shows that it was carried over.
  test::RunCommand("unzip -z -q " + test::ShellQuote(dir.write("out.zip", Bytes(info))), &comment);
  EXPECT_NE(comment.find("the comment"), std::string::npos) << comment;

  // An empty stream opens as a new archive.
  TMemoryStream empty;
  // Here OpenArchive is called on a stream of length zero, which must not be taken for a damaged
  // archive: it has no end record to find.
  TZipWriter zip(empty);
  zip.OpenArchive();
  AddText(zip, "x.txt", "x");
  zip.CloseArchive();
  ExpectReadable(empty, {{"x.txt", "x"}}, false);
}

TEST(ZipWriter, DamagedArchivesAreRefusedAndLeftUntouched) {
  TMemoryStream good;
  {
    TZipWriter zip(good);
    zip.CreateArchive();
    AddText(zip, "a.log", RandomBytes(3000, 1));
    AddText(zip, "b.log", "bbbb");
    zip.CloseArchive();
  }
  const std::string bytes = Bytes(good);
  // The end record starts exactly 22 bytes before the end because this archive has no comment. The
  // patches below count their offsets from here or from the first directory record.
  const size_t size = bytes.size(), eocd = size - 22;
  // The first match has to be the start of the directory. The same four bytes inside the random
  // data of a.log would come earlier and send the patches to the wrong place.
  const size_t cd = bytes.find("PK\x01\x02");
  // Overwrites bytes without changing the length, so a case differs from the good archive in the
  // patched field alone. Values holding zero bytes are passed with an explicit length, as a plain
  // literal would end at the first zero.
  auto patched = [&](size_t at, std::string with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  // The values are little-endian. The count patch sets both 16-bit counters to 3 where the archive
  // has 2 entries, so they agree with each other but not with the directory; the compressed size
  // becomes 65,535, far beyond the roughly 3,000 bytes of data.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"garbage", "this is no zip archive at all, just some text"},
      {"truncated in the middle", bytes.substr(0, size / 2)},
      {"truncated end record", bytes.substr(0, size - 5)},
      {"trailing data", bytes + "xyz"},
      {"central directory offset moved", patched(eocd + 16, std::string("\x01\x00\x00\x00", 4))},
      {"entry count too high", patched(eocd + 8, std::string("\x03\x00\x03\x00", 4))},
      {"multi-disk", patched(eocd + 4, std::string("\x01\x00", 2))},
      {"ZIP64 marker", patched(eocd + 16, std::string("\xff\xff\xff\xff", 4))},
      {"damaged central record", patched(cd, "XX")},
      {"local offset past the data", patched(cd + 42, std::string("\x00\x00\x00\x70", 4))},
      {"compressed size into the directory", patched(cd + 20, std::string("\xff\xff\x00\x00", 4))},
  };
  for (const auto& [what, content] : cases) {
    TMemoryStream stream;
    stream.WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
    TZipWriter zip(stream);
    // A try block instead of EXPECT_THROW gives access to the message, which must say that the
    // archive cannot be opened. An exception of another type would end the test.
    try {
      zip.OpenArchive();
      ADD_FAILURE() << what << ": opened";
    } catch (const EZipError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be opened"), std::string::npos) << what << ": " << e.what();
    }
    // A failed open must leave the writer inactive and the stream equal to its input to the byte,
    // so the caller still has the original. Adding afterwards throws, as it does on a writer that
    // was never opened.
    EXPECT_FALSE(zip.Active()) << what;
    EXPECT_EQ(Bytes(stream), content) << what;
    EXPECT_THROW(AddText(zip, "x", "x"), EZipError) << what;
  }
}

TEST(ZipWriter, WhatWouldNeedZip64IsRefusedWithoutLoss) {
  TempDir dir;
  const std::string huge = dir.file("huge.log");
  const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The length is 4,294,967,297 bytes, while a 32-bit size field ends at 4,294,967,295.
  ASSERT_EQ(::ftruncate(fd, (int64_t{1} << 32) + 1), 0);  // sparse: nothing is really written
  ::close(fd);

  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  AddText(zip, "kept.log", "kept");
  const int64_t size = zip.ArchiveSize();
  try {
    zip.AddFile(huge, "huge.log");
    ADD_FAILURE() << "a file of 4 GiB was added";
  } catch (const EZipEntryTooLarge& e) {  // the file alone: the archive takes others still
    EXPECT_NE(std::string(e.what()).find("ZIP64"), std::string::npos) << e.what();
  }
  // The refused file must leave no trace: the count is still that of kept.log, and the size is the
  // one noted before the attempt.
  EXPECT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.ArchiveSize(), size);

  // The entry count is 16 bits; its last value marks ZIP64. A full archive
  // is no entry that is too large.
  EXPECT_EQ(zip.MaxEntries(), kZipMaxEntries);
  while (zip.Count() < 0xFFFE) zip.AddFromBuffer("e" + std::to_string(zip.Count()), nullptr, 0, 45000.0);
  // The archive now holds 0xFFFE = 65,534 entries, kept.log among them. One more would make the
  // count 0xFFFF, the value that marks ZIP64, so a plain EZipError is the expected answer.
  try {
    zip.AddFromBuffer("one too many", nullptr, 0, 45000.0);
    ADD_FAILURE() << "entry 65,535 was added";
  } catch (const EZipEntryTooLarge&) {
    ADD_FAILURE() << "a full archive reported as an entry too large";
  } catch (const EZipError&) {
  }
  zip.CloseArchive();
  const test::ZipContent z = test::ReadZipWithLibzip(Bytes(stream));
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_EQ(z.names.size(), 0xFFFEu);
  EXPECT_EQ(z.data.at("kept.log"), "kept");
}

TEST(ZipWriter, TheEntryLimitCanBeLoweredButNotRaised) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.SetMaxEntries(2);
  zip.CreateArchive();
  AddText(zip, "a", "1");
  AddText(zip, "b", "2");
  // The limit was set before CreateArchive and still holds after it. The third add throws and
  // leaves the two entries in place.
  EXPECT_THROW(AddText(zip, "c", "3"), EZipError);
  EXPECT_EQ(zip.Count(), 2);
  // A value above the format's limit is cut down to kZipMaxEntries without an exception, even
  // while an archive is open.
  zip.SetMaxEntries(100000);
  EXPECT_EQ(zip.MaxEntries(), kZipMaxEntries);
}

TEST(ZipWriter, FilesFromOutsideAreRegularFilesOnly) {
  TempDir dir;
  test::FifoWatch fifo(dir.file("pipe.log"));
  ASSERT_TRUE(fifo.Made());
  const std::string secret = dir.write("elsewhere/secret.txt", "secret");
  const std::string log = dir.write("logs/app.log", "app");
  std::filesystem::create_symlink(secret, dir.file("logs/zz.log"));
  std::filesystem::create_symlink("/proc/self/environ", dir.file("logs/env.log"));

  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  TFileRefusal refusal = TFileRefusal::kNone;
  EXPECT_FALSE(zip.AddFile(fifo.Path(), "pipe.log", nullptr, &refusal));
  EXPECT_EQ(refusal, TFileRefusal::kNotRegular);
  // Opening a FIFO for reading normally blocks until a writer appears. The refusal therefore has
  // to come without such a wait, or one unlucky file name could hang the program.
  EXPECT_FALSE(fifo.Stop()) << "the writer waited on the FIFO";
  // The link itself lies in an ordinary folder, so the refusal depends on where it leads. Files
  // under /proc report themselves as regular, which means a check of the file type alone would let
  // this one through.
  EXPECT_FALSE(zip.AddFile(dir.file("logs/env.log"), "env.log", nullptr, &refusal));
  EXPECT_EQ(refusal, TFileRefusal::kSystemFile);
  EXPECT_FALSE(zip.AddFile("/proc/self/status", "status.log", nullptr, &refusal));
  EXPECT_EQ(refusal, TFileRefusal::kSystemFile);

  // With folders given, a link must stay inside them.
  const TFileRoots roots({dir.file("logs")});
  // zz.log leads to a regular file in elsewhere, outside the one folder given. The same link is
  // accepted further down, where no folders are passed.
  EXPECT_FALSE(zip.AddFile(dir.file("logs/zz.log"), "zz.log", &roots, &refusal));
  EXPECT_EQ(refusal, TFileRefusal::kLinkOutside);
  EXPECT_TRUE(zip.AddFile(log, "app.log", &roots, &refusal));
  // The reason is written on success too: the value left by the refusal before it is replaced by
  // kNone.
  EXPECT_EQ(refusal, TFileRefusal::kNone);
  EXPECT_TRUE(zip.AddFile(dir.file("logs/zz.log"), "zz.log"));  // no folders: any regular file
  zip.CloseArchive();
  ExpectReadable(stream, {{"app.log", "app"}, {"zz.log", "secret"}}, false);
}

TEST(ZipWriter, EntryNamesSafeForWindows) {
  // Pairs of a given name and its safe form. Dots inside a name stay, but trailing dots and spaces
  // become underscores, one for each: "dots.log. ." ends in three. Device names get an underscore
  // in front, whatever their case or extension; COM10 has two digits and is no device name.
  const std::pair<std::string, std::string> rows[] = {
      {"..\\..\\Users\\Public\\Desktop\\evil.log", ".._.._Users_Public_Desktop_evil.log"},
      {"C:\\Windows\\evil2.log", "C__Windows_evil2.log"},
      {"a:b*c?.log", "a_b_c_.log"},
      {"<x>\"y\"|z.log", "_x__y__z.log"},
      {"tab\there\x7F.log", "tab_here_.log"},
      {"line\nbreak.log", "line_break.log"},
      {"dots.log. .", "dots.log___"},
      {"..", "__"},
      {"", "_"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.log", "_Com1.log"},
      {"COM0.log", "_COM0.log"},
      {"lpt0", "_lpt0"},
      {"LPT9.txt", "_LPT9.txt"},
      {"COM10.log", "COM10.log"},
      {"caf\xE9<1>.log", "caf\xC3\xA9_1_.log"},  // a Latin-1 name: converted first, then made safe
      {"console.log", "console.log"},
      {"Bild \xC3\xA4.jpg", "Bild \xC3\xA4.jpg"},
  };
  for (const auto& [name, safe] : rows) EXPECT_EQ(WindowsSafeFileName(name), safe) << name;

  // Names that come out the same stay apart in one archive.
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  // Each name is made unique against the entries added before it, so asking and adding must
  // alternate. The first two become a_b.log, and A_B.log equals them when case is ignored, so the
  // numbers run 2 and 3 while the capitals stay.
  for (const char* name : {"a:b.log", "a?b.log", "A_B.log"}) AddText(zip, zip.UniqueName(WindowsSafeFileName(name)), name);
  zip.CloseArchive();
  ExpectReadable(stream, {{"a_b.log", "a:b.log"}, {"a_b (2).log", "a?b.log"}, {"A_B (3).log", "A_B.log"}});

  // Names that only become equal once converted (a Latin-1 name of an older
  // program, capitals beyond ASCII, the dotless i that Windows upper-cases
  // to I) stay apart too.
  TMemoryStream converted;
  TZipWriter names(converted);
  names.CreateArchive();
  for (const char* name : {"caf\xC3\xA9.log", "caf\xE9.log", "CAF\xC3\x89.LOG", "\xC4\xB1.log", "I.log", "i.log"})
    AddText(names, names.EntryNameForFile(name), name);
  // Uniqueness covers the whole entry name with its folder. Inside "attachment" the name is free,
  // so it gets no number although café.log is taken at the top level.
  AddText(names, names.EntryNameForFile("caf\xE9.log", "attachment"), "in a folder");
  names.CloseArchive();
  ExpectReadable(converted, {{"caf\xC3\xA9.log", "caf\xC3\xA9.log"},
                             {"caf\xC3\xA9 (2).log", "caf\xE9.log"},
                             {"CAF\xC3\x89 (3).LOG", "CAF\xC3\x89.LOG"},
                             {"\xC4\xB1.log", "\xC4\xB1.log"},
                             {"I (2).log", "I.log"},
                             {"i (3).log", "i.log"},
                             {"attachment/caf\xC3\xA9.log", "in a folder"}},
                 false);
}

// A file's entry within a size the archive may reach, read in steps.
TEST(ZipWriter, AFileStopsAtItsSizeBoundAndBetweenItsSteps) {
  TempDir dir;
  // Three full steps and 5 bytes make four reads. Random content hardly shrinks, so the archive
  // grows with what has been read and the size bounds below are reached during reading.
  const std::string path = dir.write("app.log", RandomBytes(3 * kZipReadStep + 5, 11));
  auto fresh = [](TMemoryStream& stream, TZipWriter& zip) {
    zip.CreateArchive();
    AddText(zip, "before.txt", "kept");
    return stream.Size();
  };
  // The size the archive has with the file in it, found without a bound.
  int64_t with_file = 0;
  {
    TMemoryStream stream;
    TZipWriter zip(stream);
    fresh(stream, zip);
    ASSERT_TRUE(zip.AddFile(path, "app.log"));
    // This size includes the directory and end record, so the bounds derived from it are for the
    // complete archive, not just the file's data.
    with_file = zip.ArchiveSize();
  }
  struct Row {
    int64_t bound;
    int stop_at_step;  // 0: never
    TZipAddOutcome outcome;
  };
  const Row rows[] = {
      {0, 0, TZipAddOutcome::kAdded},
      {with_file, 0, TZipAddOutcome::kAdded},  // exactly the bound: it fits
      {with_file - 1, 0, TZipAddOutcome::kOverSize},
      {with_file / 4, 0, TZipAddOutcome::kOverSize},
      {0, 1, TZipAddOutcome::kStopped},
      {0, 3, TZipAddOutcome::kStopped},
  };
  for (const Row& r : rows) {
    TMemoryStream stream;
    TZipWriter zip(stream);
    fresh(stream, zip);
    zip.Flush();
    const std::string before = Bytes(stream);
    int steps = 0;
    TZipFileBounds bounds;
    bounds.max_archive_size = r.bound;
    // Returning false stops the add. The counter is raised first, so a stop_at_step of 1 stops at
    // the first call, and 0 never matches because the count starts at 1.
    bounds.between_steps = [&] { return ++steps != r.stop_at_step; };
    EXPECT_EQ(zip.AddFileWithin(path, "app.log", nullptr, bounds), r.outcome) << r.bound << " " << r.stop_at_step;
    if (r.outcome == TZipAddOutcome::kAdded) {
      EXPECT_EQ(steps, 3);  // between the four steps of the file
      EXPECT_EQ(zip.ArchiveSize(), with_file);
      continue;
    }
    // Given up: the archive is what it was, to the byte.
    EXPECT_EQ(zip.Count(), 1);
    zip.Flush();
    EXPECT_TRUE(Bytes(stream) == before);
    if (r.stop_at_step) {
      EXPECT_EQ(steps, r.stop_at_step);
    }
    // A quarter of the size is roughly three quarters of one step, so the first step already
    // passes the bound. More than one call would mean that reading went on regardless.
    if (r.bound == with_file / 4) {
      EXPECT_LE(steps, 1) << "read on past the bound";
    }
  }
}

TEST(ZipWriter, NamesFilesAndStreams) {
  TempDir dir;
  TMemoryStream stream;
  TZipWriter zip(stream);
  EXPECT_THROW(AddText(zip, "a", "a"), EZipError);  // nothing open
  zip.CreateArchive();

  // Unreadable sources add nothing.
  EXPECT_FALSE(zip.AddFile(dir.file("missing.log"), "missing.log"));
  // A folder exists and can be opened, but it is no source of data. Like the missing file it gives
  // false, whereas the empty entry name in the next check is a wrong call and throws.
  EXPECT_FALSE(zip.AddFile(dir.path().string(), "folder"));
  EXPECT_THROW(AddText(zip, "", "x"), EZipError);
  EXPECT_EQ(zip.Count(), 0);

  // A Latin-1 name from disk becomes UTF-8 instead of a false flag.
  const std::string latin1 = dir.write("caf\xE9.log", "coffee");
  ASSERT_TRUE(zip.AddFile(latin1, "caf\xE9.log"));
  EXPECT_EQ(zip.Entry(0).name, "café.log");

  // Names compare ignoring case; UniqueName finds the next free one.
  AddText(zip, "App.log", "1");
  // Ignoring case reaches beyond ASCII here: É has to match é.
  EXPECT_EQ(zip.IndexOf("CAFÉ.LOG"), 0);
  // App.log is taken when case is ignored. The number goes before the extension, and the spelling
  // asked for is kept.
  EXPECT_EQ(zip.UniqueName("app.LOG"), "app (2).LOG");
  AddText(zip, zip.UniqueName("app.log"), "2");
  EXPECT_EQ(zip.UniqueName("APP.log"), "APP (3).log");
  EXPECT_EQ(zip.UniqueName("attachment/x"), "attachment/x");

  // A whole stream (the mail route wraps the report this way), not the archive's own.
  TMemoryStream inner;
  const std::string payload = RandomBytes(100000, 9) + std::string(100000, 'z');
  inner.WriteBuffer(payload.data(), static_cast<int32_t>(payload.size()));
  // The stream is not rewound after the write, yet the whole payload is expected back, so the
  // entry must not depend on the stream's current position.
  zip.AddFromStream("report.qelrep", inner, Now());
  // Reading from the stream that the archive is being written to would feed the output back into
  // itself. The refusal must also leave the archive usable, as the close and read-back show.
  EXPECT_THROW(zip.AddFromStream("self", stream, Now()), EZipError);
  zip.CloseArchive();
  ExpectReadable(stream, {{"café.log", "coffee"}, {"App.log", "1"}, {"app (2).log", "2"}, {"report.qelrep", payload}});

  // Thousands of logs of one name each get a name of their own; one given
  // but not used is given again.
  TMemoryStream many_stream;
  TZipWriter many(many_stream);
  many.CreateArchive();
  std::set<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = many.UniqueName("same.log");
    // Asking reserves nothing: the same name comes back until AddText uses it. The names run
    // same.log, same (2).log and so on up to same (3000).log.
    EXPECT_EQ(many.UniqueName("same.log"), name);
    AddText(many, name, "");
    names.insert(name);
  }
  // The set would be smaller than 3,000 if a name had been given out twice, which the entry count
  // alone would not reveal.
  EXPECT_EQ(names.size(), 3000u);
  EXPECT_EQ(many.Count(), 3000);
}

TEST(ZipWriter, DosDates) {
  uint16_t d, t;
  DateTimeToDos(EncodeDateTime(2023, 5, 17, 14, 30, 43, 999), d, t);
  EXPECT_EQ(DosToDateTime(d, t), EncodeDateTime(2023, 5, 17, 14, 30, 42, 0));  // two-second steps
  // 1970 lies before the first year the DOS form can hold, so it becomes the start of 1980. The
  // year field has 7 bits, giving 1980 + 127 = 2107 as the last year, and 2200 becomes its final
  // two-second step.
  DateTimeToDos(EncodeDate(1970, 1, 1), d, t);
  EXPECT_EQ(DosToDateTime(d, t), EncodeDate(1980, 1, 1));
  DateTimeToDos(EncodeDate(2200, 1, 1), d, t);
  EXPECT_EQ(DosToDateTime(d, t), EncodeDateTime(2107, 12, 31, 23, 59, 58, 0));
}

}  // namespace
}  // namespace qel
