// fuzz-link: qel_imagery
// The scaler's parameters as a caller from outside might pass them: sizes,
// formats, scaler kinds (in range or not), constructor forms, rectangles
// reaching anywhere around the pictures, and kernel parameter lines. The
// destination lies between guard bytes; whatever the input, nothing is
// written outside it and nothing into the source.
//
// Bytes: 0-1 source width and height, 2 source format, 3-4 destination
// width and height, 5 destination format, 6 scaler, 7 constructor form and
// flags, 8-15 the rectangles' edges as offsets, the rest parameter lines.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagery/imagery_units.h"
#include "imagery/scaler.h"

namespace {

using namespace qel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xE7;

// A destination whose blocks are copies of an allocated layout's, placed
// between guard bytes.
struct TGuardedPicture {
  TQelPictureBase pic;
  std::vector<uint8_t> main, alpha;

  bool Make(int32_t w, int32_t h, EPixelFormat f, bool with_alpha) {
    TQelPictureBase layout;
    if (!layout.alloc(w, h, f, with_alpha) || layout.is_empty()) {
      layout.free();
      return false;
    }
    pic = layout;
    pic.own_buffer = false;
    main.assign(kGuard + static_cast<size_t>(layout.buffer_size) + kGuard, kGuardByte);
    for (int p = 0; p < 3; ++p)
      if (layout.data[p]) pic.data[p] = main.data() + kGuard + (layout.data[p] - layout.data[0]);
    std::memset(main.data() + kGuard, 0x11, static_cast<size_t>(layout.buffer_size));
    if (layout.data[3]) {
      alpha.assign(kGuard + static_cast<size_t>(layout.linesize[3]) * h + kGuard, kGuardByte);
      pic.data[3] = alpha.data() + kGuard;
    }
    layout.free();
    return true;
  }

  bool GuardsIntact() const {
    for (const std::vector<uint8_t>* block : {&main, &alpha}) {
      if (block->empty()) continue;
      for (size_t i = 0; i < kGuard; ++i)
        if ((*block)[i] != kGuardByte || (*block)[block->size() - 1 - i] != kGuardByte) return false;
    }
    return true;
  }
};

uint64_t Digest(const TQelPictureBase& pic) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(pic.data[0], static_cast<size_t>(pic.buffer_size));
  if (pic.data[3]) mix(pic.data[3], static_cast<size_t>(pic.linesize[3]) * pic.height);
  return h;
}

int32_t Size(uint8_t b) { return b & 0x80 ? 1 + (b & 0x7F) * 4 : 1 + b % 48; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUnitsScope units(ImageryUnits());
  if (size < 16) return 0;
  const int32_t sw = Size(data[0]), sh = Size(data[1]), dw = Size(data[3]), dh = Size(data[4]);
  const auto sf = static_cast<EPixelFormat>(data[2] % kPixelFormatCount);
  const auto df = static_cast<EPixelFormat>(data[5] % kPixelFormatCount);
  const auto kind = static_cast<EScaler>(data[6] % (kScalerCount + 4));
  const int form = data[7] % 3;
  const bool src_alpha = data[7] & 0x10, dst_alpha = data[7] & 0x20, given = data[7] & 0x40;
  const auto edge = [&](int i) { return static_cast<int32_t>(static_cast<int8_t>(data[8 + i])); };
  const TRect src_rect{edge(0), edge(1), sw + edge(2), sh + edge(3)};
  const TRect dst_rect{edge(4), edge(5), dw + edge(6), dh + edge(7)};
  TStringList params;
  params.SetText(std::string(reinterpret_cast<const char*>(data) + 16, size - 16));

  TQelPictureBase src;
  if (!src.alloc(sw, sh, sf, src_alpha) || src.is_empty()) {
    src.free();
    return 0;
  }
  for (int32_t i = 0; i < src.buffer_size; ++i) src.data[0][i] = static_cast<uint8_t>(i * 31 + (i >> 7));
  if (src.data[3]) std::memset(src.data[3], 0x80, static_cast<size_t>(src.linesize[3]) * sh);
  src.blend_mode = static_cast<EBlendingMode>(data[7] >> 7);
  src.main_alpha = data[9];
  TGuardedPicture dst;
  if (!dst.Make(dw, dh, df, dst_alpha)) {
    src.free();
    return 0;
  }
  const uint64_t before = Digest(src);
  {
    const TStringList* p = params.Empty() ? nullptr : &params;
    if (form == 0) {
      TQelScaler scaler(sw, sh, sf, dw, dh, df, kind, p);
      scaler.scale(&src, &dst.pic);
    } else if (form == 1) {
      TQelScaler scaler(src, dst.pic, kind, p);
      given ? scaler.scale(&src, &dst.pic) : scaler.scale();
    } else {
      TQelScaler scaler(src, src_rect, dst.pic, dst_rect, kind, p);
      given ? scaler.scale(&src, &dst.pic) : scaler.scale();
      // The cached form reuses it for the same geometry.
      std::unique_ptr<TQelScaler> cached;
      UpdateCachedScaler(cached, src, src_rect, dst.pic, dst_rect, kind, p);
      UpdateCachedScaler(cached, src, src_rect, dst.pic, dst_rect, kind, p);
      cached->scale();
    }
  }
  Check(dst.GuardsIntact());
  Check(Digest(src) == before);
  src.free();
  return 0;
}
