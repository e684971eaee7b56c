/*
 * Exercises a growable memory stream whose position moves independently of its size. The position
 * may lie past the end: reads there give nothing, while a write fills the gap with zeros. The
 * cases go from small seeks and resizes to offsets near the int64_t limit, then to growth over
 * several megabytes, stream copies and files. Contents are compared byte for byte, so a block that
 * moved while growing must have kept its data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "rtl/memory_stream.h"
#include "support/test_env.h"

using namespace qel;

TEST(MemoryStream, PositionSizeAndGaps) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  // Seeking past the end is allowed: 3 + 5 = 8. The next write puts "z" at offset 8, which makes
  // the size 9 and leaves zeros at offsets 3 to 7.
  EXPECT_EQ(m.Seek(5, TSeekOrigin::soCurrent), 8);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.Size(), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 9), std::string("abc\0\0\0\0\0z", 9));
  // A target before the start is refused with -1 and the position stays at 9.
  EXPECT_EQ(m.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(m.Position(), 9);
  EXPECT_EQ(m.Seek(-2, TSeekOrigin::soEnd), 7);

  char buf[8] = {};
  // From position 7 of 9 just two bytes remain. Read reports such a short count, whereas
  // ReadBuffer needs the full count and throws.
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);

  // Shrinking pulls the position back from 9 to 2. Growing again must show zeros and not the old
  // "c" that once lay at offset 2.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  m.SetSize(4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 4), std::string("ab\0\0", 4));
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST(MemoryStream, PositionsNearTheLargestOffsetNeverWrap) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  const int64_t max = INT64_MAX;
  EXPECT_EQ(m.Seek(max - 1, TSeekOrigin::soBeginning), max - 1);
  EXPECT_EQ(m.Seek(5, TSeekOrigin::soCurrent), -1);  // would pass the largest offset
  EXPECT_EQ(m.Position(), max - 1);
  // Ten bytes from max - 1 would end beyond INT64_MAX. The write throws before it changes the size
  // or the contents.
  EXPECT_THROW(m.Write("0123456789", 10), EStreamError);
  EXPECT_EQ(m.Size(), 3);
  // The end is at 3, so 3 + max overflows and the seek is refused.
  EXPECT_EQ(m.Seek(max, TSeekOrigin::soEnd), -1);
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 3), "abc");
}

TEST(MemoryStream, GrowsAcrossManyWritesAndCopiesStreams) {
  TMemoryStream m;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // The pieces differ in length and content, so a lost or shifted byte shows up in the
    // comparison.
    const std::string piece = std::to_string(i) + ",";
    m.WriteBuffer(piece.data(), static_cast<int32_t>(piece.size()));
    expected += piece;
  }
  ASSERT_EQ(m.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), expected.size()), expected);

  // On past the size where the block becomes mapped memory and is remapped.
  std::string big;
  // Builds at least 5 MiB, written below in chunks of 10000 bytes with a shorter last one where
  // needed.
  for (int i = 0; big.size() < 5u << 20; ++i) big += std::to_string(i * 7919LL) + ";";
  for (size_t at = 0; at < big.size(); at += 10000) {
    const auto n = static_cast<int32_t>(std::min<size_t>(10000, big.size() - at));
    m.WriteBuffer(big.data() + at, n);
  }
  expected += big;
  ASSERT_EQ(m.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), expected.size()), expected);

  TMemoryStream copy;
  m.SetPosition(123);
  // A count of 0 copies the whole source from its start, regardless of the position 123 set just
  // before.
  EXPECT_EQ(copy.CopyFrom(m, 0), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), expected.size()), expected);
}

TEST(MemoryStream, FileRoundTrip) {
  test::TempDir dir;
  TMemoryStream m;
  m.WriteBuffer("file body", 9);
  const std::string name = dir.file("saved.bin");
  m.SaveToFile(name);
  EXPECT_EQ(test::read_file(name), "file body");

  TMemoryStream back;
  back.LoadFromFile(name);
  // Loading leaves the position at the start, ready for reading.
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Memory()), 9), "file body");

  EXPECT_THROW(back.LoadFromFile(dir.file("missing")), EFOpenError);
  EXPECT_THROW(m.SaveToFile(dir.file("no/such/folder/x")), EFCreateError);
}
