/*
 * Checks the skinned track bar by grabbing it into an image and reading single pixels and colour
 * counts. The test skin gives each section one flat colour, so a pixel tells which section or zone
 * painted it. One helper puts a skinned or a base bar into the same state, and the fixture links
 * its bar to a skin that changes nothing until a test activates it.
 */
#include "controls/s_trackbar.h"

#include <gtest/gtest.h>

#include "widget_input.h"

namespace qel {
namespace {

using namespace qel::test;

constexpr TColor kFace = RGB(40, 40, 40);
constexpr TColor kFill = RGB(30, 60, 150);
constexpr TColor kProgress = RGB(0, 220, 0);
constexpr TColor kThumb = RGB(220, 0, 220);
constexpr TColor kSkinZone = RGB(200, 0, 0);

// A deterministic skin: flat sections in colours nothing else uses.
TsSkinManager::TSections TestSkin(bool with_progress = true) {
  TsSkinManager::TSections s{
      {"TRACKBAR", {kFace}}, {TsQelTrackBar::kFillSection, {kFill}}, {TsQelTrackBar::kThumbSection, {kThumb}}};
  // Without this the key is missing from the sections altogether, which is how a skin with no
  // progress section is tested.
  if (with_progress) s[TsQelTrackBar::kProgressSection] = {kProgress};
  return s;
}

template <typename Bar>
void Configure(Bar& bar, ECursorKind cursor, bool flat, bool zone, bool selection) {
  // With 100 units on 267 pixels a unit is about 2.67 pixels: the zone's end at 30 falls near x
  // 80, Position 50 near 133, and the selection 60..90 spans about 160 to 240. The tests pick
  // their x values from this.
  bar.resize(267, 30);
  bar.SetMax(100);
  bar.SetPosition(50);
  bar.CursorKind = cursor;
  bar.SetFlat(flat);
  bar.SetThickness(16);
  if (zone) {
    TQelTrackBarZone* z = bar.TrackZones.Add();
    z->SetRightBound(30);
    z->SetColor(kSkinZone);
    z->SetDrawKind(tsdkFlat);
    z->SetVisible(true);
  }
  if (selection) {
    bar.Selection.SetSelStart(60);
    bar.Selection.SetSelEnd(90);
    bar.Selection.SetVisible(true);
  }
}

struct SkinnedTrackBar : ::testing::Test {
  // Declared before the bar so that it is destroyed after it, as the bar is given a pointer to it.
  TsSkinManager skin;
  TsQelTrackBar bar;
  SkinnedTrackBar() {
    skin.SetSections(TestSkin());
    bar.SkinData.SetSkinManager(&skin);
    bar.SkinData.SkinSection = "TRACKBAR";
  }
};

TEST_F(SkinnedTrackBar, WithoutAnActiveSkinPaintsExactlyAsTheBase) {
  struct Case {
    ECursorKind cursor;
    bool flat, zone, selection;
  };
  const Case cases[] = {{ckCircle, false, true, true},
                        {ckNone, true, true, false},
                        {ckBar, true, false, true},
                        {ckLine, false, false, false},
                        {ckText, true, true, true}};
  for (const Case& c : cases) {
    TsQelTrackBar skinned;
    TQelTrackBarBase base;
    Configure(skinned, c.cursor, c.flat, c.zone, c.selection);
    Configure(base, c.cursor, c.flat, c.zone, c.selection);
    EXPECT_FALSE(skinned.Skinned());
    EXPECT_EQ(Grab(&skinned), Grab(&base)) << int(c.cursor);
  }
  // A skin switched off again brings the base painting back.
  Configure(bar, ckCircle, false, true, true);
  TQelTrackBarBase base;
  Configure(base, ckCircle, false, true, true);
  skin.SetActive(true);
  // Shows that the skin does change the picture; otherwise the equality below would hold even if
  // SetActive did nothing.
  EXPECT_NE(Grab(&bar), Grab(&base));
  skin.SetActive(false);
  EXPECT_EQ(Grab(&bar), Grab(&base));
}

TEST_F(SkinnedTrackBar, VisibleZonesShowTheProgressInsteadOfTheSkinsProgressFill) {
  skin.SetActive(true);
  Configure(bar, ckNone, true, true, true);
  const QImage image = Grab(&bar);
  EXPECT_EQ(CountColour(image, kProgress), 0);
  EXPECT_EQ(PixelAt(image, 40, 15), kSkinZone);  // 0..30 of 100 on 267 pixels
  // x 200 is about 75, inside the selection 60..90, yet it shows the plain fill: visible zones
  // keep the selection from taking the progress colour too.
  EXPECT_EQ(PixelAt(image, 200, 15), kFill);
  EXPECT_EQ(PixelAt(image, 200, 2), kFace);
  EXPECT_TRUE(bar.CursorRect().IsEmpty());
  EXPECT_EQ(CountColour(image, kThumb), 0);
}

TEST_F(SkinnedTrackBar, WithoutZonesTheProgressAndTheSelectionTakeTheProgressSection) {
  skin.SetActive(true);
  Configure(bar, ckNone, true, false, true);
  QImage image = Grab(&bar);
  EXPECT_EQ(PixelAt(image, 60, 15), kProgress);  // up to Position 50
  // x 140 is about 52, in the gap between the position and the selection.
  EXPECT_EQ(PixelAt(image, 140, 15), kFill);
  EXPECT_EQ(PixelAt(image, 200, 15), kProgress);  // the selection 60..90
  // Without that section neither is painted.
  skin.SetSections(TestSkin(false));
  image = Grab(&bar);
  EXPECT_EQ(CountColour(image, kProgress), 0);
  EXPECT_EQ(PixelAt(image, 200, 15), kFill);
}

TEST_F(SkinnedTrackBar, TheThumbIsTheSkinsSliderAroundThePosition) {
  skin.SetActive(true);
  Configure(bar, ckCircle, true, false, false);
  const QImage image = Grab(&bar);
  const int x = bar.TimeToPosition(50), y = 15;
  EXPECT_EQ(bar.CursorRect(), TRect(x - 5, y - 6, x + 6, y + 6));
  EXPECT_EQ(PixelAt(image, x, y), kThumb);
  EXPECT_EQ(bar.ThumbState(), isNormal);
  // Over the bar the thumb is hot, with the button down pressed: new glyphs.
  Move(&bar, {x, y});
  EXPECT_EQ(bar.ThumbState(), isHot);
  // The fill at x 200 turns to grey 80 here, the mean of its channels 30, 60 and 150.
  const QImage hot = Grab(&bar);
  EXPECT_EQ(PixelAt(hot, x, y), ColorAdjustLuma(kThumb, 20));
  // The bar is greyed while hovered.
  EXPECT_EQ(PixelAt(hot, 200, y), RGB(80, 80, 80));
}

}  // namespace
}  // namespace qel
