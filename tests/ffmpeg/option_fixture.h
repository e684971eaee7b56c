/*
 * Describes a sample record so that option code can reach its fields by name. The class points to
 * the table, and each table entry ties a name to a byte offset, a type, a default and a range. A
 * record leads to all this through its first field, which has to point to the class before its
 * options are used.
 */
#pragma once
// A record with one field of each option type, its option table with two
// units of constants, and its class: shared by the option tests and the
// option fuzz target.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "ffmpeg/ffmpeg_option.h"

namespace qel::test {

// The order of fields matters: cls comes first, and blob_size and size_h directly follow blob and
// size_w, because the table gives one offset for each pair.
struct TSettings {
  const AVClass* cls;
  uint32_t flags;
  int32_t level;
  int64_t big;
  double ratio;
  float gain;
  char* name;
  AVRational aspect;
  uint8_t* blob;
  int32_t blob_size;
  int32_t pix;
  int32_t sample;
  int32_t size_w;
  int32_t size_h;
  AVRational rate;
  TLiveObject* object;
};

// Only the flags option carries this pair, so a search by these bits can tell it from the rest.
inline constexpr int32_t kVideoEncoding = AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM;

#define AT(field) static_cast<int32_t>(offsetof(TSettings, field))
// Constants have no field; the unit text links them to an option, as "lvl" links high (90) to
// level. The nameless entry ends the table and has to stay last.
inline const AVOption kSettingsOptions[] = {
    {"flags", "what to do", AT(flags), AV_OPT_TYPE_FLAGS, {.dbl = 0}, 0, 4294967295.0, kVideoEncoding, "f"},
    {"a", nullptr, 0, AV_OPT_TYPE_CONST, {.dbl = 1}, 0, 0, 0, "f"},
    {"b", nullptr, 0, AV_OPT_TYPE_CONST, {.dbl = 2}, 0, 0, 0, "f"},
    {"level", "quality level", AT(level), AV_OPT_TYPE_INT, {.dbl = 5}, 0, 100, 0, "lvl"},
    {"high", nullptr, 0, AV_OPT_TYPE_CONST, {.dbl = 90}, 0, 0, 0, "lvl"},
    {"big", nullptr, AT(big), AV_OPT_TYPE_INT64, {.dbl = 0}, -9223372036854775808.0, 9223372036854775807.0, 0, nullptr},
    {"ratio", nullptr, AT(ratio), AV_OPT_TYPE_DOUBLE, {.dbl = 1}, -DBL_MAX, DBL_MAX, AV_OPT_FLAG_AUDIO_PARAM, nullptr},
    {"gain", nullptr, AT(gain), AV_OPT_TYPE_FLOAT, {.dbl = 0.5}, 0, 10, 0, nullptr},
    {"name", nullptr, AT(name), AV_OPT_TYPE_STRING, {.str = "none"}, 0, 0, 0, nullptr},
    {"aspect", nullptr, AT(aspect), AV_OPT_TYPE_RATIONAL, {.dbl = 1}, 0, 10, 0, nullptr},
    {"blob", nullptr, AT(blob), AV_OPT_TYPE_BINARY, {.str = nullptr}, 0, 0, 0, nullptr},
    {"pix", nullptr, AT(pix), AV_OPT_TYPE_PIXEL_FMT, {.dbl = 0}, -1, 321, 0, nullptr},
    {"sample", nullptr, AT(sample), AV_OPT_TYPE_SAMPLE_FMT, {.dbl = 1}, -1, 9, 0, nullptr},
    {"size", nullptr, AT(size_w), AV_OPT_TYPE_IMAGE_SIZE, {.q = {640, 480}}, 0, 0, 0, nullptr},
    {"rate", nullptr, AT(rate), AV_OPT_TYPE_VIDEO_RATE, {.q = {25, 1}}, 0, 0, 0, nullptr},
    {"object", nullptr, AT(object), AV_OPT_TYPE_OBJECT, {.obj = nullptr}, 0, 0, AV_OPT_FLAG_SUBTITLE_PARAM, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_FLAGS, {.dbl = 0}, 0, 0, 0, nullptr},
};
#undef AT

// Being inline, the class and its table are one object each in the whole program, so their
// addresses can be compared.
inline const AVClass kSettingsClass = {"TSettings", nullptr, kSettingsOptions,     0,       0,      0,
                                       nullptr,     nullptr, AV_CLASS_CATEGORY_NA, nullptr, nullptr};

// Returns a reference into the shared table, for constants too. The end entry has no name and must
// not reach strcmp; an unknown name throws, so a typing error in a test shows at once.
inline const AVOption& Option(const char* name) {
  for (const AVOption& o : kSettingsOptions)
    if (o.name && std::strcmp(o.name, name) == 0) return o;
  throw std::runtime_error(name);
}

}  // namespace qel::test
