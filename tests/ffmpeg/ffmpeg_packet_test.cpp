#include "ffmpeg/ffmpeg_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg_test_support.h"
#include "rtl/byte_order.h"
#include "rtl/memory_stream.h"
#include "support/test_data.h"

using namespace qel;

namespace {

// Hands out its bytes a few at a time and cannot tell its size, as a pipe.
class TTrickleStream : public TStream {
 public:
  explicit TTrickleStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min<size_t>({static_cast<size_t>(std::max(count, 0)), bytes_.size() - pos_, 1000});
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// A packet that frees what it holds.
struct TPacket : AVPacket {
  TPacket() { init(); }
  ~TPacket() { av_free_packet(); }
  std::string Data() const { return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)); }
  std::string Padding() const { return std::string(reinterpret_cast<const char*>(data) + size, 16); }
};

const std::string kZeros16(16, '\0');

// The stored form of the packet of StorageGoldenBytes, written out by hand.
std::string GoldenStorage() {
  std::string s;
  AppendLE64(s, 1040);             // pts
  AppendLE64(s, 1000);             // dts
  AppendLE64(s, uint64_t(-1));     // pos
  AppendLE64(s, 7);                // convergence_duration
  AppendLE32(s, 40);               // duration
  AppendLE32(s, 2);                // stream_index
  AppendLE32(s, AV_PKT_FLAG_KEY);  // flags
  AppendLE32(s, 10);               // size
  AppendLE32(s, 1);                // side_data_elems
  s += "0123456789";               // data
  AppendLE32(s, 3);                // side data type
  AppendLE32(s, 4);                // side data size
  s += "SIDE";
  return s;
}

void FillGoldenPacket(AVPacket& p) {
  ASSERT_EQ(p.av_new_packet(10, true), 0);
  std::memcpy(p.data, "0123456789", 10);
  p.pts = 1040;
  p.dts = 1000;
  p.pos = -1;
  p.convergence_duration = 7;
  p.duration = 40;
  p.stream_index = 2;
  p.flags = AV_PKT_FLAG_KEY;
  ASSERT_TRUE(p.add_side(3, reinterpret_cast<const uint8_t*>("SIDE"), 4));
}

}  // namespace

TEST(FfmpegPacket, NewShrinkAndGrow) {
  TPacket p;
  ASSERT_EQ(p.av_new_packet(100, true), 0);
  EXPECT_EQ(p.size, 100);
  EXPECT_EQ(p.Padding(), kZeros16);
  EXPECT_EQ(p.pts, AV_NOPTS_VALUE);
  EXPECT_EQ(p.pos, -1);
  for (int i = 0; i < 100; ++i) p.data[i] = static_cast<uint8_t>(i);
  const std::string first = p.Data();
  ASSERT_EQ(p.av_grow_packet(50), 0);
  EXPECT_EQ(p.size, 150);
  EXPECT_EQ(p.Data().substr(0, 100), first);
  EXPECT_EQ(p.Padding(), kZeros16);
  p.av_shrink_packet(20);
  EXPECT_EQ(p.size, 20);
  EXPECT_EQ(p.Padding(), kZeros16);
  p.av_shrink_packet(-5);
  EXPECT_EQ(p.size, 20) << "a negative size is no smaller size";

  TPacket empty;
  ASSERT_EQ(empty.av_grow_packet(50), 0);
  EXPECT_EQ(empty.size, 50);
  EXPECT_EQ(empty.av_grow_packet(-1), AVERROR_EINVAL);
  EXPECT_EQ(empty.av_grow_packet(INT32_MAX), AVERROR_ENOMEM);
  EXPECT_EQ(empty.size, 50);

  TPacket bad;
  EXPECT_EQ(bad.av_new_packet(-1, true), AVERROR_EINVAL);
  EXPECT_EQ(bad.av_new_packet(-100, true), AVERROR_EINVAL);
  EXPECT_EQ(bad.av_new_packet(INT32_MAX - 8, true), AVERROR_ENOMEM);
  EXPECT_EQ(bad.buf, nullptr);
}

TEST(FfmpegPacket, ConsumedBytesAndGrowingAfterThem) {
  TPacket p;
  ASSERT_EQ(p.av_new_packet(100, true), 0);
  for (int i = 0; i < 100; ++i) p.data[i] = static_cast<uint8_t>(i);
  uint8_t* start = p.data;
  EXPECT_EQ(p.consume_bytes(30), 70);
  EXPECT_EQ(p.data, start + 30);
  EXPECT_EQ(p.consume_bytes(-10), 70) << "nothing is given back";
  p.reset_consumed_bytes();
  EXPECT_EQ(p.size, 100);
  EXPECT_EQ(p.data[0], 0);
  EXPECT_EQ(p.consume_bytes(1000), 0);
  p.reset_consumed_bytes();

  // Growing a packet whose front was consumed keeps what is left of it, in
  // place, and nothing consumed comes back.
  p.consume_bytes(30);
  ASSERT_EQ(p.av_grow_packet(10), 0);
  EXPECT_EQ(p.size, 80);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(p.data[i], 30 + i) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data) + 80, 16), kZeros16);
}

TEST(FfmpegPacket, AdjustTimeStamps) {
  const int64_t unset = AV_NOPTS_VALUE;
  struct {
    int64_t pts, dts, value;
    bool adjust_pts;
    int64_t want_pts, want_dts;
  } rows[] = {
      {1040, 1000, 2000, false, 2040, 2000},  // the distance stays
      {unset, 1000, 2000, false, unset, 2000},
      {500, unset, 1000, false, 1000, 1000},
      {1500, unset, 1000, false, 1500, 1000},
      {900, 1000, 2000, false, 2000, 2000},  // a negative distance counts as none
      {1040, 1000, 2040, true, 2040, 2000},
      {1040, unset, 2000, true, 2000, unset},
      {unset, 3000, 2000, true, 2000, 2000},
      {INT64_MAX, 0, 10, false, INT64_MAX, 10},           // no overflow on the way
      {0, INT64_MIN + 1, -10, true, -10, INT64_MIN + 1},  // not AV_NOPTS_VALUE
  };
  for (const auto& row : rows) {
    TPacket p;
    p.pts = row.pts;
    p.dts = row.dts;
    if (row.adjust_pts)
      p.Adjust_pts(row.value);
    else
      p.Adjust_dts(row.value);
    EXPECT_EQ(p.pts, row.want_pts) << row.pts << " " << row.dts << " " << row.value;
    EXPECT_EQ(p.dts, row.want_dts) << row.pts << " " << row.dts << " " << row.value;
  }
}

TEST(FfmpegPacket, CopiesShareBuffersOrCopyData) {
  TPacket src;
  FillGoldenPacket(src);
  src.consume_bytes(2);
  TPacket copy;
  ASSERT_EQ(src.av_copy_packet(copy), 0);
  EXPECT_EQ(copy.buf->buffer, src.buf->buffer) << "a new reference to the same buffer";
  EXPECT_EQ(src.buf->buffer->refcount, 2);
  EXPECT_EQ(copy.Data(), "23456789");
  EXPECT_EQ(copy.pts, 1040);
  ASSERT_EQ(copy.side_data_elems, 1);
  EXPECT_NE(copy.side_data[0].data, src.side_data[0].data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.side_data[0].data), 4), "SIDE");

  // Without a buffer the data are copied into one of the copy's own.
  static uint8_t bytes[] = "payload";
  TPacket plain;
  plain.data = bytes;
  plain.size = 7;
  TPacket copy2;
  ASSERT_EQ(plain.copy_packet_data(copy2), 0);
  EXPECT_NE(copy2.data, bytes);
  EXPECT_EQ(copy2.Data(), "payload");
  EXPECT_EQ(copy2.Padding(), kZeros16);
  plain.data = nullptr;  // not the packet's to free
  plain.size = 0;

  // Assign frees what the packet held first.
  TPacket target;
  ASSERT_EQ(target.av_new_packet(50, true), 0);
  ASSERT_EQ(target.Assign(src), 0);
  EXPECT_EQ(target.Data(), "23456789");
  EXPECT_EQ(src.buf->buffer->refcount, 3);
  EXPECT_EQ(target.Assign(target), 0);

  // Memory running out: nothing half-made is left behind.
  TPacket failed;
  {
    test::TFailingAllocations failing(1);  // the reference, not the side data
    EXPECT_EQ(src.copy_packet_data(failed), AVERROR_ENOMEM);
  }
  EXPECT_EQ(failed.buf, nullptr);
  EXPECT_EQ(failed.side_data, nullptr);
  EXPECT_EQ(src.buf->buffer->refcount, 3);
}

// Memory running out at each allocation of a copy or an assignment in turn:
// the copy is an empty packet that frees without raising, no block is left
// behind, and the source keeps its one reference.
TEST(FfmpegPacket, APacketFreesAfterAFailedCopy) {
  static uint8_t bytes[] = "payload";
  test::TFailingAllocations allocations(-1);
  TPacket buffered, plain;
  FillGoldenPacket(buffered);  // a buffer, destruct set, side data
  plain.data = bytes;          // no buffer: the copy gets one of its own
  plain.size = 7;
  ASSERT_TRUE(plain.add_side(1, bytes, 3));
  ASSERT_TRUE(plain.add_side(2, bytes, 5));
  int failed = 0, copied = 0;
  for (const AVPacket* src : {static_cast<const AVPacket*>(&buffered), static_cast<const AVPacket*>(&plain)})
    for (const bool assign : {false, true})
      for (int successes = 0; successes < 10; ++successes) {
        SCOPED_TRACE(testing::Message() << (src == &buffered ? "buffered" : "plain") << (assign ? " Assign " : " copy ")
                                        << successes);
        const size_t live = allocations.Live();
        AVPacket copy;
        copy.init();
        if (assign) {
          ASSERT_EQ(copy.av_new_packet(5, true), 0);
        }
        allocations.Succeed(successes);
        const int32_t r = assign ? copy.Assign(*src) : src->av_copy_packet(copy);
        allocations.Succeed(-1);
        if (r < 0) {
          EXPECT_EQ(r, AVERROR_ENOMEM);
          EXPECT_EQ(copy.buf, nullptr);
          EXPECT_EQ(copy.data, nullptr);
          EXPECT_EQ(copy.side_data, nullptr);
          ++failed;
        } else {
          EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.data), static_cast<size_t>(copy.size)),
                    std::string(reinterpret_cast<char*>(src->data), static_cast<size_t>(src->size)));
          ++copied;
        }
        EXPECT_NO_THROW(copy.av_free_packet());
        EXPECT_EQ(allocations.Live(), live);
        EXPECT_EQ(buffered.buf->buffer->refcount, 1);
      }
  EXPECT_GT(failed, 8);
  EXPECT_GT(copied, 8);

  // Growing an emptied packet that still holds a buffer and side data
  // releases them.
  const size_t live = allocations.Live();
  AVPacket emptied;
  emptied.init();
  ASSERT_EQ(emptied.av_new_packet(20, true), 0);
  ASSERT_TRUE(emptied.add_side(1, bytes, 3));
  emptied.consume_bytes(20);
  ASSERT_EQ(emptied.av_grow_packet(8), 0);
  EXPECT_EQ(emptied.size, 8);
  EXPECT_EQ(emptied.side_data_elems, 0);
  emptied.av_free_packet();
  EXPECT_EQ(allocations.Live(), live);
  plain.free_side_data();
  plain.data = nullptr;  // not the packet's to free
  plain.size = 0;
}

TEST(FfmpegPacket, SideData) {
  TPacket p;
  uint8_t* a = p.av_new_side_data(5, 3);
  ASSERT_NE(a, nullptr);
  std::memcpy(a, "abc", 3);
  ASSERT_NE(p.av_new_side_data(9, 0), nullptr) << "an empty element is still an element";
  ASSERT_TRUE(p.add_side(5, reinterpret_cast<const uint8_t*>("second"), 6));
  EXPECT_EQ(p.side_data_elems, 3);
  int32_t size = -1;
  EXPECT_EQ(p.av_get_side_data(5, size), a) << "the first of its type";
  EXPECT_EQ(size, 3);
  EXPECT_EQ(p.av_get_side_data(7, size), nullptr);
  EXPECT_EQ(size, 0);
  AVSideData found{};
  EXPECT_TRUE(p.have_side(9, found));
  EXPECT_EQ(found.size, 0);
  EXPECT_FALSE(p.have_side(8, found));
  EXPECT_EQ(p.av_new_side_data(1, -1), nullptr);
  EXPECT_EQ(p.av_new_side_data(1, INT32_MAX - 15), nullptr);
  EXPECT_EQ(p.side_data_elems, 3);
  p.free_side_data();
  EXPECT_EQ(p.side_data_elems, 0);
  EXPECT_EQ(p.side_data, nullptr);
}

namespace {
int external_frees = 0;
void ExternalFree(void*, uint8_t* data) {
  ++external_frees;
  av_free(data);
}
}  // namespace

TEST(FfmpegPacket, DataFromTheCaller) {
  auto* block = static_cast<uint8_t*>(av_malloc(20 + 16));
  {
    TPacket p;
    ASSERT_EQ(p.av_packet_from_data(block, 20), 0);
    EXPECT_EQ(p.data, block);
    EXPECT_EQ(p.destruct, nullptr);
  }  // the block goes with the packet
  external_frees = 0;
  {
    TPacket p;
    ASSERT_EQ(p.new_packet(8, ExternalFree, nullptr), 0);
    EXPECT_EQ(p.Padding(), kZeros16);
  }
  EXPECT_EQ(external_frees, 1);
  TPacket p;
  EXPECT_EQ(p.new_packet(-1, ExternalFree, nullptr), AVERROR_EINVAL);
}

TEST(FfmpegPacket, StorageGoldenBytes) {
  TPacket p;
  FillGoldenPacket(p);
  EXPECT_EQ(p.getStorageSize(), 74);
  TMemoryStream s;
  EXPECT_EQ(p.SaveToStream(s), 74);
  EXPECT_EQ(test::Bytes(s), GoldenStorage());

  s.SetPosition(0);
  TPacket back;
  ASSERT_EQ(back.av_new_packet(500, true), 0);  // what it held goes
  EXPECT_EQ(back.LoadFromStream(s), 74);
  EXPECT_EQ(back.Data(), "0123456789");
  EXPECT_EQ(back.Padding(), kZeros16);
  EXPECT_EQ(back.pts, 1040);
  EXPECT_EQ(back.dts, 1000);
  EXPECT_EQ(back.pos, -1);
  EXPECT_EQ(back.convergence_duration, 7);
  EXPECT_EQ(back.duration, 40);
  EXPECT_EQ(back.stream_index, 2);
  EXPECT_EQ(back.flags, AV_PKT_FLAG_KEY);
  ASSERT_EQ(back.side_data_elems, 1);
  EXPECT_EQ(back.side_data[0].type, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.side_data[0].data), 4), "SIDE");
  TMemoryStream again;
  EXPECT_EQ(back.SaveToStream(again), 74);
  EXPECT_EQ(test::Bytes(again), GoldenStorage());

  // The same from a stream that cannot tell its size, with data longer than
  // its first reading step.
  TPacket large;
  ASSERT_EQ(large.av_new_packet(300000, true), 0);
  for (int i = 0; i < large.size; ++i) large.data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(large.add_side(1, large.data, 200000));
  TMemoryStream stored;
  ASSERT_EQ(large.SaveToStream(stored), large.getStorageSize());
  TTrickleStream pipe(test::Bytes(stored));
  TPacket piped;
  EXPECT_EQ(piped.LoadFromStream(pipe), large.getStorageSize());
  EXPECT_EQ(piped.Data(), large.Data());
  EXPECT_EQ(piped.Padding(), kZeros16);
  ASSERT_EQ(piped.side_data_elems, 1);
  EXPECT_EQ(std::memcmp(piped.side_data[0].data, large.data, 200000), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(piped.side_data[0].data) + 200000, 16), kZeros16);

  TPacket bare;  // no data, no side data: the 52 fixed bytes
  TMemoryStream fixed;
  EXPECT_EQ(bare.SaveToStream(fixed), kPacketStorageHeader);
}

// Stored packets are outside input: every length is checked against the
// stream before memory is taken for it, and a failed load leaves an empty
// packet.
TEST(FfmpegPacket, HostileStreams) {
  const std::string golden = GoldenStorage();
  auto with = [&](size_t at, uint32_t v) {
    std::string s = golden;
    StoreLE32(&s[at], v);
    return s;
  };
  struct {
    const char* what;
    std::string bytes;
    int64_t result;
  } rows[] = {
      {"cut inside the fixed fields", golden.substr(0, 50), AVERROR_EIO},
      {"cut inside the data", golden.substr(0, 58), AVERROR_EIO},
      {"cut inside a side-data header", golden.substr(0, 66), AVERROR_EIO},
      {"cut inside side data", golden.substr(0, 72), AVERROR_EIO},
      {"negative size", with(44, uint32_t(-1)), AVERROR_EINVAL},
      {"size beyond the stream", with(44, 0x7FFFFFF0u), AVERROR_EIO},
      {"negative count", with(48, 0x80000000u), AVERROR_EINVAL},
      {"count beyond the stream", with(48, 100000000u), AVERROR_EIO},
      {"count beyond any array", with(48, 0x7FFFFFFFu), AVERROR_EINVAL},
      {"negative side-data size", with(66, uint32_t(-4)), AVERROR_EINVAL},
      {"side-data size beyond the stream", with(66, 1000000u), AVERROR_EIO},
      {"empty", "", AVERROR_EIO},
  };
  for (const auto& row : rows) {
    TMemoryStream s;
    test::Fill(s, row.bytes);
    s.SetPosition(0);
    TPacket p;
    ASSERT_EQ(p.av_new_packet(8, true), 0);
    test::TFailingAllocations counting(1 << 30);
    EXPECT_EQ(p.LoadFromStream(s), row.result) << row.what;
    EXPECT_LT(counting.Largest(), 100u) << row.what << ": memory taken for a length the stream does not hold";
    EXPECT_EQ(p.buf, nullptr) << row.what;
    EXPECT_EQ(p.size, 0) << row.what;
    EXPECT_EQ(p.side_data, nullptr) << row.what;
    EXPECT_EQ(p.side_data_elems, 0) << row.what;
  }

  // A stream that cannot tell its size: memory grows with what arrives.
  {
    std::string claims = with(44, 0x7FFFFFF0u);
    TTrickleStream s(claims);
    TPacket p;
    test::TFailingAllocations counting(1 << 30);
    EXPECT_EQ(p.LoadFromStream(s), AVERROR_EIO);
    EXPECT_LT(counting.Largest(), 100000u);
  }
  {
    std::string claims = with(48, 100000000u);  // elements that never come
    TTrickleStream s(claims);
    TPacket p;
    test::TFailingAllocations counting(1 << 30);
    EXPECT_EQ(p.LoadFromStream(s), AVERROR_EIO);
    EXPECT_LT(counting.Largest(), 100000u);
  }

  // No memory for the data or the side data: ENOMEM, nothing held.
  for (int successes : {0, 2, 3, 4}) {
    TMemoryStream s;
    test::Fill(s, golden);
    s.SetPosition(0);
    TPacket p;
    test::TFailingAllocations failing(successes);
    EXPECT_EQ(p.LoadFromStream(s), AVERROR_ENOMEM) << successes;
    EXPECT_EQ(p.buf, nullptr);
    EXPECT_EQ(p.side_data, nullptr);
  }
}
