#pragma once
// FFmpeg's option descriptors (AVOption, AVClass; FFmpeg 2.0 layout on this
// platform): the settable fields of a record ("struct") whose first field
// refers to its AVClass, described, read as text and set from text, with
// named constants, "default", "min", "max" and expressions; and FFmpeg's
// rate-control override, read from and written to text.
//
// Values from text (set_value) are outside input:
//   flags and numbers (integer, 64-bit integer, double, float, rational) are
//     a row of terms, each after any number of signs ("+" alone adds, one
//     "-" subtracts, each further "-" reverses the sign). A term runs until
//     a control character, a space, a sign or ";" (the sign of a decimal
//     exponent, as in 1e-5, belongs to its number) and is a constant of the
//     option's unit, "default", "min", "max", "none" (0), "all" (-1), or an
//     expression of the evaluator (float_evaluator.h); one the evaluator
//     cannot read stands for the default. A space, a control character or
//     ";" after a term ends the value, as does an empty or NaN term.
//   flags: a term without sign sets the value, "+" sets the term's bits,
//     "-" clears them ("+a-b"). Numbers: a term without sign sets the value,
//     "+" adds, "-" subtracts ("max-1"); integers take each term truncated,
//     and a value whose term or result leaves the field's range is refused
//     as a whole.
//   strings are copied; binary values are read as hexadecimal. Either goes
//     into a new av_malloc block, and the block the field held is freed: a
//     string or binary field holds null or an av_malloc block, which its
//     struct's owner frees at the end.
// The numeric defaults live in default_val.dbl; image sizes and video rates
// in default_val.q (width and height, or the rate).
//
// Thread rules: option tables are constant; the methods are as thread-safe as
// the struct they are given.
#include <cstdint>
#include <string>
#include <string_view>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/live_objects.h"
#include "ffmpeg/rational.h"

namespace qel {

enum AVOptionType : int32_t {
  AV_OPT_TYPE_FLAGS = 0,                // 32-bit unsigned
  AV_OPT_TYPE_INT = 1,                  // 32-bit signed
  AV_OPT_TYPE_INT64 = 2,                // 64-bit signed
  AV_OPT_TYPE_DOUBLE = 3,               // 64-bit float
  AV_OPT_TYPE_FLOAT = 4,                // 32-bit float
  AV_OPT_TYPE_STRING = 5,               // char*: UTF-8 text
  AV_OPT_TYPE_RATIONAL = 6,             // AVRational
  AV_OPT_TYPE_BINARY = 7,               // uint8_t*, then its 32-bit length
  AV_OPT_TYPE_CONST = 128,              // no value: a named value of its unit
  AV_OPT_TYPE_OBJECT = 256,             // TLiveObject*
  AV_OPT_TYPE_INTERFACE = 257,          // std::shared_ptr<TLiveObject>
  AV_OPT_TYPE_PIXEL_FMT = 0x50464D54,   // "PFMT": 32-bit FFmpeg pixel-format number
  AV_OPT_TYPE_SAMPLE_FMT = 0x53464D54,  // "SFMT": 32-bit FFmpeg sample-format number
  AV_OPT_TYPE_IMAGE_SIZE = 0x53495A45,  // "SIZE": 32-bit width, then height
  AV_OPT_TYPE_VIDEO_RATE = 0x56524154,  // "VRAT": AVRational
};

inline constexpr int32_t AV_OPT_FLAG_ENCODING_PARAM = 1;   // "E"
inline constexpr int32_t AV_OPT_FLAG_DECODING_PARAM = 2;   // "D"
inline constexpr int32_t AV_OPT_FLAG_METADATA = 4;         // "M"
inline constexpr int32_t AV_OPT_FLAG_AUDIO_PARAM = 8;      // "A"
inline constexpr int32_t AV_OPT_FLAG_VIDEO_PARAM = 16;     // "V"
inline constexpr int32_t AV_OPT_FLAG_SUBTITLE_PARAM = 32;  // "S"

union AVDefaultVal {
  int64_t i64;
  double dbl;
  const char* str;
  AVRational q;
  const TLiveObject* obj;
};

struct AVOption {
  const char* name;
  const char* help;
  int32_t offset;  // of the value inside the struct; 0 for none
  AVOptionType Optiontype;
  AVDefaultVal default_val;
  double min;
  double max;
  int32_t flags;
  const char* field_unit;  // the unit whose constants name values

  // "'name' <type>=default [min..max] - help {EDMAVS}", "." for each clear
  // flag; "" for an option without a name.
  std::string getdescription() const;
  // Whether min or max narrows the type's own range.
  bool has_limit() const;
  bool is_default(const void* obj) const;
  bool is_min(const void* obj) const;
  bool is_max(const void* obj) const;
  // The value as text ("" for constants, options without a value, and a
  // value at its default unless include_default).
  std::string get_value(const void* obj, bool include_default) const;
  // "name=value", or "" when get_value gives nothing.
  std::string get_option(const void* obj, bool include_default) const;
  // "name=value" for this option: set_value of the value.
  bool set_option(void* obj, std::string_view opt) const;
  // See the file comment; false when nothing was set.
  bool set_value(void* obj, std::string_view value) const;
};

enum AVClassCategory : int32_t {
  AV_CLASS_CATEGORY_NA,
  AV_CLASS_CATEGORY_INPUT,
  AV_CLASS_CATEGORY_OUTPUT,
  AV_CLASS_CATEGORY_MUXER,
  AV_CLASS_CATEGORY_DEMUXER,
  AV_CLASS_CATEGORY_ENCODER,
  AV_CLASS_CATEGORY_DECODER,
  AV_CLASS_CATEGORY_FILTER,
  AV_CLASS_CATEGORY_BITSTREAM_FILTER,
  AV_CLASS_CATEGORY_SWSCALER,
  AV_CLASS_CATEGORY_SWRESAMPLER,
  AV_CLASS_CATEGORY_NB,
};

struct AVClass {
  const char* class_name;
  const char* (*item_name)(void* ctx);
  const AVOption* option;  // ended by an entry with a null name
  int32_t version;
  int32_t log_level_offset_offset;
  int32_t parent_log_context_offset;
  void* (*child_next)(void* obj, void* prev);
  const AVClass* (*child_class_next)(const AVClass* prev);
  AVClassCategory category;
  AVClassCategory (*get_category)(void* ctx);
  TAvCallback query_ranges;
};

struct RcOverride {
  int32_t start_frame;
  int32_t end_frame;
  int32_t qscale;
  float quality_factor;

  // "start_frame=10 end_frame=20 qscale=5 quality_factor=0,5" (any order,
  // "." or "," in the factor, a missing key is 0) or "(10, 20, 5, 0.5)".
  static RcOverride FromText(std::string_view text);
  // "start_frame=%d end_frame=%d qscale=%d quality_factor=%.3f"
  std::string AsString_explicit() const;
  // "(%d, %d, %d, %f)" (two decimals)
  std::string AsString_implicit() const;
  explicit operator std::string() const { return AsString_explicit(); }
};

static_assert(sizeof(AVOption) == 64 && sizeof(AVClass) == 80 && sizeof(RcOverride) == 16);

}  // namespace qel
