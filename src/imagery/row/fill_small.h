#pragma once
// What the fill files share: the pattern turned to the phase of a byte
// offset, single stores, and the fills of up to 16 bytes (one fixed set of
// overlapping stores per count, no loop).
//
// Include it inside an anonymous namespace of a fill file, after <bit>,
// <cstddef>, <cstdint> and <cstring>: every copy then has that file's
// internal linkage and instruction set, so no tier can end up calling code
// built for another.

// The pattern as it must lie from byte offset `at` of the fill on.
inline uint32_t Phase(uint32_t pattern, size_t at) { return std::rotr(pattern, static_cast<int>(8 * (at & 3))); }

inline void Put8(uint8_t* d, size_t at, uint32_t pattern) { d[at] = static_cast<uint8_t>(Phase(pattern, at)); }

inline void Put32(uint8_t* d, size_t at, uint32_t pattern) {
  const uint32_t v = Phase(pattern, at);
  std::memcpy(d + at, &v, 4);
}

inline void FillSmall(uint8_t* d, size_t count, uint32_t pattern) {
  switch (count) {
    case 0:
      return;
    case 3:
      Put8(d, 2, pattern);
      [[fallthrough]];
    case 2:
      Put8(d, 1, pattern);
      [[fallthrough]];
    case 1:
      Put8(d, 0, pattern);
      return;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      Put32(d, 0, pattern);
      Put32(d, count - 4, pattern);
      return;
    default:  // 9 ... 16
      Put32(d, 0, pattern);
      Put32(d, 4, pattern);
      Put32(d, count - 8, pattern);
      Put32(d, count - 4, pattern);
      return;
  }
}
