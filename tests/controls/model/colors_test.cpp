/*
 * Checks the colour conversions against known values, over a grid of colours and at the ends of
 * the scale. Hue, luminance and saturation are compared as whole numbers on a 0..240 scale, so a
 * trip there and back may lose a little. The last test reads its expected system colours from the
 * application's palette at run time instead of writing them down.
 */
#include "controls/model/colors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

namespace qel {
namespace {

TEST(Colors, ConvertToHueLuminanceSaturationOnThe240Scale) {
  struct Case {
    TColor rgb;
    THls hls;
    bool exact_back;  // grey 128 comes back as 127: the scale has 241 steps
  };
  const Case cases[] = {
      {clBlack, {160, 0, 0}, true},
      {clWhite, {160, 240, 0}, true},
      {RGB(128, 128, 128), {160, 120, 0}, false},
      {clRed, {0, 120, 240}, true},
      {clYellow, {40, 120, 240}, true},
      {clLime, {80, 120, 240}, true},
      {clAqua, {120, 120, 240}, true},
      {clBlue, {160, 120, 240}, true},
      {clFuchsia, {200, 120, 240}, true},
      {clGreen, {80, 60, 240}, true},
      {RGB(255, 128, 128), {0, 180, 240}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColorRGBToHLS(c.rgb), c.hls) << std::hex << c.rgb;
    if (c.exact_back) {
      EXPECT_EQ(ColorHLSToRGB(c.hls), c.rgb) << std::hex << c.rgb;
    }
  }
}

TEST(Colors, RoundTripsStayWithinTheScalesRounding) {
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 51) {
        const TColor back = ColorHLSToRGB(ColorRGBToHLS(RGB(r, g, b)));
        // A packed colour holds red in its lowest byte, green in the next and blue in the third.
        EXPECT_NEAR(static_cast<int>(back & 0xFF), r, 3);
        EXPECT_NEAR(static_cast<int>((back >> 8) & 0xFF), g, 3);
        EXPECT_NEAR(static_cast<int>((back >> 16) & 0xFF), b, 3);
      }
}

TEST(Colors, LuminanceChangesClampInsteadOfWrapping) {
  EXPECT_EQ(Lighten(clWhite, 50), clWhite);
  EXPECT_EQ(Darken(clBlack, 50), clBlack);
  EXPECT_EQ(Lighten(clRed, 1000), clWhite);
  EXPECT_EQ(Darken(clRed, 1000), clBlack);
  // Red has luminance 120, and 60 more makes 180, the {0, 180, 240} of the table's last row.
  EXPECT_EQ(Lighten(clRed, 60), RGB(255, 128, 128));
  // Values out of the scale given directly are clamped too.
  EXPECT_EQ(ColorHLSToRGB({0, 999, 999}), clWhite);
  EXPECT_EQ(ColorHLSToRGB({0, -5, 240}), clBlack);
}

TEST(Colors, SystemColoursFollowTheApplicationsPalette) {
  const QPalette pal = QGuiApplication::palette();
  const QColor base = pal.color(QPalette::Base);
  EXPECT_EQ(ColorToRGB(clWindow), RGB(base.red(), base.green(), base.blue()));
  EXPECT_EQ(ToQColor(clBtnFace), pal.color(QPalette::Button));
  // A plain colour value passes through unchanged, and clNone becomes fully transparent.
  EXPECT_EQ(ColorToRGB(0x00123456), 0x00123456u);
  EXPECT_EQ(ToQColor(clNone).alpha(), 0);
}

}  // namespace
}  // namespace qel
