#pragma once
// The decoder records of FFmpeg's public interface in the layout of the
// FFmpeg 2.0 generation (libavcodec 55, libavutil 52) on this platform, so
// that frames, codec contexts and codec descriptors can be handed to or taken
// from code built against it unchanged: AVPicture, AVFrame with its side
// data, AVCodecContext, AVCodec and the smaller records and enumerations they
// use. The methods mirror FFmpeg's functions where those exist.
//
// Pixel and sample formats are FFmpeg's numbers (plain 32-bit integers); the
// imaging library maps them to its own formats.
//
// Thread rules: plain records; one thread changes a record at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ffmpeg/rational.h"

namespace qel {

struct AVBufferRef;
struct AVDictionary;
struct AVClass;
struct AVCodec;
struct AVCodecContext;
struct AVPacket;
struct AVSubtitle;
struct RcOverride;

inline constexpr int32_t AV_NUM_DATA_POINTERS = 8;
using TAVBuffer = uint8_t* [AV_NUM_DATA_POINTERS];
using TAVPitch = int32_t[AV_NUM_DATA_POINTERS];

// A routine of FFmpeg's records that this library never calls; it only keeps
// the place of the record's function pointers.
using TAvCallback = void (*)();

enum AVPictureType : int32_t {
  AV_PICTURE_TYPE_NONE,
  AV_PICTURE_TYPE_I,
  AV_PICTURE_TYPE_P,
  AV_PICTURE_TYPE_B,
  AV_PICTURE_TYPE_S,
  AV_PICTURE_TYPE_SI,
  AV_PICTURE_TYPE_SP,
  AV_PICTURE_TYPE_BI,
};

enum AVFrameSideDataType : int32_t { AV_FRAME_DATA_PANSCAN };

enum AVColorRange : int32_t { AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG, AVCOL_RANGE_NB };

enum AVChromaLocation : int32_t {
  AVCHROMA_LOC_UNSPECIFIED,
  AVCHROMA_LOC_LEFT,
  AVCHROMA_LOC_CENTER,
  AVCHROMA_LOC_TOPLEFT,
  AVCHROMA_LOC_TOP,
  AVCHROMA_LOC_BOTTOMLEFT,
  AVCHROMA_LOC_BOTTOM,
  AVCHROMA_LOC_NB,
};

enum AVAudioServiceType : int32_t {
  AV_AUDIO_SERVICE_TYPE_MAIN,
  AV_AUDIO_SERVICE_TYPE_EFFECTS,
  AV_AUDIO_SERVICE_TYPE_VISUALLY_IMPAIRED,
  AV_AUDIO_SERVICE_TYPE_HEARING_IMPAIRED,
  AV_AUDIO_SERVICE_TYPE_DIALOGUE,
  AV_AUDIO_SERVICE_TYPE_COMMENTARY,
  AV_AUDIO_SERVICE_TYPE_EMERGENCY,
  AV_AUDIO_SERVICE_TYPE_VOICE_OVER,
  AV_AUDIO_SERVICE_TYPE_KARAOKE,
  AV_AUDIO_SERVICE_TYPE_NB,
};

enum AVFieldOrder : int32_t {
  AV_FIELD_UNKNOWN,
  AV_FIELD_PROGRESSIVE,
  AV_FIELD_TT,
  AV_FIELD_BB,
  AV_FIELD_TB,
  AV_FIELD_BT,
};

// Planes and their line sizes.
struct AVPicture {
  TAVBuffer data;
  TAVPitch linesize;
};

struct AVPanScan {
  int32_t id;
  int32_t width;
  int32_t height;
  int16_t position[3][2];
};

struct AVFrameSideData {
  AVFrameSideDataType type;
  uint8_t* data;
  int32_t size;
  AVDictionary* metadata;
};

struct AVFrame {
  TAVBuffer data;
  TAVPitch linesize;
  uint8_t** extended_data;
  int32_t width;
  int32_t height;
  int32_t nb_samples;
  int32_t format;  // FFmpeg's pixel or sample format number
  int32_t key_frame;
  AVPictureType pict_type;
  uint8_t* base[AV_NUM_DATA_POINTERS];
  AVRational sample_aspect_ratio;
  int64_t pts;
  int64_t pkt_pts;
  int64_t pkt_dts;
  int32_t coded_picture_number;
  int32_t display_picture_number;
  int32_t quality;
  int32_t reference;
  int8_t* qscale_table;
  int32_t qstride;
  int32_t qscale_type;
  uint8_t* mbskip_table;
  int16_t (*motion_val[2])[2];
  uint32_t* mb_type;
  int16_t* dct_coeff;
  int8_t* ref_index[2];
  void* opaque;
  uint64_t error[AV_NUM_DATA_POINTERS];
  int32_t type;
  int32_t repeat_pict;
  int32_t interlaced_frame;
  int32_t top_field_first;
  int32_t palette_has_changed;
  int32_t buffer_hints;
  AVPanScan* pan_scan;
  int64_t reordered_opaque;
  void* hwaccel_picture_private;
  AVCodecContext* owner;
  void* thread_opaque;
  uint8_t motion_subsample_log2;
  int32_t sample_rate;
  uint64_t channel_layout;
  AVBufferRef* buf[AV_NUM_DATA_POINTERS];
  AVBufferRef** extended_buf;
  int32_t nb_extended_buf;
  AVFrameSideData** side_data;
  int32_t nb_side_data;
  int64_t best_effort_timestamp;
  int64_t pkt_pos;
  int64_t pkt_duration;
  AVDictionary* metadata;
  int32_t decode_error_flags;
  int32_t channels;
  int32_t pkt_size;
  AVBufferRef* qp_table_buf;

  // A field by its path ("width", "sample_aspect_ratio", "owner.codec_name",
  // "side_data[0].size"; a name the frame does not have is a key of its
  // metadata): see field_paths.h. False for a path that names nothing, a
  // value that does not fit the field, and an empty key.
  bool GetField(std::string_view key, std::string& value) const;
  bool SetField(std::string_view key, std::string_view value);
  // The frame as the decoder of ctx makes it from pkt: format, size and (when
  // set) sample aspect ratio of ctx, the packet's time stamps, position and
  // duration, a key frame, owned by ctx.
  void init(AVCodecContext* ctx, const AVPacket* pkt);
};

struct AVHWAccel {
  const char* name;
  int32_t type;
  int32_t id;
  int32_t pix_fmt;
  int32_t capabilities;
  AVHWAccel* next;
  TAvCallback start_frame;
  TAvCallback decode_slice;
  TAvCallback end_frame;
  int32_t priv_data_size;
};

struct AvCodecDescriptor {
  int32_t id;
  int32_t type;
  const char* name;
  const char* long_name;
  int32_t props;
};

struct AVProfile {
  int32_t profile;
  const char* name;
};

struct AVCodecDefault {
  const uint8_t* key;
  const uint8_t* value;
};

struct AVCodecContext {
  const AVClass* av_class;
  int32_t log_level_offset;
  int32_t codec_type;
  const AVCodec* codec;
  char codec_name[32];
  int32_t codec_id;
  uint32_t codec_tag;
  uint32_t stream_codec_tag;
  void* priv_data;
  void* internal;
  void* opaque;
  int32_t bit_rate;
  int32_t bit_rate_tolerance;
  int32_t global_quality;
  int32_t compression_level;
  int32_t flags;
  int32_t flags2;
  uint8_t* extradata;
  int32_t extradata_size;
  AVRational time_base;
  int32_t ticks_per_frame;
  int32_t delay;
  int32_t width;
  int32_t height;
  int32_t coded_width;
  int32_t coded_height;
  int32_t gop_size;
  int32_t pix_fmt;
  int32_t me_method;
  TAvCallback draw_horiz_band;
  TAvCallback get_format;
  int32_t max_b_frames;
  float b_quant_factor;
  int32_t rc_strategy;
  int32_t b_frame_strategy;
  float b_quant_offset;
  int32_t has_b_frames;
  int32_t mpeg_quant;
  float i_quant_factor;
  float i_quant_offset;
  float lumi_masking;
  float temporal_cplx_masking;
  float spatial_cplx_masking;
  float p_masking;
  float dark_masking;
  int32_t slice_count;
  int32_t prediction_method;
  int32_t* slice_offset;
  AVRational sample_aspect_ratio;
  int32_t me_cmp;
  int32_t me_sub_cmp;
  int32_t mb_cmp;
  int32_t ildct_cmp;
  int32_t dia_size;
  int32_t last_predictor_count;
  int32_t pre_me;
  int32_t me_pre_cmp;
  int32_t pre_dia_size;
  int32_t me_subpel_quality;
  int32_t dtg_active_format;
  int32_t me_range;
  int32_t intra_quant_bias;
  int32_t inter_quant_bias;
  int32_t slice_flags;
  int32_t xvmc_acceleration;
  int32_t mb_decision;
  uint16_t* intra_matrix;
  uint16_t* inter_matrix;
  int32_t scenechange_threshold;
  int32_t noise_reduction;
  int32_t me_threshold;
  int32_t mb_threshold;
  int32_t intra_dc_precision;
  int32_t skip_top;
  int32_t skip_bottom;
  float border_masking;
  int32_t mb_lmin;
  int32_t mb_lmax;
  int32_t me_penalty_compensation;
  int32_t bidir_refine;
  int32_t brd_scale;
  int32_t keyint_min;
  int32_t refs;
  int32_t chromaoffset;
  int32_t scenechange_factor;
  int32_t mv0_threshold;
  int32_t b_sensitivity;
  int32_t color_primaries;
  int32_t color_trc;
  int32_t colorspace;
  AVColorRange color_range;
  AVChromaLocation chroma_sample_location;
  int32_t slices;
  AVFieldOrder field_order;
  int32_t sample_rate;
  int32_t channels;
  int32_t sample_fmt;
  int32_t frame_size;
  int32_t frame_number;
  int32_t block_align;
  int32_t cutoff;
  int32_t request_channels;
  uint64_t channel_layout;
  uint64_t request_channel_layout;
  AVAudioServiceType audio_service_type;
  int32_t request_sample_fmt;
  TAvCallback get_buffer;
  TAvCallback release_buffer;
  TAvCallback reget_buffer;
  TAvCallback get_buffer2;
  int32_t refcounted_frames;
  float qcompress;
  float qblur;
  int32_t qmin;
  int32_t qmax;
  int32_t max_qdiff;
  float rc_qsquish;
  float rc_qmod_amp;
  int32_t rc_qmod_freq;
  int32_t rc_buffer_size;
  int32_t rc_override_count;
  RcOverride* rc_override;
  const char* rc_eq;
  int32_t rc_max_rate;
  int32_t rc_min_rate;
  float rc_buffer_aggressivity;
  float rc_initial_cplx;
  float rc_max_available_vbv_use;
  float rc_min_vbv_overflow_use;
  int32_t rc_initial_buffer_occupancy;
  int32_t coder_type;
  int32_t context_model;
  int32_t lmin;
  int32_t lmax;
  int32_t frame_skip_threshold;
  int32_t frame_skip_factor;
  int32_t frame_skip_exp;
  int32_t frame_skip_cmp;
  int32_t trellis;
  int32_t min_prediction_order;
  int32_t max_prediction_order;
  int64_t timecode_frame_start;
  TAvCallback rtp_callback;
  int32_t rtp_payload_size;
  int32_t mv_bits;
  int32_t header_bits;
  int32_t i_tex_bits;
  int32_t p_tex_bits;
  int32_t i_count;
  int32_t p_count;
  int32_t skip_count;
  int32_t misc_bits;
  int32_t frame_bits;
  char* stats_out;
  char* stats_in;
  int32_t workaround_bugs;
  int32_t strict_std_compliance;
  int32_t error_concealment;
  int32_t debug;
  int32_t debug_mv;
  int32_t err_recognition;
  int64_t reordered_opaque;
  AVHWAccel* hwaccel;
  void* hwaccel_context;
  uint64_t error[8];
  int32_t dct_algo;
  int32_t idct_algo;
  int32_t bits_per_coded_sample;
  int32_t bits_per_raw_sample;
  int32_t lowres;
  AVFrame* coded_frame;
  int32_t thread_count;
  int32_t thread_type;
  int32_t active_thread_type;
  int32_t thread_safe_callbacks;
  TAvCallback execute;
  TAvCallback execute2;
  void* thread_opaque;
  int32_t nsse_weight;
  int32_t profile;
  int32_t level;
  int32_t skip_loop_filter;
  int32_t skip_idct;
  int32_t skip_frame;
  uint8_t* subtitle_header;
  int32_t subtitle_header_size;
  int32_t error_rate;
  AVPacket* pkt;
  uint64_t vbv_delay;
  AVRational pkt_timebase;
  const AvCodecDescriptor* codec_descriptor;
  int64_t pts_correction_num_faulty_pts;
  int64_t pts_correction_num_faulty_dts;
  int64_t pts_correction_last_pts;
  int64_t pts_correction_last_dts;
  char* sub_charenc;
  int32_t sub_charenc_mode;
};

using TAvEncodeSub = int32_t (*)(AVCodecContext*, uint8_t* buf, int32_t buf_size, const AVSubtitle* sub);
using TAvEncode2 = int32_t (*)(AVCodecContext*, AVPacket* pkt, const AVFrame* frame, int32_t* got_packet);
using TAvDecode = int32_t (*)(AVCodecContext*, void* outdata, int32_t* outdata_size, AVPacket* pkt);

struct AVCodec {
  const char* name;
  const char* long_name;
  int32_t type;
  int32_t id;
  int32_t capabilities;
  const AVRational* supported_framerates;
  const int32_t* pix_fmts;  // ended by -1
  const int32_t* supported_samplerates;
  const int32_t* sample_fmts;  // ended by -1
  const uint64_t* channel_layouts;
  uint8_t max_lowres;
  const AVClass* priv_class;
  const AVProfile* profiles;
  int32_t priv_data_size;
  AVCodec* next;
  TAvCallback init_thread_copy;
  TAvCallback update_thread_context;
  const AVCodecDefault* defaults;
  TAvCallback init_static_data;
  TAvCallback init;
  TAvEncodeSub encode_sub;
  TAvEncode2 encode2;
  TAvDecode decode;
  TAvCallback close;
  TAvCallback flush;

  // The next codec along next with the same id, decoding alike (decode
  // present in both or absent in both) and encoding alike (the same for
  // encode2, or else for encode_sub); null when there is none.
  const AVCodec* alternative() const;
  // True when the codec lists no pixel formats or lists fmt.
  bool support_pixfmt(int32_t fmt) const;
  // True for -1 (none asked); false for a codec without sample formats; else
  // whether it lists fmt.
  bool support_samplefmt(int32_t fmt) const;
};

// FFmpeg 2.0's layouts on this platform (456, 944 and 100 bytes where
// pointers have 32 bits).
static_assert(sizeof(AVPicture) == 96 && sizeof(AVFrameSideData) == 32);
static_assert(sizeof(AVFrame) == 616 && offsetof(AVFrame, metadata) == 584);
static_assert(sizeof(AVCodecContext) == 1064 && offsetof(AVCodecContext, sample_aspect_ratio) == 264);
static_assert(sizeof(AVCodec) == 192);

}  // namespace qel
