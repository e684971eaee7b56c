#pragma once
// The integer filter bank of one direction of a rescale: for every
// destination sample, the source positions to read and the fixed-point
// weights to apply. The line loops (line_loops.h) walk its memory directly,
// so the layout below is a contract:
//
//   one block = [desc_count descriptors, padded to 16 bytes]
//               [area of descriptor 0][area of descriptor 1]...
//   an area   = for each tap t < filter_tap_count:
//               interleave positions, then interleave weights (int32 each)
//
// Destination sample i is lane (i mod filter_per_desc) of descriptor
// (i div filter_per_desc). The block is zero-filled, so taps beyond a lane's
// own count read position 0 with weight 0, and the lanes of a last, partly
// used descriptor are all zero. Areas start 16-byte aligned when
// filter_per_desc is even or 1 tap holds 2 lanes; the block itself is 64-byte
// aligned.
//
// Copying a bank shares its block (the resampler keeps one block for the
// luma and alpha planes); the block goes when the last copy is freed or
// destroyed.
//
// Thread rules: a built bank is read-only and may be read from any number of
// threads; building or freeing one is the owner's business alone.
#include <cstdint>
#include <memory>

namespace qel {

// One group of `interleave` destination samples filtered side by side.
struct TFilterDescriptor {
  int32_t alloc_count;  // 32-bit elements in the area: 2 x the bank's desc_tap_count
  int32_t interleave;   // lanes (destination samples) of the group
  int32_t max_tap;      // the largest tap count of the group's lanes
  int32_t* pos_weight;  // the group's area
};

struct TFilterBank {
  int32_t desc_count = 0;
  int32_t filter_per_desc = 0;
  int32_t filter_tap_count = 0;
  int32_t desc_tap_count = 0;
  int32_t alloc_size = 0;  // bytes of the block
  // Cleared by alloc; nothing reads them.
  int32_t min_tap_count = 0, max_tap_count = 0, min_weight = 0, max_weight = 0;
  TFilterDescriptor* filters = nullptr;

  // Lays out a bank of nb_pixels lanes with max_tap taps each, Fpd lanes a
  // descriptor (1 when Fpd <= 0). nb_pixels 0 gives an empty bank. Sizes are
  // computed in 64 bits; a block above the 32-bit limit, a negative count or
  // a non-positive tap count with pixels is refused, leaving no block (false).
  // Clear asks for a zero-filled block. An earlier block is released.
  bool alloc(int32_t nb_pixels, int32_t max_tap, int32_t Fpd, bool Clear);
  // Releases the block (other copies keep it) and zeroes the counts.
  void free();

  // Lane `lane` of descriptor d, tap t.
  int32_t& Position(int32_t d, int32_t t, int32_t lane) const;
  int32_t& Weight(int32_t d, int32_t t, int32_t lane) const;

 private:
  std::shared_ptr<void> block_;
};

}  // namespace qel
