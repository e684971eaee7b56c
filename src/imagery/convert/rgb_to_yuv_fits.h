#pragma once
// The fixed-point forms of the RGB-to-YUV contribution tables that the
// vector forms of 24- and 32-bit RGB to 4:2:0 compute instead of reading them
// (rgb_to_yuv_lines.h).
//
// The converter builds its tables first (rgb_to_yuv.h); each function here
// then finds constants whose arithmetic gives every entry of a table
// position and checks them over all 256 byte values. A form is used only
// when its fit is Exact, so all forms write the same bytes.
//
// Thread rules: pure functions.
#include <cstdint>

namespace qel {

// The SSE2 form's fixed point for one table row (Y, U or V), by colour
// position k: for a byte value v,
//   m = (floor(2v * K[k] / 65536) + 1) >> 1   (v K / 65536 rounded half up)
//   contribution = m, or -max(m - 1, 0) where Negative[k]
// (a negative product truncated toward zero after adding 0.5), plus Base,
// the row's contribution of black (the luma offset). The form takes the
// first line as one unsigned high multiply of the doubled byte and an
// average with zero, and a negative position one saturating subtraction.
struct TRgbYuvRowFit {
  uint16_t K[3] = {};
  bool Negative[3] = {};
  int16_t Base = 0;
};

// The three rows' forms; Exact when they give every entry of every table
// (checked over all 256 values of each position) and no luma contribution
// is negative (the vector forms add luma without signs).
struct TRgbYuvFit {
  bool Exact = false;
  TRgbYuvRowFit Row[3];
};

// The fixed-point form of one table row position: its 256 contributions less
// the one of 0. Exact false when no K gives them all.
struct TRgbYuvPositionFit {
  bool Exact = false;
  uint16_t K = 0;
  bool Negative = false;
};
TRgbYuvPositionFit FitContributions(const int16_t (&table)[256]);

// The AVX2 and AVX-512 forms' fixed point, a rounding multiply: for a byte
// value v at colour position k of a row,
//   r = ((v + t) * K[k] + 2^14) >> 15
//   contribution = min(r, Clamp[k]) - Offset
// with Clamp 32767 (no clamp) where the contributions are positive and the
// offset that makes the contribution of 0 zero; a negative position's clamp
// is its offset (the zero contributions of small values). The input bias t
// is 0 but for colour position 1, whose lanes hold it twice: MiddleBias[0]
// serves luma and U, MiddleBias[1] V (a bias moves the rounding points of a
// slope that 15 bits give too coarsely, as BT.601's green for V). Base is
// the row's contribution of black (the luma offset) less the offsets.
struct TRgbYuvRoundRow {
  int16_t K[3] = {};
  int16_t Clamp[3] = {};
  int16_t Base = 0;
};

struct TRgbYuvRoundFit {
  bool Exact = false;
  TRgbYuvRoundRow Row[3];
  int16_t MiddleBias[2] = {};
};

// The rounding form of one table position at input bias t.
struct TRgbYuvRoundPosition {
  bool Exact = false;
  int16_t K = 0;
  int16_t Clamp = 0;
  int16_t Offset = 0;
};
TRgbYuvRoundPosition FitRoundedContributions(const int16_t (&table)[256], int32_t t);
// The rounding form of the three rows (positions 0, 1, 2 of each), luma
// without clamps.
TRgbYuvRoundFit FitRoundedRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]);
// The SSE2 form of the three rows: each position's FitContributions, the
// rows' contributions of black as their bases.
TRgbYuvFit FitRows(const int16_t (&y)[3][256], const int16_t (&u)[3][256], const int16_t (&v)[3][256]);

}  // namespace qel
