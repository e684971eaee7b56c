#pragma once
// The error results of the FFmpeg-compatible routines, FFmpeg's negated errno
// values: 0 is success.
#include <cstdint>

namespace qel {

inline constexpr int32_t AVERROR_EIO = -5;      // input/output error (a short read or write)
inline constexpr int32_t AVERROR_ENOMEM = -12;  // out of memory
inline constexpr int32_t AVERROR_EINVAL = -22;  // invalid argument or data

}  // namespace qel
