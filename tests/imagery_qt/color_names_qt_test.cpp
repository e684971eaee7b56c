// The colour-name table against Qt's own table of the SVG 1.1 colour
// keywords, with the names and their order from tests/data/color_names.csv.
// Two names keep values of their own, which the data file gives.
#include <gtest/gtest.h>

#include <QColor>
#include <QString>

#include "imagery/bgra.h"
#include "support/data_table.h"

namespace qel {
namespace {

TEST(ColorNamesQt, EveryNameHasItsSvgValueSaveTheTwoListedOnes) {
  const auto rows = test::read_data_table("color_names.csv");
  ASSERT_EQ(ColorNameCount, static_cast<int32_t>(rows.size()));
  int own_values = 0;
  for (int32_t i = 0; i < ColorNameCount; ++i) {
    const TColorName& entry = ColorNameTable[i];
    const auto& row = rows[static_cast<size_t>(i)];
    SCOPED_TRACE(row["name"]);
    EXPECT_EQ(entry.Name, row["name"]);  // spelling, case and order
    const QColor svg = QColor::fromString(QString::fromStdString(row["name"]));
    ASSERT_TRUE(svg.isValid());
    const uint32_t svg_value = 0xFF000000u | (svg.rgba() & 0xFFFFFFu);
    if (row["argb"].empty()) {
      EXPECT_EQ(entry.Color, svg_value) << std::hex << entry.Color;
    } else {
      // Ours differs from the keyword on purpose.
      EXPECT_EQ(entry.Color, std::stoul(row["argb"], nullptr, 16));
      EXPECT_NE(entry.Color, svg_value);
      ++own_values;
    }
    EXPECT_EQ(FindColorName(row["name"]), &entry);
  }
  EXPECT_EQ(own_values, 2);
}

}  // namespace
}  // namespace qel
