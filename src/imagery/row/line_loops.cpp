// The plain line loops (the reference of every tier), the selection by
// processor and the splat table.
#include "imagery/row/line_loops.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "imagery/row/line_loops_tiers.h"

namespace qel {

namespace {

// Vertical pass over n byte columns: the weighted sum of the descriptor's
// rows, shifted right by 6 (floor). One tap copies the row unweighted.
void VerticalBytes(const uint8_t* src, int16_t* dst, int32_t n, const TFilterDescriptor* c) {
  const int32_t taps = c->max_tap;
  const int32_t* pw = c->pos_weight;
  if (taps == 1) {
    const uint8_t* row = src + pw[0];
    for (int32_t i = 0; i < n; ++i) dst[i] = row[i];
    return;
  }
  // Taps in blocks of 16, so the tap loop of one block has a fixed bound the
  // compiler can unroll; the sums of a column stay in one register.
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = 0;
    int32_t k = 0;
    for (; k + 16 <= taps; k += 16)
      for (int32_t b = 0; b < 16; ++b) s += src[pw[2 * (k + b)] + i] * pw[2 * (k + b) + 1];
    for (; k < taps; ++k) s += src[pw[2 * k] + i] * pw[2 * k + 1];
    dst[i] = static_cast<int16_t>(s >> 6);
  }
}

// Horizontal pass of C channels a pixel, one pixel at a time, for any number
// of lanes a descriptor.
template <int C>
void HorizontalPixels(const int16_t* src, uint8_t* dst, int32_t width, const TFilterDescriptor* cluster, int32_t lo,
                      int32_t hi) {
  const int32_t f = cluster->interleave;
  for (int32_t x = 0; x < width; ++x) {
    const TFilterDescriptor& d = cluster[x / f];
    const int32_t lane = x % f;
    const int32_t* pw = d.pos_weight;
    int32_t s[C] = {};
    for (int32_t k = 0; k < d.max_tap; ++k) {
      const int16_t* p = src + pw[2 * f * k + lane];
      const int32_t w = pw[2 * f * k + f + lane];
      for (int ch = 0; ch < C; ++ch) s[ch] += p[ch] * w;
    }
    if (d.max_tap == 1)
      for (int ch = 0; ch < C; ++ch) s[ch] = src[pw[lane] + ch] * 64;
    for (int ch = 0; ch < C; ++ch) dst[x * C + ch] = static_cast<uint8_t>(std::clamp(s[ch] >> 6, lo, hi));
  }
}

void NoScaleSamples(const int16_t* src, uint8_t* dst, int32_t n, int32_t lo, int32_t hi) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp<int32_t>(src[i], lo, hi));
}

constexpr std::array<TSplatEntry, 513> MakeSplatTable() {
  std::array<TSplatEntry, 513> t{};
  for (int i = 0; i < 513; ++i) {
    const auto v = static_cast<int16_t>(i - 256);
    t[i] = TSplatEntry{{v, v, v, v}};
  }
  return t;
}

// Static data rather than a block made at start-up: a loop can never meet
// the table missing, whatever the order of the units.
alignas(16) constexpr std::array<TSplatEntry, 513> kSplatTable = MakeSplatTable();
static_assert(kSplatTable[256].v[0] == 0 && kSplatTable[0].v[3] == -256 && kSplatTable[512].v[1] == 256);

TLineLoopTable PlainLineLoops() {
  return TLineLoopTable{Planar8HLine_C,
                        Planar8VLine_C,
                        Planar8VLineNoScale_C,
                        Planar16HLine_C,
                        Planar16VLine_C,
                        Planar16VLineNoScale_C,
                        Rgb15HLine_C,
                        Rgb15VLine_C,
                        Rgb15VLineNoScale_C,
                        Packed24HLine_C,
                        Packed24VLine_C,
                        Packed24VLineNoScale_C,
                        Packed32HLine_C,
                        Packed32VLine_C,
                        Packed32VLineNoScale_C,
                        1,
                        1,
                        1,
                        nullptr};
}

TLineLoopTable g_line_loops = PlainLineLoops();

}  // namespace

void Planar8HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes(Src, Dst, Width, ClusterH);
}
void Packed24HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes(Src, Dst, 3 * Width, ClusterH);
}
void Packed32HLine_C(const uint8_t* Src, int16_t* Dst, int32_t Width, const TFilterDescriptor* ClusterH) {
  VerticalBytes(Src, Dst, 4 * Width, ClusterH);
}

void Planar8VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                    int32_t ClipH) {
  HorizontalPixels<1>(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Packed24VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH) {
  HorizontalPixels<3>(Src, Dst, Width, ClusterW, ClipL, ClipH);
}
void Packed32VLine_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor* ClusterW, int32_t ClipL,
                     int32_t ClipH) {
  HorizontalPixels<4>(Src, Dst, Width, ClusterW, ClipL, ClipH);
}

void Planar8VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                           int32_t ClipH) {
  NoScaleSamples(Src, Dst, Width, ClipL, ClipH);
}
void Packed24VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                            int32_t ClipH) {
  NoScaleSamples(Src, Dst, 3 * Width, ClipL, ClipH);
}
void Packed32VLineNoScale_C(const int16_t* Src, uint8_t* Dst, int32_t Width, const TFilterDescriptor*, int32_t ClipL,
                            int32_t ClipH) {
  NoScaleSamples(Src, Dst, 4 * Width, ClipL, ClipH);
}

TLineLoopTable SelectLineLoops(TCpuFeatureSet features) {
  TLineLoopTable t = PlainLineLoops();
  if (features.Has(cfMmx)) {
    t.Planar8HLineProc = Planar8HLine_MMX;
    t.Planar8VLineProc = Planar8VLine_MMX;
    t.Planar8VLineNoScaleProc = Planar8VLineNoScale_MMX;
    t.Packed24HLineProc = Packed24HLine_MMX;
    t.Packed24VLineProc = Packed24VLine_MMX;
    t.Packed24VLineNoScaleProc = Packed24VLineNoScale_MMX;
    t.Packed32HLineProc = Packed32HLine_MMX;
    t.Packed32VLineProc = Packed32VLine_MMX;
    t.Packed32VLineNoScaleProc = Packed32VLineNoScale_MMX;
    t.Planar8Interleave = 4;
  }
  if (features.Has(cfEx3DNow)) t.Packed24VLineProc = Packed24VLine_Ex3DNow;
  if (features.Has(cfSse2)) {
    t.Planar8HLineProc = Planar8HLine_SSE2;
    t.Planar8VLineProc = Planar8VLine_SSE2;
    t.Planar8VLineNoScaleProc = Planar8VLineNoScale_SSE2;
    t.Packed24HLineProc = Packed24HLine_SSE2;
    t.Packed24VLineProc = Packed24VLine_SSE2;
    t.Packed24VLineNoScaleProc = Packed24VLineNoScale_SSE2;
    t.Packed32HLineProc = Packed32HLine_SSE2;
    t.Packed32VLineProc = Packed32VLine_SSE2;
    t.Packed32VLineNoScaleProc = Packed32VLineNoScale_SSE2;
    t.Planar8Interleave = 8;
    t.Packed24Interleave = 2;
    t.Packed32Interleave = 2;
    t.Planar8VLineRunsProc = Planar8VLineRuns_SSE2;
    if (features.Has(cfSse41)) {
      t.Planar8HLineProc = Planar8HLine_SSE41;
      t.Packed32HLineProc = Packed32HLine_SSE41;
      // The wider vertical pass rounds as the SSE4.1 one does, so it comes
      // only with it: a picture scales to the same bytes with and without.
      if (features.HasAll(cfAvx | cfAvx2)) t.Planar8HLineProc = Planar8HLine_AVX2;
    }
    if (features.HasAll(cfAvx | cfAvx2)) t.Planar8VLineRunsProc = Planar8VLineRuns_AVX2;
  }
  return t;
}

bool BuildTapRuns(const TFilterBank& bank, int32_t src_samples, TTapRuns& runs) {
  runs = TTapRuns{};
  if (bank.filters == nullptr || bank.desc_count <= 0 || bank.filter_per_desc <= 0 || src_samples <= 0) return false;
  const int32_t f = bank.filter_per_desc;
  const int64_t count = int64_t{bank.desc_count} * f;
  if (count > std::numeric_limits<int32_t>::max()) return false;

  // A lane's taps as the plain pass reads them: a one-tap descriptor weighs
  // its sample 64 whatever the bank holds; taps of weight 0 read nothing.
  auto weight_of = [](const TFilterDescriptor& d, int32_t k, int32_t lane) {
    return d.max_tap == 1 ? 64 : d.pos_weight[2 * d.interleave * k + d.interleave + lane];
  };
  auto position_of = [](const TFilterDescriptor& d, int32_t k, int32_t lane) {
    return d.pos_weight[2 * d.interleave * k + lane];
  };

  // The widest spread of one lane's positions.
  int64_t span = 1;
  for (int32_t di = 0; di < bank.desc_count; ++di) {
    const TFilterDescriptor& d = bank.filters[di];
    if (d.interleave != f) return false;
    for (int32_t lane = 0; lane < f; ++lane) {
      int32_t lo = std::numeric_limits<int32_t>::max(), hi = std::numeric_limits<int32_t>::min();
      for (int32_t k = 0; k < d.max_tap; ++k) {
        if (weight_of(d, k, lane) == 0) continue;
        const int32_t p = position_of(d, k, lane);
        if (p < 0 || p >= src_samples) return false;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
      }
      if (lo <= hi) span = std::max(span, int64_t{hi} - lo + 1);
    }
  }
  const int64_t taps = (span + 7) / 8 * 8;
  if (taps > 2 * int64_t{bank.filter_tap_count} + 8 || taps > src_samples) return false;

  // One block: the starts, then the weights on a 32-byte boundary.
  const int64_t start_bytes = (count * 4 + 31) / 32 * 32;
  const int64_t bytes = start_bytes + count * taps * 2;
  void* p = std::aligned_alloc(32, static_cast<size_t>((bytes + 31) / 32 * 32));
  if (p == nullptr) return false;
  std::shared_ptr<void> block(p, std::free);
  auto* start = static_cast<int32_t*>(p);
  auto* weight = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(p) + start_bytes);
  std::memset(weight, 0, static_cast<size_t>(count * taps * 2));

  std::vector<int32_t> sum(static_cast<size_t>(taps));
  for (int32_t di = 0; di < bank.desc_count; ++di) {
    const TFilterDescriptor& d = bank.filters[di];
    for (int32_t lane = 0; lane < f; ++lane) {
      const int64_t x = int64_t{di} * f + lane;
      int32_t lo = std::numeric_limits<int32_t>::max();
      for (int32_t k = 0; k < d.max_tap; ++k)
        if (weight_of(d, k, lane) != 0) lo = std::min(lo, position_of(d, k, lane));
      if (lo == std::numeric_limits<int32_t>::max()) lo = 0;  // a lane of weights 0 sums to 0 anywhere
      // A run that would leave the line ends at its end instead.
      const auto first = static_cast<int32_t>(std::min<int64_t>(lo, src_samples - taps));
      std::fill(sum.begin(), sum.end(), 0);
      for (int32_t k = 0; k < d.max_tap; ++k) {
        const int32_t w = weight_of(d, k, lane);
        if (w != 0) sum[static_cast<size_t>(position_of(d, k, lane) - first)] += w;
      }
      // 16-bit weights whose magnitudes add up to less than 2^16: sums of
      // 16-bit samples and their pairs in the multiply-adds stay in 32 bits.
      int64_t magnitude = 0;
      for (int32_t t = 0; t < taps; ++t) {
        if (sum[t] < -32768 || sum[t] > 32767) return false;
        magnitude += std::abs(sum[t]);
        weight[x * taps + t] = static_cast<int16_t>(sum[t]);
      }
      if (magnitude >= 65536) return false;
      start[x] = first;
    }
  }
  runs.Count = static_cast<int32_t>(count);
  runs.Taps = static_cast<int32_t>(taps);
  runs.Start = start;
  runs.Weight = weight;
  runs.block_ = std::move(block);
  return true;
}

namespace {

// Calls lane_sums(positive weights, -negative weights) for every lane of a
// bank; false as soon as a lane fails or, with in_splat, a weight leaves the
// splat table.
template <bool in_splat = true, class F>
bool ForEachLane(const TFilterBank& bank, F&& lane_sums) {
  if (bank.filters == nullptr) return true;
  for (int32_t d = 0; d < bank.desc_count; ++d) {
    const TFilterDescriptor& desc = bank.filters[d];
    const int32_t f = desc.interleave;
    for (int32_t lane = 0; lane < f; ++lane) {
      int64_t pos = 0, neg = 0;
      for (int32_t k = 0; k < desc.max_tap; ++k) {
        const int32_t w = desc.pos_weight[2 * f * k + f + lane];
        if (in_splat && (w < -256 || w > 256)) return false;
        if (w > 0)
          pos += w;
        else
          neg -= w;
      }
      if (!lane_sums(pos, neg)) return false;
    }
  }
  return true;
}

}  // namespace

bool SixteenBitLanesHold(std::initializer_list<const TFilterBank*> vertical,
                         std::initializer_list<const TFilterBank*> horizontal) {
  constexpr int64_t kLo = -32768, kHi = 32767;
  // The rounding tiers add 32 before the shift; count it everywhere.
  int64_t vmin = 0, vmax = 255;
  for (const TFilterBank* b : vertical) {
    const bool fits = ForEachLane(*b, [&](int64_t pos, int64_t neg) {
      const int64_t hi = 255 * pos + 32, lo = -255 * neg;
      vmax = std::max(vmax, hi >> 6);
      vmin = std::min(vmin, lo >> 6);
      return hi <= kHi && lo >= kLo;
    });
    if (!fits) return false;
  }
  for (const TFilterBank* b : horizontal) {
    const bool fits = ForEachLane(*b, [&](int64_t pos, int64_t neg) {
      return pos * vmax + neg * -vmin + 32 <= kHi && -(pos * -vmin + neg * vmax) >= kLo;
    });
    if (!fits) return false;
  }
  return true;
}

bool IntermediateSamplesHold(std::initializer_list<const TFilterBank*> vertical) {
  for (const TFilterBank* b : vertical)
    if (!ForEachLane<false>(
            *b, [](int64_t pos, int64_t neg) { return (255 * pos + 32) >> 6 <= 32767 && (-255 * neg) >> 6 >= -32768; }))
      return false;
  return true;
}

const TLineLoopTable& LineLoops() { return g_line_loops; }

void StartLineLoops() { g_line_loops = SelectLineLoops(ActiveCpuFeatures()); }

TLineLoopTable SetLineLoops(const TLineLoopTable& table) {
  const TLineLoopTable before = g_line_loops;
  g_line_loops = table;
  return before;
}

const TSplatEntry* SplatCenter() { return kSplatTable.data() + 256; }

}  // namespace qel
