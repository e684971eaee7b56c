/*
 * Reads and writes record fields through text paths such as "owner.codec_name" or
 * "side_data[1].size", then checks how a frame is filled from a context and a packet and how
 * codecs are matched. The fixture links a frame to a context and two side-data records, so that
 * one path can cross a pointer or an array. A last segment that names no field is taken as a
 * metadata key, and the first write of such a key creates the dictionary.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/ffmpeg_dictionary.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg/ffmpeg_packet.h"

using namespace qel;

namespace {

// A frame with a codec context as its owner and two side-data records, all
// released at the end.
class FrameFields : public ::testing::Test {
 protected:
  // Zeroing comes first: it makes the pointers null and the numbers 0, which several tests read as
  // they are and TearDown relies on when it frees.
  void SetUp() override {
    std::memset(&ctx_, 0, sizeof ctx_);
    std::memset(&frame_, 0, sizeof frame_);
    std::memset(side_, 0, sizeof side_);
    std::strcpy(ctx_.codec_name, "h264");
    ctx_.b_quant_factor = 1.25f;
    frame_.width = 640;
    frame_.pict_type = AV_PICTURE_TYPE_B;
    frame_.sample_aspect_ratio = {16, 15};
    frame_.pkt_pts = -5;
    frame_.owner = &ctx_;
    side_[0].size = 12;
    side_[1].type = AV_FRAME_DATA_PANSCAN;
    side_[1].size = 34;
    side_refs_[0] = &side_[0];
    side_refs_[1] = &side_[1];
    frame_.side_data = side_refs_;
    frame_.nb_side_data = 2;
  }
  // Frees what SetField may have allocated; a test that wrote none of these leaves them null. It
  // goes through ctx_ and side_ directly, because a test may have cleared frame_.owner.
  void TearDown() override {
    av_dict_free(&frame_.metadata);
    av_dict_free(&side_[0].metadata);
    av_freep(&ctx_.sub_charenc);
  }
  // Reports a failed read with its path and carries on, as a fatal assertion cannot be used in a
  // function that returns a value.
  std::string Get(const char* path) {
    std::string value = "(none)";
    EXPECT_TRUE(frame_.GetField(path, value)) << path;
    return value;
  }

  AVCodecContext ctx_;
  AVFrame frame_;
  AVFrameSideData side_[2];
  // side_data is an array of pointers, so the records need this table beside them.
  AVFrameSideData* side_refs_[2];
};

// Names match without case, a ratio reads as "num/den" and an enumeration as the name of its
// constant. The field_order row reads the 0 left by SetUp, and the null sub_charenc is found and
// reads as empty text.
TEST_F(FrameFields, ReadByKind) {
  struct {
    const char* path;
    const char* value;
  } rows[] = {
      {"width", "640"},
      {"WIDTH", "640"},
      {"pict_type", "AV_PICTURE_TYPE_B"},
      {"sample_aspect_ratio", "16/15"},
      {"sample_aspect_ratio.den", "15"},
      {"pkt_pts", "-5"},
      {"owner.codec_name", "h264"},
      {"owner.b_quant_factor", "1.25"},
      {"owner.field_order", "AV_FIELD_UNKNOWN"},
      {"side_data[1].size", "34"},
      {"side_data[1].type", "AV_FRAME_DATA_PANSCAN"},
      {"owner.sub_charenc", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(Get(row.path), row.value) << row.path;

  std::string value;
  // The index must be below nb_side_data, so with two records [2] fails. An array without an
  // index, an index on a plain number and a path that stops at a whole record fail as well.
  // "title" fails because the frame has no metadata yet.
  for (const char* path : {"", "side_data[2].size", "side_data.size", "width[0]", "owner", "owner.nothing.more",
                           "side_data[1]", "width.more", "title", "..", "side_data[99999999999999].size"})
    EXPECT_FALSE(frame_.GetField(path, value)) << path;
  frame_.owner = nullptr;
  EXPECT_FALSE(frame_.GetField("owner.codec_name", value)) << "a null reference names nothing";
}

TEST_F(FrameFields, WriteByKind) {
  // Number fields take an expression, so "2*360" stores 720.
  EXPECT_TRUE(frame_.SetField("width", "2*360"));
  EXPECT_EQ(frame_.width, 720);
  EXPECT_TRUE(frame_.SetField("height", "10.5"));
  EXPECT_EQ(frame_.height, 10) << "rounded half to even";
  // A refused text must leave the field alone: 1e10 does not fit in 32 bits, and 1/0 and nan are
  // no finite numbers. The 720 from above has to survive all five.
  for (const char* bad : {"abc", "1e10", "nan", "", "1/0"}) EXPECT_FALSE(frame_.SetField("width", bad)) << bad;
  EXPECT_EQ(frame_.width, 720);
  // 2^40 needs more than 32 bits and fits in this 64-bit field, while 2^63 is one more than the
  // largest signed 64-bit value.
  EXPECT_TRUE(frame_.SetField("pkt_dts", "2^40"));
  EXPECT_EQ(frame_.pkt_dts, int64_t{1} << 40);
  EXPECT_FALSE(frame_.SetField("pkt_dts", "2^63")) << "beyond 64 bits";

  EXPECT_TRUE(frame_.SetField("pict_type", "av_picture_type_p"));
  EXPECT_EQ(frame_.pict_type, AV_PICTURE_TYPE_P);
  // An enumeration takes a number as well as a name, but only one that belongs to it.
  EXPECT_TRUE(frame_.SetField("pict_type", "3"));
  EXPECT_EQ(frame_.pict_type, AV_PICTURE_TYPE_B);
  EXPECT_FALSE(frame_.SetField("pict_type", "-1"));
  EXPECT_FALSE(frame_.SetField("pict_type", "AV_PICTURE_TYPE_Q"));

  EXPECT_TRUE(frame_.SetField("sample_aspect_ratio", "4:3"));
  EXPECT_EQ(frame_.sample_aspect_ratio.num, 4);
  EXPECT_EQ(frame_.sample_aspect_ratio.den, 3);
  // Writing one part leaves the other, so 4/3 becomes 8/3.
  EXPECT_TRUE(frame_.SetField("sample_aspect_ratio.num", "8"));
  EXPECT_EQ(frame_.sample_aspect_ratio.num, 8);
  EXPECT_FALSE(frame_.SetField("sample_aspect_ratio", "wide"));

  EXPECT_TRUE(frame_.SetField("owner.b_quant_factor", "0.5"));
  EXPECT_EQ(ctx_.b_quant_factor, 0.5f);
  // A text longer than the array is cut, and stays terminated inside it.
  const std::string long_name(100, 'n');
  EXPECT_TRUE(frame_.SetField("owner.codec_name", long_name));
  EXPECT_EQ(std::string(ctx_.codec_name), std::string(31, 'n'));
  EXPECT_TRUE(frame_.SetField("owner.sub_charenc", "CP1252"));
  EXPECT_STREQ(ctx_.sub_charenc, "CP1252");
  // An empty text is stored as null, the counterpart of null reading as empty.
  EXPECT_TRUE(frame_.SetField("owner.sub_charenc", ""));
  EXPECT_EQ(ctx_.sub_charenc, nullptr);

  // Counts that bound arrays are not written through paths.
  EXPECT_FALSE(frame_.SetField("nb_side_data", "100"));
  EXPECT_FALSE(frame_.SetField("side_data[0].size", "1000"));
  // The fields are compared too, since a false answer alone would not show that nothing was
  // written.
  EXPECT_EQ(frame_.nb_side_data, 2);
  EXPECT_EQ(side_[0].size, 12);
}

TEST_F(FrameFields, UnknownNamesAreMetadata) {
  std::string value = "untouched";
  EXPECT_FALSE(frame_.GetField("title", value)) << "no dictionary yet";
  EXPECT_EQ(value, "untouched");
  EXPECT_TRUE(frame_.SetField("title", "A film"));
  ASSERT_NE(frame_.metadata, nullptr);
  EXPECT_EQ(Get("title"), "A film");
  EXPECT_EQ(Get("TITLE"), "A film");
  EXPECT_EQ(Get("metadata.title"), "A film");
  EXPECT_TRUE(frame_.SetField("metadata.lang", "fr"));
  EXPECT_EQ(metadata_getstring(frame_.metadata, "lang", "", 0), "fr");
  EXPECT_FALSE(frame_.GetField("missing", value));
  EXPECT_FALSE(frame_.SetField("unknown.deeper", "x")) << "only the last segment falls back";
  // The key goes to the dictionary of the record the path ends in, here side_[0] and not the
  // frame, which is why TearDown frees both.
  EXPECT_TRUE(frame_.SetField("side_data[0].language", "de"));
  EXPECT_EQ(Get("side_data[0].language"), "de");
}

TEST(FfmpegRecords, FrameFromContextAndPacket) {
  AVCodecContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.pix_fmt = 3;
  ctx.width = 320;
  ctx.height = 240;
  AVPacket pkt;
  pkt.init();
  pkt.pts = 1040;
  pkt.dts = 1000;
  pkt.pos = 77;
  pkt.duration = 40;
  AVFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.sample_aspect_ratio = {3, 2};
  // The zeroed context has the ratio 0/0, so init keeps the frame's 3/2. The second init finds 1/1
  // in the context and replaces it.
  frame.init(&ctx, &pkt);
  EXPECT_EQ(frame.format, 3);
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 240);
  EXPECT_EQ(frame.sample_aspect_ratio.num, 3) << "the context has no aspect ratio to give";
  EXPECT_EQ(frame.pkt_pts, 1040);
  EXPECT_EQ(frame.pkt_dts, 1000);
  EXPECT_EQ(frame.pkt_pos, 77);
  EXPECT_EQ(frame.pkt_duration, 40);
  // The frame was zeroed, so this 1 comes from init.
  EXPECT_EQ(frame.key_frame, 1);
  EXPECT_EQ(frame.owner, &ctx);
  ctx.sample_aspect_ratio = {1, 1};
  frame.init(&ctx, &pkt);
  EXPECT_EQ(frame.sample_aspect_ratio.num, 1);
  EXPECT_EQ(frame.sample_aspect_ratio.den, 1);
}

// These stubs do no work: a codec counts as a decoder or an encoder by which pointer is set.
int32_t Decode(AVCodecContext*, void*, int32_t*, AVPacket*) { return 0; }
int32_t Encode(AVCodecContext*, AVPacket*, const AVFrame*, int32_t*) { return 0; }

TEST(FfmpegRecords, CodecAlternativesAndFormats) {
  AVCodec codecs[4];
  std::memset(codecs, 0, sizeof codecs);
  for (int i = 0; i < 4; ++i) {
    codecs[i].id = 28;
    codecs[i].next = i < 3 ? &codecs[i + 1] : nullptr;
  }
  codecs[0].decode = Decode;
  codecs[1].encode2 = Encode;  // an encoder: not an alternative to a decoder
  codecs[2].id = 13;
  codecs[2].decode = Decode;
  codecs[3].decode = Decode;
  // The search follows next from the codec itself: 1 has the same id but only encodes, 2 decodes
  // another id, 3 fits both. From 3 the chain ends, and the search does not go back to 0.
  EXPECT_EQ(codecs[0].alternative(), &codecs[3]);
  EXPECT_EQ(codecs[3].alternative(), nullptr);

  // A format list ends at -1, so the lists hold two formats each.
  const int32_t pix[] = {0, 12, -1};
  const int32_t samples[] = {1, 8, -1};
  codecs[0].pix_fmts = pix;
  codecs[0].sample_fmts = samples;
  EXPECT_TRUE(codecs[0].support_pixfmt(12));
  EXPECT_FALSE(codecs[0].support_pixfmt(3));
  EXPECT_TRUE(codecs[1].support_pixfmt(3)) << "no list: any format";
  EXPECT_TRUE(codecs[0].support_samplefmt(8));
  EXPECT_FALSE(codecs[0].support_samplefmt(2));
  // Without a list the two checks differ: a pixel format is accepted, a sample format is refused
  // unless it is -1.
  EXPECT_TRUE(codecs[1].support_samplefmt(-1)) << "none asked";
  EXPECT_FALSE(codecs[1].support_samplefmt(1)) << "no list: none";
}

}  // namespace
