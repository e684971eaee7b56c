// The picture stream: its bytes, a round trip through zlib checked with
// zlib's own reader, and hostile streams that must give an empty picture and
// say why.
#include "imagery/picture_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imagery/picture_helpers.h"
#include "rtl/byte_order.h"
#include "rtl/memory_stream.h"

namespace qel {
namespace {

namespace ps = picture_stream;
using Bytes = std::vector<uint8_t>;

// Spaces are skipped only between bytes, so the two digits of a byte must stand together. Other
// characters that are not hex digits make stoi throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Copies the stream from its start whatever the position is, and leaves the position alone.
Bytes Content(TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

void Put(TMemoryStream& s, const Bytes& b) { s.Write(b.data(), static_cast<int32_t>(b.size())); }

// An RGB24 picture whose pixel bytes count up from first, with the bytes
// after each row's pixels set to 0xEE (what a reused block may hold).
struct TRgb : TQelPictureBase {
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a constructor.
  TRgb(int32_t w, int32_t h, uint8_t first = 1) {
    EXPECT_TRUE(alloc(w, h, PFMT_RGB24));
    test::FillBlocks(*this, 0xEE);
    // The counter wraps from 255 to 0 in larger pictures, which is harmless since only equality
    // with the stored rows matters.
    uint8_t v = first;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < 3 * w; ++x) data[0][int64_t{y} * linesize[0] + x] = v++;
  }
  ~TRgb() { free(); }
};

// The target of a load: starts without a picture and frees whatever the loader allocated.
struct TLoaded : TQelPictureBase {
  ~TLoaded() { free(); }
};

TEST(PictureStream, ARawThreeByThreePictureHasTheseBytes) {
  TRgb pic(3, 3);
  // The fields get values other than zero, so one that is lost or written at the wrong offset
  // changes the bytes below.
  pic.main_alpha = 200;
  pic.blend_mode = BM_ALPHAOVER;
  pic.timestamp = 1.5;
  pic.structure = IMAGESTRUCTURE_TOPFIELD;
  TMemoryStream s;
  ASSERT_TRUE(SavePictureStream(s, pic, VGF_RAW));
  // A row of 3 RGB24 pixels is 9 bytes in a line of 16. The seven bytes left over hold 0xEE in
  // memory but must be written as zeros, and the plane addresses are zero too, so the same picture
  // gives the same bytes every time.
  const Bytes golden = FromHex(
      // header
      "5145 4C47 5241 5048 4943 5241 5748 4541 4445 5256 32"
      // four plane addresses, zero
      "00000000 00000000 00000000 00000000"
      // line sizes 16, 0, 0, 0; width 3; height 3
      "10000000 00000000 00000000 00000000 03000000 03000000"
      // main alpha 200, blend mode 2, owned, format 58, buffer 16 x 4
      "C8 02000000 01 3A000000 40000000"
      // aspect 0, time stamp 1.5, duration 0, top field
      "0000000000000000 000000000000F83F 0000000000000000 01000000"
      // rows: nine pixel bytes and seven zeros each
      "010203040506070809 00000000000000"
      "0A0B0C0D0E0F101112 00000000000000"
      "131415161718191A1B 00000000000000");
  // Checks the literal itself: 21 bytes of header, 82 of record and three rows of 16.
  ASSERT_EQ(golden.size(), 21u + 82u + 16u * 3u);
  EXPECT_EQ(Content(s), golden);

  TLoaded back;
  // Nothing rewinds the stream after saving; the loader starts from the beginning by itself.
  const TPictureStreamLoad r = LoadPictureStream(s, back);
  EXPECT_TRUE(r.Known);
  EXPECT_EQ(r.Format, VGF_RAW);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pixel_format, PFMT_RGB24);
  EXPECT_EQ(back.linesize[0], 16);
  EXPECT_TRUE(back.own_buffer);
  EXPECT_EQ(back.main_alpha, 200);
  EXPECT_EQ(back.blend_mode, BM_ALPHAOVER);
  EXPECT_EQ(back.timestamp, 1.5);
  EXPECT_EQ(back.structure, IMAGESTRUCTURE_TOPFIELD);
  EXPECT_TRUE(test::SamePixels(pic, back));
}

TEST(PictureStream, TheZipFormIsOneZlibStreamOfTheRawBytes) {
  TRgb pic(101, 37, 7);
  TMemoryStream raw, zip;
  ASSERT_TRUE(SavePictureStream(raw, pic, VGF_RAW));
  ASSERT_TRUE(SavePictureStream(zip, pic, VGF_BZIP));
  const Bytes r = Content(raw), z = Content(zip);
  ASSERT_EQ(std::string(z.begin(), z.begin() + 21), "QELGRAPHICZIPHEADERV2");
  // zlib's own reader gives back exactly the raw record and rows.
  Bytes inflated(r.size() - 21 + 100);
  uLongf n = inflated.size();
  // uncompress succeeds only on a complete stream and then sets n to the number of bytes produced.
  ASSERT_EQ(uncompress(inflated.data(), &n, z.data() + 21, z.size() - 21), Z_OK);
  inflated.resize(n);
  EXPECT_EQ(inflated, Bytes(r.begin() + 21, r.end()));
  EXPECT_EQ(z[21], 0x78);
  EXPECT_EQ(z[22], 0xDA);  // highest compression level

  TLoaded back;
  const TPictureStreamLoad l = LoadPictureStream(zip, back);
  EXPECT_EQ(l.Format, VGF_BZIP);
  EXPECT_EQ(l.Error, "");
  EXPECT_TRUE(test::SamePixels(pic, back));
}

TEST(PictureStream, TheReaderTakesExactlyTheRowsTheRecordNames) {
  // Odd height: the writer's buffer size covers a row more than the rows.
  TRgb pic(5, 3);
  // Confirms the premise: a buffer covering no more than the rows would prove nothing here.
  ASSERT_GT(pic.buffer_size, pic.linesize[0] * pic.height);
  TMemoryStream s;
  ASSERT_TRUE(SavePictureStream(s, pic, VGF_RAW));
  const int64_t end = s.Size();
  // A loader that went by the record's buffer size would run into these bytes; the position check
  // shows that it stops at the end of the rows.
  s.Write("trailing", 8);
  TLoaded back;
  EXPECT_EQ(LoadPictureStream(s, back).Error, "");
  EXPECT_EQ(s.Position(), end);
  // The new block is sized for the three rows read, not for the size the record names.
  EXPECT_EQ(back.buffer_size, back.linesize[0] * 3);
}

// A raw stream of a record with some fields changed, and rows of the size
// the changed record names (up to a limit).
Bytes RawStream(const std::function<void(TQelPictureBase&)>& change, int64_t row_bytes = -1) {
  TRgb pic(4, 2);
  TQelPictureBase r = pic;
  change(r);
  uint8_t record[ps::kRecordSize];
  EncodePictureRecord(r, record);
  Bytes out(21 + sizeof record);
  std::memcpy(out.data(), ps::kRawHeader, 21);
  std::memcpy(out.data() + 21, record, sizeof record);
  // The product is taken in 64 bits, as INT32_MAX x 60000 does not fit in 32. A negative line size
  // gives a negative count, which the next line clamps to zero.
  if (row_bytes < 0) row_bytes = std::min<int64_t>(int64_t{r.linesize[0]} * std::max(r.height, 0), 1 << 20);
  out.resize(out.size() + static_cast<size_t>(std::max<int64_t>(row_bytes, 0)), 0x55);
  return out;
}

// Swaps the 21-byte raw header for the zip one and compresses the record and rows together as a
// single zlib stream.
Bytes ZipStream(const Bytes& raw) {
  Bytes body(raw.begin() + 21, raw.end()), out(ps::kZipHeader, ps::kZipHeader + 21);
  Bytes z(compressBound(body.size()));
  uLongf n = z.size();
  EXPECT_EQ(compress2(z.data(), &n, body.data(), body.size(), 9), Z_OK);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<int64_t>(n));
  return out;
}

TEST(PictureStream, HostileStreamsGiveAnEmptyPictureAndSayWhy) {
  const Bytes good = RawStream([](TQelPictureBase&) {});
  Bytes zip_cut = ZipStream(good);
  // Keeps the header whole and half of the compressed data.
  zip_cut.resize(21 + (zip_cut.size() - 21) / 2);
  Bytes zip_bad = ZipStream(good);
  // Damage starts at byte 30, past the header and zlib's own two bytes at 21 and 22, so the stream
  // is still taken for zlib and fails while inflating.
  for (size_t i = 30; i < zip_bad.size(); i += 7) zip_bad[i] ^= 0x5A;
  // Why is a piece of the expected message. Each case should fail for its own reason: the huge
  // width, for instance, gets a matching line size of three times its value so that only the size
  // limit applies, while 11 is one byte short of the 12 that four pixels need.
  const struct {
    const char* Name;
    Bytes Stream;
    const char* Why;
  } cases[] = {
      {"huge width", RawStream([](auto& r) { r.width = 1 << 20, r.linesize[0] = 3 << 20; }), "larger than"},
      {"huge rows", RawStream([](auto& r) { r.width = 40000, r.height = 40000, r.linesize[0] = 120000; }),
       "larger than"},
      {"line size overflowing 32 bits", RawStream([](auto& r) { r.linesize[0] = INT32_MAX, r.height = 60000; }),
       "larger than"},
      {"negative height", RawStream([](auto& r) { r.height = -2; }), "negative"},
      {"short line size", RawStream([](auto& r) { r.linesize[0] = 11; }), "line size"},
      {"negative line size", RawStream([](auto& r) { r.linesize[0] = -16; }), "line size"},
      {"unknown blend mode", RawStream([](auto& r) { r.blend_mode = static_cast<EBlendingMode>(99); }), "blend"},
      {"short rows", RawStream([](auto&) {}, 20), "ends before"},
      {"no record", Bytes(good.begin(), good.begin() + 60), "ends before"},
      {"truncated zlib", zip_cut, "compressed stream"},
      {"damaged zlib", zip_bad, "compressed stream"},
      {"zlib of a short record", ZipStream(Bytes(good.begin(), good.begin() + 60)), "compressed stream"},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    Put(s, c.Stream);
    TLoaded back;
    back.alloc(2, 2, PFMT_BGRA32);  // what the picture held before goes
    const TPictureStreamLoad r = LoadPictureStream(s, back);
    // The header was recognised, so the stream counts as known even though its content is refused.
    EXPECT_TRUE(r.Known) << c.Name;
    EXPECT_NE(r.Error.find(c.Why), std::string::npos) << c.Name << ": " << r.Error;
    EXPECT_TRUE(back.is_empty()) << c.Name;
    EXPECT_EQ(back.data[0], nullptr) << c.Name;
  }
}

TEST(PictureStream, ForeignStreamsAndOtherFormatsGiveAnEmptyPictureWithoutError) {
  // Four BGRA32 pixels fill the 16-byte line exactly, so the record is consistent and only its
  // format is not one the loader takes.
  const Bytes other_format = RawStream([](auto& r) { r.pixel_format = PFMT_BGRA32; });
  Bytes unknown = RawStream([](auto&) {});
  // Changes a letter inside the 21-byte header. The three-byte stream in the list is too short to
  // hold a header at all.
  unknown[5] = 'X';
  const Bytes stored_empty = RawStream([](auto& r) { r.width = 0, r.height = 0; });
  for (const Bytes& b : {other_format, unknown, stored_empty, Bytes{'Q', 'E', 'L'}}) {
    TMemoryStream s;
    Put(s, b);
    TLoaded back;
    const TPictureStreamLoad r = LoadPictureStream(s, back);
    EXPECT_EQ(r.Error, "");
    EXPECT_TRUE(back.is_empty());
  }
  TMemoryStream s;
    Put(s, unknown);
  TLoaded back;
  EXPECT_FALSE(LoadPictureStream(s, back).Known);
}

TEST(PictureStream, TheReaderKeepsOnlyThePlaneItMade) {
  // A record that claims an alpha plane and an address: both dropped.
  const Bytes b = RawStream([](auto& r) { r.linesize[3] = 16, r.linesize[1] = 8; });
  TMemoryStream s;
    Put(s, b);
  TLoaded back;
  ASSERT_EQ(LoadPictureStream(s, back).Error, "");
  EXPECT_EQ(back.linesize[1], 0);
  EXPECT_EQ(back.linesize[3], 0);
  EXPECT_EQ(back.data[3], nullptr);
  EXPECT_FALSE(back.has_alpha());
  // The filler of RawStream, so the first plane really holds the rows of the stream.
  EXPECT_EQ(back.data[0][0], 0x55);
}

// A stream that takes only so many bytes.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t room) : room_(room) {}
  // Writes what still fits and returns that smaller count, which is how a full target reports
  // itself. room_ stops at 0, and later writes then return 0.
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room_));
    room_ -= n;
    return TMemoryStream::Write(buffer, n);
  }

 private:
  int64_t room_;
};

TEST(PictureStream, AWriteThatFallsShortIsReported) {
  TRgb pic(64, 64);
  for (E_QelGraphicFormat f : {VGF_RAW, VGF_BZIP}) {
    // For the raw form the cuts fall in the 21-byte header, in the record that ends at byte 103,
    // and in the rows. For the zip form the last two fall in the compressed data.
    for (int64_t room : {10, 60, 120}) {
      TShortStream s(room);
      std::string error;
      EXPECT_FALSE(SavePictureStream(s, pic, f, &error)) << f << " " << room;
      EXPECT_NE(error, "");
    }
  }
  TMemoryStream s;
  std::string error;
  // A plain record, so it needs the explicit free below.
  TQelPictureBase bgra{};
  bgra.alloc(2, 2, PFMT_BGRA32);
  EXPECT_FALSE(SavePictureStream(s, bgra, VGF_RAW, &error));
  EXPECT_NE(error.find("RGB24"), std::string::npos);
  bgra.free();
  // A format value that is neither raw nor zip succeeds and writes nothing. The size of 0 also
  // shows that the refused BGRA32 picture left no partial header behind.
  EXPECT_TRUE(SavePictureStream(s, pic, static_cast<E_QelGraphicFormat>(7)));
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
}  // namespace qel
