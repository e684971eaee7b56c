#pragma once
// A stream for the fuzz targets that hands out its bytes in small pieces and
// cannot tell its size: it seeks nowhere but where it stands (and to its
// start before the first read), like a pipe.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rtl/stream.h"

namespace qel::fuzz {

class TTrickleStream : public TStream {
 public:
  TTrickleStream(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  int32_t Read(void* buffer, int32_t count) override {
    const size_t n = std::min<size_t>({static_cast<size_t>(std::max(count, 0)), size_ - pos_, piece_});
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soCurrent && offset == 0) return static_cast<int64_t>(pos_);
    if (origin == TSeekOrigin::soBeginning && offset == 0 && pos_ == 0) return 0;
    return -1;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t pos_ = 0;
};

}  // namespace qel::fuzz
