#pragma once
// A fast map from colours to the indices of a palette of TBGRA entries (a
// quantizer's, or one given): nearest-colour queries answered through a
// 65536-entry table keyed by the colour's 5:6:5 reduction.
//
// Thread rules: one object per thread; nothing is shared between objects.
#include <cstdint>
#include <vector>

#include "imagery/bgra.h"

namespace qel {

class TQuantizer;

class TFastColorLookup {
 public:
  explicit TFastColorLookup(const TQuantizer& Quantizer);
  TFastColorLookup(const TBGRA* Palette, int32_t nb_colors);

  int32_t ColorCount() const { return static_cast<int32_t>(FPaletteEntries.size()); }
  const TBGRA& Entry(int32_t i) const { return FPaletteEntries[static_cast<size_t>(i)]; }

  // The nearest entry by R, G, B (the first of equal distances), from the
  // table when the colour's key has been looked up before.
  int32_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue);
  int32_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);
  // With alpha: 0 gives 255 and OutError 0; otherwise the nearest by
  // 2 dR² + 3 dG² + dB² + dA² / 4, OutError its distance. InError is unused.
  int32_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha, double InError, double& OutError);
  // With alpha: 0 gives 254; otherwise the nearest by 2 dR² + 3 dG² + dB² + dA².
  int32_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha);
  double GetColorHueValue(int32_t index) const;

  static uint16_t Key(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) << 11 | (g >> 2) << 5 | (r >> 3));
  }
  bool Cached(uint8_t r, uint8_t g, uint8_t b) const { return FInverseLookup[Key(r, g, b)] >= 0; }

 private:
  void Build();

  std::vector<TBGRA> FPaletteEntries;
  std::vector<float> FHueValues;
  std::vector<int16_t> FInverseLookup;
};

}  // namespace qel
