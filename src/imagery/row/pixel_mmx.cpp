// The MMX tier of the pixel routines as plain code: the same split into
// 8-byte blocks and leftovers and the same 16-bit lane arithmetic, so that a
// processor run with the MMX tier gives the results that tier gives. (The
// 64-bit calling convention does not allow leaving MMX state set, so the tier
// cannot use the MMX registers themselves.)
#include <cstring>

#include "imagery/row/pixel_variants.h"

namespace qel {

namespace {

inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// A saturating 16-bit subtraction (psubusw) and the signed-to-unsigned byte
// pack (packuswb) of one lane.
inline uint16_t SubSat16(uint16_t a, uint16_t b) { return a > b ? static_cast<uint16_t>(a - b) : 0; }
inline uint8_t PackUnsigned(int16_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void FillWords_MMX(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  const uint64_t twice = (uint64_t{Value} << 32) | Value;
  for (uint32_t b = 0; b < Count / 4; ++b) Store64(Dst + 8 * size_t{b}, twice);
  // The last units from the end backwards, each the low half.
  for (uint32_t i = Count; i > Count / 4 * 4; --i) Store16(Dst + 2 * size_t{i - 1}, static_cast<uint16_t>(Value));
}

void FillTriples_MMX(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  uint64_t units[3];
  uint8_t* pattern = reinterpret_cast<uint8_t*>(units);
  for (int i = 0; i < 24; ++i) pattern[i] = static_cast<uint8_t>(Value >> (8 * (i % 3)));
  for (uint32_t b = 0; b < Count / 8; ++b, Dst += 24)
    for (int u = 0; u < 3; ++u) Store64(Dst + 8 * u, units[u]);
  for (uint32_t i = 0; i < Count % 8; ++i, Dst += 3) {
    Store16(Dst, static_cast<uint16_t>(Value));
    Dst[2] = static_cast<uint8_t>(Value >> 16);
  }
}

void FillDWords_MMX(uint8_t* Dst, uint32_t Count, uint32_t Value) {
  if (Count & 1) {
    Store32(Dst, Value);
    Dst += 4;
  }
  const uint64_t twice = (uint64_t{Value} << 32) | Value;
  for (uint32_t b = 0; b < Count / 2; ++b) Store64(Dst + 8 * size_t{b}, twice);
}

void FillByteLane_MMX(uint8_t* Dst, uint32_t Count, uint32_t Lane, uint32_t Value) {
  if (Count < 16) return FillByteLane_C(Dst, Count, Lane, Value);
  // Masked 8-byte stores of two pixels each, sixteen pixels a step; the
  // store mask selects the lane byte of both pixels.
  const unsigned lane = Lane & 3;
  const uint8_t v = static_cast<uint8_t>(Value);
  const uint32_t blocks = Count / 16;
  for (uint32_t b = 0; b < blocks; ++b)
    for (int store = 0; store < 8; ++store) {
      uint8_t* q = Dst + 64 * size_t{b} + 8 * store;
      q[lane] = v;
      q[4 + lane] = v;
    }
  FillByteLane_C(Dst + 64 * size_t{blocks}, Count % 16, Lane, Value);
}

namespace {

// Blocks of kStep outputs of the 2^kX x 2^kY box; the sums are exact, so the
// blocks give the plain averages. Returns the outputs done.
template <int kX, int kY, int kStep>
int32_t BoxBlocks(const uint8_t* Src, uint8_t* Dst, int32_t width, ptrdiff_t stride) {
  const int32_t main = width / kStep * kStep;
  for (int32_t b = 0; b < main; b += kStep)
    for (int o = 0; o < kStep; ++o) {
      const uint8_t* p = Src + ((ptrdiff_t{b} + o) << kX);
      unsigned sum = 0;
      for (int r = 0; r < (1 << kY); ++r)
        for (int c = 0; c < (1 << kX); ++c) sum += p[r * stride + c];
      Dst[b + o] = static_cast<uint8_t>(sum >> (kX + kY));
    }
  return main;
}

}  // namespace

void SubSample_MMX(const uint8_t* Src, uint8_t* Dst, int32_t width, int32_t SrcStride, int32_t XShift, int32_t YShift) {
  if (width <= 0) return;
  // Eight outputs a step, or four for the 4-wide boxes (summed by byte
  // sum-of-absolute-differences against zero); the rest by the plain code.
  int32_t done;
  switch (((XShift & 3) << 2) | (YShift & 3)) {
    case 0x0:
      done = BoxBlocks<0, 0, 8>(Src, Dst, width, SrcStride);
      break;
    case 0x1:
      done = BoxBlocks<0, 1, 8>(Src, Dst, width, SrcStride);
      break;
    case 0x4:
      done = BoxBlocks<1, 0, 8>(Src, Dst, width, SrcStride);
      break;
    case 0x5:
      done = BoxBlocks<1, 1, 8>(Src, Dst, width, SrcStride);
      break;
    case 0x8:
      done = BoxBlocks<2, 0, 4>(Src, Dst, width, SrcStride);
      break;
    case 0xA:
      done = BoxBlocks<2, 2, 4>(Src, Dst, width, SrcStride);
      break;
    default:  // no such box: Dst stays as it is
      return;
  }
  SubSample_C(Src + (ptrdiff_t{done} << (XShift & 3)), Dst + done, width - done, SrcStride, XShift, YShift);
}

void SplitUV_MMX(const uint8_t* Src, uint8_t* DstU, uint8_t* DstV, uint32_t Count) {
  const uint32_t main = Count / 8 * 8;
  for (uint32_t b = 0; b < main; b += 8)
    for (uint32_t i = b; i < b + 8; ++i) {
      DstU[i] = Src[2 * size_t{i}];
      DstV[i] = Src[2 * size_t{i} + 1];
    }
  SplitUV_C(Src + 2 * size_t{main}, DstU + main, DstV + main, Count - main);
}

void MergeUV_MMX(uint8_t* Dst, const uint8_t* SrcU, const uint8_t* SrcV, uint32_t Count) {
  const uint32_t main = Count / 16 * 16;
  for (uint32_t b = 0; b < main; b += 16)
    for (uint32_t i = b; i < b + 16; ++i) {
      Dst[2 * size_t{i}] = SrcU[i];
      Dst[2 * size_t{i} + 1] = SrcV[i];
    }
  MergeUV_C(Dst + 2 * size_t{main}, SrcU + main, SrcV + main, Count - main);
}

void DeinterlaceLine_MMX(const uint8_t* Row0, const uint8_t* Row1, const uint8_t* Row2, const uint8_t* Row3,
                         const uint8_t* Row4, uint8_t* Dst, uint32_t Count, int32_t Low, int32_t High) {
  // Blocks of eight in unsigned 16-bit lanes: both subtractions saturate at
  // 0, the pack clamps to 0 ... 255; Low and High apply to the leftovers only.
  const uint32_t main = Count / 8 * 8;
  for (uint32_t i = 0; i < main; ++i) {
    uint16_t t = static_cast<uint16_t>(4 * Row1[i] + 2 * Row2[i] + 4 * Row3[i]);
    t = SubSat16(SubSat16(t, Row0[i]), Row4[i]);
    Dst[i] = PackUnsigned(static_cast<int16_t>((t + 4) >> 3));
  }
  DeinterlaceLine_C(Row0 + main, Row1 + main, Row2 + main, Row3 + main, Row4 + main, Dst + main, Count - main, Low,
                    High);
}

}  // namespace qel
