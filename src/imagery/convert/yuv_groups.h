#pragma once
// Reading a YUV source a chroma group at a time: the luma and chroma of the
// pixels that share a chroma sample, in every layout the table converters
// read (TYuvLayout), and the walk over a stripe's whole groups.
//
// Thread rules: pure functions of their arguments.
#include <cstdint>

#include "imagery/convert/convert_lines.h"
#include "imagery/picture_base.h"

namespace qel::convert {

// The luma and chroma of one group of pixels sharing a chroma sample. A
// group is (1 << xs) x (1 << ys) pixels; gx counts groups along the line,
// ly is the group's first line.
struct TYuvGroupReader {
  TYuvLayout kind = TYuvLayout::None;
  int xs = 0, ys = 0;

  // Whether the samples lie in planes (which may have an alpha plane).
  bool Planar() const { return kind == TYuvLayout::Planar8 || kind == TYuvLayout::Planar10; }

  uint8_t Luma(const TQelPictureBase& p, int32_t y, int32_t x) const {
    switch (kind) {
      case TYuvLayout::Planar10: {
        const uint8_t* s = Row(p, 0, y) + 2 * int64_t{x};
        return static_cast<uint8_t>(((s[0] | s[1] << 8) & 1023) >> 2);
      }
      case TYuvLayout::YUYV:
        return Row(p, 0, y)[2 * int64_t{x}];
      case TYuvLayout::UYVY:
        return Row(p, 0, y)[2 * int64_t{x} + 1];
      case TYuvLayout::UYYVYY411: {
        static constexpr uint8_t kAt[4] = {1, 2, 4, 5};
        return Row(p, 0, y)[6 * int64_t{x >> 2} + kAt[x & 3]];
      }
      case TYuvLayout::AYUV:
        return Row(p, 0, y)[4 * int64_t{x} + 2];
      default:
        return Row(p, 0, y)[x];
    }
  }
  void Chroma(const TQelPictureBase& p, int32_t ly, int32_t gx, uint8_t& u, uint8_t& v) const {
    switch (kind) {
      case TYuvLayout::Planar8:
        u = Row(p, 1, ly >> ys)[gx];
        v = Row(p, 2, ly >> ys)[gx];
        return;
      case TYuvLayout::Planar10: {
        const uint8_t* su = Row(p, 1, ly >> ys) + 2 * int64_t{gx};
        const uint8_t* sv = Row(p, 2, ly >> ys) + 2 * int64_t{gx};
        u = static_cast<uint8_t>(((su[0] | su[1] << 8) & 1023) >> 2);
        v = static_cast<uint8_t>(((sv[0] | sv[1] << 8) & 1023) >> 2);
        return;
      }
      case TYuvLayout::NV12:
      case TYuvLayout::NV21: {
        const uint8_t* c = Row(p, 1, ly >> 1) + 2 * int64_t{gx};
        u = c[kind == TYuvLayout::NV12 ? 0 : 1];
        v = c[kind == TYuvLayout::NV12 ? 1 : 0];
        return;
      }
      case TYuvLayout::YUYV:
        u = Row(p, 0, ly)[4 * int64_t{gx} + 1];
        v = Row(p, 0, ly)[4 * int64_t{gx} + 3];
        return;
      case TYuvLayout::UYVY:
        u = Row(p, 0, ly)[4 * int64_t{gx}];
        v = Row(p, 0, ly)[4 * int64_t{gx} + 2];
        return;
      case TYuvLayout::UYYVYY411:
        u = Row(p, 0, ly)[6 * int64_t{gx}];
        v = Row(p, 0, ly)[6 * int64_t{gx} + 3];
        return;
      case TYuvLayout::AYUV:
        u = Row(p, 0, ly)[4 * int64_t{gx} + 1];
        v = Row(p, 0, ly)[4 * int64_t{gx}];
        return;
      case TYuvLayout::None:
        return;
    }
  }
};

// Where a pixel of a group lies: the group's count along the line, the
// pixel's line and column inside the group, and its place in the picture.
struct TYuvPixelAt {
  int32_t group;
  int line, pixel;
  int32_t y, x;
};

// The walk over a stripe's whole groups; put(dst row, luma, u, v, at) writes
// one pixel.
template <typename Put>
void WalkYuvGroups(const TYuvGroupReader& rd, const TQelPictureBase& src, TQelPictureBase& dst, int32_t StartLine,
                   int32_t StripeSize, const Put& put) {
  const TStripe s = StripeOf(src, dst, StartLine, StripeSize);
  const int gw = 1 << rd.xs, gh = 1 << rd.ys;
  const int32_t groups = s.Width >> rd.xs;
  for (int32_t ly = s.First; ly + gh <= s.End; ly += gh)
    for (int32_t gx = 0; gx < groups; ++gx) {
      uint8_t u, v;
      rd.Chroma(src, ly, gx, u, v);
      for (int l = 0; l < gh; ++l)
        for (int c = 0; c < gw; ++c) {
          const int32_t x = gx * gw + c;
          put(Row(dst, 0, ly + l), rd.Luma(src, ly + l, x), u, v, TYuvPixelAt{gx, l, c, ly + l, x});
        }
    }
}

}  // namespace qel::convert
