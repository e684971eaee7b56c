/*
 * Reads and writes a frame's fields by text path, fills a frame from a codec context and a packet,
 * and compares codecs and the formats they list. The path part rests on constant tables: each
 * descriptor holds a field's name, kind and byte offset, and may point to the table of a record
 * inside it. GetField and SetField hand the frame and its table to the routines of field_paths.h.
 * A table stands before the one that takes its address, so the frame's comes last.
 */
#include "ffmpeg/ffmpeg_codec.h"

#include <cstddef>

#include "ffmpeg/ffmpeg_packet.h"
#include "ffmpeg/field_paths.h"

namespace qel {

namespace {

// The enumerations' names, as the records' paths read and write them.
const char* const kPictureTypeNames[] = {"AV_PICTURE_TYPE_NONE", "AV_PICTURE_TYPE_I", "AV_PICTURE_TYPE_P",
                                         "AV_PICTURE_TYPE_B",    "AV_PICTURE_TYPE_S", "AV_PICTURE_TYPE_SI",
                                         "AV_PICTURE_TYPE_SP",   "AV_PICTURE_TYPE_BI"};
const char* const kFrameSideDataTypeNames[] = {"AV_FRAME_DATA_PANSCAN"};
// The names carry no numbers, so a name's position has to equal its enumerator's value:
// AVCOL_RANGE_JPEG is 2 and stands at index 2. A name left out would shift those after it.
const char* const kColorRangeNames[] = {"AVCOL_RANGE_UNSPECIFIED", "AVCOL_RANGE_MPEG", "AVCOL_RANGE_JPEG",
                                        "AVCOL_RANGE_NB"};
const char* const kChromaLocationNames[] = {"AVCHROMA_LOC_UNSPECIFIED", "AVCHROMA_LOC_LEFT", "AVCHROMA_LOC_CENTER",
                                            "AVCHROMA_LOC_TOPLEFT",     "AVCHROMA_LOC_TOP",  "AVCHROMA_LOC_BOTTOMLEFT",
                                            "AVCHROMA_LOC_BOTTOM",      "AVCHROMA_LOC_NB"};
const char* const kAudioServiceTypeNames[] = {"AV_AUDIO_SERVICE_TYPE_MAIN",
                                              "AV_AUDIO_SERVICE_TYPE_EFFECTS",
                                              "AV_AUDIO_SERVICE_TYPE_VISUALLY_IMPAIRED",
                                              "AV_AUDIO_SERVICE_TYPE_HEARING_IMPAIRED",
                                              "AV_AUDIO_SERVICE_TYPE_DIALOGUE",
                                              "AV_AUDIO_SERVICE_TYPE_COMMENTARY",
                                              "AV_AUDIO_SERVICE_TYPE_EMERGENCY",
                                              "AV_AUDIO_SERVICE_TYPE_VOICE_OVER",
                                              "AV_AUDIO_SERVICE_TYPE_KARAOKE",
                                              "AV_AUDIO_SERVICE_TYPE_NB"};
const char* const kFieldOrderNames[] = {"AV_FIELD_UNKNOWN", "AV_FIELD_PROGRESSIVE", "AV_FIELD_TT",
                                        "AV_FIELD_BB",      "AV_FIELD_TB",          "AV_FIELD_BT"};

const TEnumNames kPictureType = {kPictureTypeNames, std::size(kPictureTypeNames)};
const TEnumNames kFrameSideDataType = {kFrameSideDataTypeNames, std::size(kFrameSideDataTypeNames)};
const TEnumNames kColorRange = {kColorRangeNames, std::size(kColorRangeNames)};
const TEnumNames kChromaLocation = {kChromaLocationNames, std::size(kChromaLocationNames)};
const TEnumNames kAudioServiceType = {kAudioServiceTypeNames, std::size(kAudioServiceTypeNames)};
const TEnumNames kFieldOrder = {kFieldOrderNames, std::size(kFieldOrderNames)};

// The member's own name becomes its name in paths, so renaming a member changes the paths that
// reach it, while moving it needs no change here. kind has to fit the member's type, which the
// offset does not tell.
#define QEL_FIELD(R, name, kind) \
  TFieldDesc { #name, TFieldKind::kind, offsetof(R, name) }
// Size and record type stay 0 and null for an enumeration; the address of its name table comes
// last, so names has to live as long as the descriptors.
#define QEL_ENUM(R, name, names) \
  TFieldDesc { #name, TFieldKind::Enum, offsetof(R, name), 0, nullptr, &names }
// The -1 stands where side_data gives the offset of its element count: a plain number has none.
// The flag after it is set only for fields that count the bytes or elements behind a pointer.
#define QEL_COUNT(R, name) \
  TFieldDesc { #name, TFieldKind::Int32, offsetof(R, name), 0, nullptr, nullptr, -1, true }

// The codec context's fields that paths reach: its identity, picture and
// sound parameters, rate control and threading. Texts the codec owns (the
// rate-control equation, the statistics) are left out: a path must not
// replace what it did not allocate.
const TFieldDesc kCodecContextFields[] = {
    {"codec_name", TFieldKind::CharArray, offsetof(AVCodecContext, codec_name), sizeof(AVCodecContext::codec_name)},
    QEL_FIELD(AVCodecContext, codec_id, Int32),
    QEL_FIELD(AVCodecContext, bit_rate, Int32),
    QEL_FIELD(AVCodecContext, bit_rate_tolerance, Int32),
    QEL_FIELD(AVCodecContext, global_quality, Int32),
    QEL_FIELD(AVCodecContext, compression_level, Int32),
    QEL_FIELD(AVCodecContext, flags, Int32),
    QEL_FIELD(AVCodecContext, flags2, Int32),
    {"time_base", TFieldKind::Record, offsetof(AVCodecContext, time_base), 0, &kAVRationalType},
    QEL_FIELD(AVCodecContext, ticks_per_frame, Int32),
    QEL_FIELD(AVCodecContext, delay, Int32),
    QEL_FIELD(AVCodecContext, width, Int32),
    QEL_FIELD(AVCodecContext, height, Int32),
    QEL_FIELD(AVCodecContext, coded_width, Int32),
    QEL_FIELD(AVCodecContext, coded_height, Int32),
    QEL_FIELD(AVCodecContext, gop_size, Int32),
    QEL_FIELD(AVCodecContext, pix_fmt, Int32),
    QEL_FIELD(AVCodecContext, max_b_frames, Int32),
    QEL_FIELD(AVCodecContext, b_quant_factor, Float32),
    QEL_FIELD(AVCodecContext, b_quant_offset, Float32),
    QEL_FIELD(AVCodecContext, has_b_frames, Int32),
    QEL_FIELD(AVCodecContext, i_quant_factor, Float32),
    QEL_FIELD(AVCodecContext, i_quant_offset, Float32),
    {"sample_aspect_ratio", TFieldKind::Record, offsetof(AVCodecContext, sample_aspect_ratio), 0, &kAVRationalType},
    QEL_FIELD(AVCodecContext, refs, Int32),
    QEL_ENUM(AVCodecContext, color_range, kColorRange),
    QEL_ENUM(AVCodecContext, chroma_sample_location, kChromaLocation),
    QEL_FIELD(AVCodecContext, slices, Int32),
    QEL_ENUM(AVCodecContext, field_order, kFieldOrder),
    QEL_FIELD(AVCodecContext, sample_rate, Int32),
    QEL_FIELD(AVCodecContext, channels, Int32),
    QEL_FIELD(AVCodecContext, sample_fmt, Int32),
    QEL_FIELD(AVCodecContext, frame_size, Int32),
    QEL_FIELD(AVCodecContext, frame_number, Int32),
    QEL_FIELD(AVCodecContext, channel_layout, Int64),
    QEL_ENUM(AVCodecContext, audio_service_type, kAudioServiceType),
    QEL_FIELD(AVCodecContext, refcounted_frames, Int32),
    QEL_FIELD(AVCodecContext, qcompress, Float32),
    QEL_FIELD(AVCodecContext, qblur, Float32),
    QEL_FIELD(AVCodecContext, qmin, Int32),
    QEL_FIELD(AVCodecContext, qmax, Int32),
    QEL_FIELD(AVCodecContext, rc_max_rate, Int32),
    QEL_FIELD(AVCodecContext, rc_min_rate, Int32),
    QEL_FIELD(AVCodecContext, rc_buffer_size, Int32),
    QEL_FIELD(AVCodecContext, strict_std_compliance, Int32),
    QEL_FIELD(AVCodecContext, debug, Int32),
    QEL_FIELD(AVCodecContext, thread_count, Int32),
    QEL_FIELD(AVCodecContext, thread_type, Int32),
    QEL_FIELD(AVCodecContext, profile, Int32),
    QEL_FIELD(AVCodecContext, level, Int32),
    QEL_FIELD(AVCodecContext, lowres, Int32),
    {"pkt_timebase", TFieldKind::Record, offsetof(AVCodecContext, pkt_timebase), 0, &kAVRationalType},
    {"sub_charenc", TFieldKind::Text, offsetof(AVCodecContext, sub_charenc)},
    QEL_FIELD(AVCodecContext, sub_charenc_mode, Int32),
};
const TRecordType kCodecContextType = {"AVCodecContext", kCodecContextFields, std::size(kCodecContextFields)};

// The data pointer has no descriptor, so the table offers the number of its bytes but not the
// bytes.
const TFieldDesc kFrameSideDataFields[] = {
    QEL_ENUM(AVFrameSideData, type, kFrameSideDataType),
    QEL_COUNT(AVFrameSideData, size),
    {"metadata", TFieldKind::Dictionary, offsetof(AVFrameSideData, metadata)},
};
// The trailing underscore keeps this record type apart from kFrameSideDataType, the name table of
// the type field.
const TRecordType kFrameSideDataType_ = {"AVFrameSideData", kFrameSideDataFields, std::size(kFrameSideDataFields)};

// Planes, line sizes and buffer references have no descriptor. owner leads to the codec context's
// table, and side_data to an array of record pointers counted by nb_side_data: "side_data[0].size"
// goes through element 0 to kFrameSideDataType_ and ends at its size field.
const TFieldDesc kFrameFields[] = {
    QEL_FIELD(AVFrame, width, Int32),
    QEL_FIELD(AVFrame, height, Int32),
    QEL_FIELD(AVFrame, nb_samples, Int32),
    QEL_FIELD(AVFrame, format, Int32),
    QEL_FIELD(AVFrame, key_frame, Int32),
    QEL_ENUM(AVFrame, pict_type, kPictureType),
    {"sample_aspect_ratio", TFieldKind::Record, offsetof(AVFrame, sample_aspect_ratio), 0, &kAVRationalType},
    QEL_FIELD(AVFrame, pts, Int64),
    QEL_FIELD(AVFrame, pkt_pts, Int64),
    QEL_FIELD(AVFrame, pkt_dts, Int64),
    QEL_FIELD(AVFrame, coded_picture_number, Int32),
    QEL_FIELD(AVFrame, display_picture_number, Int32),
    QEL_FIELD(AVFrame, quality, Int32),
    QEL_FIELD(AVFrame, reference, Int32),
    QEL_FIELD(AVFrame, qstride, Int32),
    QEL_FIELD(AVFrame, qscale_type, Int32),
    QEL_FIELD(AVFrame, type, Int32),
    QEL_FIELD(AVFrame, repeat_pict, Int32),
    QEL_FIELD(AVFrame, interlaced_frame, Int32),
    QEL_FIELD(AVFrame, top_field_first, Int32),
    QEL_FIELD(AVFrame, palette_has_changed, Int32),
    QEL_FIELD(AVFrame, buffer_hints, Int32),
    QEL_FIELD(AVFrame, reordered_opaque, Int64),
    {"owner", TFieldKind::RecordRef, offsetof(AVFrame, owner), 0, &kCodecContextType},
    QEL_FIELD(AVFrame, sample_rate, Int32),
    QEL_FIELD(AVFrame, channel_layout, Int64),
    QEL_COUNT(AVFrame, nb_extended_buf),
    {"side_data", TFieldKind::RecordRefArray, offsetof(AVFrame, side_data), 0, &kFrameSideDataType_, nullptr,
     offsetof(AVFrame, nb_side_data)},
    QEL_COUNT(AVFrame, nb_side_data),
    QEL_FIELD(AVFrame, best_effort_timestamp, Int64),
    QEL_FIELD(AVFrame, pkt_pos, Int64),
    QEL_FIELD(AVFrame, pkt_duration, Int64),
    {"metadata", TFieldKind::Dictionary, offsetof(AVFrame, metadata)},
    QEL_FIELD(AVFrame, decode_error_flags, Int32),
    QEL_FIELD(AVFrame, channels, Int32),
    QEL_FIELD(AVFrame, pkt_size, Int32),
};
const TRecordType kFrameType = {"AVFrame", kFrameFields, std::size(kFrameFields)};

#undef QEL_FIELD
#undef QEL_ENUM
#undef QEL_COUNT

}  // namespace

// An empty key is turned away before the path is walked and leaves value as it was.
bool AVFrame::GetField(std::string_view key, std::string& value) const {
  if (key.empty()) return false;
  return get_field(this, kFrameType, key, value);
}

bool AVFrame::SetField(std::string_view key, std::string_view value) {
  if (key.empty()) return false;
  return set_field(this, kFrameType, key, value);
}

// Sets only the fields named here and clears nothing: the planes, pts and pict_type, for instance,
// keep what the frame held before, which matters when a frame is used again.
void AVFrame::init(AVCodecContext* ctx, const AVPacket* pkt) {
  if (ctx) {
    format = ctx->pix_fmt;
    width = ctx->width;
    height = ctx->height;
    // A ratio with numerator 0 counts as not set and must not replace the frame's own: with 0/1 in
    // ctx, a frame holding 4/3 keeps 4/3.
    if (ctx->sample_aspect_ratio.num != 0) sample_aspect_ratio = ctx->sample_aspect_ratio;
  }
  if (pkt) {
    pkt_pts = pkt->pts;
    pkt_dts = pkt->dts;
    pkt_pos = pkt->pos;
    pkt_duration = pkt->duration;
  }
  key_frame = 1;
  // A plain pointer, null when ctx is null. It does not keep the context alive, so the context has
  // to outlive every use of owner, paths through it included.
  owner = ctx;
}

// The search starts after this codec and only goes forward, so codecs earlier in the list are not
// found. Calling it again on the result steps on to a later one until null ends the walk.
const AVCodec* AVCodec::alternative() const {
  for (const AVCodec* c = next; c; c = c->next) {
    // Only the presence of decode is compared, not its address: two decoders of one id match
    // although their routines differ.
    if (c->id != id || (c->decode != nullptr) != (decode != nullptr)) continue;
    // One agreement is enough. A codec is passed over only when both differ, as between one with
    // only encode2 and one with only encode_sub.
    if ((c->encode2 != nullptr) == (encode2 != nullptr) || (c->encode_sub != nullptr) == (encode_sub != nullptr))
      return c;
  }
  return nullptr;
}

// A null list sets no limit, so even -1 passes; in a list -1 is the end mark and is never found.
// The loop relies on that mark to stop.
bool AVCodec::support_pixfmt(int32_t fmt) const {
  if (!pix_fmts) return true;
  for (const int32_t* p = pix_fmts; *p != -1; ++p)
    if (*p == fmt) return true;
  return false;
}

// The test for -1 comes first, so it also holds for a codec without a list. A null list means the
// opposite of what it means in support_pixfmt: no format is supported.
bool AVCodec::support_samplefmt(int32_t fmt) const {
  if (fmt == -1) return true;
  if (!sample_fmts) return false;
  for (const int32_t* p = sample_fmts; *p != -1; ++p)
    if (*p == fmt) return true;
  return false;
}

}  // namespace qel
