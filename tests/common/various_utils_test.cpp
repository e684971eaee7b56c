/*
 * Pins down the results of the general helpers: paths, masks, templates, versions, folder walks,
 * bit arithmetic, EBML integers, mail addresses and debug lines. Most tests run a table of inputs
 * and expected results through one function and print the input when a row fails, so a new case is
 * usually a new row. The folder tests share a fixture that builds a small tree with links, a FIFO
 * and dot names in a temporary folder. Tests that depend on process-wide state, such as the format
 * settings or the debug hook, put it back before they end.
 */
#include "common/various_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "support/test_env.h"

using namespace qel;

namespace {

// Copies only the texts, so that lists can be compared with a plain vector, order included.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> out;
  for (const auto& it : l) out.push_back(it.text);
  return out;
}

using V = std::vector<std::string>;

// Pins the process-wide format settings for a test and puts them back after.
class EnUsSettings {
 public:
  // The old settings are saved in the initialiser, before the body replaces them.
  EnUsSettings() : saved_(FormatSettings()) { SetFormatSettings(TFormatSettings::EnUS()); }
  ~EnUsSettings() { SetFormatSettings(saved_); }

 private:
  TFormatSettings saved_;
};

}  // namespace

TEST(VariousUtils, PathPieces) {
  struct {
    const char* name;
    const char *ext, *ext_no_dot, *no_ext;
  } rows[] = {
      {"a/b.tar.gz", ".gz", "gz", "a/b.tar"}, {"readme", "", "", "readme"},
      {"dir.d/file", "", "", "dir"},  // the folder's dot counts for RemoveExtension only
      {".bashrc", ".bashrc", "bashrc", ""},   {"", "", "", ""},
      {"trailing.", ".", "", "trailing"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FileExtension(r.name), r.ext) << r.name;
    EXPECT_EQ(FileExtension(r.name, true), r.ext_no_dot) << r.name;
    EXPECT_EQ(RemoveExtension(r.name), r.no_ext) << r.name;
  }
  // The length is given because the literal holds a NUL; a name with a NUL in it has no extension,
  // even though ".txt" follows.
  EXPECT_EQ(FileExtension(std::string("a\0b.txt", 7)), "");

  // The flag decides whether the trailing delimiter is kept. The root stays "/" either way, since
  // without it nothing would be left, and a bare file name has no folder at all.
  EXPECT_EQ(FileFolder("/a/b/c.txt", false), "/a/b");
  EXPECT_EQ(FileFolder("/a/b/c.txt", true), "/a/b/");
  EXPECT_EQ(FileFolder("/a/b/", false), "/a/b");
  EXPECT_EQ(FileFolder("/c.txt", false), "/");
  EXPECT_EQ(FileFolder("/c.txt", true), "/");
  EXPECT_EQ(FileFolder("c.txt", true), "");
  // Empty, blank and NUL-holding names are errors here, while FileExtension answers them with an
  // empty text.
  for (const std::string& bad : {std::string(), std::string("   "), std::string("a\0b", 3)}) {
    try {
      FileFolder(bad, true);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const EArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid characters in file name");
    }
  }

  // The nine characters that Windows forbids in names are dropped, not replaced, so a name made
  // only of them becomes empty. Blanks stay.
  EXPECT_EQ(CleanFileName("a\\/:*?\"<>|b c.txt"), "ab c.txt");
  EXPECT_EQ(CleanFileName("\\/:*?\"<>|"), "");
}

TEST(VariousUtils, ExtractBetween) {
  const std::string text = "x{ab}y{c";
  size_t cursor = 0;
  EXPECT_EQ(ExtractBetween(text, cursor, U'{', U'}'), "ab");
  // The cursor lands just after the closing brace at index 4, ready for the next call.
  EXPECT_EQ(cursor, 5u);
  // The second brace is never closed, so the rest of the text counts as the content and the cursor
  // goes to the end. Callers that loop until the cursor reaches the end therefore stop.
  EXPECT_EQ(ExtractBetween(text, cursor, U'{', U'}'), "c");
  EXPECT_EQ(cursor, text.size());
  EXPECT_EQ(ExtractBetween(text, cursor, U'{', U'}'), "");
  cursor = 0;
  EXPECT_EQ(ExtractBetween("no braces", cursor, U'{', U'}'), "");
  // Without an opening character the cursor still moves to the end, here 9.
  EXPECT_EQ(cursor, 9u);
  cursor = 0;
  // The delimiters are code points but the cursor counts bytes: three characters of two bytes each
  // put it at 6, before the exclamation mark.
  EXPECT_EQ(ExtractBetween("\xC2\xAB\xC3\xA9\xC2\xBB!", cursor, U'\u00AB', U'\u00BB'), "\xC3\xA9");
  EXPECT_EQ(cursor, 6u);
  // A cursor beyond the end is accepted and finds nothing.
  cursor = 100;
  EXPECT_EQ(ExtractBetween(text, cursor, U'{', U'}'), "");
}

// The first pair of braces is a header that names the values in order; it and any text before it
// are left out of the result. Names are case-sensitive. A name in the header without a value
// becomes empty, a placeholder missing from the header stays as written, and a template with no
// header or an empty one comes back unchanged.
TEST(VariousUtils, FormatTemplate) {
  struct {
    const char* templ;
    V values;
    const char* expected;
  } rows[] = {
      {"{FileName}Logs loaded from path: \"{FileName}\"",
       {"/var/log/qel/"},
       "Logs loaded from path: \"/var/log/qel/\""},
      {"{a,b}{a} and {b}", {"1"}, "1 and "},
      {"{a, \"b c\"}{b c}-{a}-{a}", {"x", "y"}, "y-x-x"},
      {"lead {a}[{a}]", {"v"}, "[v]"},
      {"no header", {"v"}, "no header"},
      {"{}{a}", {"v"}, "{}{a}"},
      {"{a}{A} {b} {", {"v"}, "{A} {b} {"},
      // A value holding a placeholder is inserted as it is, not filled again.
      {"{a,b}{a}|{b}", {"{b}", "2"}, "{b}|2"},
  };
  for (const auto& r : rows) EXPECT_EQ(FormatTemplate(r.templ, r.values), r.expected) << r.templ;
}

TEST(VariousUtils, Versions) {
  // The fields are 8, 8, 6 and 10 bits wide. The low word 0x0C1C splits into 0x0C1C >> 10 = 3 and
  // the remaining 0x1C = 28.
  EXPECT_EQ(PackedVersionToText(0x01000C1C), "1.0.3.28");
  EXPECT_EQ(PackedVersionToText(0xFFFFFFFF), "255.255.63.1023");
  EXPECT_EQ(PackedVersionToText(0), "0.0.0.0");
  // The result is the difference of the first parts that differ, not just a sign: 28 - 3 = 25.
  // Missing parts count as 0, and leading letters and blanks are ignored, so "1 0" reads as 10. A
  // part with a tab inside, or one too large for 32 bits, counts as 0, which is why 4294967296
  // against 1 gives -1.
  struct {
    const char *a, *b;
    int32_t expected;
  } rows[] = {
      {"1.0.17.28", "1.0.17.3", 25}, {"1.2", "1.2.0", 0},     {"1.2", "1.2.1", -1}, {"v2", "2", 0}, {"10", "9", 1},
      {"2.5.1.0", "2.5.1", 0},       {"1 0.2", "10.2", 0},    {"1\t0.2", "0.2", 0}, {"", "", 0},    {"", "0.0.3", -3},
      {"build 7", "7", 0},           {"4294967296", "1", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(CompareVersionText(r.a, r.b), r.expected) << r.a << " vs " << r.b;
}

// Case is ignored, beyond ASCII too. A mask of "*.*" also takes names without a dot, a question
// mark needs exactly one character, and an empty mask matches nothing. "abcb" against "*b" needs
// the star to try again after the first b, because the mask must cover the whole name.
TEST(VariousUtils, MasksMatchLikeWindows) {
  struct {
    const char *name, *mask;
    bool match;
  } rows[] = {
      {"abc.txt", "*.txt", true},
      {"ABC.TXT", "*.txt", true},
      {"abc", "*.*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a.b.c", "*.c", true},
      {"x", "", false},
      {"", "*", true},
      {"aXc", "a*b*c", false},
      {"aXbXc", "a*X*c", true},
      {"abcb", "*b", true},
      {"abc", "*b", false},
      {"unins000.exe", "unins*.exe", true},
      {"unins000.dat", "unins*.exe", false},
      {"\xC3\x89t\xC3\xA9.log", "\xC3\xA9T*", true},  // Été.log against éT*
      {"a", "??", false},
      {"ab", "*?*?*", true},
  };
  for (const auto& r : rows) EXPECT_EQ(MatchesMask(r.name, r.mask), r.match) << r.name << " " << r.mask;
}

// A tree with mixed case, dot names, nested folders and entries that must be skipped. It is built
// anew for each test, so a test may add to it.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("B.TXT", "b");
    dir_.write("a.txt", "a");
    dir_.write("c.log", "c");
    dir_.write(".hidden.txt", "h");
    dir_.write("sub1/deep/target.exe", "t");
    dir_.write("Sub0/x.txt", "x");
    dir_.write(".git/y.txt", "y");
    namespace fs = std::filesystem;
    fs::create_symlink(dir_.path(), dir_.path() / "loop");  // a folder link: never entered
    fs::create_symlink("..", dir_.path() / "sub1" / "up");
    fs::create_symlink(dir_.path() / "a.txt", dir_.path() / "linked.txt");  // a file link: a file
    fs::create_symlink(dir_.path() / "gone", dir_.path() / "dangling.txt");
    ASSERT_EQ(mkfifo(dir_.file("pipe.txt").c_str(), 0600), 0);  // never a file to read
    // Ends with a slash because P() simply joins the two texts.
    root_ = dir_.path().string() + "/";
  }
  std::string P(const std::string& rel) const { return root_ + rel; }

  test::TempDir dir_;
  std::string root_;
};

TEST_F(FolderTree, ListFilesInTreeWalksInNameOrderWithoutFollowingFolderLinks) {
  TStringList list;
  int32_t count = 0;
  ListFilesInTree(list, root_, "*.TXT", 0, true, 0, "", count);
  // Names sort without regard to case, and the files of a folder come before those of its
  // subfolders. The dangling link, the FIFO and everything in .git are left out, while a dot file
  // is listed.
  EXPECT_EQ(Items(list), (V{P(".hidden.txt"), P("a.txt"), P("B.TXT"), P("linked.txt"), P("Sub0/x.txt")}));
  EXPECT_EQ(count, 4);  // the root, Sub0, sub1 and sub1/deep

  // The folder without its trailing delimiter gives the same paths.
  TStringList again;
  count = 0;
  ListFilesInTree(again, dir_.path().string(), "*.txt", 0, true, 0, "", count);
  EXPECT_EQ(Items(again), Items(list));

  TStringList flat;
  count = 0;
  ListFilesInTree(flat, root_, "*", 0, false, 0, "", count);
  EXPECT_EQ(Items(flat), (V{P(".hidden.txt"), P("a.txt"), P("B.TXT"), P("c.log"), P("linked.txt")}));
  EXPECT_EQ(count, 1);
}

TEST_F(FolderTree, ListFilesInTreeLimitsAndFilters) {
  TStringList two;
  int32_t count = 0;
  ListFilesInTree(two, root_, "*", 2, true, 0, "", count);
  EXPECT_EQ(count, 2);  // the root and Sub0
  // The limit counts folders, not files: five files in the root and one in Sub0.
  EXPECT_EQ(two.Count(), 6);

  // The filter is compared with the folder path, including its trailing delimiter and ignoring
  // case. Mode 1 wants it at the end, so "sub1/" does not take in sub1/deep. A folder that fails
  // the filter is still walked through: sub1/deep is reached although neither the root nor sub1
  // matches "/deep".
  struct {
    int32_t mode;
    const char* filter;
    V expected;
  } rows[] = {
      {1, "SUB0/", {P("Sub0/x.txt")}},
      {2, "/deep", {P("sub1/deep/target.exe")}},
      {0, "/no/such/", {}},
      {1, "sub1/", {}},  // sub1 itself holds no file
  };
  for (const auto& r : rows) {
    TStringList list;
    count = 0;
    ListFilesInTree(list, root_, "*.*", 0, true, r.mode, r.filter, count);
    EXPECT_EQ(Items(list), r.expected) << r.filter;
  }
  TStringList prefix;
  count = 0;
  // In mode 0 the path has to begin with the filter, so the root itself as filter lets every
  // folder through.
  ListFilesInTree(prefix, root_, "*.exe", 0, true, 0, root_, count);
  EXPECT_EQ(Items(prefix), (V{P("sub1/deep/target.exe")}));
}

TEST_F(FolderTree, FindFileInTree) {
  std::string found;
  EXPECT_TRUE(FindFileInTree(root_, "TARGET.exe", found));
  EXPECT_EQ(found, P("sub1/deep/target.exe"));
  // The text is input as well as output: a path already in it that matches the name is accepted
  // without a search, as shown further down. It is emptied so that each call really searches.
  found.clear();
  EXPECT_TRUE(FindFileInTree(root_, "*.txt", found));
  EXPECT_EQ(found, P(".hidden.txt"));
  found.clear();
  EXPECT_FALSE(FindFileInTree(root_, "y.txt", found));  // only under a dot folder
  EXPECT_EQ(found, "");
  found = "/elsewhere/unins000.exe";
  EXPECT_TRUE(FindFileInTree(root_, "unins000.exe", found));  // already known
  EXPECT_EQ(found, "/elsewhere/unins000.exe");
  found.clear();
  // A starting folder that does not exist is a plain false, not an error.
  EXPECT_FALSE(FindFileInTree(root_ + "missing/", "*", found));
}

TEST_F(FolderTree, ListFilesAndFolders) {
  TStringList files, folders;
  ListFilesAndFolders(&files, &folders, dir_.path().string(), 0, "", "*.log");
  EXPECT_EQ(Items(files), (V{P("c.log")}));
  // Only one level is read, so sub1/deep is missing. Folder links and dot folders are left out
  // here too.
  EXPECT_EQ(Items(folders), (V{P("Sub0"), P("sub1")}));
  TStringList only;
  // Either list may be null when the caller does not want it. The filter also limits which folders
  // are reported.
  ListFilesAndFolders(nullptr, &only, root_, 2, "/SUB1", "*");
  EXPECT_EQ(Items(only), (V{P("sub1")}));
}

TEST_F(FolderTree, UnreadableFoldersAreSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  dir_.write("locked/inner.txt", "i");
  // With mode 0 the folder can be neither listed nor entered; the walk has to go on without
  // raising.
  ASSERT_EQ(chmod(dir_.file("locked").c_str(), 0), 0);
  TStringList list;
  int32_t count = 0;
  ListFilesInTree(list, root_, "inner.txt", 0, true, 0, "", count);
  EXPECT_EQ(list.Count(), 0);
  std::string found;
  EXPECT_FALSE(FindFileInTree(root_, "inner.txt", found));
}

TEST(VariousUtils, NumbersAndBits) {
  EXPECT_EQ(AlignUp(17, 16), 32u);
  EXPECT_EQ(AlignUp(32, 16), 32u);
  EXPECT_EQ(AlignUp(0, 16), 0u);
  // -1 is taken as 0xFFFFFFFF; adding 15 wraps to 14, and clearing the low four bits leaves 0.
  EXPECT_EQ(AlignUp(-1, 16), 0u);
  EXPECT_EQ(AlignUp(1, 4096), 4096u);
  EXPECT_EQ(AlignUp(0x7FFFFFFF, 2), 0x80000000u);
  // The alignment comes first here, the other way round from AlignUp.
  EXPECT_EQ(AlignUp64(16, 0), 0);
  EXPECT_EQ(AlignUp64(16, 17), 32);
  EXPECT_EQ(AlignUp64(4096, 0x100000001), 0x100001000);
  EXPECT_EQ(AlignUp64(16, 0xFFFFFFF1), 0x100000000);  // the carry reaches the high word
  // Rounds towards positive infinity for negative values as well, so -17 goes up to -16 and not
  // down to -32.
  EXPECT_EQ(AlignUp64(16, -17), -16);
  EXPECT_EQ(ShiftRightSigned(-16, 2), -4);
  EXPECT_EQ(ShiftRightSigned(-1, 31), -1);
  // Only the low five bits of the count are used: 33 acts as 1.
  EXPECT_EQ(ShiftRightSigned(8, 33), 4);
  EXPECT_EQ(ShiftRightSigned(0x40000000, 30), 1);
  EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
  const char a[] = "abcdef", b[] = "abcdeg";
  EXPECT_TRUE(SameBytes(a, b, 5));
  EXPECT_FALSE(SameBytes(a, b, 6));
  // A count of zero or less compares nothing and reports equality, so null pointers are allowed
  // with it.
  EXPECT_TRUE(SameBytes(nullptr, nullptr, 0));
  EXPECT_TRUE(SameBytes(a, b, -3));
}

// The zero bits before the first set bit of the first byte give the length, and that marker bit is
// not part of the value: 0x40 0x01 has one zero, so two bytes and the value 1. 0x1A has three, so
// four bytes, and loses its marker to become 0x0A. A first byte of 0 means that eight full bytes
// follow, nine in all.
TEST(VariousUtils, ReadEbmlVarIntStaysInItsBytes) {
  struct {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t value;
    uint32_t length;
  } rows[] = {
      {{0x81}, true, 1, 1},
      {{0xFE}, true, 0x7E, 1},
      {{0x40, 0x01}, true, 1, 2},
      {{0x7F, 0xFF}, true, 0x3FFF, 2},
      {{0x1A, 0x45, 0xDF, 0xA3}, true, 0x0A45DFA3, 4},
      {{0x21, 0x02, 0x03, 0x99}, true, 0x010203, 3},  // bytes after the integer are not read
      {{0x02, 1, 2, 3, 4, 5, 6}, true, 0x010203040506, 7},
      {{0x01, 1, 2, 3, 4, 5, 6, 7}, true, 0x01020304050607, 8},
      {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, ~uint64_t{0}, 9},
      // Truncated: reported, with the length the integer would need.
      {{0x40}, false, 0, 2},
      {{0x10, 0x01, 0x02}, false, 0, 4},
      {{0x00, 1, 2, 3, 4, 5, 6, 7}, false, 0, 9},
      {{}, false, 0, 1},
  };
  for (const auto& r : rows) {
    // An exactly sized copy lets the address sanitizer see any read past the end.
    std::vector<uint8_t> exact(r.bytes);
    // Starts at 99 so that the failing rows prove the value is set to 0 and not merely left alone.
    uint64_t value = 99;
    uint32_t length = 99;
    EXPECT_EQ(ReadEbmlVarInt(exact.data(), exact.size(), value, length), r.ok);
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(length, r.length);
  }
  const uint8_t reserved[] = {0xFF};
  uint64_t value;
  uint32_t length;
  try {
    // A single 0xFF, whose value bits are all ones, raises instead of returning false. The
    // two-byte form 0x7F 0xFF is read as an ordinary value in the table above.
    ReadEbmlVarInt(reserved, 1, value, length);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.ShortText(), "ebml reserved");
    EXPECT_NE(std::string(e.what()).find("various_utils"), std::string::npos);
  }
}

// The local part is a series of atoms or quoted texts joined by single dots. The domain needs at
// least two labels of letters, digits and inner hyphens, so "a-b--c" passes while "exa-" and
// "exam_ple" do not.
TEST(VariousUtils, IsValidEmail) {
  struct {
    const char* address;
    bool valid;
  } rows[] = {
      {"john.smith@example.com", true},
      {"a@b.co", true},
      {"first+tag@mail.example.org", true},
      {"\"quoted \\\"name\\\"\"@example.com", true},
      {"\"a\".b@x-y.z", true},
      {"x@a-b--c.de", true},
      {"user@localhost", false},  // one label
      {"user@exa-.com", false},   // label ends with a hyphen
      {"a..b@example.com", false},
      {"user@.example.com", false},
      {".user@example.com", false},
      {"user.@example.com", false},
      {"user@example.com.", false},
      {"user@exam_ple.com", false},
      {"@example.com", false},
      {"user@@example.com", false},
      {"", false},
      {"us er@example.com", false},
      {"\"open@example.com", false},
      {"\xC3\xA9l\xC3\xA8ve@example.com", true},  // Latin-1 letters are atoms
      {"\xE2\x82\xAC@example.com", false},        // characters above U+00FF are not
  };
  for (const auto& r : rows) EXPECT_EQ(IsValidEmail(r.address), r.valid) << r.address;
}

TEST(VariousUtils, FormatSecondsAndDebugOutput) {
  // The expected texts contain a decimal point and colons, which come from the format settings, so
  // these must not depend on the machine's locale.
  EnUsSettings us;
  // This name is recognised as a format of its own and gives plain seconds with six decimals.
  EXPECT_EQ(FormatSeconds("SECONDS_DEBUG_FORMAT", 1.5), "1.500000");
  // Rounds to zero and must then lose its minus sign.
  EXPECT_EQ(FormatSeconds("SECONDS_DEBUG_FORMAT", -0.0000004), "0.000000");
  // 3725 = 3600 + 2 * 60 + 5.
  EXPECT_EQ(FormatSeconds("hh:nn:ss", 3725), "01:02:05");
  EXPECT_EQ(FormatSeconds("nn:ss.zzz", 61.25), "01:01.250");

  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  DebugOutput("plain");
  DebugOutputFmt("%d items in %s", 3, "box");
  SetDebugOutputHook(nullptr);
  EXPECT_EQ(lines, (V{"plain", "3 items in box"}));
}

// A text from outside in a debug line (a file name, a server's answer)
// cannot split the line or reach the terminal as a control character.
TEST(VariousUtils, DebugOutputKeepsEachLineOneLineOfPlainText) {
  // Line feed, carriage return and tab get their short escapes, other control characters a
  // hexadecimal one. C1 controls and bytes that are not valid UTF-8 are escaped byte by byte,
  // while other valid UTF-8 passes unchanged. Since backslashes are not doubled, the output cannot
  // be turned back into the input with certainty.
  const std::pair<std::string, std::string> rows[] = {
      {"a\nFile left out: b", "a\\nFile left out: b"},
      {"cr\r tab\t", "cr\\r tab\\t"},
      {"esc \x1B[2J bell \x07 del \x7F", "esc \\x1B[2J bell \\x07 del \\x7F"},
      {std::string("nul \0 end", 9), "nul \\x00 end"},
      {"Bild \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\x84 \xEF\xBF\xBD", "Bild \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x93\x84 \xEF\xBF\xBD"},
      {"C1 \xC2\x9B NEL \xC2\x85", "C1 \\xC2\\x9B NEL \\xC2\\x85"},
      {"latin-1 caf\xE9 cut \xE2\x82", "latin-1 caf\\xE9 cut \\xE2\\x82"},
      {"C:\\Users\\x", "C:\\Users\\x"},  // backslashes of paths stay as they are
  };
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
  for (const auto& [text, line] : rows) DebugOutput(text);
  // The escaping applies to the finished text, so a line break that comes in through an argument
  // is caught as well.
  DebugOutputFmt("File left out of the report (%s): %s", "cannot be read", "x\ny.log");
  SetDebugOutputHook(nullptr);
  // Checked before the loop indexes the lines: one line per text and one for the formatted call.
  ASSERT_EQ(lines.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i], rows[i].second) << rows[i].second;
  EXPECT_EQ(lines.back(), "File left out of the report (cannot be read): x\\ny.log");
}
