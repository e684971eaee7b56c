/*
 * Checks the language table, the two lists built from it and from the known code pages, and the
 * freeing of the lists. List entries pair a display text with an object: a table row for
 * languages, the number itself for code pages. The tests share one table and one pair of lists,
 * which are built on demand, so they need no set order.
 */
#include "common/iso639.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace qel;

TEST(Iso639, TheTable) {
  const auto& table = Iso639Table();
  int ranked = 0;
  for (const TISO639_Table& row : table) {
    EXPECT_EQ(std::strlen(row.Iso639_1), 2u) << row.latin_name;
    EXPECT_EQ(std::strlen(row.Iso639_2), 3u) << row.latin_name;
    EXPECT_NE(std::string(row.Name), "") << row.latin_name;
    for (uint8_t b : row.lc) EXPECT_EQ(b, 0);
    if (row.sort_order >= 0) ++ranked;
  }
  // Twenty rows carry a rank, yet the list below has only 16 ranked entries, because rows with the
  // same Name are listed once.
  EXPECT_EQ(ranked, 20);
  EXPECT_STREQ(table[0].Iso639_2, "und");
  EXPECT_EQ(table[0].lcid, 0);
  EXPECT_STREQ(table[168].latin_name, "Chinese_Zhongwen");
}

TEST(Iso639, LanguagesInPreferenceOrder) {
  const TStringList& list = Iso639List();
  // The French name is split in two literals because a hex escape takes in every hex digit after
  // it, and the "a" of "ais" is one.
  const std::vector<std::string> head = {
      "Unspecified",
      "English",
      "Deutsch",
      "Fran\xC3\xA7"
      "ais",
      "Espa\xC3\xB1ol",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
  };
  ASSERT_GT(list.Count(), 20);
  for (size_t k = 0; k < head.size(); ++k) EXPECT_EQ(list[static_cast<int>(k)], head[k]);
  // Ranked first in descending rank (16 distinct Names), then the rest in table order.
  int last_rank = 1000;
  // Once a row with a negative sort_order has been seen, no ranked row may follow.
  bool unranked_seen = false;
  std::set<std::string> names;
  for (int i = 0; i < list.Count(); ++i) {
    const auto* row = list.ObjectAs<const TISO639_Table>(i);
    EXPECT_EQ(list[i], row->Name);
    EXPECT_TRUE(names.insert(list[i]).second) << list[i] << " listed twice";
    if (row->sort_order >= 0) {
      EXPECT_FALSE(unranked_seen) << list[i];
      EXPECT_LE(row->sort_order, last_rank);
      last_rank = row->sort_order;
    } else {
      unranked_seen = true;
    }
  }
  EXPECT_EQ(list[15], "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9");  // Arabic, the lowest rank
  // The 16 ranked names fill indexes 0 to 15, so this is the first unranked one.
  EXPECT_EQ(list[16], "Afaraf");
  // The Spanish row listed is the first of the two (lcid 3082).
  EXPECT_EQ(list.ObjectAs<const TISO639_Table>(4)->lcid, 3082);
  // Yiddish keeps its rank although a withdrawn code of it comes first in the table.
  const int yi = list.IndexOf("\xD7\x99\xD7\x99\xD6\xB4\xD7\x93\xD7\x99\xD7\xA9");
  ASSERT_GE(yi, 0);
  EXPECT_EQ(list.ObjectAs<const TISO639_Table>(yi)->sort_order, 190);
}

TEST(Iso639, CodePages) {
  const TStringList& list = CodePageList();
  ASSERT_GT(list.Count(), 1);
  EXPECT_EQ(list[0], "00000 (No code page)");
  EXPECT_EQ(list.Objects(0), 0);
  const int latin = list.IndexOf("01252 (ANSI - Latin I)");
  ASSERT_GE(latin, 0);
  EXPECT_EQ(list.Objects(latin), 1252);
  EXPECT_GE(list.IndexOf("65001 (UTF-8)"), 0);
  for (int i = 1; i < list.Count(); ++i) {
    // Strictly less, by the list's own comparison, so neighbours can't be equal either.
    EXPECT_LT(list.CompareStrings(list[i - 1], list[i]), 0);
    // The text starts with the number padded to five digits: 1252 has four, so one zero goes in
    // front and gives "01252".
    EXPECT_EQ(list[i].substr(0, 5),
              std::string(5 - std::to_string(list.Objects(i)).size(), '0') + std::to_string(list.Objects(i)));
  }
  // Listed exactly when the system can convert it.
  size_t count = 0;
  const TCodePageInfo* known = KnownCodePages(count);
  for (size_t k = 0; k < count; ++k) {
    // The first argument is the target, so this probes converting from UTF-8 into the code page's
    // charset. Failure is the value -1, not null, and such a descriptor must not be closed.
    const iconv_t cd = iconv_open(known[k].charset, "UTF-8");
    const bool usable = cd != reinterpret_cast<iconv_t>(-1);
    if (usable) iconv_close(cd);
    bool listed = false;
    for (int i = 0; i < list.Count(); ++i) listed = listed || list.Objects(i) == known[k].number;
    EXPECT_EQ(listed, usable) << known[k].charset;
  }
}

TEST(Iso639, FreeClearsFlagsAndListsRebuild) {
  BuildIso639Lists();
  BuildIso639Lists();  // a second call keeps what is there
  const int count = Iso639List().Count();
  // The table outlives the lists, so a flag written here would stay if freeing did not clear it.
  Iso639Table()[1].FFlag = "\x89PNG";
  FreeIso639Lists();
  EXPECT_EQ(Iso639Table()[1].FFlag, "");
  EXPECT_EQ(Iso639List().Count(), count);
}
