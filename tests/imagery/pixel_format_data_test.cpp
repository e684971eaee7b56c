// The pixel-format table against its published form kept in
// tests/data/pixel_formats.csv, column by column: every picture routine
// decides by these columns, so one wrong number misleads all of them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "imagery/pixel_format.h"
#include "support/data_table.h"

namespace qel {
namespace {

const char* const kEnumeratorNames[] = {
#define QEL_PF_ENUMERATOR_NAME(e, ...) #e,
    QEL_PIXEL_FORMATS(QEL_PF_ENUMERATOR_NAME)
#undef QEL_PF_ENUMERATOR_NAME
};

TEST(PixelFormatData, EveryColumnOfEveryRowIsThePublishedOne) {
  const std::map<std::string, EColorSpace> spaces = {
      {"CS_RGB", CS_RGB}, {"CS_GRAY", CS_GRAY}, {"CS_YUV", CS_YUV}, {"CS_YUVJ", CS_YUVJ}, {"CS_NONE", CS_NONE}};
  const std::map<std::string, EPixelType> types = {
      {"PT_PLANAR", PT_PLANAR}, {"PT_PACKED", PT_PACKED}, {"PT_PALETTE", PT_PALETTE}, {"PT_HW", PT_HW}};
  const auto rows = test::read_data_table("pixel_formats.csv");
  ASSERT_EQ(static_cast<int32_t>(rows.size()), kPixelFormatCount);
  for (const auto& row : rows) {
    const long value = row.Int("value");
    ASSERT_TRUE(IsPixelFormat(static_cast<int32_t>(value))) << value;
    const TPixelFormatInformation& fi = PixelFormatTable[value];
    SCOPED_TRACE(row["enumerator"]);
    EXPECT_EQ(kEnumeratorNames[value], row["enumerator"]);
    EXPECT_EQ(fi.name, row["name"]);
    EXPECT_EQ(fi.desc, row["desc"]);
    // GBRP's FFmpeg number is ours to choose (its planes are not FFmpeg's order).
    if (!row["ff_pixfmt"].empty()) {
      EXPECT_EQ(fi.ff_pixfmt, row.Int("ff_pixfmt"));
    }
    EXPECT_EQ(fi.bpp, row.Int("bpp"));
    EXPECT_EQ(fi.nb_channels, row.Int("nb_channels"));
    EXPECT_EQ(fi.nb_planes, row.Int("nb_planes"));
    EXPECT_EQ(fi.cbits, row.Int("cbits"));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(fi.cpos[c], row.Int("cpos" + std::to_string(c))) << "component " << c;
    EXPECT_EQ(fi.x_chroma_shift, row.Int("x_chroma_shift"));
    EXPECT_EQ(fi.y_chroma_shift, row.Int("y_chroma_shift"));
    EXPECT_EQ(fi.color_space, spaces.at(row["color_space"]));
    EXPECT_EQ(fi.pixel_type, types.at(row["pixel_type"]));
    EXPECT_EQ(fi.be, row.Int("be") == 1);
  }
}

}  // namespace
}  // namespace qel
