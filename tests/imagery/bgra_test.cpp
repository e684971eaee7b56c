/*
 * Pins down the exact behaviour of single colours: the table of colour names, reading and writing
 * a colour as text, byte-level operations, and the integer YUV and YCrCb conversions. Colours are
 * compared as 32-bit values with alpha in the top byte, then red, green and blue. The text tests
 * go from strict reading, which reports a fault through the debug output, to the variant that
 * silently takes a fallback. Both capture messages with a process-wide hook that refers to a local
 * list.
 */
#include "imagery/bgra.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug_output.h"
#include "rtl/strings.h"

namespace qel {
namespace {

TEST(ColorNames, TableIsSortedBothWaysAndCarriesItsOwnTwoValues) {
  ASSERT_EQ(ColorNameCount, 147);
  for (int32_t i = 1; i < ColorNameCount; ++i) {
    // Strictly below zero, so equal neighbours fail too; both orders must hold at once.
    EXPECT_LT(CompareStr(ColorNameTable[i - 1].Name, ColorNameTable[i].Name), 0) << ColorNameTable[i].Name;
    EXPECT_LT(CompareText(ColorNameTable[i - 1].Name, ColorNameTable[i].Name), 0) << ColorNameTable[i].Name;
  }
  for (int32_t i = 0; i < ColorNameCount; ++i)
    EXPECT_EQ(ColorNameTable[i].Color >> 24, 0xFFu) << ColorNameTable[i].Name;
  // CSS gives these two names 9370DB and DB7093, so filling the table from a standard list would
  // fail here.
  EXPECT_EQ(FindColorName("mediumpurple")->Color, 0xFF9370D8u);
  EXPECT_EQ(FindColorName("PALEVIOLETRED")->Color, 0xFFD87093u);
  EXPECT_EQ(FindColorName("RebeccaPurple"), nullptr);
  // The unit's list holds every name once, in the table's order.
  ASSERT_EQ(ColorNameList().size(), 147u);
  EXPECT_STREQ(ColorNameList().front()->Name, "AliceBlue");
  // Compares addresses: the list must point into the table, not at copies.
  EXPECT_EQ(ColorNameList()[20], &ColorNameTable[20]);
}

TEST(ColorText, ReadsAndWritesTheTextForms) {
  struct Case {
    const char* text;
    uint32_t color;
  } reads[] = {
      {"Red", 0xFFFF0000},        {"red", 0xFFFF0000},      {"#00FF00", 0xFF00FF00},      {"SkyBlue@128", 0x8087CEEB},
      {"#123456@16", 0x10123456}, {"@300", 0xFF000000},     {"Red@-5", 0x00FF0000},       {" Navy @ 64 ", 0x40000080},
      {"$FF8000", 0xFFFF8000},    {"&hFF", 0xFF0000FF},     {"0x10", 0xFF000010},         {"255", 0xFF0000FF},
      {"#1FF123456", 0xFF123456}, {"Red Blue", 0xFF0000FF}, {"Green random", 0xFF008000}, {"", 0},
  };
  // The last colour word wins ("Red Blue" is blue), alpha is clamped to 0..255 ("@300" gives FF),
  // and a hex number too long for 32 bits loses its top digit: 1FF123456 becomes FF123456.
  for (const auto& c : reads) EXPECT_EQ(TBGRA::FromString(c.text).Color32(), c.color) << c.text;
  EXPECT_EQ(TBGRA::FromString("@-5").A, 0);

  struct Write {
    uint32_t color;
    const char* text;
  } writes[] = {
      {0xFF00FFFF, "Aqua"},  // before Cyan
      {0x80FF0000, "Red@128"},    {0xFF123456, "#123456"},
      {0x10123456, "#123456@16"}, {0xFFFF00FF, "Fuchsia"},  // before Magenta
      {0x00000000, "Black@0"},
  };
  // Each text must also read back to the same value, alpha included: 0x80 is written as "@128",
  // while FF is left out.
  for (const auto& w : writes) {
    EXPECT_EQ(TBGRA::From(w.color).ToString(), w.text);
    EXPECT_EQ(TBGRA::FromString(w.text).Color32(), w.color) << w.text;
  }
}

TEST(ColorText, UnreadableTextsEndTheReadingWithAMessage) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& l) { lines.push_back(l); });
  struct Case {
    const char* text;
    // Words before the fault count and words after it do not: "Blue nosuchcolour Red" stays blue.
    uint32_t color;  // what was read before the fault
    const char* message;
  } cases[] = {
      {"12px", 0, "Error parsing color string 12px: color as integer is invalid"},
      {"Red@1x", 0xFFFF0000, "Error parsing color string Red@1x: alpha as integer is invalid"},
      {"Blue nosuchcolour Red", 0xFF0000FF, "Error parsing color string Blue nosuchcolour Red: unknown value"},
      {"%50", 0, "Error parsing color string %50: unknown value"},
      {"ThisNameIsLongerThanThirtyTwoLettersInAll", 0,
       "Error parsing color string ThisNameIsLongerThanThirtyTwoLettersInAll: unknown value"},
  };
  for (const auto& c : cases) {
    lines.clear();
    EXPECT_EQ(TBGRA::FromString(c.text).Color32(), c.color) << c.text;
    // Stops here on a wrong count, since lines[0] below needs an entry.
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0], c.message);
  }
  // The two words that are no colour end the reading without a message.
  lines.clear();
  EXPECT_EQ(TBGRA::FromString("Teal RANDOM").Color32(), 0xFF008080u);
  EXPECT_EQ(TBGRA::FromString("bikeshed").Color32(), 0u);
  EXPECT_TRUE(lines.empty());
  SetDebugOutputHook(nullptr);
}

TEST(ColorText, TrySetFallsBackToTheDefaultSilently) {
  std::vector<std::string> lines;
  SetDebugOutputHook([&](const std::string& l) { lines.push_back(l); });
  const TBGRA fallback = TBGRA::From(0xFF010203);
  for (const char* bad : {"nosuchcolour", "12px", "Red@?"}) {
    TBGRA c = TBGRA::From(0x11111111);
    c.try_setas_string(bad, fallback);
    // The fallback replaces everything, even for "Red@?", where a colour had been read before the
    // fault.
    EXPECT_EQ(c.Color32(), 0xFF010203u) << bad;
  }
  TBGRA c = TBGRA::From(0x11111111);
  c.try_setas_string("", fallback);
  // An empty text is no fault: the colour stays and the fallback is not used.
  EXPECT_EQ(c.Color32(), 0x11111111u);
  c.try_setas_string("@128", fallback);  // on top of the colour it had
  EXPECT_EQ(c.Color32(), 0x80111111u);
  c.try_setas_string("random", fallback);
  EXPECT_EQ(c.Color32(), 0x80111111u);
  EXPECT_TRUE(lines.empty());
  // The hook holds a reference to lines, so it is cleared before lines goes out of scope.
  SetDebugOutputHook(nullptr);
}

TEST(Color, RecordOperations) {
  const TBGRA c = TBGRA::From(0x11223344);
  EXPECT_EQ(c.B, 0x44);
  EXPECT_EQ(c.A, 0x11);
  // Rotation is by one whole byte: the top byte 11 moves to the bottom.
  EXPECT_EQ(c.rol(), 0x22334411u);
  EXPECT_EQ(c.ror(), 0x44112233u);
  TBGRA s = c;
  s.SwapRB();
  EXPECT_EQ(s.Color32(), 0x11443322u);
  // Sum of squared differences, 3 * 255 * 255 = 195075; the differing alpha adds 65025 only in the
  // BGRA form.
  EXPECT_EQ(TBGRA::From(0xFF000000).BGR_distance(TBGRA::From(0x00FFFFFF)), 195075u);
  EXPECT_EQ(TBGRA::From(0xFF000000).BGRA_distance(TBGRA::From(0x00FFFFFF)), 195075u + 65025u);
  EXPECT_TRUE(TBGRA::From(0x00ABCDEF).same_BGR(TBGRA::From(0xFFABCDEF)));
  TBGRA t = TBGRA::From(0x7F000000);
  EXPECT_TRUE(t.Set_BGR(TBGRA::From(0xFF102030)));
  EXPECT_EQ(t.Color32(), 0x7F102030u);
  // False because blue, green and red already match; the different alpha is not looked at.
  EXPECT_FALSE(t.Set_BGR(TBGRA::From(0x00102030)));
  t.Set_RGB(1, 2, 3);
  EXPECT_EQ(t.Color32(), 0x7F010203u);
  uint8_t r, g, b, a;
  t.Get_RGBA(r, g, b, a);
  EXPECT_EQ((r << 24) | (g << 16) | (b << 8) | a, 0x0102037F);
}

TEST(Color, YuvConversions) {
  struct Case {
    uint32_t rgb;
    bool full;
    uint8_t y, u, v;
  } cases[] = {
      {0xFFFFFF, false, 235, 128, 128}, {0xFFFFFF, true, 255, 128, 128},
      {0x000000, false, 16, 128, 128},  {0x0000FF, false, 41, 239, 110},  // U stops at 239
      {0xFF0000, true, 77, 85, 255},
  };
  for (const auto& c : cases) {
    uint8_t y, u, v;
    TBGRA::From(c.rgb).GetYUV(y, u, v, c.full);
    EXPECT_EQ(y, c.y) << std::hex << c.rgb;
    EXPECT_EQ(u, c.u) << std::hex << c.rgb;
    EXPECT_EQ(v, c.v) << std::hex << c.rgb;
  }
  TBGRA k = TBGRA::From(0x80000000);
  k.SetYUV(235, 128, 128, false);
  EXPECT_EQ(k.Color32(), 0x80FFFFFFu);  // alpha kept
  k.SetYUV(16, 128, 128, false);
  EXPECT_EQ(k.Color32(), 0x80000000u);
  k.SetYUV(0, 255, 0, true);  // out of gamut: clamped per component
  EXPECT_EQ(k.R, 0);
  EXPECT_EQ(k.B, 232);

  // YCrCb in place and back, both ranges and both standards.
  for (bool full : {false, true})
    for (bool hdtv : {false, true})
      for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x808080u, 0x3C8D2Fu, 0xC81E64u}) {
        // YCrCb takes over all four bytes, Cb in the top one, so the alpha AA is lost.
        TBGRA x = TBGRA::From(0xAA000000 | rgb);
        x.Convert_to_YCrCb(full, hdtv);
        EXPECT_EQ(x.Zero(), 0);
        TBGRA back = x;
        // Always goes back with hdtv false, so only colours converted that way can be compared
        // with the start.
        back.Convert_to_BGR(full, false);
        EXPECT_EQ(back.A, 0);  // the Zero byte
        if (!hdtv) {           // one set of coefficients back: BT.601 returns near the start
          // The limit is 27, the squared distance of an error of 3 in each of three channels; one
          // channel alone may be off by 5 (25).
          EXPECT_LE(back.BGR_distance(TBGRA::From(rgb)), 3u * 3 * 3) << std::hex << rgb << " " << full;
        }
      }
  TBGRA white = TBGRA::From(0xFFFFFFFF);
  white.Convert_to_YCrCb(false, false);
  EXPECT_EQ(white.Y(), 235);
  EXPECT_EQ(white.Cr(), 128);
  EXPECT_EQ(white.Cb(), 128);
  TBGRA blue = TBGRA::From(0xFF0000FF);
  blue.Convert_to_YCrCb(true, true);
  EXPECT_EQ(blue.Cb(), 255);  // 128 + 127 after clamping
}

}  // namespace
}  // namespace qel
