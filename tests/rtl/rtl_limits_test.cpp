// One rule each of the run-time helpers at the edge where a neighbouring
// value would change the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rtl/byte_order.h"
#include "rtl/exceptions.h"
#include "rtl/ini_file.h"
#include "rtl/math.h"
#include "rtl/strings.h"

using namespace qel;

TEST(RtlLimits, EveryNamedLoadAndStoreHasItsByteOrder) {
  const unsigned char be[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const unsigned char le[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(LoadBE16(be), 0x0102u);
  EXPECT_EQ(LoadBE32(be), 0x01020304u);
  EXPECT_EQ(LoadBE64(be), 0x0102030405060708ull);
  // The last two bytes of le are 02 01, which little-endian order reads as 0x0102; le + 4 likewise
  // covers 04 03 02 01.
  EXPECT_EQ(LoadLE16(le + 6), 0x0102u);
  EXPECT_EQ(LoadLE32(le + 4), 0x01020304u);
  EXPECT_EQ(LoadLE64(le), 0x0102030405060708ull);
  // Stores at offset 1 of a padded buffer, an odd address, so the store must work without
  // alignment. The padding is cut off before the comparison.
  const auto bytes = [](auto store, auto value, size_t size) {
    std::vector<unsigned char> b(size + 2, 0xEE);
    store(b.data() + 1, value);
    return std::vector<unsigned char>(b.begin() + 1, b.end() - 1);
  };
  using B = std::vector<unsigned char>;
  EXPECT_EQ(bytes(StoreBE16, uint16_t{0x0102}, 2), (B{1, 2}));
  EXPECT_EQ(bytes(StoreBE32, uint32_t{0x01020304}, 4), (B{1, 2, 3, 4}));
  EXPECT_EQ(bytes(StoreBE64, uint64_t{0x0102030405060708}, 8), (B{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(bytes(StoreLE16, uint16_t{0x0102}, 2), (B{2, 1}));
  EXPECT_EQ(bytes(StoreLE32, uint32_t{0x01020304}, 4), (B{4, 3, 2, 1}));
  EXPECT_EQ(bytes(StoreLE64, uint64_t{0x0102030405060708}, 8), (B{8, 7, 6, 5, 4, 3, 2, 1}));
  std::string appended;
  // Appends add to what the string already holds: 2 + 4 + 8 bytes make the 14 expected below. The
  // explicit length there keeps the comparison independent of any terminator.
  AppendLE16(appended, 0x0102);
  AppendLE32(appended, 0x03040506);
  AppendLE64(appended, 0x0708090A0B0C0D0E);
  EXPECT_EQ(appended, std::string("\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07", 14));
}

TEST(RtlLimits, RoundAndTruncReachTheLargestInt64AndNoFurther) {
  // 2^63 - 1024 is the largest double below 2^63; -2^63 itself fits.
  EXPECT_EQ(Round(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(Trunc(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Round(-9223372036854775808.0), INT64_MIN);
  // INT64_MAX converted to double rounds up to 2^63, so a range check of the form "value >
  // INT64_MAX" would let this one through. The upper bound has to exclude 2^63 itself.
  EXPECT_THROW(Round(9223372036854775808.0), EInvalidOp);
  EXPECT_THROW(Trunc(9223372036854775808.0), EInvalidOp);
  EXPECT_THROW(Round(-9223372036854777856.0), EInvalidOp);  // the next double below -2^63
}

// A sign comes before the prefix, so "-0X10" is -16, and a prefix without digits is an error. The
// negative range reaches one further than the positive: 9223372036854775808 is accepted with a
// minus sign and refused without one.
TEST(RtlLimits, IntegerTextsTakeHexadecimalInEitherCase) {
  struct {
    const char* text;
    bool ok;
    int64_t value;
  } rows[] = {
      {"0x1F", true, 31},
      {"0X1F", true, 31},
      {"$1f", true, 31},
      {"0x", false, 0},
      {"-0X10", true, -16},
      {"0", true, 0},
      {"00", true, 0},
      {"x1F", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
  };
  for (const auto& r : rows) {
    int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(r.text, v), r.ok) << r.text;
    // The value is compared just for accepted texts; what a refused text leaves in v is not part
    // of this check.
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

// An empty needle matches at the start offset itself, as long as that is at most the length: 3 is
// still found in "abc", 4 is not. A real needle needs room for its characters, so "C" is found
// from 2 but not from 3.
TEST(RtlLimits, AnEmptyTextIsFoundUpToTheEnd) {
  EXPECT_EQ(PosText("", "abc", 0), 0u);
  EXPECT_EQ(PosText("", "abc", 3), 3u);
  EXPECT_EQ(PosText("", "abc", 4), std::string::npos);
  EXPECT_EQ(PosText("", "", 0), 0u);
  EXPECT_EQ(PosText("C", "abc", 2), 2u);
  EXPECT_EQ(PosText("C", "abc", 3), std::string::npos);
}

TEST(RtlLimits, IniCommentsAreNoKeysInsideASection) {
  TMemIniFile ini;
  // Leading spaces do not hide a ';', so the indented line is a comment too. ";[B]" opens no
  // section. Comments are not stored, which is why Text() below comes back without them.
  ini.SetText("[A]\n;k=v\n  ; indented=1\nk2=w\n;[B]\n");
  EXPECT_FALSE(ini.ValueExists("A", ";k"));
  EXPECT_FALSE(ini.ValueExists("A", "; indented"));
  EXPECT_EQ(ini.ReadSection("A").Count(), 1);
  EXPECT_EQ(ini.ReadString("A", "k2", ""), "w");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.Text(), "[A]\r\nk2=w\r\n\r\n");
}
