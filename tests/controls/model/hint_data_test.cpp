/*
 * Checks when a hint has something to show, where its frame goes and how its inside is laid out.
 * The data is filled first; FindHintFrame then gives the frame in the coordinates of the source
 * point, and TextLayout takes that frame's width and height and answers in coordinates that start
 * at the frame's corner. Expected text sizes come from the metrics of the hint's own font, not
 * from fixed numbers.
 */
#include "controls/model/hint_data.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>

#include "imagery_qt/qel_graphic.h"

namespace qel {
namespace {

TEST(HintData, ArmsOnlyWithSomethingToShow) {
  TQelCustomHintData hint;
  EXPECT_FALSE(hint.Arm());
  EXPECT_FALSE(hint.HintShown());
  hint.Text().Add("a line");
  EXPECT_TRUE(hint.Arm());
  EXPECT_TRUE(hint.HintShown());
  EXPECT_TRUE(hint.Hide());
  EXPECT_FALSE(hint.HintShown());
  // With the text gone, the picture alone must be enough to arm the hint.
  hint.Text().Clear();
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  TQelGraphic picture;
  picture.Picture().Assign(image, PFMT_BGRA32, true);
  hint.SetImage(&picture);
  EXPECT_EQ(hint.PictureSize(), QSize(4, 4));
  EXPECT_TRUE(hint.Arm());
  hint.SetImage(nullptr);  // no picture: an empty one
  EXPECT_TRUE(hint.PictureSize().isEmpty());
  EXPECT_FALSE(hint.Arm());
  EXPECT_FALSE(hint.HintShown());
}

TEST(HintData, TextHintsSitCentredAboveTheirPointInsideTheEnclosingWidth) {
  TQelCustomHintData hint;
  hint.Text().Add("one line of hint");
  // The text's advance in whole pixels that hold it.
  const QFontMetrics fm(hint.Font);
  // The 10 is a margin of five pixels on each side, the same five at which the layout below places
  // its first line.
  const int w = static_cast<int>(std::ceil(QFontMetricsF(hint.Font).horizontalAdvance("one line of hint"))) + 10;
  const int h = fm.height() + 10;
  TRect r;
  hint.FindHintFrame({500, 300}, r, TRect(0, 0, 1000, 1000));
  EXPECT_EQ(r, TRect(500 - w / 2, 300 - h, 500 - w / 2 + w, 300));
  // Pushed right at the left edge, left at the right edge, flush with the
  // right edge when it does not fit at all; its size and its vertical place
  // never change.
  struct Case {
    QPoint src;
    TRect enclosing;
    int left;
  };
  // With w = 100, a point at x = 5 would put the left side at -45, so the frame moves to 0; at 995
  // it would end at 1045, so it starts at 900.
  const Case cases[] = {
      {{5, 300}, TRect(0, 0, 1000, 1000), 0},
      {{205, 300}, TRect(200, 0, 800, 1000), 200},
      {{995, 300}, TRect(0, 0, 1000, 1000), 1000 - w},
      {{795, 300}, TRect(200, 0, 800, 1000), 800 - w},
      {{800 - w + w / 2, 300}, TRect(200, 0, 800, 1000), 800 - w},  // just fits
      {{5, 30}, TRect(0, 100, w / 2, 200), w / 2 - w},              // too wide: the right edge wins
      {{995, 30}, TRect(900, 100, 900 + w / 2, 200), 900 + w / 2 - w},
      {{500, 5}, TRect(0, 0, 1000, 1000), 500 - w / 2},  // above the top: left as it is
  };
  for (const Case& c : cases) {
    hint.FindHintFrame(c.src, r, c.enclosing);
    EXPECT_EQ(r, TRect(c.left, c.src.y() - h, c.left + w, c.src.y())) << c.src.x() << ", " << c.src.y();
  }

  hint.Caption = "Title";
  QFont bold = hint.Font;
  bold.setBold(true);
  const QFontMetrics fb(bold);
  hint.FindHintFrame({500, 300}, r, TRect(0, 0, 1000, 1000));
  // The caption adds one line in the bold font above the text, while the margin of 10 stays as it
  // was.
  EXPECT_EQ(r.Height(), fb.height() + fm.height() + 10);
  const THintLayout layout = hint.TextLayout(r.Width(), r.Height());
  ASSERT_EQ(layout.Texts.size(), 2u);
  EXPECT_TRUE(layout.Texts[0].Bold);
  EXPECT_EQ(layout.Texts[0].Rect, TRect(5, 5, r.Width() - 5, fb.height() + 5));
  EXPECT_EQ(layout.Texts[1].Rect.Top, 5 + fb.height());
  EXPECT_EQ(layout.Inner, TRect(1, 1, r.Width() - 1, r.Height() - 1));
}

TEST(HintData, PicturesAreCentredInTheirBoxWithTheTextsOverTheirFoot) {
  TQelCustomHintData hint;
  hint.ShowImage = true;
  hint.ImageWidth = 40;
  hint.ImageHeight = 30;
  TQelGraphic picture;
  picture.Picture().Assign(QImage(20, 10, QImage::Format_RGB32), PFMT_BGRA32, true);
  hint.SetImage(&picture);
  hint.Text().Add("00:01:02");
  TRect r;
  hint.FindHintFrame({100, 100}, r, TRect(0, 0, 1000, 1000));
  // The 40 x 30 box gets two pixels on each side, so the frame is 44 x 34, and it ends two pixels
  // above the point.
  EXPECT_EQ(r, TRect(100 - 22, 100 - 34 - 2, 100 + 22, 100 - 2));
  const THintLayout layout = hint.TextLayout(r.Width(), r.Height());
  EXPECT_TRUE(layout.PictureMode);
  // The 20 x 10 picture leaves 20 pixels over in each direction of the box, and half of them go
  // before it.
  EXPECT_EQ(layout.ImagePos, QPoint(2 + 10, 2 + 10));
  EXPECT_EQ(layout.Fill, clBlack);
  EXPECT_EQ(layout.TextColor, clWhite);
  ASSERT_EQ(layout.Texts.size(), 1u);
  EXPECT_EQ(layout.Texts[0].Rect.Bottom, r.Height() - 2);
  EXPECT_EQ(layout.Texts[0].Rect.Top, r.Height() - 2 - (QFontMetrics(hint.Font).height() + 2));
  EXPECT_TRUE(layout.Texts[0].Centered);
}

}  // namespace
}  // namespace qel
