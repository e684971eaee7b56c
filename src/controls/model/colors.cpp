/*
 * Turns stored colour values into concrete ones and shifts their luminance. ColorToRGB resolves
 * system colours from the application's palette, or from a fixed table when there is no
 * application. ColorAdjustLuma resolves first, then goes to hue, luminance and saturation and
 * back. That arithmetic is all in integers on a 0..240 scale, so a round trip can change a channel
 * slightly.
 */
#include "controls/model/colors.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPalette>

namespace qel {

namespace {

constexpr int kRgbMax = 255;
constexpr int kHueUndefined = kHlsMax * 2 / 3;

int R(TColor c) { return static_cast<int>(c & 0xFF); }
int G(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
int B(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

TColor FromQColor(const QColor& q) { return RGB(q.red(), q.green(), q.blue()); }

// The system colours without an application: the light desktop of the
// maker's platform.
TColor FixedSystemColor(int index) {
  switch (index) {
    case 2:
      return RGB(0x99, 0xB4, 0xD1);  // active caption
    case 5:
      return RGB(0xFF, 0xFF, 0xFF);  // window
    case 13:
      return RGB(0x33, 0x99, 0xFF);  // highlight
    case 14:
      return RGB(0xFF, 0xFF, 0xFF);  // highlight text
    case 15:
      return RGB(0xF0, 0xF0, 0xF0);  // button face
    case 16:
      return RGB(0xA0, 0xA0, 0xA0);  // button shadow
    case 17:
      return RGB(0x6D, 0x6D, 0x6D);  // grey text
    case 20:
      return RGB(0xFF, 0xFF, 0xFF);  // button highlight
    case 24:
      return RGB(0xFF, 0xFF, 0xE1);  // hint background
    default:
      return RGB(0, 0, 0);  // the texts and the rest
  }
}

// Every number FixedSystemColor lists has a case here too, so the default gives black; a colour
// added only to that table would show through here.
TColor PaletteSystemColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case 2:
      return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case 5:
      return FromQColor(pal.color(QPalette::Base));
    case 8:
      return FromQColor(pal.color(QPalette::Text));
    case 13:
      return FromQColor(pal.color(QPalette::Highlight));
    case 14:
      return FromQColor(pal.color(QPalette::HighlightedText));
    case 15:
      return FromQColor(pal.color(QPalette::Button));
    case 16:
      return FromQColor(pal.color(QPalette::Mid));
    case 17:
      return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case 18:
      return FromQColor(pal.color(QPalette::ButtonText));
    case 20:
      return FromQColor(pal.color(QPalette::Light));
    case 23:
      return FromQColor(pal.color(QPalette::ToolTipText));
    case 24:
      return FromQColor(pal.color(QPalette::ToolTipBase));
    default:
      return FixedSystemColor(index);
  }
}

// One channel from its hue: it rises from n1 to n2 over 0..40, holds n2 to 120, falls back by 160
// and then stays at n1. Adding 20 before dividing by 40 rounds: n1 = 0, n2 = 240, hue = 20 gives
// 4820 / 40 = 120. The wrap covers one turn only, so hue must lie within -240..480.
int HueToRGB(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

int Channel(int v) { return std::clamp(v, 0, kRgbMax); }

}  // namespace

TColor ColorToRGB(TColor c) {
  // These two are tested first because masking alone would turn clNone into white.
  if (c == clNone || c == clDefault) return clBlack;
  if ((c & 0xFF000000) == clSystemColor) {
    const int index = static_cast<int>(c & 0xFF);
    return QGuiApplication::instance() ? PaletteSystemColor(index) : FixedSystemColor(index);
  }
  return c & 0x00FFFFFF;
}

THls ColorRGBToHLS(TColor rgb) {
  const int r = R(rgb), g = G(rgb), b = B(rgb);
  const int cmax = std::max({r, g, b}), cmin = std::min({r, g, b});
  THls out;
  out.L = ((cmax + cmin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Greys must leave here: span is 0 and divides below. Black and white, which would make the
  // saturation's divisors 0, leave here as well.
  if (cmax == cmin) {
    out.S = 0;
    out.H = kHueUndefined;
    return out;
  }
  const int sum = cmax + cmin, span = cmax - cmin;
  if (out.L <= kHlsMax / 2)
    out.S = (span * kHlsMax + sum / 2) / sum;
  else
    out.S = (span * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
  // Each channel's distance from the largest, scaled to 0..40. For (255, 0, 128) gd is 40 and bd
  // is 20, so H is -20 and wraps to 220.
  const int rd = ((cmax - r) * (kHlsMax / 6) + span / 2) / span;
  const int gd = ((cmax - g) * (kHlsMax / 6) + span / 2) / span;
  const int bd = ((cmax - b) * (kHlsMax / 6) + span / 2) / span;
  if (r == cmax)
    out.H = bd - gd;
  else if (g == cmax)
    out.H = kHlsMax / 3 + rd - bd;
  else
    out.H = 2 * kHlsMax / 3 + gd - rd;
  if (out.H < 0) out.H += kHlsMax;
  if (out.H > kHlsMax) out.H -= kHlsMax;
  return out;
}

TColor ColorHLSToRGB(THls hls) {
  const int lum = std::clamp(hls.L, 0, kHlsMax);
  const int sat = std::clamp(hls.S, 0, kHlsMax);
  const int hue = hls.H;
  if (sat == 0) {
    // This truncates, so a grey can come back darker: 128 has luminance 120, which gives 127.
    const int v = Channel(lum * kRgbMax / kHlsMax);
    return RGB(v, v, v);
  }
  // m2 is the largest channel and m1 the smallest, still on the 240 scale. Luminance 120 with
  // saturation 240 gives 240 and 0; at hue 0 that comes out as pure red.
  const int m2 = lum <= kHlsMax / 2 ? (lum * (kHlsMax + sat) + kHlsMax / 2) / kHlsMax
                                    : lum + sat - (lum * sat + kHlsMax / 2) / kHlsMax;
  const int m1 = 2 * lum - m2;
  const int r = (HueToRGB(m1, m2, hue + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const int g = (HueToRGB(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const int b = (HueToRGB(m1, m2, hue - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  return RGB(Channel(r), Channel(g), Channel(b));
}

// At luminance 0 or 240 the result is plain black or white, and the hue cannot be recovered from
// it. clNone counts as black here, so lightening it gives a grey.
TColor ColorAdjustLuma(TColor c, int n) {
  THls hls = ColorRGBToHLS(ColorToRGB(c));
  hls.L = std::clamp(hls.L + n, 0, kHlsMax);
  return ColorHLSToRGB(hls);
}

QColor ToQColor(TColor c) {
  // Tested before ColorToRGB, which would make clNone an opaque black.
  if (c == clNone) return QColor(Qt::transparent);
  const TColor rgb = ColorToRGB(c);
  return QColor(R(rgb), G(rgb), B(rgb));
}

}  // namespace qel
