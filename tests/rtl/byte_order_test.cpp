// Fixed fields in both byte orders at any alignment.
#include "rtl/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel;

// These run at compile time, so a wrong swap stops the build, and the swap functions must stay
// usable in constant expressions.
static_assert(SwapBytes16(0x1234) == 0x3412);
static_assert(SwapBytes32(0x12345678u) == 0x78563412u);
static_assert(SwapBytes64(0x0102030405060708ull) == 0x0807060504030201ull);

// The largest start is 4 and the widest load takes 8 bytes, so the last byte read is index 11 of
// the 13 available.
TEST(ByteOrder, LoadsAtEveryAlignment) {
  const unsigned char bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
  for (size_t at = 0; at < 5; ++at) {
    const unsigned char* p = bytes + at;
    const uint64_t b0 = p[0];  // the field's bytes are at, at + 1, ... : value b0, b0 + 1, ...
    uint64_t le = 0, be = 0;
    // Going from the last byte down leaves the first byte in memory lowest. With at = 1 the bytes
    // 01 to 08 give le = 0x0807060504030201, and the upward loop gives be = 0x0102030405060708.
    for (int k = 7; k >= 0; --k) le = le << 8 | (b0 + static_cast<unsigned>(k));
    for (int k = 0; k < 8; ++k) be = be << 8 | (b0 + static_cast<unsigned>(k));
    EXPECT_EQ(LoadLE16(p), le & 0xFFFF) << at;
    EXPECT_EQ(LoadLE32(p), le & 0xFFFFFFFF) << at;
    EXPECT_EQ(LoadLE64(p), le) << at;
    // A shorter big-endian field holds the first bytes in memory, which are the top of be, hence
    // the shift where the little-endian checks mask. With at = 1, be >> 48 is 0x0102.
    EXPECT_EQ(LoadBE16(p), be >> 48) << at;
    EXPECT_EQ(LoadBE32(p), be >> 32) << at;
    EXPECT_EQ(LoadBE64(p), be) << at;
    EXPECT_EQ(Load16(p, ByteOrder::kBig), LoadBE16(p));
    EXPECT_EQ(Load32(p, ByteOrder::kLittle), LoadLE32(p));
  }
}

TEST(ByteOrder, StoresWriteTheFieldAndNothingElse) {
  struct Row {
    ByteOrder order;
    size_t size;
    uint64_t value;
    std::vector<unsigned char> bytes;
  };
  const Row rows[] = {
      {ByteOrder::kLittle, 2, 0xA1B2, {0xB2, 0xA1}},
      {ByteOrder::kBig, 2, 0xA1B2, {0xA1, 0xB2}},
      {ByteOrder::kLittle, 4, 0xA1B2C3D4, {0xD4, 0xC3, 0xB2, 0xA1}},
      {ByteOrder::kBig, 4, 0xA1B2C3D4, {0xA1, 0xB2, 0xC3, 0xD4}},
      {ByteOrder::kLittle, 8, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
      {ByteOrder::kBig, 8, 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Row& r : rows) {
    for (size_t at = 0; at < 3; ++at) {
      // The 0xEE filler surrounds the field, which starts at index 1, 2 or 3 and ends at index 10
      // at the latest. Comparing the whole buffer therefore catches a stray write on either side
      // as well as a wrong byte inside.
      std::vector<unsigned char> buffer(16, 0xEE);
      unsigned char* p = buffer.data() + 1 + at;
      if (r.size == 2) Store16(p, static_cast<uint16_t>(r.value), r.order);
      if (r.size == 4) Store32(p, static_cast<uint32_t>(r.value), r.order);
      if (r.size == 8) Store64(p, r.value, r.order);
      std::vector<unsigned char> want(16, 0xEE);
      std::copy(r.bytes.begin(), r.bytes.end(), want.begin() + static_cast<std::ptrdiff_t>(1 + at));
      EXPECT_EQ(buffer, want) << r.size << " bytes at " << at;
      const uint64_t back = r.size == 2 ? Load16(p, r.order) : r.size == 4 ? Load32(p, r.order) : Load64(p, r.order);
      EXPECT_EQ(back, r.value);
    }
  }
  // The three stores cover 2 + 2 + 4 bytes, so the uninitialised array is fully written before it
  // is compared.
  unsigned char p[8];
  StoreLE16(p, 0x0102);
  StoreBE16(p + 2, 0x0102);
  StoreLE32(p + 4, 0x01020304);
  EXPECT_EQ(std::vector<unsigned char>(p, p + 8), (std::vector<unsigned char>{2, 1, 1, 2, 4, 3, 2, 1}));
}

TEST(ByteOrder, AppendsToStringsAndByteVectors) {
  // The leading x shows that appending keeps what is already there; 1 + 2 + 4 + 8 bytes make the
  // expected length of 15.
  std::string s = "x";
  AppendLE16(s, 0x0201);
  AppendLE32(s, 0x06050403);
  AppendLE64(s, 0xFFFEFDFCFBFAF9F8ull);
  EXPECT_EQ(s, std::string("x\x01\x02\x03\x04\x05\x06\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", 15));
  std::vector<uint8_t> v;
  // The value has a zero byte in the middle and bytes above 0x7F, so neither an early end nor sign
  // extension could pass unnoticed.
  AppendLE32(v, 0x80FF0001);
  EXPECT_EQ(v, (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0x80}));
}
