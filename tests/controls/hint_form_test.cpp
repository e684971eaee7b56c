// The hint window paints its picture through the imaging library's graphic.
#include "controls/hint_form.h"

#include <gtest/gtest.h>

#include "imagery_qt/qel_graphic.h"
#include "widget_input.h"

namespace qel {
namespace {

TEST(HintForm, PaintsItsPictureCentredInThePictureBox) {
  TQelCustomHintData hint;
  hint.ShowImage = true;
  hint.ImageWidth = 40;
  hint.ImageHeight = 30;
  QImage image(20, 10, QImage::Format_ARGB32);
  image.fill(QColor(0, 200, 0));
  TQelGraphic picture;
  picture.Picture().Assign(image, PFMT_BGRA32, true);
  hint.SetImage(&picture);
  TQelHintForm* form = TQelHintForm::Install(hint);
  TRect r;
  hint.FindHintFrame({200, 200}, r, TRect(0, 0, 1000, 1000));
  hint.ShowAt(r, false);
  ASSERT_TRUE(hint.HintShown());
  const QImage shot = test::Grab(form);
  ASSERT_EQ(shot.size(), QSize(44, 34));
  // The box is black inside a grey frame; the picture sits at (12, 12).
  EXPECT_EQ(test::PixelAt(shot, 0, 0), clGray);
  EXPECT_EQ(test::PixelAt(shot, 5, 5), clBlack);
  const QRgb c = shot.pixel(12 + 10, 12 + 5);
  EXPECT_LT(qRed(c), 10);
  EXPECT_GT(qGreen(c), 190);
  EXPECT_EQ(test::PixelAt(shot, 12 + 21, 12 + 5), clBlack);
  hint.Hide();
}

}  // namespace
}  // namespace qel
