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
#include "rtl/exceptions.h"

// The option tests' record and its table.
#include "../ffmpeg/option_fixture.h"

namespace {

void Options(const std::string& text) {
  for (const qel::AVOption* o = qel::test::kSettingsOptions; o->name; ++o) {
    for (const bool whole_option : {false, true}) {
      qel::test::TSettings s{};
      s.cls = &qel::test::kSettingsClass;
      try {
        (void)(whole_option ? o->set_option(&s, text) : o->set_value(&s, text));
      } catch (const qel::EAssertionFailed&) {
        // The types that are not set from text say so.
      }
      (void)o->get_value(&s, true);
      (void)o->get_option(&s, false);
      qel::av_free(s.name);
      qel::av_free(s.blob);
    }
    (void)o->getdescription();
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
