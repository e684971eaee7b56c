/*
 * Tests a string list that also serves as a name=value table, a delimited line, a sorted set and a
 * text file. Most cases build a list, change or parse it, and compare its items in order through
 * the two helpers below. Name lookup and sorting ignore case unless the list is made
 * case-sensitive. Misuse of an index or of a sorted list raises EStringListError, while file
 * failures are reported as false.
 */
#include "rtl/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/exceptions.h"
#include "support/test_env.h"

using namespace qel;

namespace {

// Copies the texts in list order and leaves the attached objects out, so two lists can be compared
// as plain vectors.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> out;
  for (const auto& it : l) out.push_back(it.text);
  return out;
}

// The list is unsorted, so items keep the given order and repeated ones stay.
TStringList ListOf(const std::vector<std::string>& items) {
  TStringList l;
  for (const auto& s : items) l.Add(s);
  return l;
}

using V = std::vector<std::string>;

}  // namespace

TEST(TStringList, ValuesTakeTheFirstNameIgnoringCase) {
  TStringList l = ListOf({"A=1", "a=2", "b=x=y", "plain", "=empty name", "c="});
  EXPECT_EQ(l.Values("a"), "1");
  EXPECT_EQ(l.Values("A"), "1");
  EXPECT_EQ(l.Values("B"), "x=y");
  // An item without '=' has no name, so this looks the same as a missing name.
  EXPECT_EQ(l.Values("plain"), "");
  EXPECT_EQ(l.Values("missing"), "");
  // Matches "=empty name" and not "plain", although Names() gives an empty string for both: a
  // lookup needs the '='.
  EXPECT_EQ(l.Values(""), "empty name");
  EXPECT_EQ(l.IndexOfName("C"), 5);
  EXPECT_EQ(l.Names(1), "a");
  EXPECT_EQ(l.Names(3), "");
  EXPECT_EQ(l.ValueFromIndex(2), "x=y");

  l.SetValue("A", "9");    // rewritten in place
  l.SetValue("new", "v");  // appended
  // Setting an empty value deletes the line. "c=" below stays because it was added as an item and
  // not set.
  l.SetValue("b", "");     // removed
  EXPECT_EQ(Items(l), (V{"A=9", "a=2", "plain", "=empty name", "c=", "new=v"}));

  TStringList cs = ListOf({"A=1", "a=2"});
  cs.SetCaseSensitive(true);
  EXPECT_EQ(cs.Values("a"), "2");
}

TEST(TStringList, DelimitedTextQuotesWhatNeedsIt) {
  struct {
    V items;
    char delimiter;
    const char* text;
  } rows[] = {
      {{"a", "b c", "d\"e", "f,g", ""}, ',', "a,\"b c\",\"d\"\"e\",\"f,g\","},
      {{"x;y", "p q", "r,s", "plain"}, ';', "\"x;y\";\"p q\";r,s;plain"},
      {{""}, ',', "\"\""},
      {{}, ',', ""},
      {{"", ""}, ',', ","},
      {{"tab\there"}, ',', "\"tab\there\""},
      {{"\xC3\xA9t\xC3\xA9"}, ',', "\xC3\xA9t\xC3\xA9"},
  };
  // Items with a space, control character, quote or the current delimiter are quoted, and inner
  // quotes doubled. With ';' the text "r,s" therefore stays bare. A single empty item is written
  // as two quotes, since an empty text means an empty list.
  for (const auto& r : rows) {
    TStringList l = ListOf(r.items);
    l.Delimiter = r.delimiter;
    EXPECT_EQ(l.DelimitedText(), r.text);
    if (r.delimiter == ',') {
      EXPECT_EQ(l.CommaText(), r.text);
    }
    // What was written reads back the same, in both parsing modes.
    for (bool strict : {false, true}) {
      TStringList back;
      back.Delimiter = r.delimiter;
      back.StrictDelimiter = strict;
      back.SetDelimitedText(l.DelimitedText());
      EXPECT_EQ(Items(back), r.items) << r.text << (strict ? " strict" : "");
    }
  }
}

// Without strict mode, spaces separate items as the delimiter does and are dropped around them, so
// "a, " gives one item while "a," gives a second, empty one. Strict mode splits at the delimiter
// alone and keeps the spaces. An unclosed quote runs to the end of the text.
TEST(TStringList, DelimitedTextParsing) {
  struct {
    const char* text;
    bool strict;
    V items;
  } rows[] = {
      {"a b,\"c d\", e,,\"f\"\"g\"", false, {"a", "b", "c d", "e", "", "f\"g"}},
      {"  lead, trail  ", false, {"lead", "trail"}},
      {"a,", false, {"a", ""}},
      {",a", false, {"", "a"}},
      {"a, ", false, {"a"}},
      {"\"open", false, {"open"}},
      {"", false, {}},
      {"   ", false, {}},
      {" a b;c ;\"d;e\"", true, {" a b", "c ", "d;e"}},
      {"a;;b;", true, {"a", "", "b", ""}},
  };
  for (const auto& r : rows) {
    TStringList l;
    l.StrictDelimiter = r.strict;
    // The strict rows are written with ';' and the others with ','.
    l.Delimiter = r.strict ? ';' : ',';
    l.SetDelimitedText(r.text);
    EXPECT_EQ(Items(l), r.items) << r.text;
  }
  TStringList c;
  c.SetCommaText("x y,z");
  EXPECT_EQ(Items(c), (V{"x", "y", "z"}));
}

TEST(TStringList, SortedListsAndDuplicates) {
  TStringList ignore(true, TDuplicates::dupIgnore);
  EXPECT_EQ(ignore.Add("c"), 0);
  EXPECT_EQ(ignore.Add("a"), 0);
  EXPECT_EQ(ignore.Add("B"), 1);
  EXPECT_EQ(ignore.Add("b"), 1);  // equal ignoring case: the existing index
  EXPECT_EQ(Items(ignore), (V{"a", "B", "c"}));
  int at = -1;
  EXPECT_TRUE(ignore.Find("C", at));
  EXPECT_EQ(at, 2);
  // When nothing is found, the index returned is the place for insertion: "bb" belongs after "B"
  // and before "c", at 2.
  EXPECT_FALSE(ignore.Find("bb", at));
  EXPECT_EQ(at, 2);
  EXPECT_EQ(ignore.IndexOf("A"), 0);
  EXPECT_EQ(ignore.IndexOf("zz"), -1);

  TStringList error(true, TDuplicates::dupError);
  error.Add("x");
  try {
    error.Add("X");
    ADD_FAILURE() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  EXPECT_EQ(error.Count(), 1);

  TStringList accept(true, TDuplicates::dupAccept);
  accept.AddObject("k", 1);
  accept.AddObject("a", 2);
  // An accepted duplicate goes after its equals, and its object travels with it: "K" lands at
  // index 2 with object 3.
  accept.AddObject("K", 3);
  EXPECT_EQ(Items(accept), (V{"a", "k", "K"}));
  EXPECT_EQ(accept.Objects(2), 3);
  try {
    // A caller-chosen index could break the order that Find relies on, so a sorted list refuses
    // Insert and Put.
    accept.Insert(0, "z");
    ADD_FAILURE() << "no error";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
  }
  EXPECT_THROW(accept.Put(0, "z"), EStringListError);

  // With case-sensitive comparison "B" is no duplicate of "b", and capitals sort before small
  // letters.
  TStringList cs(true, TDuplicates::dupIgnore, true);
  cs.Add("b");
  cs.Add("B");
  cs.Add("a");
  EXPECT_EQ(Items(cs), (V{"B", "a", "b"}));

  TStringList later = ListOf({"q", "\xC3\x89t\xC3\xA9", "e", "Z"});
  // Sorting the existing items ignores case, so "Z" follows "q", and the accented letter comes
  // after the ASCII ones. From here on Add inserts in order: "f" goes between "e" and "q".
  later.SetSorted(true);
  EXPECT_EQ(Items(later), (V{"e", "q", "Z", "\xC3\x89t\xC3\xA9"}));
  later.Add("f");
  EXPECT_EQ(later[1], "f");
}

TEST(TStringList, IndexErrors) {
  TStringList l = ListOf({"a"});
  EXPECT_THROW(l.Delete(1), EStringListError);
  EXPECT_THROW(l.Strings(-1), EStringListError);
  EXPECT_THROW(l.Objects(1), EStringListError);
  // Insert accepts indexes up to Count, which appends as in the next line; 3 on a list of one is
  // too far.
  EXPECT_THROW(l.Insert(3, "x"), EStringListError);
  l.Insert(1, "b");
  l.Move(1, 0);
  l.Exchange(0, 1);
  EXPECT_EQ(Items(l), (V{"a", "b"}));
}

TEST(TStringList, TextSplitsAtEveryLineBreak) {
  struct {
    const char* text;
    V items;
  } rows[] = {
      {"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {"", {}},
      {"last", {"last"}},
  };
  // CRLF counts as one break but LF followed by CR as two. A break at the very end closes the last
  // line without opening an empty one.
  for (const auto& r : rows) {
    TStringList l;
    l.SetText(r.text);
    EXPECT_EQ(Items(l), r.items) << r.text;
  }
  // The last item gets a line break too, so splitting this text gives the same three items.
  EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
  TStringList lf = ListOf({"a", "b"});
  lf.LineBreak = "\n";
  EXPECT_EQ(lf.Text(), "a\nb\n");
}

TEST(TStringList, FilesWithAndWithoutByteOrderMark) {
  test::TempDir dir;
  TStringList l = ListOf({"\xC3\xA9", "b"});
  // The flag asks for a byte order mark. Loading must strip it again, or the first item would come
  // back three bytes longer.
  ASSERT_TRUE(l.SaveToFile(dir.file("bom.txt"), true));
  EXPECT_EQ(test::read_file(dir.file("bom.txt")), "\xEF\xBB\xBF\xC3\xA9\r\nb\r\n");
  TStringList back;
  ASSERT_TRUE(back.LoadFromFile(dir.file("bom.txt")));
  EXPECT_EQ(Items(back), Items(l));
  EXPECT_FALSE(back.LoadFromFile(dir.file("missing.txt")));
  EXPECT_FALSE(l.SaveToFile(dir.file("no/such/folder/x.txt")));
}
