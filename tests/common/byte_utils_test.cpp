/*
 * Checks byte-size texts, their unit words and the chained string hash against expected results.
 * The size tests depend on process-wide state, the format settings and the translation table, so
 * they reset what they change. The hash tests use local tables: one forces collisions, the other
 * measures how evenly the default hash spreads names.
 */
#include "common/byte_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/string_hash.h"
#include "rtl/format_settings.h"

using namespace qel;

namespace {
// Restores the saved settings on scope exit, also when a test returns early. Instances may nest:
// destructors run in reverse order, so each puts back what the one before it had set.
class PinnedSettings {
 public:
  explicit PinnedSettings(const TFormatSettings& fs) : saved_(FormatSettings()) { SetFormatSettings(fs); }
  ~PinnedSettings() { SetFormatSettings(saved_); }

 private:
  TFormatSettings saved_;
};
constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
}  // namespace

// Byte counts are left-aligned in four columns before the blank and the unit, so 0 is followed by
// four blanks and 512 by two.
TEST(FormatByteSize, Table) {
  PinnedSettings us(TFormatSettings::EnUS());
  struct {
    int32_t precision;
    int64_t size;
    const char* expected;
  } rows[] = {
      {2, 0, "0    b."},
      {2, -1, "0"},
      {2, 1023, "1023 b."},
      {3, 512, "512  b."},
      {2, 1024, "1 Kb."},
      {3, 1536, "1.5 Kb."},
      {3, 1048064, "1023 Kb."},  // 1023.5 KB: from 1000 on, truncated
      {3, 1000 * KB, "1000 Kb."},
      {3, 1023693, "1000 Kb."},  // 999.7 KB rounds to a fourth digit: the whole number
      {1, 15872, "16 Kb."},      // 15.5 KB at one digit
      {2, 1572864, "1.5 Mb."},
      {3, 1325606010, "1.23 Gb."},
      {3, 5 * GB, "5 Gb."},
      {3, 1023 * GB, "1023 Gb."},
      {3, TB, "1 Tb."},
      {3, 1100 * TB, "1100 Tb."},     // terabytes are never divided further
      {3, INT64_MAX, "8388608 Tb."},  // 2^63 - 1 is 2^63 as a double
      {0, 1536, "2 Kb."},             // a precision below one counts as one
  };
  for (const auto& r : rows) EXPECT_EQ(FormatByteSize(r.precision, r.size), r.expected) << r.size;

  TFormatSettings de = TFormatSettings::EnUS();
  de.DecimalSeparator = ',';
  PinnedSettings comma(de);
  EXPECT_EQ(FormatByteSize(3, 1536), "1,5 Kb.");
}

TEST(FormatByteSize, UnitWordsPassThroughTheTranslationTable) {
  EXPECT_EQ(LocalisedUnitWord("Kb."), "Kb.");
  auto table = std::make_shared<TTranslationTable>();
  table->Add("Kb.", {true, "Ko"});
  table->Add("b.", {true, "o"});
  table->Add("Mb.", {false, "Mo"});  // present but not translated
  SetTranslationTable(table);
  EXPECT_EQ(LocalisedUnitWord("Kb."), "Ko");
  EXPECT_EQ(LocalisedUnitWord("Mb."), "Mb.");
  EXPECT_EQ(LocalisedUnitWord("Gb."), "Gb.");
  EXPECT_EQ(LocalisedUnitWord("kb."), "kb.");  // keys compare exactly
  EXPECT_EQ(FormatByteSize(2, 2048), "2 Ko");
  EXPECT_EQ(FormatByteSize(2, 7), "7    o");
  // The table is process-wide, so it is taken out again; otherwise later tests would see
  // translated units.
  SetTranslationTable(nullptr);
  EXPECT_EQ(FormatByteSize(2, 2048), "2 Kb.");
}

TEST(TStringHash, ChainsFindReplaceAndRemove) {
  // One bucket for every key: everything lives on one chain.
  TStringHash<int> one(16, [](std::string_view) { return 7u; });
  for (int k = 0; k < 50; ++k) one.Add("key" + std::to_string(k), k);
  EXPECT_EQ(one.Count(), 50u);
  for (int k = 0; k < 50; ++k) {
    const int* v = StringHashLookup(one, "key" + std::to_string(k));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, k);
  }
  // Equal hashes alone are no match: case and length of the key must agree too.
  EXPECT_EQ(StringHashLookup(one, "KEY1"), nullptr);
  EXPECT_EQ(StringHashLookup(one, "key"), nullptr);
  // Adding a key that is present replaces its value, so the count stays at 50.
  one.Add("key3", 300);
  EXPECT_EQ(one.Count(), 50u);
  EXPECT_EQ(*StringHashLookup(one, "key3"), 300);
  EXPECT_TRUE(one.Remove("key0"));   // the chain's last item
  EXPECT_TRUE(one.Remove("key49"));  // its first
  EXPECT_TRUE(one.Remove("key20"));
  EXPECT_FALSE(one.Remove("key20"));
  EXPECT_EQ(one.Count(), 47u);
  EXPECT_EQ(StringHashLookup(one, "key20"), nullptr);
  // key21 was next to key20 on the chain, so finding it shows that the links were closed.
  EXPECT_EQ(*StringHashLookup(one, "key21"), 21);
  one.Clear();
  EXPECT_EQ(one.Count(), 0u);
  EXPECT_EQ(StringHashLookup(one, "key21"), nullptr);

  TStringHash<std::string> zero(0);
  EXPECT_EQ(zero.BucketCount(), 1u);
  zero.Add("", "empty key");
  EXPECT_EQ(*StringHashLookup(zero, ""), "empty key");
}

TEST(TStringHash, DefaultHashSpreadsKeys) {
  EXPECT_EQ(StringHashDefault("abc"), StringHashDefault("abc"));
  TStringHash<int> table(64);
  // 6400 names over 64 buckets average 100, so the limit of 200 allows twice the even share.
  std::vector<int> per_bucket(64);
  for (int k = 0; k < 6400; ++k) per_bucket[StringHashDefault("file" + std::to_string(k)) % 64]++;
  for (int n : per_bucket) EXPECT_LT(n, 200);
}
