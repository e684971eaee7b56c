#pragma once
// The picture stream's layout, in one place for its writer and its reader
// (picture_stream.cpp). All numbers are little-endian.
//
//   header  21 bytes  "QELGRAPHICRAWHEADERV2" or "QELGRAPHICZIPHEADERV2",
//                     no length, no terminator
//   record  82 bytes  the picture record, field by field at the offsets
//                     below; pixel format 58 (RGB24); the four plane
//                     addresses are written as zeros and mean nothing to a
//                     reader, nor does the ownership flag
//   rows    linesize[0] x height bytes of R, G, B pixels, each row's first
//                     3 x width bytes the pixels, the rest zeros
//
// With the zip header, record and rows are one zlib stream (RFC 1950)
// written at the highest compression level; with the raw header they follow
// as they are.
#include <cstdint>

namespace qel::picture_stream {

inline constexpr int32_t kHeaderSize = 21;
inline constexpr char kRawHeader[kHeaderSize + 1] = "QELGRAPHICRAWHEADERV2";
inline constexpr char kZipHeader[kHeaderSize + 1] = "QELGRAPHICZIPHEADERV2";

inline constexpr int32_t kRecordSize = 82;
inline constexpr int32_t kData = 0;          // 4 x 4 bytes, written as zeros
inline constexpr int32_t kLinesize = 16;     // 4 x signed 32-bit
inline constexpr int32_t kWidth = 32;        // signed 32-bit
inline constexpr int32_t kHeight = 36;       // signed 32-bit
inline constexpr int32_t kMainAlpha = 40;    // byte
inline constexpr int32_t kBlendMode = 41;    // signed 32-bit
inline constexpr int32_t kOwnBuffer = 45;    // byte
inline constexpr int32_t kPixelFormat = 46;  // signed 32-bit
inline constexpr int32_t kBufferSize = 50;   // signed 32-bit, not trusted by the reader
inline constexpr int32_t kSampleAspectRatio = 54;  // 64-bit float
inline constexpr int32_t kTimestamp = 62;          // 64-bit float
inline constexpr int32_t kDuration = 70;           // 64-bit float
inline constexpr int32_t kStructure = 78;          // signed 32-bit

inline constexpr int32_t kStreamPixelFormat = 58;  // PFMT_RGB24

// What the reader accepts before it takes memory: each side at most
// kMaxSide pixels, and at most kMaxRowBytes bytes of rows.
inline constexpr int32_t kMaxSide = 1 << 16;
inline constexpr int64_t kMaxRowBytes = int64_t{512} << 20;

}  // namespace qel::picture_stream
