/*
 * Manages the memory and time stamps of media packets: it allocates, grows, shares, copies and
 * frees their data and side data, and stores them in a stream as little-endian records. The data
 * pointer normally lies inside the reference-counted block held by buf, so consuming bytes just
 * moves the pointer, and growing or copying keeps its offset. Methods that fill a packet overwrite
 * its pointers without releasing what they held, so a used packet has to pass through
 * av_free_packet first, as Assign and LoadFromStream arrange. Failures come back as negative
 * AVERROR codes, null or false.
 */
#include "ffmpeg/ffmpeg_packet.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ffmpeg/ffmpeg_errors.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"

namespace qel {

namespace {

// Bytes kept after the data and not counted in a packet's size, though buf->size does include
// them. Limits of INT32_MAX - kPadding keep the sum of both within 32 bits.
constexpr int32_t kPadding = 16;
// A marker rather than a real destructor: av_free_packet calls destruct only when buf is null, so
// this throws if a packet made by av_new_packet has lost its buffer reference but kept the marker.
[[noreturn]] void DestructReferencedPacket(AVPacket*) {
  throw EAssertionFailed("destruct packet should not be called from a referenced buffer packet", "ffmpeg_packet",
                         __LINE__);
}

// Time-stamp arithmetic held to the set values: a result beyond the range
// stops at its end, and never at AV_NOPTS_VALUE, which means "unset".
int64_t HeldToStamps(int64_t r, bool overflowed, bool upwards) {
  // The lower end is INT64_MIN + 1 because AV_NOPTS_VALUE is INT64_MIN itself; a sum that lands
  // exactly there without overflowing is moved up by one as well.
  if (overflowed) return upwards ? INT64_MAX : INT64_MIN + 1;
  return r == AV_NOPTS_VALUE ? INT64_MIN + 1 : r;
}
// An addition can overflow only when both operands have the same sign, so the sign of b alone
// tells which end was passed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  const bool overflowed = __builtin_add_overflow(a, b, &r);
  return HeldToStamps(r, overflowed, b > 0);
}
// Subtracting a negative b moves the result up, hence the reversed test compared with
// SaturatingAdd.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t r;
  const bool overflowed = __builtin_sub_overflow(a, b, &r);
  return HeldToStamps(r, overflowed, b < 0);
}

// Reads count bytes, also from streams that hand them out in parts.
bool ReadFull(TStream& S, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int32_t n = S.Read(p, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
    // A stream that ends early counts as a failure, and the bytes already taken from it are not
    // put back.
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

// With a count of 0 the buffer is never touched, so callers may pass null data together with a
// length of 0.
bool WriteFull(TStream& S, const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t n = S.Write(p, static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

// The bytes after the position, or -1 when the stream cannot tell.
int64_t Remaining(TStream& S) {
  // Position and Size may throw on streams that cannot seek; that, like an inconsistent answer,
  // becomes -1, and the callers then read in growing steps.
  try {
    const int64_t position = S.Position();
    const int64_t size = S.Size();
    if (position < 0 || size < position) return -1;
    return size - position;
  } catch (const EStreamError&) {
    return -1;
  }
}

// The first step of a read from a stream that cannot tell its size; later
// steps double, so memory follows the bytes that really arrive.
constexpr int32_t kFirstStep = 64 << 10;

// For a total of 200000 the steps are 65536, 131072 and 200000. Doubling is done in 64 bits so
// that a large done cannot overflow before the minimum is taken.
int32_t NextStep(int32_t done, int32_t total) {
  return static_cast<int32_t>(std::min<int64_t>(total, std::max<int64_t>(kFirstStep, 2 * int64_t{done})));
}

// n bytes into a new block with 16 zero bytes after them; all at once when
// the stream holds them (known_size), else step by step. Null with the error
// in *error.
uint8_t* ReadPadded(TStream& S, int32_t n, bool known_size, int32_t* error) {
  int32_t done = 0;
  // step is the length the block has room for, done the length already read. With a known size
  // both reach n in the first pass and nothing is reallocated.
  int32_t step = known_size ? n : NextStep(0, n);
  auto* block = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(step) + kPadding));
  for (;;) {
    if (!block) {
      *error = AVERROR_ENOMEM;
      return nullptr;
    }
    if (!ReadFull(S, block + done, step - done)) {
      av_free(block);
      *error = AVERROR_EIO;
      return nullptr;
    }
    done = step;
    if (done == n) break;
    step = NextStep(done, n);
    auto* grown = static_cast<uint8_t*>(av_realloc(block, static_cast<size_t>(step) + kPadding));
    // A failed av_realloc leaves the old block allocated, so it is freed here; the null then
    // reaches the test at the top of the loop, which reports the error.
    if (!grown) av_free(block);
    block = grown;
  }
  std::memset(block + n, 0, kPadding);
  return block;
}

}  // namespace

// ---- side data --------------------------------------------------------------------

int32_t AVSideData::copy(AVSideData& dst) const {
  // dst is overwritten, not released, so it must not own a block. When memory runs out its data
  // and size stay as they were, which is why copy_packet_data hands in zeroed elements.
  dst.type = type;
  if (size < 1 || !data) {
    dst.data = nullptr;
    dst.size = 0;
    return 0;
  }
  auto* block = static_cast<uint8_t*>(malloc_padded(size));
  if (!block) return AVERROR_ENOMEM;
  std::memcpy(block, data, static_cast<size_t>(size));
  dst.data = block;
  dst.size = size;
  return 0;
}

// Writes the type, the length and then the bytes, and returns the count written. A null block is
// stored with length 0 whatever size says, so that the length always matches the bytes that
// follow.
int64_t AVSideData::SaveToStream(TStream& S) const {
  uint8_t head[8];
  const int32_t n = data ? std::max(size, 0) : 0;
  StoreLE32(head, static_cast<uint32_t>(type));
  StoreLE32(head + 4, static_cast<uint32_t>(n));
  if (!WriteFull(S, head, sizeof head) || !WriteFull(S, data, n)) return AVERROR_EIO;
  return 8 + int64_t{n};
}

// The members are set only after the whole element has been read, so a failure leaves them
// unchanged. A block held before is not freed, so the element should be empty on entry.
int64_t AVSideData::LoadFromStream(TStream& S) {
  uint8_t head[8];
  if (!ReadFull(S, head, sizeof head)) return AVERROR_EIO;
  const auto t = static_cast<int32_t>(LoadLE32(head));
  const auto n = static_cast<int32_t>(LoadLE32(head + 4));
  if (n < 0 || n > INT32_MAX - kPadding) return AVERROR_EINVAL;
  const int64_t remaining = Remaining(S);
  // Refuses a length larger than the rest of the stream before any memory is taken for it.
  if (remaining >= 0 && n > remaining) return AVERROR_EIO;
  uint8_t* block = nullptr;
  if (n > 0) {
    int32_t error = 0;
    block = ReadPadded(S, n, remaining >= 0, &error);
    if (!block) return error;
  }
  data = block;
  size = n;
  type = t;
  return 8 + int64_t{n};
}

// ---- packets ----------------------------------------------------------------------

void AVPacket::av_init_packet() {
  // data and size are deliberately left alone, unlike in init, which clears the whole record. buf
  // and side_data are dropped without being released, so the packet must not own anything here.
  pts = AV_NOPTS_VALUE;
  dts = AV_NOPTS_VALUE;
  pos = -1;
  duration = 0;
  convergence_duration = 0;
  flags = 0;
  stream_index = 0;
  destruct = nullptr;
  buf = nullptr;
  side_data = nullptr;
  side_data_elems = 0;
}

void AVPacket::init() {
  std::memset(static_cast<void*>(this), 0, sizeof(AVPacket));
  pts = AV_NOPTS_VALUE;
  dts = AV_NOPTS_VALUE;
  pos = -1;
}

int32_t AVPacket::av_new_packet(int32_t alloc_size, bool do_init) {
  if (alloc_size < 0) return AVERROR_EINVAL;
  if (alloc_size > INT32_MAX - kPadding) return AVERROR_ENOMEM;
  AVBufferRef* fresh = nullptr;
  // Allocating into a local reference first leaves the packet untouched on failure. Given a null
  // reference, av_buffer_realloc creates a new buffer.
  if (av_buffer_realloc(&fresh, alloc_size + kPadding) < 0) return AVERROR_ENOMEM;
  std::memset(fresh->data + alloc_size, 0, kPadding);
  // Must come before the assignments below, since it clears buf and destruct. Passing false keeps
  // time stamps and side data already set, as copying and loading need.
  if (do_init) av_init_packet();
  buf = fresh;
  data = fresh->data;
  size = alloc_size;
  destruct = DestructReferencedPacket;
  return 0;
}

void AVPacket::av_shrink_packet(int32_t new_size) {
  if (new_size < 0 || new_size >= size) return;
  size = new_size;
  // The padding moves to the new end, overwriting the first bytes that were cut off.
  std::memset(data + size, 0, kPadding);
}

int32_t AVPacket::av_grow_packet(int32_t grow_by) {
  if (grow_by < 0) return AVERROR_EINVAL;
  if (size == 0) {
    // The new packet starts initialised, without the buffer and side data
    // an emptied packet may still hold: they are released, not dropped.
    av_buffer_unref(&buf);
    free_side_data();
    return av_new_packet(grow_by, true);
  }
  // The data may start inside the buffer (consume_bytes); they keep their
  // offset, so that growing never brings consumed bytes back or cuts the end.
  const int64_t offset = buf && data >= buf->data && data <= buf->data + buf->size ? data - buf->data : 0;
  // With 100 bytes allocated and 30 consumed, offset is 30 and size 70; growing by 10 needs 30 +
  // 70 + 10 + 16 = 126 bytes. The sum is 64-bit so that the limit can be tested without overflow.
  const int64_t needed = offset + int64_t{size} + grow_by + kPadding;
  if (needed > INT32_MAX) return AVERROR_ENOMEM;
  if (buf) {
    if (av_buffer_realloc(&buf, static_cast<int32_t>(needed)) < 0) return AVERROR_ENOMEM;
  } else {
    AVBufferRef* fresh = nullptr;
    if (av_buffer_realloc(&fresh, static_cast<int32_t>(needed)) < 0) return AVERROR_ENOMEM;
    // Data that no buffer owns are copied into the new one, and from then on av_free_packet
    // releases the buffer instead of calling destruct.
    if (size > 0 && data) std::memcpy(fresh->data, data, static_cast<size_t>(size));
    buf = fresh;
  }
  // Reallocation may move the block, so data is rebuilt from the offset taken before it.
  data = buf->data + offset;
  size += grow_by;
  std::memset(data + size, 0, kPadding);
  return 0;
}

// src_data must be an av_malloc block of at least src_size + 16 bytes, since the padding is
// counted but not written here. On success the packet owns the block; on failure the caller still
// does.
int32_t AVPacket::av_packet_from_data(uint8_t* src_data, int32_t src_size) {
  if (src_size < 0 || src_size > INT32_MAX - kPadding) return AVERROR_EINVAL;
  AVBufferRef* ref = av_buffer_create(src_data, src_size + kPadding, av_buffer_default_free, nullptr, 0);
  if (!ref) return AVERROR_ENOMEM;
  buf = ref;
  data = src_data;
  size = src_size;
  destruct = nullptr;
  return 0;
}

// free_callback receives opaque and the block when the last reference goes, and is then
// responsible for releasing the block. The other fields, destruct among them, are not touched.
int32_t AVPacket::new_packet(int32_t pkt_size, void (*free_callback)(void* opaque, uint8_t* data), void* opaque) {
  if (pkt_size < 0 || pkt_size > INT32_MAX - kPadding) return AVERROR_EINVAL;
  auto* block = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(pkt_size) + kPadding));
  if (!block) return AVERROR_ENOMEM;
  std::memset(block + pkt_size, 0, kPadding);
  AVBufferRef* ref = av_buffer_create(block, pkt_size + kPadding, free_callback, opaque, 0);
  if (!ref) {
    // Without a buffer reference the callback will never run, so the block is freed directly.
    av_free(block);
    return AVERROR_ENOMEM;
  }
  buf = ref;
  data = block;
  size = pkt_size;
  return 0;
}

int32_t AVPacket::copy_packet_data(AVPacket& dst) const {
  // After av_copy_packet these pointers still refer to the source's memory; clearing them first
  // keeps fail from freeing what this packet owns.
  dst.buf = nullptr;
  dst.data = nullptr;
  dst.size = 0;
  dst.side_data = nullptr;
  dst.side_data_elems = 0;
  // Memory running out leaves dst an empty packet that holds nothing: no
  // buffer, no side data, no data of this packet's, and no destruct (which
  // av_copy_packet brought from this packet), so that freeing it is safe.
  const auto fail = [&dst] {
    dst.free_side_data();
    av_buffer_unref(&dst.buf);
    dst.data = nullptr;
    dst.size = 0;
    dst.destruct = nullptr;
    return AVERROR_ENOMEM;
  };
  if (buf) {
    // A buffered packet is shared, not duplicated: both packets see the same bytes, and dst keeps
    // the source's position within them.
    dst.buf = av_buffer_ref(buf);
    if (!dst.buf) return fail();
    dst.data = data;
    dst.size = size;
  } else if (size >= 1 && data) {
    if (dst.av_new_packet(size, false) < 0) return fail();
    std::memcpy(dst.data, data, static_cast<size_t>(size));
  }
  if (side_data_elems > 0 && side_data) {
    auto* copies = static_cast<AVSideData*>(av_mallocz(sizeof(AVSideData) * static_cast<size_t>(side_data_elems)));
    if (!copies) return fail();
    dst.side_data = copies;
    for (int32_t i = 0; i < side_data_elems; ++i) {
      if (side_data[i].copy(copies[i]) < 0) {
        // Limits the release in fail to finished copies: if the third element fails, i is 2 and
        // elements 0 and 1 are freed.
        dst.side_data_elems = i;
        return fail();
      }
    }
    dst.side_data_elems = side_data_elems;
  }
  return 0;
}

// Copies all plain fields bytewise, then replaces the pointers with dst's own references. What dst
// held before is not released; Assign does that.
int32_t AVPacket::av_copy_packet(AVPacket& dst) const {
  if (&dst == this) return 0;
  std::memcpy(static_cast<void*>(&dst), this, sizeof(AVPacket));
  return copy_packet_data(dst);
}

int32_t AVPacket::Assign(const AVPacket& src) {
  // Without this test, assigning a packet to itself would free the data before copying them.
  if (&src == this) return 0;
  av_free_packet();
  return src.av_copy_packet(*this);
}

// The buffer takes precedence, and destruct runs only for packets without one. Time stamps and
// other plain fields survive, and a second call finds nothing left to release.
void AVPacket::av_free_packet() {
  if (buf)
    av_buffer_unref(&buf);
  else if (destruct)
    destruct(this);
  destruct = nullptr;
  data = nullptr;
  size = 0;
  free_side_data();
}

void AVPacket::free_side_data() {
  for (int32_t i = 0; i < side_data_elems; ++i) av_freep(&side_data[i].data);
  av_freep(&side_data);
  side_data_elems = 0;
}

uint8_t* AVPacket::av_new_side_data(int32_t type, int32_t bytes) {
  if (side_data_elems < 0 || side_data_elems + 1 > INT32_MAX / static_cast<int32_t>(sizeof(AVSideData)) || bytes < 0 ||
      bytes > INT32_MAX - kPadding)
    return nullptr;
  auto* grown =
      static_cast<AVSideData*>(av_realloc(side_data, sizeof(AVSideData) * (static_cast<size_t>(side_data_elems) + 1)));
  if (!grown) return nullptr;
  // Stored at once because the old array pointer may no longer be valid. The count rises only when
  // the block exists, so a failure in between leaves merely an unused slot.
  side_data = grown;
  // An empty element still gets its zeroed padding, so that a non-null
  // result always means success.
  auto* block = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes) + kPadding));
  if (!block) return nullptr;
  std::memset(block, 0, static_cast<size_t>(bytes) + kPadding);
  side_data[side_data_elems++] = {block, bytes, type};
  return block;
}

// With null bytes the element is still added, holding bytes_size zeros.
bool AVPacket::add_side(int32_t type, const uint8_t* bytes, int32_t bytes_size) {
  uint8_t* block = av_new_side_data(type, bytes_size);
  if (!block) return false;
  if (bytes_size > 0 && bytes) std::memcpy(block, bytes, static_cast<size_t>(bytes_size));
  return true;
}

// Returns the first match; the block stays owned by the packet. An element loaded with length 0
// has null data, so a null result alone does not prove the type absent; have_side tells the two
// apart.
uint8_t* AVPacket::av_get_side_data(int32_t type, int32_t& out_size) const {
  for (int32_t i = 0; i < side_data_elems; ++i)
    if (side_data[i].type == type) {
      out_size = side_data[i].size;
      return side_data[i].data;
    }
  out_size = 0;
  return nullptr;
}

bool AVPacket::have_side(int32_t type, AVSideData& dst) const {
  for (int32_t i = 0; i < side_data_elems; ++i)
    if (side_data[i].type == type) {
      // Copies the element, not its bytes: dst.data points into the packet's side data, must not
      // be freed by the caller and ends with it.
      dst = side_data[i];
      return true;
    }
  return false;
}

int32_t AVPacket::consume_bytes(int32_t bytes_consumed) {
  // Clamping keeps data within the packet: consuming 130 of 100 bytes takes 100 and leaves 0, and
  // a negative count takes none.
  const int32_t n = std::clamp(bytes_consumed, 0, size);
  data += n;
  size -= n;
  return size;
}

void AVPacket::reset_consumed_bytes() {
  if (!buf) return;
  data = buf->data;
  // The length comes from the buffer, which includes the padding: a 116-byte buffer gives 100
  // bytes again.
  size = std::max(buf->size - kPadding, 0);
}

void AVPacket::Adjust_dts(int64_t new_value) {
  if (pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE) {
    // Keeps the distance between the stamps: with pts 120 and dts 100, a new dts of 200 gives pts
    // 220. A pts earlier than dts counts as distance 0, so both become equal.
    const int64_t delta = std::max<int64_t>(SaturatingSub(pts, dts), 0);
    dts = new_value;
    pts = SaturatingAdd(new_value, delta);
    return;
  }
  dts = new_value;
  // With no old dts there is no distance to keep; pts is only raised where it would precede the
  // new dts.
  if (pts != AV_NOPTS_VALUE) pts = std::max(pts, new_value);
}

void AVPacket::Adjust_pts(int64_t new_value) {
  // The mirror of Adjust_dts: with pts 120 and dts 100, a new pts of 200 gives dts 180. If only
  // dts is set, it is lowered to pts where it would exceed it.
  if (pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE) {
    const int64_t delta = std::max<int64_t>(SaturatingSub(pts, dts), 0);
    pts = new_value;
    dts = SaturatingSub(new_value, delta);
    return;
  }
  pts = new_value;
  if (dts != AV_NOPTS_VALUE) dts = std::min(dts, new_value);
}

int64_t AVPacket::getStorageSize() const {
  // What SaveToStream writes: no data without a block.
  int64_t bytes = kPacketStorageHeader + (data ? int64_t{std::max(size, 0)} : 0);
  if (!side_data) return bytes;
  // Each element costs 8 header bytes plus its data: 100 data bytes with elements of 10 and 4
  // bytes give the header + 100 + 18 + 12. This has to change together with SaveToStream.
  for (int32_t i = 0; i < side_data_elems; ++i)
    bytes += 8 + (side_data[i].data ? int64_t{std::max(side_data[i].size, 0)} : 0);
  return bytes;
}

int64_t AVPacket::SaveToStream(TStream& S) const {
  uint8_t head[kPacketStorageHeader];
  const int32_t n = data ? std::max(size, 0) : 0;
  const int32_t elems = side_data ? std::max(side_data_elems, 0) : 0;
  // These offsets are the stored format, and LoadFromStream reads the same ones. Pointers are not
  // stored, nor whether the data was shared.
  StoreLE64(head, static_cast<uint64_t>(pts));
  StoreLE64(head + 8, static_cast<uint64_t>(dts));
  StoreLE64(head + 16, static_cast<uint64_t>(pos));
  StoreLE64(head + 24, static_cast<uint64_t>(convergence_duration));
  StoreLE32(head + 32, static_cast<uint32_t>(duration));
  StoreLE32(head + 36, static_cast<uint32_t>(stream_index));
  StoreLE32(head + 40, static_cast<uint32_t>(flags));
  StoreLE32(head + 44, static_cast<uint32_t>(n));
  StoreLE32(head + 48, static_cast<uint32_t>(elems));
  if (!WriteFull(S, head, sizeof head) || !WriteFull(S, data, n)) return AVERROR_EIO;
  int64_t written = kPacketStorageHeader + int64_t{n};
  for (int32_t i = 0; i < elems; ++i) {
    const int64_t w = side_data[i].SaveToStream(S);
    if (w < 0) return AVERROR_EIO;
    written += w;
  }
  return written;
}

int64_t AVPacket::LoadFromStream(TStream& S) {
  // Releases the old contents, so the packet must already be initialised or validly filled; raw
  // memory would be freed as if it were pointers.
  av_free_packet();
  init();
  // Every failure after this point returns the packet to its init state, with partly read data and
  // side data released.
  const auto fail = [this](int64_t error) {
    av_free_packet();
    init();
    return error;
  };
  uint8_t head[kPacketStorageHeader];
  if (!ReadFull(S, head, sizeof head)) return fail(AVERROR_EIO);
  pts = static_cast<int64_t>(LoadLE64(head));
  dts = static_cast<int64_t>(LoadLE64(head + 8));
  pos = static_cast<int64_t>(LoadLE64(head + 16));
  convergence_duration = static_cast<int64_t>(LoadLE64(head + 24));
  duration = static_cast<int32_t>(LoadLE32(head + 32));
  stream_index = static_cast<int32_t>(LoadLE32(head + 36));
  flags = static_cast<int32_t>(LoadLE32(head + 40));
  const auto n = static_cast<int32_t>(LoadLE32(head + 44));
  const auto elems = static_cast<int32_t>(LoadLE32(head + 48));
  if (n < 0 || elems < 0 || elems > INT32_MAX / static_cast<int32_t>(sizeof(AVSideData))) return fail(AVERROR_EINVAL);
  // Every side-data element takes at least its 8 header bytes: a length or
  // count the stream cannot hold is refused before anything is allocated for
  // it. A stream that cannot tell its size is read in growing steps instead.
  const int64_t remaining = Remaining(S);
  const bool known_size = remaining >= 0;
  // Computed in 64 bits, since 8 times the element count may exceed 32.
  if (known_size && int64_t{n} + 8 * int64_t{elems} > remaining) return fail(AVERROR_EIO);
  int64_t read = kPacketStorageHeader;
  if (n > 0) {
    // Passing false preserves the time stamps and other fields just read from the header.
    if (av_new_packet(known_size ? n : NextStep(0, n), false) < 0) return fail(AVERROR_ENOMEM);
    // Here size is the length allocated so far and done the length read; the loop ends when the
    // two meet at n.
    for (int32_t done = 0;;) {
      if (!ReadFull(S, data + done, size - done)) return fail(AVERROR_EIO);
      done = size;
      if (done == n) break;
      const int32_t step = NextStep(done, n);
      if (av_buffer_realloc(&buf, step + kPadding) < 0) return fail(AVERROR_ENOMEM);
      data = buf->data;
      size = step;
    }
    // Needed after growing, because av_new_packet zeroed the padding of the first step only, and
    // later data overwrote it.
    std::memset(data + n, 0, kPadding);
    read += n;
  }
  if (elems > 0) {
    // With an unknown stream size the array starts at 64 slots at most and doubles: 200 elements
    // take 64, 128, then 200.
    int32_t capacity = known_size ? elems : std::min(elems, 64);
    side_data = static_cast<AVSideData*>(av_mallocz(sizeof(AVSideData) * static_cast<size_t>(capacity)));
    if (!side_data) return fail(AVERROR_ENOMEM);
    for (int32_t i = 0; i < elems; ++i) {
      if (i == capacity) {
        const int32_t more = static_cast<int32_t>(std::min<int64_t>(elems, 2 * int64_t{capacity}));
        auto* grown = static_cast<AVSideData*>(av_realloc(side_data, sizeof(AVSideData) * static_cast<size_t>(more)));
        if (!grown) return fail(AVERROR_ENOMEM);
        // av_realloc does not clear the added slots; this gives them the same empty state
        // av_mallocz gave the first ones.
        std::memset(static_cast<void*>(grown + capacity), 0, sizeof(AVSideData) * static_cast<size_t>(more - capacity));
        side_data = grown;
        capacity = more;
      }
      const int64_t r = side_data[i].LoadFromStream(S);
      if (r < 0) return fail(r);
      side_data_elems = i + 1;  // what free_side_data releases on a later failure
      read += r;
    }
  }
  return read;
}

}  // namespace qel
