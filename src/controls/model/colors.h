#pragma once
// The controls' colours: 32-bit TColor values as the forms store them (red in
// the low byte, then green and blue), the system colours (high byte 0xFF, low
// byte the system colour's number), which follow the desktop's palette, and
// clNone for a part that is not drawn.
//
// Lightening and darkening change a colour's luminance on the 0..240 scale of
// hue, luminance and saturation (hue 160 when undefined), clamped into
// 0..240, and convert it back with every channel clamped into 0..255.
//
// Thread rules: the conversions are pure; resolving a system colour reads the
// application's palette, so do it on the GUI thread.
#include <cstdint>

#include <QColor>

namespace qel {

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr int kHlsMax = 240;

struct THls {
  int H = 0, L = 0, S = 0;
  bool operator==(const THls&) const = default;
};

// A system colour as the concrete colour of the application's palette (a
// fixed light palette without an application); other values pass with their
// high byte cleared. clNone and clDefault give black.
TColor ColorToRGB(TColor c);

// Conversions between a concrete colour and hue, luminance, saturation.
THls ColorRGBToHLS(TColor rgb);
TColor ColorHLSToRGB(THls hls);

// c (a system colour is resolved first) with n added to its luminance.
TColor ColorAdjustLuma(TColor c, int n);
inline TColor Lighten(TColor c, int n) { return ColorAdjustLuma(c, n); }
inline TColor Darken(TColor c, int n) { return ColorAdjustLuma(c, -n); }

inline constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>(r & 0xFF) | static_cast<TColor>(g & 0xFF) << 8 | static_cast<TColor>(b & 0xFF) << 16;
}
// The Qt colour of c (system colours resolved); clNone is transparent.
QColor ToQColor(TColor c);

}  // namespace qel
