#pragma once
// Helpers of the web tests: running the event loop until something holds,
// recognisable bytes, and gzip and zlib bodies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "support/run_until.h"

namespace qel::test {

// n bytes whose value depends on their offset, so a shifted copy shows.
inline std::string Source(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// deflate with a gzip (window_bits 15 + 16) or zlib (15) wrapper.
inline std::string Compress(const std::string& data, int window_bits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string Gzip(const std::string& data) { return Compress(data, 15 + 16); }

}  // namespace qel::test
