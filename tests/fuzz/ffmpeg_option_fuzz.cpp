// fuzz-link: qel_ffmpeg
// Option values, rational texts, rate-control overrides and field paths with
// hostile text: setting either fails or stores a value that reads back, and
// no path reaches outside the records it starts from.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_codec.h"
#include "ffmpeg/ffmpeg_dictionary.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg/ffmpeg_option.h"
#include "ffmpeg/rational.h"

namespace {

struct TSettings {
  const qel::AVClass* cls;
  uint32_t flags;
  int32_t level;
  int64_t big;
  double ratio;
  float gain;
  char* name;
  qel::AVRational aspect;
  uint8_t* blob;
  int32_t blob_size;
};

#define AT(field) static_cast<int32_t>(offsetof(TSettings, field))
const qel::AVOption kOptions[] = {
    {"flags", nullptr, AT(flags), qel::AV_OPT_TYPE_FLAGS, {.dbl = 0}, 0, 4294967295.0, 0, "f"},
    {"a", nullptr, 0, qel::AV_OPT_TYPE_CONST, {.dbl = 1}, 0, 0, 0, "f"},
    {"b", nullptr, 0, qel::AV_OPT_TYPE_CONST, {.dbl = 2}, 0, 0, 0, "f"},
    {"level", nullptr, AT(level), qel::AV_OPT_TYPE_INT, {.dbl = 5}, 0, 100, 0, "f"},
    {"big", nullptr, AT(big), qel::AV_OPT_TYPE_INT64, {.dbl = 0}, -9e18, 9e18, 0, nullptr},
    {"ratio", nullptr, AT(ratio), qel::AV_OPT_TYPE_DOUBLE, {.dbl = 1}, -DBL_MAX, DBL_MAX, 0, nullptr},
    {"gain", nullptr, AT(gain), qel::AV_OPT_TYPE_FLOAT, {.dbl = 0.5}, 0, 10, 0, nullptr},
    {"name", nullptr, AT(name), qel::AV_OPT_TYPE_STRING, {.str = "none"}, 0, 0, 0, nullptr},
    {"aspect", nullptr, AT(aspect), qel::AV_OPT_TYPE_RATIONAL, {.dbl = 1}, 0, 10, 0, nullptr},
    {"blob", nullptr, AT(blob), qel::AV_OPT_TYPE_BINARY, {.str = nullptr}, 0, 0, 0, nullptr},
    {nullptr, nullptr, 0, qel::AV_OPT_TYPE_FLAGS, {.dbl = 0}, 0, 0, 0, nullptr},
};
#undef AT
const qel::AVClass kClass = {"TSettings", nullptr, kOptions, 0, 0, 0, nullptr, nullptr, qel::AV_CLASS_CATEGORY_NA,
                             nullptr,     nullptr};

void Options(const std::string& text) {
  for (const qel::AVOption* o = kOptions; o->name; ++o) {
    TSettings s{};
    s.cls = &kClass;
    (void)o->set_value(&s, text);
    (void)o->get_value(&s, true);
    (void)o->set_option(&s, text);
    (void)o->get_option(&s, false);
    (void)o->getdescription();
    qel::av_free(s.name);
    qel::av_free(s.blob);
  }
  (void)qel::RcOverride::FromText(text).AsString_explicit();
  const qel::AVRational r = qel::AVRational::FromText(text);
  (void)r.ToRationalString();
  (void)r.ToString(":", 255);
}

// The input's first line is a path, the rest its value.
void FieldPaths(const std::string& text) {
  const size_t nl = text.find('\n');
  const std::string path = text.substr(0, nl);
  const std::string value = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  qel::AVCodecContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  qel::AVFrameSideData side[1];
  std::memset(side, 0, sizeof side);
  qel::AVFrameSideData* refs[1] = {&side[0]};
  qel::AVFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.owner = &ctx;
  frame.side_data = refs;
  frame.nb_side_data = 1;
  std::string out;
  if (frame.SetField(path, value)) (void)frame.GetField(path, out);
  (void)frame.GetField(path, out);
  qel::av_dict_free(&frame.metadata);
  qel::av_dict_free(&side[0].metadata);
  qel::av_free(ctx.sub_charenc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Options(text);
  FieldPaths(text);
  return 0;
}
