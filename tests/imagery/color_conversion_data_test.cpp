// The colour conversions' coefficients against their published values kept
// in tests/data/: the six RGB/YUV matrices with every table derived from
// them, and the integer conversions of one colour (TBGRA), which a small
// model reading the data file evaluates over a grid of colours. A swapped
// or mistyped coefficient changes some colour of the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagery/bgra.h"
#include "imagery/convert/color_space.h"
#include "support/data_table.h"

namespace qel {
namespace {

// The inverse of a 3x3 matrix in double precision (the adjugate over the
// determinant).
std::vector<double> InverseOf(const std::vector<double>& m) {
  const double d =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  return {(m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
          (m[5] * m[6] - m[3] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
          (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
}

TEST(ConversionData, MatricesAndTheTablesDerivedFromThem) {
  const char* const columns[9] = {"y_r", "y_g", "y_b", "u_r", "u_g", "u_b", "v_r", "v_g", "v_b"};
  const auto rows = test::read_data_table("yuv_matrices.csv");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kYUVStandardCount));
  for (const auto& row : rows) {
    const long s = row.Int("value");
    ASSERT_LT(s, kYUVStandardCount);
    SCOPED_TRACE(row["standard"]);
    std::vector<double> full(9);
    for (int i = 0; i < 9; ++i) full[i] = row.Real(columns[i]);
    // The published values carry seven digits: the nearest float is within
    // one unit of them.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(FullRangeRGBToYUV[s][i], full[i], 6e-8) << columns[i];
    const std::vector<double> inverse = InverseOf(full);
    for (int i = 0; i < 9; ++i) {
      // Studio range: luma row by 219/255, chroma rows by 224/255.
      EXPECT_NEAR(StudioRangeRGBToYUV[s][i], full[i] * (i < 3 ? 219.0 : 224.0) / 255.0, 1e-7) << i;
      // The inverses: rows R, G, B, columns Y, U, V; studio range scales the
      // Y column by 255/219 and the chroma columns by 255/224.
      EXPECT_NEAR(FullRangeYUVToRGB[s][i], inverse[i], 2e-6) << i;
      EXPECT_NEAR(StudioRangeYUVToRGB[s][i], inverse[i] * 255.0 / (i % 3 == 0 ? 219.0 : 224.0), 2e-6) << i;
    }
  }
}

// One published formula: output = clamp(((k1 i1 + k2 i2 + k3 i3 + inner)
// >> 8) + outer, lo, hi).
struct TFormula {
  std::string conversion, output, in[3];
  int full_scale;
  std::string hdtv;
  int k[3], inner, outer, lo, hi;
};

std::vector<TFormula> Formulas() {
  std::vector<TFormula> out;
  for (const auto& row : test::read_data_table("color_conversions.csv")) {
    TFormula f;
    f.conversion = row["conversion"];
    f.output = row["output"];
    f.full_scale = static_cast<int>(row.Int("full_scale"));
    f.hdtv = row["hdtv"];
    for (int i = 0; i < 3; ++i) {
      f.in[i] = row["in" + std::to_string(i + 1)];
      f.k[i] = static_cast<int>(row.Int("k" + std::to_string(i + 1)));
    }
    f.inner = static_cast<int>(row.Int("inner"));
    f.outer = static_cast<int>(row.Int("outer"));
    f.lo = static_cast<int>(row.Int("lo"));
    f.hi = static_cast<int>(row.Int("hi"));
    out.push_back(f);
  }
  return out;
}

// The value of one output for the three input bytes (R, G, B or Y, U, V or
// Y, Cr, Cb by the conversion).
int Evaluate(const TFormula& f, int c0, int c1, int c2) {
  const auto input = [&](const std::string& name) {
    if (name == "R") return c0;
    if (name == "G") return c1;
    if (name == "B") return c2;
    if (name == "Y") return c0;
    if (name == "ys") return std::clamp(c0 - 16, 0, 239);
    if (name == "u" || name == "a") return c1 - 128;
    if (name == "v" || name == "b") return c2 - 128;
    ADD_FAILURE() << "unknown input " << name;
    return 0;
  };
  const int sum = f.k[0] * input(f.in[0]) + f.k[1] * input(f.in[1]) + f.k[2] * input(f.in[2]) + f.inner;
  return std::clamp((sum >> 8) + f.outer, f.lo, f.hi);
}

TEST(ConversionData, OneColourConversionsFollowThePublishedFormulas) {
  const std::vector<TFormula> formulas = Formulas();
  ASSERT_EQ(formulas.size(), 30u);
  std::vector<int> grid;
  for (int v = 0; v < 256; v += 5) grid.push_back(v);  // 0 to 255
  const auto find = [&](const std::string& conversion, bool full, int hdtv, const std::string& output) {
    for (const TFormula& f : formulas)
      if (f.conversion == conversion && f.full_scale == int{full} && f.output == output &&
          (f.hdtv == "*" || f.hdtv == std::to_string(hdtv)))
        return &f;
    ADD_FAILURE() << "no formula for " << conversion << " " << output;
    return &formulas[0];
  };
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full scale" : "studio scale");
    const TFormula* getY = find("GetYUV", full, 0, "Y");
    const TFormula* getU = find("GetYUV", full, 0, "U");
    const TFormula* getV = find("GetYUV", full, 0, "V");
    const TFormula* setR = find("SetYUV", full, 0, "R");
    const TFormula* setG = find("SetYUV", full, 0, "G");
    const TFormula* setB = find("SetYUV", full, 0, "B");
    const TFormula* toYcc[2][3];  // by hdtv: Y, Cr, Cb
    const TFormula* toBgr[2][3];  // by hdtv: R, G, B
    for (int hdtv = 0; hdtv < 2; ++hdtv) {
      toYcc[hdtv][0] = find("Convert_to_YCrCb", full, hdtv, "Y");
      toYcc[hdtv][1] = find("Convert_to_YCrCb", full, hdtv, "Cr");
      toYcc[hdtv][2] = find("Convert_to_YCrCb", full, hdtv, "Cb");
      toBgr[hdtv][0] = find("Convert_to_BGR", full, hdtv, "R");
      toBgr[hdtv][1] = find("Convert_to_BGR", full, hdtv, "G");
      toBgr[hdtv][2] = find("Convert_to_BGR", full, hdtv, "B");
    }
    int failures = 0;
    for (int c0 : grid)
      for (int c1 : grid)
        for (int c2 : grid) {
          if (failures > 10) break;
          // RGB to YUV and back, alpha kept.
          TBGRA rgb = TBGRA::From(0x5A000000u | uint32_t(c0) << 16 | uint32_t(c1) << 8 | uint32_t(c2));
          uint8_t y, u, v;
          rgb.GetYUV(y, u, v, full);
          const int want[3] = {Evaluate(*getY, c0, c1, c2), Evaluate(*getU, c0, c1, c2), Evaluate(*getV, c0, c1, c2)};
          if (y != want[0] || u != want[1] || v != want[2]) {
            ++failures;
            ADD_FAILURE() << "GetYUV of " << c0 << "," << c1 << "," << c2 << ": " << int(y) << "," << int(u) << ","
                          << int(v) << " instead of " << want[0] << "," << want[1] << "," << want[2];
          }
          TBGRA set = TBGRA::From(0x5A000000u);
          set.SetYUV(static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2), full);
          const uint32_t want_set = 0x5A000000u | uint32_t(Evaluate(*setR, c0, c1, c2)) << 16 |
                                    uint32_t(Evaluate(*setG, c0, c1, c2)) << 8 | uint32_t(Evaluate(*setB, c0, c1, c2));
          if (set.Color32() != want_set) {
            ++failures;
            ADD_FAILURE() << "SetYUV of " << c0 << "," << c1 << "," << c2 << ": " << std::hex << set.Color32()
                          << " instead of " << want_set;
          }
          // YCrCb in place and back, in both standards.
          for (int hdtv = 0; hdtv < 2; ++hdtv) {
            TBGRA x = rgb;
            x.Convert_to_YCrCb(full, hdtv != 0);
            const uint32_t want_ycc = uint32_t(Evaluate(*toYcc[hdtv][2], c0, c1, c2)) << 24 |
                                      uint32_t(Evaluate(*toYcc[hdtv][1], c0, c1, c2)) << 16 |
                                      uint32_t(Evaluate(*toYcc[hdtv][0], c0, c1, c2)) << 8;
            if (x.Color32() != want_ycc) {
              ++failures;
              ADD_FAILURE() << "Convert_to_YCrCb (hdtv " << hdtv << ") of " << c0 << "," << c1 << "," << c2 << ": "
                            << std::hex << x.Color32() << " instead of " << want_ycc;
            }
            // Zero, Y, Cr, Cb = 0x33, c0, c1, c2: the former Zero byte becomes alpha.
            TBGRA ycc = TBGRA::From(uint32_t(c2) << 24 | uint32_t(c1) << 16 | uint32_t(c0) << 8 | 0x33u);
            ycc.Convert_to_BGR(full, hdtv != 0);
            const uint32_t want_bgr = 0x33000000u | uint32_t(Evaluate(*toBgr[hdtv][0], c0, c1, c2)) << 16 |
                                      uint32_t(Evaluate(*toBgr[hdtv][1], c0, c1, c2)) << 8 |
                                      uint32_t(Evaluate(*toBgr[hdtv][2], c0, c1, c2));
            if (ycc.Color32() != want_bgr) {
              ++failures;
              ADD_FAILURE() << "Convert_to_BGR (hdtv " << hdtv << ") of Y " << c0 << " Cr " << c1 << " Cb " << c2
                            << ": " << std::hex << ycc.Color32() << " instead of " << want_bgr;
            }
          }
        }
  }
}

}  // namespace
}  // namespace qel
