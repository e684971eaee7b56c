#include "imagery/row/bit_rows.h"

#include <algorithm>
#include <cstring>

namespace qel {

namespace {

// A row of low-nibble-first bytes reads as one of most-significant-first
// bytes once each byte's nibbles are exchanged; the exchange undoes itself.
uint8_t Ordered(uint8_t b, bool swap) { return swap ? static_cast<uint8_t>(b << 4 | b >> 4) : b; }

// Writes the n bits of byte v (as stored) that lie from bit `first` on, in
// row order, into d, leaving its other bits.
void MergeBits(uint8_t& d, uint8_t v, int first, int n, bool swap) {
  const auto mask = Ordered(static_cast<uint8_t>((0xFFu >> first) & ~(0xFFu >> (first + n))), swap);
  d = static_cast<uint8_t>((d & ~mask) | (v & mask));
}

}  // namespace

void CopyBitRow(const uint8_t* src, int64_t src_bit, uint8_t* dst, int64_t dst_bit, int64_t bits, TBitOrder order) {
  if (bits <= 0) return;
  const bool swap = order == TBitOrder::LowNibbleFirst;
  src += src_bit >> 3;
  dst += dst_bit >> 3;
  int s = static_cast<int>(src_bit & 7);
  const int d = static_cast<int>(dst_bit & 7);
  if (s == d) {
    // Same phase: the bytes between the two partial ends move as they are.
    if (d != 0) {
      const int n = static_cast<int>(std::min<int64_t>(8 - d, bits));
      MergeBits(*dst++, *src++, d, n, swap);
      bits -= n;
    }
    const int64_t whole = bits >> 3;
    if (whole > 0) std::memmove(dst, src, static_cast<size_t>(whole));
    if ((bits & 7) != 0) MergeBits(dst[whole], src[whole], 0, static_cast<int>(bits & 7), swap);
    return;
  }
  // Each destination byte takes its bits from a window of two source bytes;
  // the second is read only when the bits reach into it.
  int at = d;
  while (bits > 0) {
    const int n = static_cast<int>(std::min<int64_t>(8 - at, bits));
    unsigned window = unsigned{Ordered(src[0], swap)} << 8;
    if (s + n > 8) window |= Ordered(src[1], swap);
    const unsigned next = ((window << s) >> 8) & 0xFFu;  // the next source bits, from the top
    MergeBits(*dst++, Ordered(static_cast<uint8_t>(next >> at), swap), at, n, swap);
    s += n;
    src += s >> 3;
    s &= 7;
    at = 0;
    bits -= n;
  }
}

}  // namespace qel
