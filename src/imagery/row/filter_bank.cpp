/*
 * Keeps a bank of filters in one aligned block: the descriptors first, then one area of positions
 * and weights for each. alloc sizes the block and points every descriptor at its area, and
 * Position and Weight index into that area unchecked, so they need a successful alloc first. A
 * failed alloc leaves filters null, though some counts may already be set.
 */
#include "imagery/row/filter_bank.h"

#include <cstdlib>
#include <limits>

#include "imagery/row/fill.h"

namespace qel {

namespace {
constexpr int64_t kBlockAlign = 64;
constexpr int64_t RoundUp(int64_t v, int64_t to) { return (v + to - 1) / to * to; }
}  // namespace

bool TFilterBank::alloc(int32_t nb_pixels, int32_t max_tap, int32_t Fpd, bool Clear) {
  block_.reset();
  filters = nullptr;
  if (nb_pixels == 0) {
    desc_count = filter_per_desc = filter_tap_count = desc_tap_count = alloc_size = 0;
    return true;
  }
  filter_per_desc = Fpd <= 0 ? 1 : Fpd;
  // A partly filled last group still gets a descriptor: 20 pixels at 8 per descriptor make 3.
  desc_count = nb_pixels / filter_per_desc + (filter_per_desc > 1 && nb_pixels % filter_per_desc != 0 ? 1 : 0);
  filter_tap_count = max_tap;
  const int64_t desc_taps = int64_t{max_tap} * filter_per_desc;
  desc_tap_count = desc_taps <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(desc_taps) : 0;
  min_tap_count = max_tap_count = min_weight = max_weight = 0;
  alloc_size = 0;
  if (nb_pixels < 0 || max_tap <= 0) return false;

  const int64_t head = RoundUp(int64_t{desc_count} * int64_t{sizeof(TFilterDescriptor)}, 16);
  // Each tap holds a position and a weight per lane: 5 taps of 8 lanes take 320 bytes.
  const int64_t area = desc_taps * 2 * int64_t{sizeof(int32_t)};
  const int64_t size = head + int64_t{desc_count} * area;
  if (size > std::numeric_limits<int32_t>::max()) return false;
  alloc_size = static_cast<int32_t>(size);

  // The request is rounded up to a multiple of the alignment, as aligned_alloc expects; alloc_size
  // keeps the unrounded size.
  void* p = std::aligned_alloc(kBlockAlign, static_cast<size_t>(RoundUp(size, kBlockAlign)));
  if (p == nullptr) return false;
  block_ = std::shared_ptr<void>(p, std::free);
  // Must precede the loop below, which writes descriptors into the same block.
  if (Clear) fast_fill::FillZeroProc(p, static_cast<size_t>(size));

  auto* bytes = static_cast<uint8_t*>(p);
  filters = reinterpret_cast<TFilterDescriptor*>(bytes);
  for (int32_t d = 0; d < desc_count; ++d) {
    TFilterDescriptor& desc = filters[d];
    desc.alloc_count = 2 * desc_tap_count;
    desc.interleave = filter_per_desc;
    if (!Clear) desc.max_tap = 0;
    desc.pos_weight = reinterpret_cast<int32_t*>(bytes + head + d * area);
  }
  return true;
}

void TFilterBank::free() {
  block_.reset();
  filters = nullptr;
  desc_count = alloc_size = filter_tap_count = desc_tap_count = filter_per_desc = 0;
}

int32_t& TFilterBank::Position(int32_t d, int32_t t, int32_t lane) const {
  return filters[d].pos_weight[2 * filter_per_desc * t + lane];
}

int32_t& TFilterBank::Weight(int32_t d, int32_t t, int32_t lane) const {
  // Each tap stores all its positions, then all its weights. With 8 lanes, tap 2, lane 3 has its
  // position at index 35 and its weight at 43.
  return filters[d].pos_weight[2 * filter_per_desc * t + filter_per_desc + lane];
}

}  // namespace qel
