/*
 * Answers nearest-colour queries by a linear search over the palette, remembering results in a
 * table with one slot per 5:6:5 key. Build seeds the table with the palette's own colours, and
 * lookups fill further slots as they go. The plain RGB lookup reads the table first, while both
 * alpha forms search on each call and only write to it. Lookups therefore change the object.
 */
#include "imagery/fast_color_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imagery/color_quantization.h"
#include "rtl/math.h"

namespace qel {

TFastColorLookup::TFastColorLookup(const TQuantizer& Quantizer) {
  FPaletteEntries.resize(static_cast<size_t>(std::max(0, Quantizer.nb_colors())));
  // GetColors receives only a pointer, so the buffer is sized beforehand and then cut to the
  // returned count, clamped to the buffer's size.
  const int32_t n = FPaletteEntries.empty() ? 0 : Quantizer.GetColors(FPaletteEntries.data());
  FPaletteEntries.resize(static_cast<size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(FPaletteEntries.size()))));
  Build();
}

TFastColorLookup::TFastColorLookup(const TBGRA* Palette, int32_t nb_colors) {
  if (Palette && nb_colors > 0) FPaletteEntries.assign(Palette, Palette + std::min(nb_colors, 256));
  Build();
}

void TFastColorLookup::Build() {
  // -1 marks a key without an answer yet.
  FInverseLookup.assign(65536, -1);
  FHueValues.clear();
  for (size_t i = 0; i < FPaletteEntries.size(); ++i) {
    const TBGRA& e = FPaletteEntries[i];
    int16_t& slot = FInverseLookup[Key(e.R, e.G, e.B)];
    // When several entries share a key, the lowest index keeps the slot.
    if (slot < 0) slot = static_cast<int16_t>(i);
    const int mx = std::max({e.R, e.G, e.B}), mn = std::min({e.R, e.G, e.B});
    double hue = 0;
    // Grey entries keep hue 0, which also avoids dividing by a zero range.
    if (mx != mn) {
      const double range = mx - mn;
      if (mx == e.R)
        hue = static_cast<double>(Round((e.G - e.B) / range) % 6);
      else if (mx == e.G)
        hue = (e.B - e.R) / range + 2;
      else
        hue = (e.R - e.G) / range + 4;
    }
    FHueValues.push_back(static_cast<float>(hue));
  }
}

namespace {

template <typename Distance>
int32_t Nearest(const std::vector<TBGRA>& entries, const Distance& distance, double* best_out = nullptr) {
  // No bound: every colour has a nearest entry, however far.
  double best = std::numeric_limits<double>::infinity();
  int32_t index = entries.empty() ? -1 : 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const double d = distance(entries[i]);
    // The strict comparison lets the first of equal distances win.
    if (d < best) best = d, index = static_cast<int32_t>(i);
  }
  if (best_out) *best_out = entries.empty() ? 0 : best;
  return index;
}

double Sq(int v) { return double(v) * v; }

}  // namespace

int32_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // Colours sharing a key share an answer: (248, 0, 0) and (255, 0, 0) both have key 31, so
  // whichever comes first decides for both.
  int16_t& slot = FInverseLookup[Key(Red, Green, Blue)];
  if (slot >= 0) return slot;
  const int32_t i =
      Nearest(FPaletteEntries, [&](const TBGRA& e) { return Sq(e.R - Red) + Sq(e.G - Green) + Sq(e.B - Blue); });
  slot = static_cast<int16_t>(i);
  return i;
}

int32_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  const int32_t i = Lookup(Red, Green, Blue);
  // With an empty palette the index is -1 and R, G and B stay untouched.
  if (i >= 0) R = Entry(i).R, G = Entry(i).G, B = Entry(i).B;
  return i;
}

int32_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha, double, double& OutError) {
  if (Alpha == 0) {
    OutError = 0;
    return 255;
  }
  const int32_t i = Nearest(
      FPaletteEntries,
      [&](const TBGRA& e) {
        // An entry off by 1 in green and 3 in alpha scores 3 + floor(9 / 4) = 5.
        return 2 * Sq(e.R - Red) + 3 * Sq(e.G - Green) + Sq(e.B - Blue) + std::floor(Sq(e.A - Alpha) / 4);
      },
      &OutError);
  FInverseLookup[Key(Red, Green, Blue)] = static_cast<int16_t>(i);
  return i;
}

int32_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha) {
  // This index is returned whatever the palette's size.
  if (Alpha == 0) return 254;
  const int32_t i = Nearest(FPaletteEntries, [&](const TBGRA& e) {
    return 2 * Sq(e.R - Red) + 3 * Sq(e.G - Green) + Sq(e.B - Blue) + Sq(e.A - Alpha);
  });
  FInverseLookup[Key(Red, Green, Blue)] = static_cast<int16_t>(i);
  return i;
}

double TFastColorLookup::GetColorHueValue(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < FHueValues.size() ? FHueValues[static_cast<size_t>(index)] : 0;
}

}  // namespace qel
