#include "support_tool/combo_box_tools.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>

#include "support_tool/widgets/flag_images.h"

namespace qel {
namespace {

TEST(WidenDropDown, WidensANarrowListToItsWidestEntryOnly) {
  QComboBox combo;
  combo.resize(80, 22);
  combo.addItems({"short", "a much longer product name than the box", "mid"});
  const QFontMetrics fm(combo.font());
  const int expected = 5 + fm.horizontalAdvance("a much longer product name than the box") + 16;
  EXPECT_EQ(WidenDropDown(&combo, 5), expected);
  EXPECT_EQ(combo.view()->minimumWidth(), expected);
  EXPECT_EQ(combo.width(), 80);  // the box itself keeps its width

  // More entries than the list shows at once: room for the scroll bar too.
  combo.setMaxVisibleItems(2);
  EXPECT_EQ(WidenDropDown(&combo, 5),
            expected + combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo));

  QComboBox wide;
  wide.resize(400, 22);
  wide.addItems({"short", "mid"});
  EXPECT_EQ(WidenDropDown(&wide, 5), 0);
  EXPECT_EQ(wide.view()->minimumWidth(), 0);
}

TEST(WidenDropDown, CountsTheImagesOfAListWithImages) {
  QComboBox combo;
  combo.resize(40, 22);
  combo.setIconSize(TFlagImageList::ImageSize());
  combo.addItem("Deutsch");
  const QFontMetrics fm(combo.font());
  EXPECT_EQ(WidenDropDownEx(&combo), 5 + fm.horizontalAdvance("Deutsch") + 16);
  combo.setItemIcon(0, TFlagImageList::Icon(TFlagImageList::kGerman));
  EXPECT_EQ(WidenDropDownEx(&combo), 5 + fm.horizontalAdvance("Deutsch") + 16 + 16);
}

TEST(FlagImages, DrawsSixDistinctImages) {
  std::vector<QImage> images;
  for (int i = 0; i < TFlagImageList::kCount; ++i) {
    const QImage image = TFlagImageList::Image(i).toImage();
    ASSERT_EQ(image.size(), QSize(16, 16)) << i;
    for (const QImage& other : images) EXPECT_NE(image, other) << i;
    images.push_back(image);
  }
  EXPECT_TRUE(TFlagImageList::Image(6).isNull());
  // A flag leaves the rows above and below it clear; its middle is opaque.
  const QImage german = images[TFlagImageList::kGerman];
  EXPECT_EQ(qAlpha(german.pixel(8, 0)), 0);
  EXPECT_EQ(qAlpha(german.pixel(8, 8)), 255);
  EXPECT_EQ(QColor(german.pixel(8, 4)).black(), 255);  // black band on top
}

}  // namespace
}  // namespace qel
