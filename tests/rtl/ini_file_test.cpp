/*
 * Checks an in-memory INI store by writing or parsing text, then comparing single lookups and the
 * complete text it gives back. Sections and keys are matched ignoring case, keep the spelling
 * first used and stay in the order of their first appearance. The text form ends lines with CRLF
 * and closes a section with an empty line. Writes, values containing line breaks, parsed strings
 * and loaded files are covered in turn.
 */
#include "rtl/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"

using namespace qel;

TEST(TMemIniFile, WritesSectionsInTheOrderOfTheirFirstKey) {
  TMemIniFile ini;
  ini.WriteString("General", "Date", "today");
  ini.WriteString("System", "OS", "Linux");
  ini.WriteString("general", "Name", "Ann");       // same section, other case
  ini.WriteString("General", "date", "tomorrow");  // same key: one line, last value
  ini.WriteInteger("System", "RAM", -5);
  EXPECT_EQ(ini.Text(),
            "[General]\r\nDate=tomorrow\r\nName=Ann\r\n\r\n"
            "[System]\r\nOS=Linux\r\nRAM=-5\r\n\r\n");
  EXPECT_EQ(ini.Utf8WithBom(), "\xEF\xBB\xBF" + ini.Text());
  EXPECT_EQ(ini.ReadString("SYSTEM", "os", "?"), "Linux");
  EXPECT_EQ(ini.ReadString("System", "none", "?"), "?");
  EXPECT_EQ(ini.ReadInteger("System", "RAM", 0), -5);
  // The key exists but holds "Linux", which is no integer, so the default 7 comes back just as for
  // an absent key.
  EXPECT_EQ(ini.ReadInteger("System", "OS", 7), 7);
  EXPECT_TRUE(ini.SectionExists("system"));
  EXPECT_TRUE(ini.ValueExists("general", "NAME"));
  EXPECT_FALSE(ini.ValueExists("general", "OS"));
}

TEST(TMemIniFile, KeepsEveryValueOnOneLine) {
  TMemIniFile ini;
  ini.WriteString("General", "Message", "a\r\nb\nc\rd");
  ini.WriteString("General", "Spaces", "  kept as is ");
  ini.WriteString("General", "Quote", "\"x\"=y");
  // Written raw, this key would end its line early and "[Injected]=v" would start a line of its
  // own. The break becomes a backslash and an n, so the section count below stays at 2.
  ini.WriteString("Odd", "Key\r\n[Injected]", "v");
  EXPECT_EQ(ini.Text(),
            "[General]\r\nMessage=a\\nb\\nc\\nd\r\nSpaces=  kept as is \r\nQuote=\"x\"=y\r\n\r\n"
            "[Odd]\r\nKey\\n[Injected]=v\r\n\r\n");
  TMemIniFile back;
  back.SetText(ini.Utf8WithBom());
  EXPECT_EQ(back.ReadSections().Count(), 2);
  // Reading does not turn the two characters back into a line break, so the replacement is
  // one-way.
  EXPECT_EQ(back.ReadString("General", "Message", ""), "a\\nb\\nc\\nd");
  EXPECT_EQ(back.ReadString("General", "Quote", ""), "\"x\"=y");
}

TEST(TMemIniFile, ReadsTextAndFiles) {
  TMemIniFile ini;
  // "orphan" stands before any section and is dropped, spaces around "k" and "v" are trimmed,
  // "flag" without '=' becomes a key with an empty value, and "[a]" continues "[A]". That leaves
  // k, flag and k2 in one section.
  ini.SetText("orphan=1\n; comment\n[A]\n k = v \n\nflag\n[b]\nx=1\n[a]\nk2=w\n");
  EXPECT_EQ(ini.ReadSections().Count(), 2);
  EXPECT_EQ(ini.ReadString("A", "k", ""), "v");
  EXPECT_EQ(ini.ReadString("A", "k2", ""), "w");
  EXPECT_TRUE(ini.ValueExists("a", "flag"));
  EXPECT_FALSE(ini.ValueExists("a", "orphan"));
  EXPECT_EQ(ini.ReadSection("a").Count(), 3);
  ini.DeleteKey("A", "K");
  ini.EraseSection("B");
  EXPECT_EQ(ini.Text(), "[A]\r\nflag=\r\nk2=w\r\n\r\n");

  test::TempDir dir;
  const std::string path = dir.write("x.ini", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n");
  TMemIniFile file;
  ASSERT_TRUE(file.LoadFromFile(path));
  EXPECT_EQ(file.ReadString("s", "K", ""), "\xC3\xA9");
  EXPECT_FALSE(file.LoadFromFile(dir.file("missing.ini")));
}
