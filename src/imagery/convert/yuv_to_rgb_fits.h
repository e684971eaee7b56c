#pragma once
// The fixed-point forms of the YUV-to-RGB tables that the vector forms of
// 4:2:0 to 32 bits compute instead of reading them (yuv_to_rgb_lines.h).
//
// The converter builds its clip table and chroma offset tables first
// (yuv_to_rgb.h); each function here then searches, near the exact slope,
// for constants whose arithmetic gives every entry of a table, and checks
// them over every index. A form is used only when its search found one
// (Exact), so all forms write the same bytes.
//
// Thread rules: pure functions.
#include <cstdint>

namespace qel {

// The fixed-point form of a clip table: out = clamp((j * C + H) >> Shift)
// for the table index j, H = HScale * HUnit (both fit in 16 bits).
struct TYuvClipFit {
  bool Exact = false;
  int16_t C = 0;
  int16_t HUnit = 0;
  int16_t HScale = 0;
  int32_t Shift = 0;
};

// The finer fixed-point form of a clip table that the AVX2 form uses:
// out = clamp(floor((j * K + H) / 65536)) for the table index j. The form
// takes j * K + H as (y + YBias + d) * K + QHigh * 65536 for the luma y and
// the chroma offset d (j = y + d), so that a component costs one 16-bit
// high multiply (see yuv_to_rgb_avx2.cpp).
struct TYuvWideFit {
  bool Exact = false;
  int32_t K = 0;
  int32_t H = 0;
  int16_t YBias = 0;
  int32_t QHigh = 0;  // (H - YBias * K) / 65536, exactly
};

// The fixed-point form of the four chroma offset tables (blue's by U,
// green's by U, red's by V, green's by V, in that order): for c = chroma - 128,
//   F = (c * Q + 2^(Shift - 1)) >> Shift,  offset = F + 1 when F < 0, else F
// (the tables round halves up and truncate toward zero), with Q = Qh * 256 + Ql
// so that a vector multiply-add of (c, c << 8) by (Ql, Qh) gives c * Q in 32
// bits. Found only when it gives every entry of every table (checked over
// all 256).
struct TYuvChromaFit {
  bool Exact = false;
  int32_t Shift = 0;
  int16_t Qh[4] = {};
  int16_t Ql[4] = {};
};

// The same four tables in the 16-bit form of the AVX2 form: for table t,
//   F = c * N[t] + ((c * Q[t] + 2^14) >> 15),  offset = F + 1 when F < 0, else F
// (N the slope's nearest whole number, one rounding multiply for the rest).
// Found only when it gives every entry of every table.
struct TYuvChromaRound {
  bool Exact = false;
  int16_t N[4] = {};
  int16_t Q[4] = {};
};

// The clip table a clip fit must give: At[j] for every index j from First
// to Last (At points at index 0, which lies inside the table), and the
// exact slope of its values (output levels per index step).
struct TYuvClipTable {
  const uint8_t* At;
  int32_t First, Last;
  double Slope;
};

// The four chroma offset tables in the order of TYuvChromaFit, each indexed
// by the chroma byte, with their exact slopes (offset per chroma step).
struct TYuvChromaTables {
  const int16_t* Table[4];
  double Slope[4];
};

// The first shift from 14 down to 10 at which a multiplier near the slope
// and an offset in units of 16 to 256 give every entry; none: not Exact.
TYuvClipFit FitClipTable(const TYuvClipTable& clip);
// An odd slope K in units of 2^-16, the nearest one first, and an offset H
// that give every entry, with the luma bias that takes H's low half away
// (odd K has an inverse modulo 2^16).
TYuvWideFit FitWideClipTable(const TYuvClipTable& clip);
// The finest shift from 22 down to 16 at which each table has a multiplier,
// the one nearest its slope or a few units off, that gives every entry.
TYuvChromaFit FitChromaTables(const TYuvChromaTables& tables);
// A whole multiple of c plus one rounding multiply near the rest of each
// slope that gives every entry.
TYuvChromaRound FitChromaTablesRounded(const TYuvChromaTables& tables);

}  // namespace qel
