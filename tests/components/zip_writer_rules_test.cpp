// Rules of the zip writer at their edges: the DOS time stamps as Python's
// zipfile reads them back, the characters Windows refuses in file names, and
// the numbered names of a name whose only dot is not an extension's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "components/zip_check.h"
#include "components/zip_writer.h"
#include "rtl/byte_order.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"
#include "support/test_data.h"
#include "support/test_env.h"

namespace qel {
namespace {

struct DosStampRow {
  TDateTime local;
  int year, month, day, hour, minute, second;  // what the archive holds
};

}  // namespace

TEST(ZipWriterRules, DosTimeStampsAsPythonReadsThem) {
  // The DOS form holds 1980 to 2107 in steps of two seconds; earlier times
  // are 1980-01-01 00:00:00, later ones 2107-12-31 23:59:58.
  const DosStampRow rows[] = {
      {EncodeDateTime(1980, 1, 1, 0, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
      {EncodeDateTime(1980, 6, 15, 8, 9, 11, 0), 1980, 6, 15, 8, 9, 10},
      {EncodeDateTime(2023, 5, 17, 14, 30, 43, 999), 2023, 5, 17, 14, 30, 42},
      {EncodeDateTime(2107, 6, 1, 12, 0, 0, 0), 2107, 6, 1, 12, 0, 0},
      {EncodeDateTime(2107, 12, 31, 23, 59, 59, 0), 2107, 12, 31, 23, 59, 58},
      {EncodeDateTime(2108, 1, 1, 0, 0, 0, 0), 2107, 12, 31, 23, 59, 58},
      {EncodeDateTime(1979, 12, 31, 23, 59, 59, 0), 1980, 1, 1, 0, 0, 0},
      {0.5, 1980, 1, 1, 0, 0, 0},  // 1899-12-30 12:00
      {-5.25, 1980, 1, 1, 0, 0, 0},
  };
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  std::string expected = "ok\n";
  for (size_t k = 0; k < std::size(rows); ++k) {
    const DosStampRow& r = rows[k];
    const std::string name = "e" + std::to_string(k);
    zip.AddFromBuffer(name, "x", 1, r.local);
    expected += name + "|" + std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
                " " + std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" + std::to_string(r.second) + "\n";
    // The fields in their bits: year - 1980, month, day; hour, minute, second / 2.
    uint16_t date = 0, time = 0;
    DateTimeToDos(r.local, date, time);
    EXPECT_EQ(date, ((r.year - 1980) << 9) | (r.month << 5) | r.day) << name;
    EXPECT_EQ(time, (r.hour << 11) | (r.minute << 5) | (r.second / 2)) << name;
    EXPECT_EQ(DosToDateTime(date, time), EncodeDateTime(r.year, r.month, r.day, r.hour, r.minute, r.second, 0)) << name;
  }
  zip.CloseArchive();
  test::TempDir dir;
  const std::string path = dir.write("stamps.zip", test::Bytes(stream));
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print('ok')\n"
      "for i in z.infolist(): print('%s|%d-%d-%d %d:%d:%d' % ((i.filename,) + i.date_time))\n";
  std::string out;
  test::RunCommand("python3 -c " + test::ShellQuote(script) + " " + test::ShellQuote(path) + " 2>&1", &out);
  EXPECT_EQ(out, expected);
}

TEST(ZipWriterRules, EveryCharacterWindowsRefusesInANameIsReplaced) {
  // Windows' file names hold no control character (1 to 31), none of
  // < > : " / \ | ? *, and here no DEL and no NUL either.
  for (int c = 0; c < 128; ++c) {
    const bool refused =
        c < 32 || c == 127 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos;
    const std::string name = std::string("a") + static_cast<char>(c) + "b.log";
    EXPECT_EQ(WindowsSafeFileName(name), refused ? "a_b.log" : name) << c;
  }
}

TEST(ZipWriterRules, ADotOfAFolderOrAtTheStartIsNoExtension) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  const std::pair<const char*, const char*> rows[] = {
      {"logs.old/app", "logs.old/app (2)"},         {"logs/.profile", "logs/.profile (2)"}, {".hidden", ".hidden (2)"},
      {"logs.old/app.log", "logs.old/app (2).log"}, {"a.b/c.d.e", "a.b/c.d (2).e"},
  };
  for (const auto& [name, second] : rows) {
    zip.AddFromBuffer(name, "1", 1, EncodeDate(2024, 1, 1));
    EXPECT_EQ(zip.UniqueName(name), second) << name;
  }
  zip.CloseArchive();
}

TEST(ZipWriterRules, AnEntryNameIsLookedUpAtItsFirstEntry) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  // Entries added under names Windows takes for one: the first one counts.
  for (const char* name : {"other.log", "Report.INI", "report.ini", "REPORT.ini"})
    zip.AddFromBuffer(name, "x", 1, EncodeDate(2024, 1, 1));
  EXPECT_EQ(zip.IndexOf("report.ini"), 1);
  zip.DeleteEntry(1);
  EXPECT_EQ(zip.IndexOf("REPORT.INI"), 1);
  EXPECT_EQ(zip.Entry(1).name, "report.ini");
  zip.DeleteEntry(0);
  EXPECT_EQ(zip.IndexOf("Report.ini"), 0);
  EXPECT_EQ(zip.IndexOf("missing"), -1);
  zip.CloseArchive();
}

TEST(ZipWriterRules, AttributesAsPythonReadsThem) {
  test::TempDir dir;
  const std::string writable = dir.write("writable.log", "w"), read_only = dir.write("read_only.log", "r"),
                    group_writable = dir.write("group.log", "g");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(group_writable.c_str(), 0464), 0);  // writable by someone: not read-only
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  ASSERT_TRUE(zip.AddFile(writable, "writable.log"));
  ASSERT_TRUE(zip.AddFile(read_only, "read_only.log"));
  ASSERT_TRUE(zip.AddFile(group_writable, "group.log"));
  zip.AddFromBuffer("buffer.txt", "b", 1, EncodeDate(2024, 1, 1));
  zip.AddFromBuffer("hidden.txt", "h", 1, EncodeDate(2024, 1, 1), 0x02);
  zip.CloseArchive();
  const std::string path = dir.write("attributes.zip", test::Bytes(stream));
  const std::string script =
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    print('%s %d %d %d' % (i.filename, i.create_system, i.internal_attr, i.external_attr))\n";
  std::string out;
  test::RunCommand("python3 -c " + test::ShellQuote(script) + " " + test::ShellQuote(path) + " 2>&1", &out);
  // Made on NTFS (11) with DOS attributes: archive 0x20, read-only 0x01,
  // normal 0x80; every entry binary (internal attributes 0).
  EXPECT_EQ(out,
            "writable.log 11 0 32\nread_only.log 11 0 33\ngroup.log 11 0 32\nbuffer.txt 11 0 128\n"
            "hidden.txt 11 0 2\n");
}

// An entry whose sizes follow its data in a descriptor of 12 bytes (the
// descriptor's signature is optional), as some writers stream them: the
// archive opens for appending, and the entry after it reads back.
TEST(ZipWriterRules, AnArchiveWithShortDataDescriptorsTakesMoreEntries) {
  const std::string data = "streamed";
  std::string z;
  AppendLE32(z, 0x04034b50);
  for (uint16_t v : {uint16_t{10}, uint16_t{8}, uint16_t{0}, uint16_t{0}, uint16_t{0x21}}) AppendLE16(z, v);
  for (int k = 0; k < 3; ++k) AppendLE32(z, 0);  // CRC and sizes come after the data
  AppendLE16(z, 1);
  AppendLE16(z, 0);
  z += "s" + data;
  const uint32_t crc = 0xD9221B63;  // of "streamed"
  AppendLE32(z, crc);
  AppendLE32(z, static_cast<uint32_t>(data.size()));
  AppendLE32(z, static_cast<uint32_t>(data.size()));
  const uint32_t cd_start = static_cast<uint32_t>(z.size());
  AppendLE32(z, 0x02014b50);
  for (uint16_t v : {uint16_t{20}, uint16_t{10}, uint16_t{8}, uint16_t{0}, uint16_t{0}, uint16_t{0x21}})
    AppendLE16(z, v);
  AppendLE32(z, crc);
  AppendLE32(z, static_cast<uint32_t>(data.size()));
  AppendLE32(z, static_cast<uint32_t>(data.size()));
  for (uint16_t v : {uint16_t{1}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}}) AppendLE16(z, v);
  AppendLE32(z, 0);
  AppendLE32(z, 0);
  z += "s";
  const uint32_t cd_size = static_cast<uint32_t>(z.size()) - cd_start;
  AppendLE32(z, 0x06054b50);
  for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{1}, uint16_t{1}}) AppendLE16(z, v);
  AppendLE32(z, cd_size);
  AppendLE32(z, cd_start);
  AppendLE16(z, 0);
  ASSERT_TRUE(test::ReadZipWithLibzip(z).ok) << "the hand-made archive itself";

  TMemoryStream stream;
  stream.WriteBuffer(z.data(), static_cast<int32_t>(z.size()));
  TZipWriter zip(stream);
  zip.OpenArchive();
  ASSERT_EQ(zip.Count(), 1);
  zip.AddFromBuffer("t", "appended", 8, EncodeDate(2024, 1, 1));
  zip.CloseArchive();
  const test::ZipContent back = test::ReadZipWithLibzip(test::Bytes(stream));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.data.at("s"), data);
  EXPECT_EQ(back.data.at("t"), "appended");
}

TEST(ZipWriterRules, OnlyExistingEntriesAreRemoved) {
  TMemoryStream stream;
  TZipWriter zip(stream);
  zip.CreateArchive();
  zip.AddFromBuffer("a", "1", 1, EncodeDate(2024, 1, 1));
  zip.AddFromBuffer("b", "2", 1, EncodeDate(2024, 1, 1));
  EXPECT_THROW(zip.DeleteEntry(2), EZipError);
  EXPECT_THROW(zip.DeleteEntry(-1), EZipError);
  EXPECT_EQ(zip.Count(), 2);
  zip.DeleteEntry(1);
  EXPECT_THROW(zip.DeleteEntry(1), EZipError);
  zip.CloseArchive();
  EXPECT_EQ(test::ReadZipWithLibzip(test::Bytes(stream)).names, std::vector<std::string>{"a"});
}

}  // namespace qel
