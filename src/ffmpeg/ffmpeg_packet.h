#pragma once
// AVPacket: FFmpeg's record of compressed data (FFmpeg 2.0 layout on this
// platform) with its side data, the routines of FFmpeg's packet interface of
// that generation, and the packet storage format.
//
// Packet data always carry 16 zero bytes after size. Memory comes from the
// entry points and buffers of ffmpeg_memory.h; results are 0 or FFmpeg's
// error codes (ffmpeg_errors.h).
//
// Packet storage, little endian, no header, 52 fixed bytes:
//   8 pts, 8 dts, 8 pos, 8 convergence_duration, 4 duration,
//   4 stream_index, 4 flags, 4 size, 4 side_data_elems,
//   then size bytes of data, then per side-data element 4 type, 4 size and
//   size bytes of data.
// LoadFromStream takes stored packets as outside input: sizes and counts are
// checked against what the stream holds before anything is allocated; from
// a stream that cannot tell its size, data are read in growing steps, so
// memory never runs ahead of the bytes that arrive by more than twice.
//
// Thread rules: one thread uses a packet at a time. Two packets may share a
// buffer (copy_packet_data) and be used on two threads.
#include <cstddef>
#include <cstdint>

#include "ffmpeg/rational.h"
#include "rtl/stream.h"

namespace qel {

struct AVBufferRef;
struct AVPacket;

inline constexpr int32_t AV_PKT_FLAG_KEY = 1;
// The bytes of the fixed fields of packet storage.
inline constexpr int32_t kPacketStorageHeader = 52;

struct AVSideData {
  uint8_t* data;
  int32_t size;
  int32_t type;

  // dst gets a padded copy of the data (null and size 0 for an empty
  // element) and the type; 0 or AVERROR_ENOMEM.
  int32_t copy(AVSideData& dst) const;
  // 8 + size, or AVERROR_EIO when the element could not be written whole.
  int64_t SaveToStream(TStream& S) const;
  // Replaces this element's fields (its data are not freed: the caller owns
  // them) by one read from S: 8 + size, AVERROR_EIO when the stream ends
  // first, AVERROR_EINVAL for a negative size, AVERROR_ENOMEM.
  int64_t LoadFromStream(TStream& S);
};

using TAvPacketDestruct = void (*)(AVPacket*);

struct AVPacket {
  AVBufferRef* buf;
  int64_t pts;
  int64_t dts;
  uint8_t* data;
  int32_t size;
  int32_t stream_index;
  int32_t flags;
  AVSideData* side_data;
  int32_t side_data_elems;
  int32_t duration;
  TAvPacketDestruct destruct;
  void* priv;
  int64_t pos;
  int64_t convergence_duration;

  // Time stamps unset, pos -1, the other fields but data and size cleared.
  void av_init_packet();
  // The whole record cleared, then time stamps unset and pos -1.
  void init();
  // A new buffer of alloc_size bytes (16 zero bytes after); with do_init the
  // packet is initialised first. AVERROR_EINVAL for a negative size,
  // AVERROR_ENOMEM.
  int32_t av_new_packet(int32_t alloc_size, bool do_init);
  // size = new_size when that is smaller (and not negative); 16 zeros after.
  void av_shrink_packet(int32_t new_size);
  // grow_by more bytes after the data, which stay where they are in the
  // packet; an empty packet releases the buffer and side data it may still
  // hold and gets av_new_packet(grow_by, true).
  int32_t av_grow_packet(int32_t grow_by);
  // A buffer over src_data, which must be an av_malloc block of src_size + 16
  // bytes; it is freed with av_free when the last reference goes.
  int32_t av_packet_from_data(uint8_t* src_data, int32_t src_size);
  // A new block of pkt_size bytes (16 zeros after) whose release calls
  // free_callback(opaque, data) instead of freeing it.
  int32_t new_packet(int32_t pkt_size, void (*free_callback)(void* opaque, uint8_t* data), void* opaque);
  // dst gets its own reference to this packet's data (or a copy of data
  // without a buffer) and a copy of the side data. dst's buf, data, size
  // and side data are overwritten, not freed. AVERROR_ENOMEM leaves dst an
  // empty packet holding nothing, destruct cleared: freeing it is safe.
  int32_t copy_packet_data(AVPacket& dst) const;
  // dst = this record, then copy_packet_data(dst).
  int32_t av_copy_packet(AVPacket& dst) const;
  // Frees what this packet holds, then becomes a copy of src.
  int32_t Assign(const AVPacket& src);
  // Releases the buffer (or calls destruct without one), the side data, and
  // clears data, size and destruct.
  void av_free_packet();
  void free_side_data();

  // A new side-data element of size bytes (padded, zeroed) appended; its
  // data, or null when the count or size is out of range or memory is missing.
  uint8_t* av_new_side_data(int32_t type, int32_t size);
  bool add_side(int32_t type, const uint8_t* bytes, int32_t bytes_size);
  // The first element of type: its data and size, or null (size 0).
  uint8_t* av_get_side_data(int32_t type, int32_t& out_size) const;
  // The first element of type copied to dst (the data stay this packet's).
  bool have_side(int32_t type, AVSideData& dst) const;

  // Drops the first bytes_consumed bytes (at most size); returns what is left.
  int32_t consume_bytes(int32_t bytes_consumed);
  // The data of the buffer again, from its start.
  void reset_consumed_bytes();
  // Moves the time stamps to a new decoding (or presentation) time, keeping
  // the distance between them when both are set.
  void Adjust_dts(int64_t new_value);
  void Adjust_pts(int64_t new_value);

  // The bytes of the storage form.
  int64_t getStorageSize() const;
  // The bytes written, or AVERROR_EIO.
  int64_t SaveToStream(TStream& S) const;
  // Frees what the packet holds and reads a stored packet: the bytes read,
  // AVERROR_EIO when the stream ends before the packet does, AVERROR_EINVAL
  // for negative sizes or counts, AVERROR_ENOMEM. After a failure the
  // packet is empty (as after init).
  int64_t LoadFromStream(TStream& S);
};

static_assert(sizeof(AVSideData) == 16 && sizeof(AVPacket) == 96 && offsetof(AVPacket, pos) == 80);

}  // namespace qel
