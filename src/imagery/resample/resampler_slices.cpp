// The per-slice routines of TResampler_Context: the unscaled copy (with its
// blends), the planar rescale (Y, alpha, U, V with blending) and the packed
// rescale (4-byte, 3-byte and 15-bit pixels). Each writes only the
// destination rows of the slice or band it is given, through its own
// buffers.
#include <algorithm>
#include <cstring>
#include <exception>

#include "common/debug_output.h"
#include "imagery/resample/resampler_context.h"
#include "imagery/row/bit_rows.h"
#include "imagery/row/rgb15_blend.h"

namespace qel {

namespace {

// A row pointer of plane p at (x, y) of a picture, and the step to the next.
struct TRows {
  uint8_t* row;
  int32_t step;
  uint8_t* Next() {
    uint8_t* r = row;
    row += step;
    return r;
  }
};

TRows RowsOf(const TQelPictureBase& pic, int plane, int32_t x, int32_t y) {
  return {pic.plane_ptr(plane, x, y), pic.linesize[plane & 3]};
}

void CopyRows(TRows src, TRows dst, int32_t rows, int64_t bytes) {
  for (int32_t i = 0; i < rows; ++i) std::memmove(dst.Next(), src.Next(), static_cast<size_t>(bytes));
}

// Whether a packed format carries an alpha channel the 32-bit blends read.
bool PackedAlpha(const TPixelFormatInformation& fi) { return fi.bpp == 32 && fi.cpos[3] != 255; }

// Whether a packed format's components are whole bytes (a bytewise blend
// keeps them apart).
bool ByteComponents(const TPixelFormatInformation& fi) { return fi.cbits == 8 && fi.bpp % 8 == 0; }

bool Rgb15Format(EPixelFormat f) { return f == PFMT_RGB555LE || f == PFMT_BGR555LE; }

// Constant-opacity blend of one packed row by the form the format allows;
// false when it allows none (bit fields other than 5-5-5, pixels below a
// byte), and the row is then copied.
bool BlendPackedConst(const TPixelFormatInformation& fi, EPixelFormat f, const uint8_t* src, uint8_t* dst,
                      int32_t pixels, uint32_t alpha) {
  if (fi.bpp == 32) {
    BlendConst32Proc(src, dst, static_cast<uint32_t>(pixels), alpha);
  } else if (ByteComponents(fi)) {
    BlendConst8Proc(src, dst, static_cast<uint32_t>(PackedRowBytes(pixels, fi.bpp)), alpha);
  } else if (Rgb15Format(f)) {
    BlendConst15(src, dst, static_cast<uint32_t>(pixels), alpha);
  } else {
    return false;
  }
  return true;
}

// The chroma weights of one chroma row from the alpha rows below it: SSProc
// over the chroma samples whose luma block lies whole within the rows and
// columns there are; for the last ones of an odd size, the truncated average
// of the luma samples they do cover, so that nothing past the alpha is read.
void ChromaWeights(TSubSampleProc proc, const uint8_t* alpha, int32_t stride, int32_t rows, int32_t cols, uint8_t* out,
                   int32_t count, int xs, int ys) {
  const int32_t bw = 1 << xs, bh = 1 << ys;
  const int32_t whole = rows >= bh ? std::min(count, cols >> xs) : 0;
  if (whole > 0) proc(alpha, out, whole, stride, xs, ys);
  const int32_t h = std::min(rows, bh);
  for (int32_t c = whole; c < count; ++c) {
    const int32_t x0 = std::min(c << xs, cols - 1), x1 = std::min(x0 + bw, cols);
    int32_t sum = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = x0; x < x1; ++x) sum += alpha[int64_t{y} * stride + x];
    out[c] = static_cast<uint8_t>(sum / (h * (x1 - x0)));
  }
}

}  // namespace

void TResampler_Context::ScaleRow(const uint8_t* src, const TFilterBank& hbank, int32_t row, const TFilterBank& wbank,
                                  int32_t src_w, int32_t dst_w, uint8_t* target, int32_t lo, int32_t hi,
                                  int16_t* vline) const {
  HProc(src, vline, src_w, &hbank.filters[row]);
  // Bank_Wv shares Bank_Wu's block, and with it its runs.
  const TTapRuns* runs = wbank.filters == nullptr           ? nullptr
                         : wbank.filters == Bank_Wy.filters ? &Runs_Wy
                         : wbank.filters == Bank_Wu.filters ? &Runs_Wu
                                                            : nullptr;
  if (runs != nullptr && !runs->Empty()) return RunsProc(vline, target, dst_w, *runs, lo, hi);
  // The 1:1 pass reads what the vertical pass wrote, no more.
  const int32_t w = wbank.filters == nullptr && dst_w > src_w ? src_w : dst_w;
  VProc(vline, target, w, wbank.filters, lo, hi);
}

void TResampler_Context::CopySlice(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s) {
  const TPixelFormatInformation& fi = Src.infos();
  const EBlendingMode mode = Src.blend_mode;
  const uint32_t ma = Src.main_alpha;
  const int32_t sy = source_rect.Top + s.start_line, dy = dest_rect.Top + s.start_line;

  if (fi.pixel_type == PT_PACKED) {
    // Rows of shared chroma (4:2:2, 4:1:1) move in whole pixel groups.
    const int32_t xs = fi.x_chroma_shift;
    const int32_t pixels = dest_sswidth << xs;
    const int32_t sx = (source_rect.Left >> xs) << xs, dx = (dest_rect.Left >> xs) << xs;
    TRows src = RowsOf(Src, 0, sx, sy);
    TRows dst = RowsOf(Dst, 0, dx, dy);
    // Pixels smaller than a byte start and end inside bytes that also hold
    // pixels outside the rectangles: only the rectangles' own bits move.
    const int64_t src_bit = int64_t{sx} * fi.bpp % 8, dst_bit = int64_t{dx} * fi.bpp % 8;
    const int64_t bits = int64_t{pixels} * fi.bpp;
    const TBitOrder order = BitOrderOf(fi.bpp);
    auto copy_row = [&](const uint8_t* from, uint8_t* to) { CopyBitRow(from, src_bit, to, dst_bit, bits, order); };
    const bool over = mode == BM_ALPHAOVER && PackedAlpha(fi);
    // Alpha over a format without alpha is its master opacity.
    const bool master = mode == BM_ALPHAMASTER || (mode == BM_ALPHAOVER && !over);
    if (mode == BM_ALPHAIGNORE || (master && ma == 255)) {
      for (int32_t i = 0; i < s.line_count; ++i) copy_row(src.Next(), dst.Next());
    } else if (master) {
      if (ma == 0) return;
      for (int32_t i = 0; i < s.line_count; ++i) {
        const uint8_t* from = src.Next();
        uint8_t* to = dst.Next();
        if (!BlendPackedConst(fi, Src.pixel_format, from, to, pixels, ma)) copy_row(from, to);
      }
    } else if (over) {
      if (ma == 0) return;
      const bool lsb = fi.cpos[3] == 0;
      for (int32_t i = 0; i < s.line_count; ++i) {
        const uint8_t* from = src.Next();
        uint8_t* to = dst.Next();
        if (ma < 255)
          (lsb ? BlendOverConst32LsbProc : BlendOverConst32MsbProc)(from, to, static_cast<uint32_t>(pixels), ma);
        else
          (lsb ? BlendOver32LsbProc : BlendOver32MsbProc)(from, to, static_cast<uint32_t>(pixels));
      }
    }
    return;
  }

  // Planar (and palette indices): one row length per plane.
  const bool both_alpha = Src.has_alpha() && Dst.has_alpha();
  const int32_t sb = SampleBytes(fi);
  enum { kCopy, kConst, kPerPixel } how = kCopy;
  if (mode == BM_ALPHAMASTER) {
    if (ma == 0) return;
    how = ma < 255 ? kConst : kCopy;
  } else if (mode == BM_ALPHAOVER) {
    if (ma == 0) return;
    how = Src.has_alpha() ? kPerPixel : (ma < 255 ? kConst : kCopy);
  }
  // The blends work on 8-bit samples; deeper ones are copied.
  if (sb != 1) how = kCopy;
  const int32_t planes = fi.pixel_type == PT_PLANAR ? fi.nb_planes : 1;
  const int32_t cw = fi.pixel_type == PT_PLANAR ? dest_sswidth : dest_width;
  // Both chroma components of NV12/NV21 share plane 1.
  const int64_t chroma_bytes = int64_t{cw} * sb * (planes == 2 ? 2 : 1);

  struct TPlaneRows {
    int plane;
    int32_t rows;
    int64_t bytes;
  };
  std::vector<TPlaneRows> list = {{0, s.line_count, int64_t{dest_width} * sb}};
  if (both_alpha) list.push_back({3, s.line_count, dest_width});
  for (int p = 1; p < planes; ++p) list.push_back({p, s.ss_line_count, chroma_bytes});

  if (how != kPerPixel) {
    for (const TPlaneRows& pr : list) {
      TRows src = RowsOf(Src, pr.plane, source_rect.Left, sy), dst = RowsOf(Dst, pr.plane, dest_rect.Left, dy);
      if (how == kCopy) {
        CopyRows(src, dst, pr.rows, pr.bytes);
      } else {
        for (int32_t i = 0; i < pr.rows; ++i)
          BlendConst8Proc(src.Next(), dst.Next(), static_cast<uint32_t>(pr.bytes), ma);
      }
    }
    return;
  }

  // Per pixel: the source alpha row of each luma row weighs it.
  const TRows alpha = RowsOf(Src, 3, source_rect.Left, sy);
  {
    TRows src = RowsOf(Src, 0, source_rect.Left, sy), dst = RowsOf(Dst, 0, dest_rect.Left, dy), a = alpha;
    for (int32_t i = 0; i < s.line_count; ++i) {
      try {
        if (ma < 255)
          BlendMaskConst8Proc(src.Next(), dst.Next(), static_cast<uint32_t>(dest_width), a.Next(), ma);
        else
          BlendMask8Proc(src.Next(), dst.Next(), static_cast<uint32_t>(dest_width), a.Next());
      } catch (const std::exception&) {
        DebugOutputFmt("src.size=%dx%d, source_rect.left=%d,start_line=%d", Src.width, Src.height, source_rect.Left,
                       sy + i);
        break;
      }
    }
  }
  if (both_alpha) {
    TRows a = alpha, dst = RowsOf(Dst, 3, dest_rect.Left, dy);
    for (int32_t i = 0; i < s.line_count; ++i) {
      const uint8_t* w = a.Next();
      if (ma < 255)
        BlendMaskConst8Proc(w, dst.Next(), static_cast<uint32_t>(dest_width), w, ma);
      else
        BlendMask8Proc(w, dst.Next(), static_cast<uint32_t>(dest_width), w);
    }
  }
  const int32_t ys = fi.y_chroma_shift;
  for (int p = 1; p < planes; ++p) {
    TRows src = RowsOf(Src, p, source_rect.Left, sy), dst = RowsOf(Dst, p, dest_rect.Left, dy);
    for (int32_t i = 0; i < s.ss_line_count; ++i) {
      const uint8_t* w = alpha.row + int64_t{i} * alpha.step;
      if (SSProc) {
        // The luma rows under this chroma row; the last of an odd height has
        // fewer.
        const int32_t first = std::min(sy + (i << ys), source_rect.Bottom - 1);
        ChromaWeights(SSProc, alpha.row + int64_t{first - sy} * alpha.step, alpha.step, source_rect.Bottom - first,
                      dest_width, s.SSAlpha_Buffer, cw, fi.x_chroma_shift, ys);
        w = s.SSAlpha_Buffer;
      }
      if (ma < 255)
        BlendMaskConst8Proc(src.Next(), dst.Next(), static_cast<uint32_t>(cw), w, ma);
      else
        BlendMask8Proc(src.Next(), dst.Next(), static_cast<uint32_t>(cw), w);
    }
  }
}

void TResampler_Context::ScaleSlicePlanar(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s) {
  const TPixelFormatInformation& fi = Src.infos();
  const uint32_t ma = Src.main_alpha;
  EBlendingMode mode = Src.blend_mode;
  if (mode == BM_ALPHAMASTER && ma == 255) mode = BM_ALPHAIGNORE;
  if (mode == BM_ALPHAOVER && Src.data[3] == nullptr) mode = ma < 255 ? BM_ALPHAMASTER : BM_ALPHAIGNORE;
  if (mode != BM_ALPHAIGNORE && mode != BM_ALPHAMASTER && mode != BM_ALPHAOVER) return;
  if (mode == BM_ALPHAMASTER && ma == 0) return;
  const bool deep = group_ == RG_PLANAR16;
  // The deep formats are scaled straight: their blends would need 16-bit
  // samples, and their alpha plane holds bytes.
  if (deep) mode = BM_ALPHAIGNORE;
  const bool src_alpha = !deep && Src.has_alpha() && Bank_Ha.filters != nullptr;
  if (mode == BM_ALPHAOVER && !src_alpha) mode = ma < 255 ? BM_ALPHAMASTER : BM_ALPHAIGNORE;
  if (mode == BM_ALPHAOVER && ma == 0) return;

  const int32_t sb = SampleBytes(fi), ys = fi.y_chroma_shift;
  int16_t* vline = s.VLine_Buffer;
  uint8_t* bb = s.Blend_Buffer;
  const uint8_t* src_y = Src.plane_ptr(0, source_rect.Left, 0);
  const uint8_t* src_a = src_alpha ? Src.plane_ptr(3, source_rect.Left, 0) : nullptr;
  TRows dst_y = RowsOf(Dst, 0, dest_rect.Left, dest_rect.Top + s.start_line);
  const bool dst_alpha = Dst.data[3] != nullptr && Dst.linesize[3] != 0;
  TRows dst_a = dst_alpha ? RowsOf(Dst, 3, dest_rect.Left, dest_rect.Top + s.start_line) : TRows{nullptr, 0};
  const bool chroma = Bank_Hu.filters != nullptr && Bank_Hv.filters != nullptr;
  auto chroma_src = [&](int p) { return Src.data[p] + int64_t{source_ssrect.Left} * sb; };
  auto chroma_dst = [&](int p) {
    return TRows{
        Dst.data[p] + int64_t{dest_ssrect.Top + s.ss_start_line} * Dst.linesize[p] + int64_t{dest_ssrect.Left} * sb,
        Dst.linesize[p]};
  };
  // Chroma rows of the slice that the banks hold (odd rectangle edges can
  // leave the last slice one row short of the luma rows' share).
  const int32_t ss_rows = chroma ? std::min(s.ss_line_count, Bank_Hu.desc_count - s.ss_start_line) : 0;

  if (mode != BM_ALPHAOVER) {
    const bool blend = mode == BM_ALPHAMASTER;
    auto put = [&](uint8_t* row, int32_t bytes, auto&& make) {
      if (!blend) return make(row);
      make(bb);
      BlendConst8Proc(bb, row, static_cast<uint32_t>(bytes), ma);
    };
    for (int32_t i = 0; i < s.line_count; ++i) {
      const int32_t r = s.start_line + i;
      put(dst_y.Next(), dest_width, [&](uint8_t* t) {
        ScaleRow(src_y, Bank_Hy, r, Bank_Wy, source_width, dest_width, t, y_clip_lo, y_clip_hi, vline);
      });
    }
    if (src_alpha && dst_alpha) {
      for (int32_t i = 0; i < s.line_count; ++i) {
        const int32_t r = s.start_line + i;
        put(dst_a.Next(), dest_width,
            [&](uint8_t* t) { ScaleRow(src_a, Bank_Ha, r, Bank_Wy, source_width, dest_width, t, 0, 255, vline); });
      }
    }
    TRows du = chroma_dst(1), dv = chroma_dst(2);
    for (int32_t i = 0; i < ss_rows; ++i) {
      const int32_t r = s.ss_start_line + i;
      put(du.Next(), dest_sswidth, [&](uint8_t* t) {
        ScaleRow(chroma_src(1), Bank_Hu, r, Bank_Wu, source_sswidth, dest_sswidth, t, uv_clip_lo, uv_clip_hi, vline);
      });
      put(dv.Next(), dest_sswidth, [&](uint8_t* t) {
        ScaleRow(chroma_src(2), Bank_Hv, r, Bank_Wv, source_sswidth, dest_sswidth, t, uv_clip_lo, uv_clip_hi, vline);
      });
    }
    return;
  }

  // Alpha over: the slice's rows of the source alpha, rescaled once, weigh
  // every plane.
  uint8_t* sca = Sca_Plane.get() + int64_t{s.start_line} * Sca_LineSize;
  for (int32_t i = 0; i < s.line_count; ++i)
    ScaleRow(src_a, Bank_Ha, s.start_line + i, Bank_Wy, source_width, dest_width, sca + int64_t{i} * Sca_LineSize, 0,
             255, vline);
  auto blend = [&](uint8_t* row, uint32_t count, const uint8_t* weight) {
    if (ma < 255)
      BlendMaskConst8Proc(bb, row, count, weight, ma);
    else
      BlendMask8Proc(bb, row, count, weight);
  };
  for (int32_t i = 0; i < s.line_count; ++i) {
    ScaleRow(src_y, Bank_Hy, s.start_line + i, Bank_Wy, source_width, dest_width, bb, y_clip_lo, y_clip_hi, vline);
    blend(dst_y.Next(), static_cast<uint32_t>(dest_width), sca + int64_t{i} * Sca_LineSize);
  }
  if (dst_alpha) {
    for (int32_t i = 0; i < s.line_count; ++i) {
      ScaleRow(src_a, Bank_Ha, s.start_line + i, Bank_Wy, source_width, dest_width, bb, 0, 255, vline);
      blend(dst_a.Next(), static_cast<uint32_t>(dest_width), sca + int64_t{i} * Sca_LineSize);
    }
  }
  TRows du = chroma_dst(1), dv = chroma_dst(2);
  for (int32_t i = 0; i < ss_rows; ++i) {
    const int32_t r = s.ss_start_line + i;
    const uint8_t* weight = sca + int64_t{i} * Sca_LineSize;
    try {
      if (SSProc) {
        // The rescaled alpha rows under this chroma row; the last of an odd
        // height has fewer.
        const int32_t first = std::min(s.start_line + (i << ys), dest_height - 1);
        ChromaWeights(SSProc, Sca_Plane.get() + int64_t{first} * Sca_LineSize, Sca_LineSize, dest_height - first,
                      dest_width, s.SSAlpha_Buffer, dest_sswidth, fi.x_chroma_shift, ys);
        weight = s.SSAlpha_Buffer;
      }
      ScaleRow(chroma_src(1), Bank_Hu, r, Bank_Wu, source_sswidth, dest_sswidth, bb, uv_clip_lo, uv_clip_hi, vline);
      if (SSProc || ma < 255)
        blend(du.Next(), static_cast<uint32_t>(dest_sswidth), weight);
      else
        BlendMaskConst8Proc(bb, du.Next(), static_cast<uint32_t>(dest_sswidth), weight, 255);
      ScaleRow(chroma_src(2), Bank_Hv, r, Bank_Wv, source_sswidth, dest_sswidth, bb, uv_clip_lo, uv_clip_hi, vline);
      if (SSProc || ma < 255)
        blend(dv.Next(), static_cast<uint32_t>(dest_sswidth), weight);
      else
        BlendMaskConst8Proc(bb, dv.Next(), static_cast<uint32_t>(dest_sswidth), weight, 255);
    } catch (const std::exception&) {
      DebugOutput("Alpha resize error");
      break;
    }
  }
}

void TResampler_Context::ScaleSlicePacked(const TQelPictureBase& Src, TQelPictureBase& Dst, const TBufferContext& s) {
  const TPixelFormatInformation& fi = Src.infos();
  const uint32_t ma = Src.main_alpha;
  EBlendingMode mode = Src.blend_mode;
  if (mode != BM_ALPHAIGNORE && mode != BM_ALPHAMASTER && mode != BM_ALPHAOVER) return;
  // Formats without an alpha channel take alpha over as their master opacity.
  const bool over = mode == BM_ALPHAOVER && group_ == RG_PACKED32 && PackedAlpha(fi);
  if (mode == BM_ALPHAOVER && !over) mode = BM_ALPHAMASTER;
  if (mode != BM_ALPHAIGNORE && ma == 0) return;  // a master opacity of 0 changes nothing
  const bool direct = mode == BM_ALPHAIGNORE || (mode == BM_ALPHAMASTER && ma == 255);

  // Widths in the units of the line loops: 4-byte units (two pixels of the
  // 4:2:2 formats) for the packed 4-byte group, pixels for the others.
  const int32_t xs = group_ == RG_PACKED32 ? fi.x_chroma_shift : 0;
  const int32_t sw = xs > 0 ? source_sswidth : source_width, dw = xs > 0 ? dest_sswidth : dest_width;
  const uint8_t* src = Src.plane_ptr(0, (source_rect.Left >> xs) << xs, 0);
  TRows dst = RowsOf(Dst, 0, (dest_rect.Left >> xs) << xs, dest_rect.Top + s.start_line);
  uint8_t* bb = s.Blend_Buffer;
  for (int32_t i = 0; i < s.line_count; ++i) {
    uint8_t* row = dst.Next();
    ScaleRow(src, Bank_Hy, s.start_line + i, Bank_Wy, sw, dw, direct ? row : bb, 0, 255, s.VLine_Buffer);
    if (direct) continue;
    if (over) {
      const bool lsb = Falpha_lsb;
      if (ma < 255)
        (lsb ? BlendOverConst32LsbProc : BlendOverConst32MsbProc)(bb, row, static_cast<uint32_t>(dw), ma);
      else
        (lsb ? BlendOver32LsbProc : BlendOver32MsbProc)(bb, row, static_cast<uint32_t>(dw));
    } else if (group_ == RG_PACKED32) {
      BlendConst32Proc(bb, row, static_cast<uint32_t>(dw), ma);
    } else if (group_ == RG_PACKED24) {
      BlendConst8Proc(bb, row, static_cast<uint32_t>(3 * dw), ma);
    } else {
      BlendConst15(bb, row, static_cast<uint32_t>(dw), ma);
    }
  }
}

}  // namespace qel
