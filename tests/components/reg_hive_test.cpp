// The hive text forms: what is read from each, what is written back, and what
// happens to broken files.
#include "components/reg_hive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/registry.h"
#include "rtl/strings.h"

namespace qel {
namespace {

// Takes ints so that byte values above 127 and character constants can be listed without a cast at
// each use; a value above 255 would lose its upper bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> out;
  for (int v : b) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Every character of the literal, inner and last zeros included (but not the
// literal's own terminator).
template <size_t N>
std::vector<uint8_t> Utf16(const char16_t (&s)[N]) {
  std::vector<uint8_t> out;
  // N counts the literal's own terminator, so the loop stops one short of it. A literal
  // u"one\0two\0\0" has N = 10 and yields 9 units, that is 18 bytes, the two written zeros among
  // them.
  for (size_t i = 0; i + 1 < N; ++i) {
    const char16_t c = s[i];
    // The low byte goes first, as registry data holds UTF-16: U+00E9 becomes e9 00.
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// Takes the array and not a pointer, so that the length comes from the type: a std::string made
// from a plain const char* would end at the first zero byte, and the tests need text with zeros
// inside.
template <size_t N>
std::string Raw(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// Gives the list form used after "hex:" in a hive file, two lower-case digits a byte with commas
// only between them: {1, 0xfe} becomes "01,fe" and no data an empty string. It never wraps a line.
std::string Hex(const std::vector<uint8_t>& data) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", data[i]);
    out += (i ? "," : "") + std::string(b);
  }
  return out;
}

// Joins with single backslashes, not with the doubled ones of Wine's key lines. The separator is
// left out while the result is still empty, so an empty path gives "" and a leading empty name
// would leave no trace.
std::string JoinPath(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& name : path) out += (out.empty() ? "" : "\\") + name;
  return out;
}

std::string ToUtf16LeWithBom(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  // RegStringData supplies the UTF-16 conversion, low byte first, which fits the byte order mark
  // put in front. The fixtures therefore depend on that helper, which StringDataHelpers checks by
  // itself.
  for (uint8_t b : RegStringData(utf8)) out += static_cast<char>(b);
  out.resize(out.size() - 2);  // RegStringData adds a terminating zero
  return out;
}

// One value as the reader must hand it out: the name in UTF-8, the data as raw registry bytes.
// String data includes its terminating zeros, so a reader that dropped or doubled one would fail
// the comparison.
struct Expected {
  const char* name;
  uint32_t type;
  std::vector<uint8_t> data;
};

// The same values in every form: each type, a default value, escapes and a
// name outside ASCII ("Café").
const std::vector<Expected>& ExpectedValues() {
  // Built once and returned by reference for the whole run. The order matters: ExpectValues
  // compares by position, so an entry added here needs its line at the same place in both WineText
  // and RegeditText.
  static const std::vector<Expected> values = {
      {"", REG_SZ, Utf16(u"Default text\0")},
      {"Language", REG_DWORD, Bytes({2, 0, 0, 0})},
      {"Path", REG_EXPAND_SZ, Utf16(u"%ProgramFiles%\\Qel\0")},
      {"List", REG_MULTI_SZ, Utf16(u"one\0two\0\0")},
      {"Big", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})},
      {"Blob", REG_BINARY, Bytes({0,  1,  2,  0xfe, 0xff, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                  13, 14, 15, 16,   17,   18, 19, 20, 21, 22, 23, 24, 25, 26})},
      {"Nothing", REG_NONE, {}},
      {"Caf\xC3\xA9", REG_SZ, Utf16(u"na\u00efve \"quoted\" \\ end\0")},
  };
  return values;
}

std::string WineText() {
  // Each backslash of the file is doubled again by the C++ literal, so the key line holds two
  // between names. In "List" the text ends in one \0 while the expected data ends in two zeros:
  // the list's closing zero is not written in this form. "Blob" runs over a continued line, 23
  // bytes and then 6, to make the reader join them.
  return "WINE REGISTRY Version 2\n"
         ";; All keys relative to \\\\Machine\n"
         "\n"
         "#arch=win64\n"
         "\n"
         "[Software\\\\QEL\\\\QelRep] 1700000000\n"
         "#time=1da1b2c3d4e5f60\n"
         "@=\"Default text\"\n"
         "\"Language\"=dword:00000002\n"
         "\"Path\"=str(2):\"%ProgramFiles%\\\\Qel\"\n"
         "\"List\"=str(7):\"one\\0two\\0\"\n"
         "\"Big\"=hex(b):01,00,00,00,00,00,00,80\n"
         "\"Blob\"=hex:00,01,02,fe,ff,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
         "  15,16,17,18,19,1a\n"
         "\"Nothing\"=hex(0):\n"
         "\"Caf\\xe9\"=\"na\\xefve \\\"quoted\\\" \\\\ end\"\n";
}

// The regedit forms, in the machine hive.
std::string RegeditText(bool v4) {
  // REGEDIT4 holds the hex data of string types as ANSI bytes, version 5 as UTF-16. The same list
  // is thus 9 bytes in the one and 18 in the other, and the reader must widen the first to arrive
  // at the same ExpectedValues.
  const std::vector<uint8_t> path = v4 ? std::vector<uint8_t>{'%', 'P', 'r', 'o', 'g',  'r', 'a', 'm', 'F', 'i',
                                                              'l', 'e', 's', '%', '\\', 'Q', 'e', 'l', 0}
                                       : Utf16(u"%ProgramFiles%\\Qel\0");
  const std::vector<uint8_t> list =
      v4 ? std::vector<uint8_t>{'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0} : Utf16(u"one\0two\0\0");
  // The conversion to std::string is needed for the sums that follow, since the choice alone gives
  // a plain pointer, to which a literal cannot be added.
  return std::string(v4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00") +
         "\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\QEL\\QelRep]\r\n"
         "@=\"Default text\"\r\n"
         "\"Language\"=dword:00000002\r\n"
         "\"Path\"=hex(2):" +
         Hex(path) +
         "\r\n"
         "\"List\"=hex(7):" +
         Hex(list) +
         "\r\n"
         "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
         "\"Blob\"=hex:00,01,02,fe,ff,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,\\\r\n"
         "  13,14,15,16,17,18,19,1a\r\n"
         "\"Nothing\"=hex(0):\r\n"
         "\"Caf\xC3\xA9\"=\"na\xC3\xAFve \\\"quoted\\\" \\\\ end\"\r\n";
}

// Covers just what RegeditText needs: ASCII, and the characters U+00C0 to U+00FF, whose UTF-8 form
// is 0xC3 and one more byte and whose Windows-1252 byte equals the code point. For "é", C3 A9, the
// result is 0x40 + 0xA9 = 0xE9. Other multi-byte characters would be copied through unconverted,
// so a fixture with them needs more here.
std::string Utf8ToCp1252(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Without the unsigned type the comparison with 0xC3 would never hold where char is signed.
    const auto c = static_cast<uint8_t>(s[i]);
    if (c == 0xC3)
      out += static_cast<char>(0x40 + static_cast<uint8_t>(s[++i]));  // é, ï
    else
      out += s[i];
  }
  return out;
}

// One file form with what Parse must recognise in it. The label also serves as the file name given
// to Parse, so a reported problem names the form.
struct FormCase {
  const char* label;
  std::string bytes;
  RegHiveFormat format;
  RegHiveEncoding encoding;
};

// Version 5 comes twice, as UTF-16 with a byte order mark and as UTF-8 without one, so format and
// encoding are checked apart from each other. The strings are built anew on each call, so a test
// may hold on to its own copy.
std::vector<FormCase> Forms() {
  return {
      {"wine", WineText(), RegHiveFormat::kWine, RegHiveEncoding::kUtf8},
      {"regedit4", Utf8ToCp1252(RegeditText(true)), RegHiveFormat::kRegedit4, RegHiveEncoding::kAnsi},
      {"regedit5-utf16", ToUtf16LeWithBom(RegeditText(false)), RegHiveFormat::kRegedit5, RegHiveEncoding::kUtf16Le},
      {"regedit5-utf8", RegeditText(false), RegHiveFormat::kRegedit5, RegHiveEncoding::kUtf8},
  };
}

// Looks the key up in another case than any of the files spell it, so it tests case-blind lookup
// along with the values. A failed ASSERT leaves just this function; the calling test goes on to
// its next form.
void ExpectValues(const RegHive& hive, const std::string& label) {
  const RegHiveKey* key = hive.FindKey({"SOFTWARE", "qel", "QELREP"});
  ASSERT_NE(key, nullptr) << label;
  const auto& expected = ExpectedValues();
  // The sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(key->values().size(), expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    const RegHiveValue& v = key->values()[i];
    EXPECT_EQ(v.name, expected[i].name) << label;
    EXPECT_EQ(v.type, expected[i].type) << label << " " << v.name;
    EXPECT_EQ(v.data, expected[i].data) << label << " " << v.name;
  }
}

TEST(RegHive, ReadsEveryValueTypeInEveryForm) {
  for (const FormCase& form : Forms()) {
    const auto hive = RegHive::Parse(form.bytes, RegHiveRoot::kMachine, form.label);
    // The streamed part is evaluated only when the check fails, that is when there is a first
    // problem; front() is therefore not called on an empty list.
    EXPECT_TRUE(hive->problems().empty()) << form.label << ": " << hive->problems().front();
    EXPECT_EQ(hive->format(), form.format) << form.label;
    EXPECT_EQ(hive->encoding(), form.encoding) << form.label;
    ExpectValues(*hive, form.label);
  }
}

TEST(RegHive, UnchangedHiveIsWrittenBackByteForByte) {
  for (const FormCase& form : Forms()) {
    const auto hive = RegHive::Parse(form.bytes, RegHiveRoot::kMachine, form.label);
    std::string out, error;
    // An empty message stands for success here and in the other tests that write a hive.
    error = hive->Serialize(out).message();
    ASSERT_TRUE(error.empty()) << form.label << ": " << error;
    EXPECT_EQ(out, form.bytes) << form.label;
  }
}

TEST(RegHive, ChangedValuesSurviveWriteAndRereadInEveryForm) {
  for (const FormCase& form : Forms()) {
    auto hive = RegHive::Parse(form.bytes, RegHiveRoot::kMachine, form.label);
    RegHiveKey* key = hive->FindKey({"Software", "QEL", "QelRep"});
    ASSERT_NE(key, nullptr);
    // Rewrite every value so that each is formatted anew, and add a few.
    for (const Expected& e : ExpectedValues()) key->SetValue(e.name, e.type, e.data);
    // Not a whole string (REGEDIT4 holds string types as ANSI text, so it cannot).
    if (form.format != RegHiveFormat::kRegedit4) key->SetValue("Odd", REG_SZ, Bytes({'a', 0, 'b'}));
    // Four units, of which only the last is the terminator. The text forms must carry the inner
    // zero without ending the string there; the comparison of data after the reread shows it if
    // they do not.
    key->SetValue("Nul", REG_SZ, Utf16(u"a\0b\0"));  // an inner zero
    key->SetValue("Ctl", REG_SZ, Utf16(u"tab\there\r\nline\0"));
    // Two bytes do not fill the 32 bits of a dword: line, so the writer has to keep both type and
    // length some other way; padding to four bytes would show as a difference below.
    key->SetValue("Short", REG_DWORD, Bytes({1, 2}));
    key->SetValue("BigEndian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 1}));
    // Creates the missing parent "New" as well. The pointer "key" is used again after this and the
    // next call, so adding keys must leave the pointers already handed out valid.
    RegHiveKey* fresh = hive->CreateKey({"Software", "QEL", "New", "Deep"});
    ASSERT_NE(fresh, nullptr);
    // With neither values nor subkeys, this key exists in the file only through its own key line,
    // so a writer that skipped empty keys would lose it.
    hive->CreateKey({"Software", "QEL", "Empty"});
    std::string out, error;
    error = hive->Serialize(out).message();
    ASSERT_TRUE(error.empty()) << form.label << ": " << error;
    const auto again = RegHive::Parse(out, RegHiveRoot::kMachine, "again");
    ASSERT_TRUE(again->problems().empty()) << form.label << ": " << again->problems().front() << "\n" << out;
    // The rewrite must stay in the form it was read from: a changed REGEDIT4 file is not turned
    // into version 5, nor UTF-16 into UTF-8.
    EXPECT_EQ(again->format(), form.format);
    EXPECT_EQ(again->encoding(), form.encoding);
    const RegHiveKey* back = again->FindKey({"Software", "QEL", "QelRep"});
    ASSERT_NE(back, nullptr);
    // Compared with the changed key and not with a fixed number, as the forms differ: the 8
    // expected values and 5 added ones make 13, but 12 in REGEDIT4, where "Odd" is left out.
    ASSERT_EQ(back->values().size(), key->values().size()) << form.label;
    for (size_t i = 0; i < key->values().size(); ++i) {
      EXPECT_EQ(back->values()[i].name, key->values()[i].name) << form.label;
      EXPECT_EQ(back->values()[i].type, key->values()[i].type) << form.label << " " << key->values()[i].name;
      EXPECT_EQ(back->values()[i].data, key->values()[i].data) << form.label << " " << key->values()[i].name;
    }
    EXPECT_NE(again->FindKey({"Software", "QEL", "New", "Deep"}), nullptr) << form.label;
    EXPECT_NE(again->FindKey({"Software", "QEL", "Empty"}), nullptr) << form.label << "\n" << out;
  }
}

TEST(RegHive, WineEscapesAreThoseWineWrites) {
  // A hive made without a file has no form to keep and is written in Wine's.
  RegHive hive(RegHiveRoot::kUser);
  RegHiveKey* key = hive.CreateKey({"Software", "K[1]"});
  // "é" before a hex digit takes four digits so that it is read back alone.
  key->SetValue("caf\xC3\xA9", REG_SZ,
                Utf16(u"\u00e9a \u00e9z \x1b\x01"
                      u"7 \"q\" \\ \U0001F600\0"));
  key->SetValue("m", REG_MULTI_SZ, Utf16(u"a\0b\0\0"));
  key->SetValue("", REG_EXPAND_SZ, Utf16(u"%TEMP%\0"));
  std::string out, error;
  error = hive.Serialize(out).message();
  ASSERT_TRUE(error.empty());
  // Cuts the output at the end of the line that contains "relative", which leaves the two header
  // lines: the version and the root that the keys are relative to.
  EXPECT_EQ(out.substr(0, out.find('\n', out.find("relative"))),
            "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000");
  // Brackets inside a key name are escaped, since a bare one could be taken for the end of the key
  // line. The blank after the closing bracket leads to the modification time, which differs from
  // run to run and so is not compared.
  EXPECT_NE(out.find("\n\n[Software\\\\K\\[1\\]] "), std::string::npos) << out;
  EXPECT_NE(out.find("\n#time="), std::string::npos);
  // The length of an escape depends on what follows. "é" before "a" is \x00e9 because "a" would be
  // read as a further hex digit, but before "z" the short \xe9 will do. Byte 1 before "7" is \001
  // in full, as \17 would be another character. The emoji lies outside the 16-bit range and
  // appears as its two surrogates, d83d and de00.
  EXPECT_NE(out.find("\n\"caf\\xe9\"=\"\\x00e9a \\xe9z \\e\\0017 \\\"q\\\" \\\\ \\xd83d\\xde00\"\n"), std::string::npos)
      << out;
  // The data ends in two zeros but the text in one \0; the reader supplies the last, as in
  // WineText.
  EXPECT_NE(out.find("\n\"m\"=str(7):\"a\\0b\\0\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n@=str(2):\"%TEMP%\"\n"), std::string::npos) << out;
  const auto again = RegHive::Parse(out, RegHiveRoot::kUser, "again");
  ASSERT_TRUE(again->problems().empty());
  // The name is asked for with a capital "É", so case is ignored outside ASCII too.
  EXPECT_EQ(again->FindKey({"software", "k[1]"})->FindValue("CAF\xC3\x89")->data, key->FindValue("caf\xC3\xA9")->data);
}

TEST(RegHive, WineHexValuesWrapAsWineWrapsThem) {
  RegHive hive(RegHiveRoot::kMachine);
  // On one line this would take 8 characters for the name and type and 119 for the 40 bytes, 127
  // in all, so the writer has to break it.
  hive.CreateKey({"K"})->SetValue("v", REG_BINARY, std::vector<uint8_t>(40, 0xab));
  std::string out, error;
  error = hive.Serialize(out).message();
  ASSERT_TRUE(error.empty());
  const size_t at = out.find("\"v\"=hex:");
  ASSERT_NE(at, std::string::npos);
  const std::string first = out.substr(at, out.find('\n', at) - at);
  // The limit of 80 includes the backslash that continues the line. The next line must then begin
  // with two blanks and go on with whole bytes.
  EXPECT_LE(first.size(), 80u);
  EXPECT_EQ(first.back(), '\\');
  EXPECT_EQ(out.substr(out.find('\n', at) + 1, 4), "  ab");
}

TEST(RegHive, KeysAndValuesKeepFileOrderAndIgnoreCase) {
  const auto hive = RegHive::Parse(
      "WINE REGISTRY Version 2\n\n"
      "[A\\\\Zeta]\n\"z\"=\"1\"\n\"B\"=\"2\"\n\"a\"=\"3\"\n"
      "[A\\\\alpha]\n"
      "[A\\\\Mid]\n"
      "[a\\\\ZETA]\n\"Z\"=\"4\"\n",
      RegHiveRoot::kMachine, "order");
  ASSERT_TRUE(hive->problems().empty());
  // The parent "A" has no key line of its own; it exists because the keys below it do.
  const RegHiveKey* a = hive->FindKey({"a"});
  ASSERT_NE(a, nullptr);
  std::vector<std::string> names;
  for (const RegHiveKey& k : a->subkeys()) names.emplace_back(k.name());
  // Sorted order would be alpha, Mid, Zeta, so this tells file order from a sorted list. The last
  // key line, [a\\ZETA], adds no fourth entry: it reopens the first key and leaves it in its
  // place.
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  const RegHiveKey* zeta = hive->FindKey({"A", "zeta"});
  names.clear();
  for (const auto& v : zeta->values()) names.push_back(v.name);
  // A later line for "Z" replaces the value where it stands, under its first spelling.
  EXPECT_EQ(names, (std::vector<std::string>{"z", "B", "a"}));
  EXPECT_EQ(RegDataToString(zeta->FindValue("Z")->data), "4");
}

// A value named again in another spelling keeps its first spelling with the
// last data, as Windows keeps it; a rewrite of the key says the same, and so
// does a key named twice, which is always written anew, merged.
TEST(RegHive, ValuesNamedTwiceInCaseVariantsReadTheSameAfterARewrite) {
  // Each form holds both kinds of repetition: in K a value named twice under one key line, in
  // Twice a key named twice with a value in each part. The letters differ in case each time, so
  // that it shows which spelling is kept.
  const struct {
    const char* label;
    std::string bytes;
  } forms[] = {
      {"wine",
       "WINE REGISTRY Version 2\n\n[K]\n\"Mixed\"=\"first\"\n\"MIXED\"=\"second\"\n"
       "[Twice]\n\"a\"=\"1\"\n[TWICE]\n\"A\"=\"3\"\n"},
      {"regedit5",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Mixed\"=\"first\"\r\n"
       "\"MIXED\"=\"second\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Twice]\r\n\"a\"=\"1\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\TWICE]\r\n\"A\"=\"3\"\r\n"},
      {"regedit4",
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"Mixed\"=\"first\"\r\n\"MIXED\"=\"second\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\Twice]\r\n\"a\"=\"1\"\r\n\r\n[HKEY_LOCAL_MACHINE\\TWICE]\r\n\"A\"=\"3\"\r\n"},
  };
  // Run on the hive as read and again on the reread one, so both must give the same answers. It
  // looks at position 0 and not at the size of K, because "other" has been added there by the
  // second run.
  auto expect_answers = [](const RegHive& hive, const char* label) {
    const RegHiveKey* k = hive.FindKey({"k"});
    const RegHiveKey* twice = hive.FindKey({"twice"});
    ASSERT_TRUE(k && twice) << label;
    ASSERT_FALSE(k->values().empty()) << label;
    EXPECT_EQ(k->values()[0].name, "Mixed") << label;
    EXPECT_EQ(RegDataToString(k->values()[0].data), "second") << label;
    ASSERT_EQ(twice->values().size(), 1u) << label;
    EXPECT_EQ(twice->values()[0].name, "a") << label;
    EXPECT_EQ(RegDataToString(twice->values()[0].data), "3") << label;
  };
  for (const auto& form : forms) {
    auto hive = RegHive::Parse(form.bytes, RegHiveRoot::kMachine, form.label);
    ASSERT_TRUE(hive->problems().empty()) << form.label << ": " << hive->problems().front();
    expect_answers(*hive, form.label);
    hive->FindKey({"K"})->SetValue("other", REG_DWORD, Bytes({1, 0, 0, 0}));  // K is written anew
    std::string out, error;
    error = hive->Serialize(out).message();
    ASSERT_TRUE(error.empty()) << error;
    const auto again = RegHive::Parse(out, RegHiveRoot::kMachine, "again");
    ASSERT_TRUE(again->problems().empty()) << again->problems().front();
    expect_answers(*again, form.label);
    // Checks the text itself: had both lines been written, the reread tree would look the same,
    // since the later line would again replace the data of the first.
    EXPECT_EQ(out.find("MIXED"), std::string::npos) << out;
  }
}

// Keys are found through one index of the whole hive: every key stays
// findable, in any case, while others around it are removed and added.
TEST(RegHive, EveryKeyStaysFindableThroughRemovalsAndAdditions) {
  RegHive hive(RegHiveRoot::kMachine);
  const std::string long_name(20000, 'n');  // longer than a chunk of the names' store
  ASSERT_NE(hive.CreateKey({long_name}), nullptr);
  // One parent is ASCII and one Cyrillic, so that the index has to fold case in both when it is
  // asked with changed letters.
  const std::string parents[] = {"Software", "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"};  // and Ключ
  // A key that was created, with whether it is expected to be gone after the deletions.
  struct Entry {
    std::vector<std::string> path;
    bool removed;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Every fourth key goes, with the key below it.
    const bool removed = i % 4 == 2;
    // Even numbers go under Software and odd ones under the other parent. The numbers with i % 4
    // == 2 are all even, so removals happen under Software alone, while the keys of the other
    // parent must stay findable through them.
    const std::string& parent = parents[i % 2];
    entries.push_back({{parent, "Key" + std::to_string(i)}, removed});
    // A subkey shares the fate of its parent: for i = 10 both Key10 and Key10\Sub are marked
    // removed, for i = 20 both stay.
    if (i % 5 == 0) entries.push_back({{parent, "Key" + std::to_string(i), "Sub"}, removed});
  }
  for (const Entry& e : entries) ASSERT_NE(hive.CreateKey(e.path), nullptr);
  for (const Entry& e : entries)
    if (e.removed && e.path.size() == 2) {
      // Only paths of two names are deleted; the "Sub" entries must vanish with their parent. The
      // parent's name is given in upper case, so deletion too has to ignore case.
      EXPECT_TRUE(hive.DeleteKey({AnsiUpperCase(e.path[0]), e.path[1]}));
    }
  ASSERT_NE(hive.CreateKey({"SOFTWARE", "key2"}), nullptr);  // a removed name comes back, last
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string> asked;
    // The turn from upper to lower case follows the position in entries, which is not the key's
    // number, because the "Sub" entries are counted in between.
    for (const std::string& name : entries[i].path) asked.push_back(i % 2 ? AnsiUpperCase(name) : AnsiLowerCase(name));
    // Key2 is marked removed but was created again, so it must be found after all. It never had a
    // subkey, as 2 is not a multiple of 5, and needs no exception for one.
    const bool back = entries[i].path == std::vector<std::string>{"Software", "Key2"};
    EXPECT_EQ(hive.FindKey(asked) != nullptr, !entries[i].removed || back) << JoinPath(entries[i].path);
  }
  std::vector<std::string> names;
  for (const RegHiveKey& k : hive.FindKey({"software"})->subkeys()) names.emplace_back(k.name());
  // Of 1500 even numbers 750 were removed, every second one, and key2 came back: 751. Just the
  // direct subkeys are counted, not the "Sub" keys below them.
  EXPECT_EQ(names.size(), 1500u - 750u + 1u);  // Software holds the even keys
  EXPECT_EQ(names.front(), "Key0");
  EXPECT_EQ(names.back(), "key2");
  EXPECT_EQ(hive.FindKey({long_name})->name(), long_name);
}

TEST(RegHive, RegeditDeletionsAndOtherRoots) {
  // Deletions act on what the file has said so far: "a"=- takes back a value set two lines
  // earlier, and [-...\Gone] removes a key that exists only as the parent of Child, with Child in
  // it.
  const auto hive = RegHive::Parse(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Gone\\Child]\r\n\"x\"=\"1\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Keep]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\"a\"=-\r\n\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n\r\n"
      "[HKEY_CLASSES_ROOT\\.txt]\r\n@=\"txtfile\"\r\n",
      RegHiveRoot::kMachine, "deletions");
  EXPECT_TRUE(hive->problems().empty());
  EXPECT_EQ(hive->FindKey({"Software", "Gone"}), nullptr);
  const RegHiveKey* keep = hive->FindKey({"Software", "Keep"});
  ASSERT_NE(keep, nullptr);
  ASSERT_EQ(keep->values().size(), 1u);
  EXPECT_EQ(keep->values()[0].name, "b");
  // HKEY_CLASSES_ROOT is read into Software\Classes of the machine hive, so its keys are found
  // there and not under a root of their own.
  const RegHiveKey* txt = hive->FindKey({"Software", "Classes", ".txt"});
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(RegDataToString(txt->FindValue("")->data), "txtfile");

  // The written file no longer needs the deletion, and reads the same.
  std::string out, error;
  error = hive->Serialize(out).message();
  ASSERT_TRUE(error.empty());
  EXPECT_EQ(out.find("[-"), std::string::npos);
  const auto again = RegHive::Parse(out, RegHiveRoot::kMachine, "again");
  EXPECT_TRUE(again->problems().empty());
  EXPECT_EQ(again->FindKey({"Software", "Keep"})->values().size(), 1u);
}

TEST(RegHive, WineStringEscapesReadAsWineReadsThem) {
  const auto hive = RegHive::Parse(
      "WINE REGISTRY Version 2\n"
      "[K]\n"
      "\"c\"=\"\\a\\b\\t\\n\\v\\f\\r\\e|\\101\\0|\\x41\\x00e9\\xe9|\\q\\x|end\"\n"
      "\"s\"=str:\"plain\"\n",
      RegHiveRoot::kMachine, "escapes");
  ASSERT_TRUE(hive->problems().empty());
  const RegHiveKey* k = hive->FindKey({"K"});
  // Shows how far each escape reaches: \101 is octal 65, "A"; \x41 ends at the next backslash;
  // \x00e9 and \xe9 give the same character. An unknown escape such as \q loses its backslash, and
  // \x with no hex digit after it is a plain "x". The bars keep one escape from running into the
  // next.
  EXPECT_EQ(k->FindValue("c")->data, Utf16(u"\a\b\t\n\v\f\r\x1b|A\0|A\u00e9\u00e9|qx|end\0"));
  EXPECT_EQ(k->FindValue("s")->type, REG_SZ);
}

TEST(RegHive, Regedit4TextOutsideItsCodePageCannotBeWritten) {
  auto hive = RegHive::Parse("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"1\"\r\n", RegHiveRoot::kUser, "r4");
  ASSERT_TRUE(hive->problems().empty());
  hive->FindKey({"K"})->SetValue("a", REG_SZ, RegStringData("\xE2\x82\xAC ok"));  // the euro sign is in 1252
  std::string out, error;
  error = hive->Serialize(out).message();
  EXPECT_TRUE(error.empty()) << error;
  // The euro sign, three bytes in UTF-8, is the single byte 0x80 in Windows-1252, and the value is
  // written as a quoted string around it.
  EXPECT_NE(out.find("\"a\"=\"\x80 ok\""), std::string::npos);
  hive->FindKey({"K"})->SetValue("a", REG_SZ, RegStringData("\xE4\xB8\xAD"));  // a CJK character is not
  error = hive->Serialize(out).message();
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(error.empty());
}

TEST(RegHive, UnassignedCp1252BytesSurviveAWrite) {
  // The first five bytes have no character assigned in Windows-1252. They have to map to something
  // that leads back to the same byte, or a file would change merely by being read and written.
  const std::string bytes = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"\x81\x8d\x8f\x90\x9d\xe9\"\r\n";
  auto hive = RegHive::Parse(bytes, RegHiveRoot::kUser, "r4");
  ASSERT_TRUE(hive->problems().empty());
  // Changes the hive without touching K, so the file is put together anew and not simply handed
  // back.
  hive->CreateKey({"Other"})->SetValue("b", REG_DWORD, Bytes({1, 0, 0, 0}));
  std::string out, error;
  error = hive->Serialize(out).message();
  ASSERT_TRUE(error.empty());
  // The new key comes after the old text, so only the first bytes.size() bytes are compared.
  EXPECT_EQ(out.substr(0, bytes.size()), bytes);
}

// A Windows-1252 file is told from a UTF-8 one by its bytes: one that a
// rewrite would leave reading as UTF-8 (here the deletion line that held its
// only byte invalid in UTF-8 goes) is not written, and keeps its text.
TEST(RegHive, Regedit4TextThatWouldReadBackAsUtf8IsNotWritten) {
  // C3 A9 is also valid UTF-8, for "é"; F8 can never occur in UTF-8 and is what marks the file as
  // Windows-1252. It stands in the deletion line alone.
  const std::string bytes = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"caf\xC3\xA9\"=\"1\"\r\n\"gone\xF8\"=-\r\n";
  auto hive = RegHive::Parse(bytes, RegHiveRoot::kUser, "r4");
  ASSERT_TRUE(hive->problems().empty());
  ASSERT_EQ(hive->encoding(), RegHiveEncoding::kAnsi);
  // Each byte is one character in this encoding: C3 is "Ã" and A9 is "©", which the interface
  // returns as four bytes of UTF-8.
  ASSERT_NE(hive->FindKey({"K"})->FindValue("caf\xC3\x83\xC2\xA9"), nullptr);  // "cafÃ©" in Windows-1252
  std::string out, error;
  error = hive->Serialize(out).message();
  ASSERT_TRUE(error.empty());
  EXPECT_EQ(out, bytes);
  // K must now be written anew, without the deletion line. What is left would be valid UTF-8, and
  // the name would read back as "café" instead of "cafÃ©", so Serialize has to refuse.
  hive->FindKey({"K"})->SetValue("b", REG_DWORD, Bytes({1, 0, 0, 0}));
  error = hive->Serialize(out).message();
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
}

// Broken files: each holds a sound key [Good] with "ok"="yes" besides the
// fault; the sound part is loaded and the fault reported.
TEST(RegHive, BrokenFilesLoadTheirSoundPartAndReportTheRest) {
  // The sound key comes first in nearly all cases, so a fault after it tests two things: that Good
  // stays loaded, and that nothing from the broken part is added to it.
  const std::string wine = "WINE REGISTRY Version 2\n\n[Good]\n\"ok\"=\"yes\"\n";
  const std::string r5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Good]\r\n\"ok\"=\"yes\"\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"unterminated string", wine + "\"bad\"=\"no end\n"},
      {"unterminated name", wine + "\"bad=\"x\"\n"},
      {"missing =", wine + "\"bad\" \"x\"\n"},
      {"bad hex", wine + "\"bad\"=hex:01,zz,02\n"},
      {"bad hex type", wine + "\"bad\"=hex(zz):01\n"},
      {"hex type too wide", wine + "\"bad\"=hex(123456789):01\n"},
      {"bad dword", wine + "\"bad\"=dword:123456789\n"},
      {"empty dword", wine + "\"bad\"=dword:\n"},
      {"unknown type", wine + "\"bad\"=qword:1\n"},
      {"junk after value", wine + "\"bad\"=\"x\" junk\n"},
      {"file ends in a continued value", wine + "\"bad\"=hex:01,\\\n"},
      {"key line without bracket", wine + "[Broken\n\"bad\"=\"x\"\n"},
      {"junk after key", wine + "[Broken] 12 junk\n\"bad\"=\"x\"\n"},
      {"value before any key", "WINE REGISTRY Version 2\n\"bad\"=\"x\"\n\n[Good]\n\"ok\"=\"yes\"\n"},
      {"unrecognised line", wine + "garbage here\n"},
      {"invalid UTF-8", wine + "[Broken]\n\"bad\"=\"\xC3\x28\"\n"},
      {"zero byte", wine + Raw("\"bad\"=\"a\0b\"\n")},
      {"huge garbage line", wine + std::string(1 << 20, 'x') + "\n"},
      {"huge unterminated string", wine + "\"bad\"=\"" + std::string(1 << 20, 'y') + "\n"},
      {"deletion in a Wine file", wine + "\"bad\"=-\n"},
      {"nested too deep", wine + "[" +
                              [] {
                                std::string p;
                                // Adds one name and one separator, which Wine's form writes as two
                                // backslashes, so the key line asks for 600 levels. The number has
                                // to stay above the depth the reader allows, or the case would no
                                // longer be a fault.
                                for (int i = 0; i < 600; ++i) p += "k\\\\";
                                return p;
                              }() +
                              "]\n\"bad\"=\"x\"\n"},
      {"other root in a machine hive", r5 + "[HKEY_CURRENT_USER\\Software]\r\n\"bad\"=\"x\"\r\n"},
      {"unknown root", r5 + "[HKEY_NOWHERE\\Software]\r\n\"bad\"=\"x\"\r\n"},
      {"root deletion", r5 + "[-HKEY_LOCAL_MACHINE]\r\n"},
      {"value under a deleted key", r5 + "[-HKEY_LOCAL_MACHINE\\Gone]\r\n\"bad\"=\"x\"\r\n"},
      {"UTF-16 cut in the middle of a character", ToUtf16LeWithBom(r5) + std::string("\x22", 1)},
      {"UTF-16 with an unpaired surrogate", ToUtf16LeWithBom(r5) + std::string("\x00\xD8", 2)},
  };
  for (const Case& c : cases) {
    const auto hive = RegHive::Parse(c.bytes, RegHiveRoot::kMachine, "hive.reg");
    EXPECT_TRUE(hive->damaged()) << c.what;
    if (!hive->problems().empty()) {
      // rfind with position 0 tests for a prefix: the problem must begin with the file name passed
      // to Parse.
      EXPECT_EQ(hive->problems()[0].rfind("hive.reg:", 0), 0u) << c.what;
    }
    const RegHiveKey* good = hive->FindKey({"Good"});
    ASSERT_NE(good, nullptr) << c.what;
    ASSERT_NE(good->FindValue("ok"), nullptr) << c.what;
    EXPECT_EQ(RegDataToString(good->FindValue("ok")->data), "yes") << c.what;
    // Guards against values that land in the wrong key. After a rejected line such as [Broken, the
    // value that follows must be dropped and not go to Good, the last key that was read properly.
    EXPECT_EQ(good->FindValue("bad"), nullptr) << c.what;
  }
}

TEST(RegHive, UnreadableFilesLoadNothing) {
  const std::vector<std::string> cases = {
      "REGEDIT\n[HKEY_LOCAL_MACHINE\\A]\n",           // the old Windows 3.1 form
      "WINE REGISTRY Version 1\n[A]\n\"a\"=\"b\"\n",  // Wine's old form
      Raw("\x89PNG\r\n\x1a\n\0\0"),
  };
  for (const std::string& bytes : cases) {
    const auto hive = RegHive::Parse(bytes, RegHiveRoot::kMachine, "x.reg");
    EXPECT_TRUE(hive->damaged());
    // Two of the cases contain a well-formed key line, so an empty root shows that an unknown
    // header stops the reading and not just that nothing was found.
    EXPECT_TRUE(hive->root().subkeys().empty());
  }
  // An empty file is an empty hive, written anew in Wine's form.
  const auto empty = RegHive::Parse("\n  \n", RegHiveRoot::kMachine, "x.reg");
  EXPECT_FALSE(empty->damaged());
  std::string out, error;
  error = empty->Serialize(out).message();
  ASSERT_TRUE(error.empty());
  EXPECT_EQ(out.rfind("WINE REGISTRY Version 2\n", 0), 0u);
}

// A key Wine marked as a link to the target, its value as Wine stores it.
std::string LinkKey(const std::string& key, const std::string& target, const char* mark = "#link\n") {
  std::vector<uint8_t> data = RegStringData(target);
  data.erase(data.end() - 2, data.end());  // stored without a terminating zero
  // The key is given as the file spells it, with doubled backslashes, the target as a plain
  // registry path that Hex turns into bytes of type 6, a symbolic link. With an empty mark the
  // same value is written but the key is not marked, which the "Plain" case uses.
  return "[" + key + "] 1700000000\n#time=1da1b2c3d4e5f60\n" + mark + "\"SymbolicLinkValue\"=hex(6):" + Hex(data) +
         "\n\n";
}

TEST(RegHive, LinkKeysLeadToTheirTargetInTheSameHive) {
  // Holds a link for each way to succeed or fail: a direct one, a chain, a loop of two, one whose
  // target lies below itself, and targets that are missing, in another hive or not absolute.
  // "Self" would grow by a name at each step and so never repeat a path, which a check for
  // repeated paths alone would miss.
  const std::string machine =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
      "[System\\\\ControlSet001\\\\Services\\\\cdrom] 1700000000\n\"Start\"=dword:00000001\n\n" +
      LinkKey("System\\\\CurrentControlSet", "\\Registry\\Machine\\System\\ControlSet001") +
      LinkKey("System\\\\Chain", "\\REGISTRY\\MACHINE\\system\\currentcontrolset\\Services") +
      LinkKey("System\\\\ChainMissing", "\\Registry\\Machine\\System\\CurrentControlSet\\Nothing") +
      LinkKey("System\\\\LoopA", "\\Registry\\Machine\\System\\LoopB") +
      LinkKey("System\\\\LoopB", "\\Registry\\Machine\\System\\LoopA") +
      LinkKey("System\\\\Self", "\\Registry\\Machine\\System\\Self\\Deeper") +
      LinkKey("System\\\\Dangling", "\\Registry\\Machine\\System\\ControlSet002") +
      LinkKey("System\\\\Outside", "\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software") +
      LinkKey("System\\\\Relative", "System\\ControlSet001") +
      LinkKey("System\\\\Plain", "\\Registry\\Machine\\System\\ControlSet001", "");
  // The target must name this very user to be in the hive: the SID in Here equals the one in the
  // header, while that in OtherUser does not.
  const std::string user =
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "[Software\\\\Real] 1700000000\n\n" +
      LinkKey("Software\\\\Here", "\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software\\Real") +
      LinkKey("Software\\\\OtherUser", "\\Registry\\User\\S-1-5-21-9-9-9-1001\\Software\\Real") +
      LinkKey("Software\\\\Machine", "\\Registry\\Machine\\Software");
  const struct {
    RegHiveRoot root;
    const char* path;
    const char* resolved;  // null: leads nowhere
  } cases[] = {
      {RegHiveRoot::kMachine, "System\\CurrentControlSet", "System\\ControlSet001"},
      {RegHiveRoot::kMachine, "system\\currentcontrolset\\Services\\CDROM", "System\\ControlSet001\\Services\\CDROM"},
      // Below an existing target a missing key is where it would be created.
      {RegHiveRoot::kMachine, "System\\CurrentControlSet\\Services\\New\\Deep",
       "System\\ControlSet001\\Services\\New\\Deep"},
      {RegHiveRoot::kMachine, "System\\Chain\\cdrom", "System\\ControlSet001\\Services\\cdrom"},
      {RegHiveRoot::kMachine, "System\\Plain\\X", "System\\Plain\\X"},  // not marked as a link
      {RegHiveRoot::kMachine, "System\\Missing\\X", "System\\Missing\\X"},
      {RegHiveRoot::kMachine, "", ""},
      {RegHiveRoot::kMachine, "System\\ChainMissing", nullptr},
      {RegHiveRoot::kMachine, "System\\LoopA\\X", nullptr},
      {RegHiveRoot::kMachine, "System\\Self", nullptr},
      {RegHiveRoot::kMachine, "System\\Dangling", nullptr},
      {RegHiveRoot::kMachine, "System\\Dangling\\X", nullptr},
      {RegHiveRoot::kMachine, "System\\Outside", nullptr},
      {RegHiveRoot::kMachine, "System\\Relative", nullptr},
      {RegHiveRoot::kUser, "Software\\Here", "Software\\Real"},
      {RegHiveRoot::kUser, "Software\\OtherUser", nullptr},
      {RegHiveRoot::kUser, "Software\\Machine", nullptr},
  };
  const auto machine_hive = RegHive::Parse(machine, RegHiveRoot::kMachine, "system.reg");
  const auto user_hive = RegHive::Parse(user, RegHiveRoot::kUser, "user.reg");
  ASSERT_TRUE(machine_hive->problems().empty()) << machine_hive->problems().front();
  ASSERT_TRUE(user_hive->problems().empty());
  for (const auto& c : cases) {
    std::vector<std::string> path;
    // Dropping empty names turns the path "" into an empty list, the root itself, instead of one
    // nameless key.
    for (std::string& name : SplitString(c.path, '\\'))
      if (!name.empty()) path.push_back(std::move(name));
    const std::vector<std::string> asked = path;
    const RegHive& hive = c.root == RegHiveRoot::kMachine ? *machine_hive : *user_hive;
    EXPECT_EQ(hive.ResolveLinks(path), c.resolved != nullptr) << c.path;
    // On success the path is rewritten in place. System\Chain\cdrom first becomes
    // system\currentcontrolset\Services\cdrom, and through the second link
    // System\ControlSet001\Services\cdrom. Names after the link keep the spelling asked for, so
    // CDROM stays in capitals. When a link leads nowhere, the path must be left just as it was
    // given, with no half-followed link in it.
    EXPECT_EQ(JoinPath(path), c.resolved ? c.resolved : JoinPath(asked)) << c.path;
  }
  // Links are followed without being changed: the file comes back as read.
  std::string out, error;
  error = machine_hive->Serialize(out).message();
  ASSERT_TRUE(error.empty());
  EXPECT_EQ(out, machine);
}

TEST(RegHive, StringDataHelpers) {
  EXPECT_EQ(RegStringData("a\xC3\xA9"), Bytes({'a', 0, 0xe9, 0, 0, 0}));
  // Reading stops at the first zero character, so the "b" after it is ignored.
  EXPECT_EQ(RegDataToString(Bytes({'a', 0, 0, 0, 'b', 0})), "a");
  EXPECT_EQ(RegDataToString(Bytes({'a', 0, 'b'})), "a");  // an odd last byte is not a character
  EXPECT_EQ(RegDataToMultiString(RegMultiStringData({"one", "two"})), (std::vector<std::string>{"one", "two"}));
  // An empty string ends the list, so "b" is not reached.
  EXPECT_EQ(RegDataToMultiString(Utf16(u"a\0\0b\0")), (std::vector<std::string>{"a"}));
  // Data without any terminator still gives its last string, as stored values need not end in a
  // zero.
  EXPECT_EQ(RegDataToMultiString(Utf16(u"no end")), (std::vector<std::string>{"no end"}));
}

}  // namespace
}  // namespace qel
