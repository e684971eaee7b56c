// fuzz-link: qel_ffmpeg
// Stored packets with hostile bytes, from a stream that knows its size and
// from one that does not: a load either fails with an empty packet or reads
// a packet whose storage form is exactly the bytes it read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ffmpeg/ffmpeg_packet.h"
#include "rtl/memory_stream.h"
#include "trickle_stream.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Load(qel::TStream& in, const uint8_t* data) {
  qel::AVPacket p;
  p.init();
  const int64_t read = p.LoadFromStream(in);
  if (read < 0) {
    Check(p.buf == nullptr && p.size == 0 && p.side_data == nullptr && p.side_data_elems == 0);
    return;
  }
  Check(p.getStorageSize() == read);
  qel::TMemoryStream out;
  Check(p.SaveToStream(out) == read);
  Check(std::memcmp(out.Memory(), data, static_cast<size_t>(read)) == 0);
  qel::AVPacket copy;
  copy.init();
  if (p.av_copy_packet(copy) == 0) copy.av_free_packet();
  p.av_free_packet();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::TMemoryStream sized;
  if (size) sized.WriteBuffer(data, static_cast<int32_t>(size));
  sized.SetPosition(0);
  Load(sized, data);
  qel::fuzz::TTrickleStream trickle(data, size, 7);
  Load(trickle, data);
  return 0;
}
