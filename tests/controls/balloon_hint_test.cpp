/*
 * Takes one balloon hint through its life over a line edit: shown with a text, taken down by an
 * empty one, and gone once its field is deleted.
 */
#include "controls/balloon_hint.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace qel {
namespace {

TEST(BalloonHint, PointsAtItsControlAndGoesWithIt) {
  QWidget window;
  window.resize(400, 300);
  window.move(100, 200);
  auto* field = new QLineEdit(&window);
  field->setGeometry(20, 150, 200, 24);
  window.show();
  TBalloonHint balloon(&window);
  balloon.ActivateHint(field, "Please enter your name", 5000);
  ASSERT_TRUE(balloon.IsShowing());
  EXPECT_EQ(balloon.Anchor(), field);
  // Above the field, and with room above, its stem points down at it.
  EXPECT_LE(balloon.geometry().bottom(), field->mapToGlobal(QPoint(0, field->height())).y());
  balloon.ActivateHint(field, "", 5000);
  EXPECT_FALSE(balloon.IsShowing());
  balloon.ActivateHint(field, "again", 0);
  // Nothing tells the balloon of the deletion, and a kept anchor pointer would dangle.
  delete field;
  EXPECT_FALSE(balloon.IsShowing());
  EXPECT_EQ(balloon.Anchor(), nullptr);
}

}  // namespace
}  // namespace qel
