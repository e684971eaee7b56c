/*
 * Checks the version reader against PE images assembled in memory from a PeVersionSpec. Most cases
 * write the image to a temporary folder and read it back by path, while the truncation and damage
 * loops pass the bytes straight to ReadVersionResourceFromImage. Either way the reader fills a
 * block, and the VerQuery functions then work on that block alone, so a successful read has to
 * come before the queries.
 */
#include "components/pe_version.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/pe_image_builder.h"
#include "support/special_files.h"
#include "support/test_env.h"

namespace qel {
namespace {

using test::PeImageBuilder;
using test::PeVersionSpec;
using test::TempDir;

TEST(PeVersion, ReadsFixedInfoTranslationsAndTextsOfBothImageKinds) {
  TempDir dir;
  // PE32+ moves the data directories from offset 96 to 112 of the optional header, so one fixed
  // offset would fail one of the two rounds.
  for (bool plus : {false, true}) {
    PeVersionSpec spec;
    spec.pe32_plus = plus;
    spec.file_version[0] = 5;
    spec.file_version[1] = 1;
    spec.file_version[2] = 0;
    spec.file_version[3] = 2600;
    spec.translations = {{0x0409, 0x04B0}, {0x0407, 0x04E4}};
    const std::string path = dir.write(plus ? "app64.exe" : "app32.exe", PeImageBuilder::Build(spec));

    std::vector<uint8_t> block;
    ASSERT_TRUE(ReadVersionResource(path, block)) << plus;
    VS_FIXEDFILEINFO fixed{};
    ASSERT_TRUE(VerQueryFixedFileInfo(block, fixed));
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00050001u);
    // The third part is the high word and the fourth the low one: 0 << 16 | 2600 = 0x0A28.
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00000A28u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010002u);

    std::vector<uint32_t> translations;
    ASSERT_TRUE(VerQueryTranslations(block, translations));
    // Each value holds the code page in the high word and the language in the low word, in the
    // order of the spec.
    EXPECT_EQ(translations, (std::vector<uint32_t>{0x04B00409u, 0x04E40407u}));

    std::string text;
    uint32_t length = 0;
    // Keys compare without case, as on Windows.
    ASSERT_TRUE(VerQueryString(block, "\\StringFileInfo\\040904B0\\companyname", text, length));
    EXPECT_EQ(text, "Qel");
    EXPECT_EQ(length, 4u);  // characters with the terminating zero
    // The 0407/04E4 pair is listed as a translation, but the spec has no string table under that
    // key, so the lookup must fail.
    EXPECT_FALSE(VerQueryString(block, "\\StringFileInfo\\040704e4\\FileVersion", text, length));
    TVerValue v;
    EXPECT_FALSE(VerQueryValue(block, "\\NoSuchBlock", v));
  }
}

TEST(PeVersion, FilesWithoutAVersionResourceGiveFalse) {
  TempDir dir;
  PeVersionSpec bare;
  bare.with_resources = false;
  // Starts non-empty so that the check below proves a failed read clears old content.
  std::vector<uint8_t> block{1, 2, 3};
  EXPECT_FALSE(ReadVersionResource(dir.write("bare.exe", PeImageBuilder::Build(bare)), block));
  EXPECT_TRUE(block.empty());
  // Only 27 bytes long, so the header offset field at 0x3C lies past the end despite the leading
  // MZ.
  EXPECT_FALSE(ReadVersionResource(dir.write("notes.txt", "MZ but not a program at all"), block));
  EXPECT_FALSE(ReadVersionResource(dir.write("empty.exe", ""), block));
  EXPECT_FALSE(ReadVersionResource(dir.file("missing.exe"), block));
  EXPECT_FALSE(ReadVersionResource(dir.path().string(), block));  // a folder
  test::FifoWatch fifo(dir.file("pipe.exe"));
  ASSERT_TRUE(fifo.Made());
  EXPECT_FALSE(ReadVersionResource(fifo.Path(), block));
  EXPECT_FALSE(fifo.Stop()) << "the reader waited on a FIFO";

  // A resource without fixed info: texts still read, the fixed info does not.
  PeVersionSpec no_fixed;
  no_fixed.with_fixed_info = false;
  ASSERT_TRUE(ReadVersionResource(dir.write("nofixed.exe", PeImageBuilder::Build(no_fixed)), block));
  VS_FIXEDFILEINFO fixed{};
  EXPECT_FALSE(VerQueryFixedFileInfo(block, fixed));
}

TEST(PeVersion, TruncatedAndDamagedImagesNeverCrash) {
  const std::string image = PeImageBuilder::Build(PeVersionSpec{});
  std::vector<uint8_t> block;
  ASSERT_TRUE(ReadVersionResourceFromImage(image, block));
  // Holds because the default spec ends with the translation 0x04B00409, whose last stored byte is
  // 0x04. A block ending in a string would end in zeros and make this too small.
  const size_t needed = image.find_last_not_of('\0') + 1;  // the block ends here
  for (size_t n = 0; n < image.size(); ++n) {
    const bool ok = ReadVersionResourceFromImage(std::string_view(image).substr(0, n), block);
    // Losing only the section's zero padding must not fail the read, even though the section
    // header still counts those bytes.
    EXPECT_EQ(ok, n >= needed) << "length " << n;
  }
  TempDir dir;
  EXPECT_FALSE(ReadVersionResource(dir.write("cut.exe", image.substr(0, needed - 10)), block));

  // Random damage, the headers and the version block alike: any answer is
  // fine, reading outside the image is not (the sanitizer build checks).
  std::mt19937 rng(20240501);
  // The constant seed repeats the same damage in every run, so a failure can be reproduced.
  for (int round = 0; round < 3000; ++round) {
    std::string bad = image;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<char>(rng());
    if (ReadVersionResourceFromImage(bad, block)) {
      VS_FIXEDFILEINFO fixed;
      std::vector<uint32_t> t;
      std::string text;
      uint32_t length;
      VerQueryFixedFileInfo(block, fixed);
      VerQueryTranslations(block, t);
      VerQueryString(block, "\\StringFileInfo\\040904b0\\FileVersion", text, length);
    }
  }
  // A block whose lengths claim more than it holds.
  std::vector<uint8_t> liar = {0xFF, 0xFF, 0x34, 0x00, 0x00, 0x00, 'V', 0};
  TVerValue v;
  // The header claims 0xFFFF bytes and a 0x34-byte value, yet the vector has 8 bytes and its key
  // has no terminator.
  EXPECT_FALSE(VerQueryValue(liar, "\\", v));
}

}  // namespace
}  // namespace qel
