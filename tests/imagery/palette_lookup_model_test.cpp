// The palette lookup against a brute-force search written here: the first
// entry of least distance, by the plain distance for colours, by the
// alpha-weighted one (2 dR^2 + 3 dG^2 + dB^2 + dA^2, or dA^2 div 4 in the
// form that reports its error) for 8-bit palettes with alpha. The plain
// form answers from a table by the colour's 5:6:5 key, which the palette's
// entries fill first (the first entry of a key wins) and each query of a
// new key fills after; the alpha forms search every time and write their
// answer into the table. The model keeps the same table, so a search that
// skips an entry, keeps the last of equal distances, weighs a channel
// otherwise or reads the table where it must not, shows.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "imagery/fast_color_lookup.h"

namespace qel {
namespace {

struct TLookupModel {
  std::vector<TBGRA> palette;
  std::map<int, int> table;

  static int Key(int r, int g, int b) { return (b >> 3) << 11 | (g >> 2) << 5 | (r >> 3); }

  explicit TLookupModel(std::vector<TBGRA> p) : palette(std::move(p)) {
    for (size_t i = 0; i < palette.size(); ++i) table.emplace(Key(palette[i].R, palette[i].G, palette[i].B), int(i));
  }

  // The first entry of least distance, and that distance.
  template <typename Distance>
  std::pair<int, double> Search(const Distance& distance) const {
    int best = palette.empty() ? -1 : 0;
    for (int i = 1; i < static_cast<int>(palette.size()); ++i)
      if (distance(palette[size_t(i)]) < distance(palette[size_t(best)])) best = i;
    return {best, best < 0 ? 0.0 : distance(palette[size_t(best)])};
  }

  int Plain(int r, int g, int b) {
    const auto it = table.find(Key(r, g, b));
    if (it != table.end()) return it->second;
    const int i = Search([&](const TBGRA& e) {
                    return double((e.R - r) * (e.R - r) + (e.G - g) * (e.G - g) + (e.B - b) * (e.B - b));
                  }).first;
    table[Key(r, g, b)] = i;
    return i;
  }

  int Weighted(int r, int g, int b, int a, bool quarter_alpha, double* error) {
    if (a == 0) {
      if (error) *error = 0;
      return quarter_alpha ? 255 : 254;
    }
    const auto [i, d] = Search([&](const TBGRA& e) {
      const int da2 = (e.A - a) * (e.A - a);
      return double(2 * (e.R - r) * (e.R - r) + 3 * (e.G - g) * (e.G - g) + (e.B - b) * (e.B - b) +
                    (quarter_alpha ? da2 / 4 : da2));
    });
    if (error) *error = d;
    table[Key(r, g, b)] = i;
    return i;
  }
};

TEST(PaletteLookupModel, EveryFormFindsWhatTheBruteForceSearchFinds) {
  std::mt19937 rng(2024);
  // Palettes of few levels make many equal distances; the others are random.
  for (int size : {1, 2, 3, 7, 16, 64, 200, 256})
    for (bool coarse : {true, false}) {
      SCOPED_TRACE(testing::Message() << size << (coarse ? " coarse" : " random") << " entries");
      const auto level = [&] { return static_cast<uint8_t>(coarse ? (rng() % 5) * 64 - (rng() % 5 == 4) : rng()); };
      std::vector<TBGRA> palette;
      for (int i = 0; i < size; ++i) palette.push_back({level(), level(), level(), level()});
      TFastColorLookup lookup(palette.data(), size);
      TLookupModel model(palette);
      ASSERT_EQ(lookup.ColorCount(), size);
      int failures = 0;
      for (int q = 0; q < 4000 && failures < 5; ++q) {
        // Near an entry or anywhere; the forms mixed, so that the table the
        // alpha forms write is read by the plain form.
        const TBGRA& near = palette[rng() % size];
        const auto jitter = [&](uint8_t v) { return static_cast<uint8_t>(rng() % 3 ? v + int(rng() % 9) - 4 : rng()); };
        const uint8_t r = jitter(near.R), g = jitter(near.G), b = jitter(near.B), a = rng() % 10 ? jitter(near.A) : 0;
        int got = 0, want = 0;
        double got_error = -1, want_error = -2;
        switch (q % 3) {
          case 0:
            got = lookup.Lookup(r, g, b), want = model.Plain(r, g, b);
            break;
          case 1:
            got = lookup.Lookup(r, g, b, a), want = model.Weighted(r, g, b, a, false, nullptr);
            break;
          default:
            got = lookup.Lookup(r, g, b, a, 0, got_error), want = model.Weighted(r, g, b, a, true, &want_error);
            EXPECT_EQ(got_error, want_error)
                << "error of " << int(r) << "," << int(g) << "," << int(b) << "," << int(a);
            break;
        }
        if (got != want) {
          ++failures;
          ADD_FAILURE() << "form " << q % 3 << " of " << int(r) << "," << int(g) << "," << int(b) << "," << int(a)
                        << " gives entry " << got << " instead of " << want;
        }
      }
      // The form that also returns the colour returns the entry's colour.
      uint8_t r = 0, g = 0, b = 0;
      const int i = lookup.Lookup(palette[0].R, palette[0].G, palette[0].B, r, g, b);
      EXPECT_EQ(i, model.Plain(palette[0].R, palette[0].G, palette[0].B));
      EXPECT_EQ(TBGRA({b, g, r, palette[size_t(i)].A}), palette[size_t(i)]);
    }
}

}  // namespace
}  // namespace qel
