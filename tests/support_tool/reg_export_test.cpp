// The registry export over real hives in a temporary prefix.
#include "support_tool/reg_export.h"

#include <gtest/gtest.h>

#include "support_tool/prefix_fixture.h"
#include "support_tool/report_summary.h"

namespace qel {
namespace {

// Checks the registry export by seeding a temporary prefix, running the export over it and
// comparing the text that comes out. Hives are either written as raw text, which controls value
// types and key order, or filled through the registry class when the string data itself matters.
// Branch exports go into a string list that is flattened for comparison, while escaping and value
// formatting are also called directly with small inputs.
class RegExportTest : public test::PrefixTest {};

// Ends every item with a line feed, the last one included, so blank lines and a missing or extra
// final line show up in a comparison. An empty list gives an empty string.
std::string JoinedLines(const TStringList& list) {
  std::string out;
  for (const auto& item : list) out += item.text + "\n";
  return out;
}

TEST_F(RegExportTest, ValueTextsKeysAndOrder) {
  // The Studio key has no block of its own here, yet the export must still print a header for it.
  // Subkey 5 stands before 4 to show that the order of the hive is kept rather than sorted, and
  // Software\Other must stay out of the result.
  Hive("user.reg",
       "[Software\\\\QEL] 0\n"
       "@=\"default\"\n"
       "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"
       "\"Mask\"=dword:000000ff\n"
       "\"Flags\"=hex:01,ab\n"
       "\"Empty\"=hex:\n"
       "\"Home\"=str(2):\"%TEMP%\\\\x\"\n"
       "\"Multi\"=str(7):\"a\\0\"\n"
       "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
       "\n"
       "[Software\\\\QEL\\\\Studio\\\\5] 0\n"
       "\"Build\"=dword:000004d2\n"
       "\n"
       "[Software\\\\QEL\\\\Studio\\\\4] 0\n"
       "\n"
       "[Software\\\\QEL\\\\Zed] 0\n"
       "\n"
       "[Software\\\\Other] 0\n"
       "\"x\"=\"y\"\n");
  TStringList list;
  // With false as the last argument the export replaces what the list held, so this item must be
  // gone afterwards.
  list.Add("stale");
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "Software\\QEL", list, false);
  // The str(2) value comes out as a plain quoted string with %TEMP% unexpanded, and hex(b) loses
  // its type and becomes plain hex. The str(7) text turns into UTF-16LE bytes: 61,00 for the
  // letter, then two zero units of two bytes each, six bytes in all.
  EXPECT_EQ(JoinedLines(list),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL]\n"
            "@=\"default\"\n"
            "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"
            "\"Mask\"=dword:000000ff\n"
            "\"Flags\"=hex:01,ab\n"
            "\"Empty\"=hex:\n"
            "\"Home\"=\"%TEMP%\\\\x\"\n"
            "\"Multi\"=hex:61,00,00,00,00,00\n"
            "\"Big\"=hex:01,00,00,00,00,00,00,00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL\\Studio]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL\\Studio\\5]\n"
            "\"Build\"=dword:000004d2\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL\\Studio\\4]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL\\Zed]\n");
  // A leading backslash names the same key.
  TStringList again;
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "\\Software\\QEL", again, false);
  EXPECT_EQ(JoinedLines(again), JoinedLines(list));
}

TEST_F(RegExportTest, MissingKeysAndAppending) {
  Hive("user.reg", "[Software\\\\QEL] 0\n\"Language\"=dword:00000001\n");
  Hive("system.reg", "[Software\\\\QEL\\\\Driver] 0\n\"Version\"=\"1.2\"\n");
  TStringList list;
  // A key that does not exist still yields the header line when not appending, but adds nothing at
  // all, not even a blank line, when appending.
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "Software\\Nowhere", list, false);
  EXPECT_EQ(JoinedLines(list), "REGEDIT4\n");
  list.Clear();
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "Software\\Nowhere", list, true);
  EXPECT_EQ(list.Count(), 0);

  // The report's form: the user's branch, then the machine's, without a header.
  ExportRegistryKey(TRootKey::HKEY_CURRENT_USER, "Software\\QEL", list, true);
  // The second call must keep the lines of the first. The machine's hive names just the Driver
  // subkey, and its parent still gets a header.
  ExportRegistryKey(TRootKey::HKEY_LOCAL_MACHINE, "Software\\QEL", list, true);
  EXPECT_EQ(JoinedLines(list),
            "\n"
            "[HKEY_CURRENT_USER\\Software\\QEL]\n"
            "\"Language\"=dword:00000001\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\QEL]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\QEL\\Driver]\n"
            "\"Version\"=\"1.2\"\n");
}

TEST_F(RegExportTest, LineBreaksInStringsStayOnTheirLineInQelregIni) {
  SetString(TRootKey::HKEY_CURRENT_USER, "\\Software\\QEL", "Note", "first\r\nsecond\nthird\rend");
  // Value names can hold line breaks too, so they need the same escaping as the data.
  SetString(TRootKey::HKEY_CURRENT_USER, "\\Software\\QEL", "Two\nlines", "x");
  const std::string text = RegistryExportText();
  // One value per line: every line break of the file is a CR LF of its own.
  for (size_t i = 0; i < text.size(); ++i) {
    // The index tests come first so that a break at either end of the text fails the check instead
    // of reading outside the string.
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare carriage return at " << i;
    }
  }
  // The line breaks around the expected text prove that the whole value sits on a single line.
  EXPECT_NE(text.find("\r\n\"Note\"=\"first\\r\\nsecond\\nthird\\rend\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\"Two\\nlines\"=\"x\""), std::string::npos) << text;
  EXPECT_EQ(EscapeRegistryString("a\\n\n"), "\"a\\\\n\\n\"");  // a real backslash stays apart from a break
}

TEST_F(RegExportTest, EscapingAndOddValues) {
  EXPECT_EQ(EscapeRegistryString("a\\b\"c"), "\"a\\\\b\\\"c\"");
  EXPECT_EQ(EscapeRegistryString(""), "\"\"");
  // A DWORD whose data is not four bytes long can only be shown as bytes.
  EXPECT_EQ(FormatRegistryValue(TRegValue{"n", REG_DWORD, {1, 2}}), "hex:01,02");
  // The bytes are stored lowest first, so 78 56 34 12 reads as 12345678.
  EXPECT_EQ(FormatRegistryValue(TRegValue{"n", REG_DWORD, {0x78, 0x56, 0x34, 0x12}}), "dword:12345678");
  EXPECT_EQ(FormatRegistryValue(TRegValue{"n", REG_NONE, {}}), "hex:");
}

}  // namespace
}  // namespace qel
