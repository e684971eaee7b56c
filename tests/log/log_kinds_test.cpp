/*
 * Pins the small tables and value types beneath the log: display texts of the kinds, sets of kinds
 * as bit masks, group prefixes, the placeholder table, and the texts and comparisons of logged
 * values. The tests need no root and share no state, so they can run in any order. Texts are
 * compared exactly, so a change of case, padding or punctuation fails here.
 */
#include <gtest/gtest.h>

#include "log/log_info_items.h"
#include "log/log_kinds.h"
#include "log/log_value.h"

namespace qel {
namespace {

TEST(LogKinds, DisplayTexts) {
  // The valid kinds run from 0 to 12, so 13 is the first value past the end; it, -1 and 255 must
  // give "Unknown" and not index the table. The decoration's 12 dashes are as long as the longest
  // names, "Show Stopper" and "Very Verbose".
  const std::vector<std::pair<int, std::string>> cases = {{LK_DECORATION, "------------"},
                                                          {LK_GROUP, "Group"},
                                                          {LK_SHOWSTOPPER, "Show Stopper"},
                                                          {LK_CRITICAL, "Critical"},
                                                          {LK_EXCEPTION, "Exception"},
                                                          {LK_ERROR, "Error"},
                                                          {LK_WARNING, "Warning"},
                                                          {LK_HINT, "Hint"},
                                                          {LK_IMPORTANT, "Important"},
                                                          {LK_INFO, "Info"},
                                                          {LK_VERBOSE, "Verbose"},
                                                          {LK_VERYVERBOSE, "Very Verbose"},
                                                          {LK_DEBUG, "Debug"},
                                                          {13, "Unknown"},
                                                          {-1, "Unknown"},
                                                          {255, "Unknown"}};
  for (const auto& [kind, text] : cases) EXPECT_EQ(log_kind_text(kind), text) << kind;
}

TEST(LogKinds, SetsAreSixteenBitMasks) {
  EXPECT_EQ(kDefaultLogDiscard, Tlog_kinds{LK_DEBUG});
  Tlog_kinds all;
  // with returns a new set, so the result is assigned back. Thirteen kinds set bits 0 to 12, which
  // gives 2^13 - 1 = 8191.
  for (int k = 0; k < kLogKindCount; ++k) all = all.with(static_cast<Tlog_kind>(k));
  EXPECT_EQ(all.mask(), 8191);
  EXPECT_EQ(all, kAllLogKinds);
  EXPECT_TRUE(all.contains(LK_DEBUG));
  // All sixteen bits are set, so a false answer can only come from a range check. Shifting by a
  // negative count would be undefined.
  EXPECT_FALSE(Tlog_kinds(0xFFFF).contains(16));
  EXPECT_FALSE(Tlog_kinds(0xFFFF).contains(-1));
  EXPECT_FALSE(kAllLogKinds.without(LK_INFO).contains(LK_INFO));
}

TEST(LogKinds, GroupKindPrefixesAndPlaceholderTable) {
  EXPECT_EQ(group_kind_prefix(GK_NONE), "");
  EXPECT_EQ(group_kind_prefix(GK_READER), "|GK_READER|");
  EXPECT_EQ(group_kind_prefix(GK_CONVERT_SESSION), "|GK_CONVERT_SESSION|");
  EXPECT_EQ(group_kind_prefix(GK_TITLESET), "|GK_TITLESET|");
  EXPECT_EQ(log_info_table.size(), 35u);
  // The entry at nb_info_items has an empty name and no width. Its index doubles as the answer for
  // a name that is not found, so a failed lookup still points at a valid entry.
  EXPECT_EQ(log_info_table[nb_info_items].name, "");
  EXPECT_EQ(log_info_table[nb_info_items].width, 0);
  EXPECT_EQ(find_log_info_item("chrono_percent"), lii_chrono_percent);
  EXPECT_EQ(find_log_info_item("Time"), nb_info_items);  // case-sensitive
  EXPECT_EQ(find_log_info_item(""), nb_info_items);
}

// Builds a record whose count matches its parameters. The loop writes without a check, so params
// must fit the record's 15 slots.
TExceptionRecord record(uint32_t code, uintptr_t address, std::vector<uintptr_t> params) {
  TExceptionRecord r;
  r.ExceptionCode = code;
  r.ExceptionFlags = 1;
  r.ExceptionAddress = address;
  r.NumberParameters = static_cast<uint32_t>(params.size());
  for (size_t i = 0; i < params.size(); ++i) r.ExceptionInformation[i] = params[i];
  return r;
}

TEST(LogValue, ExceptionRecordText) {
  // The code is padded to eight hex digits, the address is hex without padding, and the parameters
  // are decimal: 0xDEADBEEF appears as 3735928559.
  EXPECT_EQ(TExceptionRecordVariant(record(0xC0000005, 0x4A3F10, {0, 0xDEADBEEF})).text(),
            "Exception:code=0xC0000005h,flags=1,address=0x4A3F10h,nb_parameters=2,parameters=[0,3735928559]");
  // With no parameters the whole "parameters=" part is left out, not printed as an empty list.
  EXPECT_EQ(TExceptionRecordVariant(record(0x0EEDFADE, 0, {})).text(),
            "Exception:code=0x0EEDFADEh,flags=1,address=0x0h,nb_parameters=0");
  // A count beyond the record's slots never reads past them.
  TExceptionRecord wild = record(1, 2, {});
  // The text reports the count as stored, 1000, but lists just the 15 slots that exist.
  wild.NumberParameters = 1000;
  EXPECT_EQ(TExceptionRecordVariant(wild).text(),
            "Exception:code=0x00000001h,flags=1,address=0x2h,nb_parameters=1000,"
            "parameters=[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
}

TEST(LogValue, ExceptionRecordComparisonAndIdentity) {
  const TExceptionRecordVariant av(record(0xC0000005, 0x10, {1, 2}));
  // Ordering looks at the code alone: 0xC0000005 is below 0xC0000094, and a differing address or
  // parameter list still compares as 0.
  EXPECT_EQ(av.compare(TExceptionRecordVariant(record(0xC0000094, 0, {}))), -1);
  EXPECT_EQ(TExceptionRecordVariant(record(0xC0000094, 0, {})).compare(av), 1);
  EXPECT_EQ(av.compare(TExceptionRecordVariant(record(0xC0000005, 0x99, {}))), 0);
  // The code's bits are read as a signed number, here -1073741819.
  EXPECT_EQ(av.as_integer(), static_cast<int32_t>(0xC0000005));
  // Identity is stricter than compare: each false case below changes one thing, a parameter's
  // value, the address or the number of parameters.
  EXPECT_TRUE(av.same_exception(record(0xC0000005, 0x10, {1, 2})));
  EXPECT_FALSE(av.same_exception(record(0xC0000005, 0x10, {1, 3})));
  EXPECT_FALSE(av.same_exception(record(0xC0000005, 0x11, {1, 2})));
  EXPECT_FALSE(av.same_exception(record(0xC0000005, 0x10, {1})));
}

TEST(LogValue, AsText) {
  // The two words passed in serve booleans alone. An empty value gives an empty text, not the word
  // for false.
  EXPECT_EQ(TLogValue().as_text("yes", "no"), "");
  EXPECT_EQ(TLogValue(true).as_text("yes", "no"), "yes");
  EXPECT_EQ(TLogValue(false).as_text("yes", "no"), "no");
  EXPECT_EQ(TLogValue(-42).as_text("", ""), "-42");
  EXPECT_EQ(TLogValue(2.5).as_text("", ""), "2.5");
  EXPECT_EQ(TLogValue("abc").as_text("", ""), "abc");
  EXPECT_EQ(TLogValue(record(5, 6, {})).as_text("", ""),
            "Exception:code=0x00000005h,flags=1,address=0x6h,nb_parameters=0");
}

}  // namespace
}  // namespace qel
