// fuzz-link: qel_imagery
// Picture streams with hostile bytes, from a stream that knows its size and
// from one that does not: a load gives either an empty picture or an RGB24
// picture within the reader's limits whose rows survive a second round
// through both forms of the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagery/picture_stream.h"
#include "rtl/memory_stream.h"
#include "trickle_stream.h"

namespace {

namespace ps = qel::picture_stream;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameRows(const qel::TQelPictureBase& a, const qel::TQelPictureBase& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.data[0] + int64_t{y} * a.linesize[0], b.data[0] + int64_t{y} * b.linesize[0],
                    static_cast<size_t>(3 * a.width)) != 0)
      return false;
  return true;
}

void Load(qel::TStream& in) {
  qel::TQelPictureBase pic{};
  const qel::TPictureStreamLoad r = qel::LoadPictureStream(in, pic);
  if (pic.is_empty()) {
    Check(pic.data[0] == nullptr);
    return;
  }
  Check(r.Known && r.Error.empty());
  Check(pic.pixel_format == qel::PFMT_RGB24 && pic.own_buffer && !pic.has_alpha());
  Check(pic.width > 0 && pic.height > 0 && pic.width <= ps::kMaxSide && pic.height <= ps::kMaxSide);
  Check(int64_t{pic.linesize[0]} >= 3 * int64_t{pic.width});
  Check(int64_t{pic.linesize[0]} * pic.height <= ps::kMaxRowBytes);
  for (qel::E_QelGraphicFormat f : {qel::VGF_RAW, qel::VGF_BZIP}) {
    qel::TMemoryStream out;
    Check(qel::SavePictureStream(out, pic, f));
    qel::TQelPictureBase back{};
    const qel::TPictureStreamLoad again = qel::LoadPictureStream(out, back);
    Check(again.Error.empty() && again.Format == f && SameRows(pic, back));
    back.free();
  }
  pic.free();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::TMemoryStream sized;
  if (size) sized.WriteBuffer(data, static_cast<int32_t>(size));
  Load(sized);
  qel::fuzz::TTrickleStream trickle(data, size, 5);
  Load(trickle);
  return 0;
}
