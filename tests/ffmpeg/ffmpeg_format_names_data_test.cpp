// FFmpeg's format names by number against the published lists kept in
// tests/data/: the option records store numbers, and a loaded FFmpeg is told
// formats by these names, so one name out of place picks another format.
#include <gtest/gtest.h>

#include <set>

#include "ffmpeg/ffmpeg_format_names.h"
#include "support/data_table.h"

namespace qel {
namespace {

TEST(FormatNamesData, EveryNumberHasItsPublishedNameAndOthersNone) {
  struct TList {
    const char* file;
    const char* (*name)(int32_t);
    size_t count;
  } lists[] = {{"ffmpeg_pixel_format_names.csv", PixelFormatName, 144},
               {"ffmpeg_sample_format_names.csv", SampleFormatName, 11}};
  for (const TList& list : lists) {
    SCOPED_TRACE(list.file);
    const auto rows = test::read_data_table(list.file);
    EXPECT_EQ(rows.size(), list.count);
    std::set<long> numbers;
    for (const auto& row : rows) {
      const long n = row.Int("number");
      numbers.insert(n);
      EXPECT_STREQ(list.name(static_cast<int32_t>(n)), row["name"].c_str()) << n;
    }
    // Every number around and between the listed ones that the list leaves
    // out is invalid.
    for (long n = -3; n <= 330; ++n) {
      if (!numbers.count(n)) {
        EXPECT_STREQ(list.name(static_cast<int32_t>(n)), "*invalid*") << n;
      }
    }
  }
}

}  // namespace
}  // namespace qel
