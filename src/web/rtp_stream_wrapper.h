#pragma once
// TRtpStreamWrapper: a TStream over an RTP stream, for code that expects a
// plain stream. Reads wait for the data as IRTPStreamReader::Read does,
// up to read_timeout ms (5000 at creation).
//
// Thread rules: one wrapper per thread (it has its own position); any
// number of wrappers may sit on one RTP stream.
#include <cstdint>
#include <memory>

#include "rtl/stream.h"
#include "web/rtp_stream.h"

namespace qel {

class TRtpStreamWrapper : public TStream {
 public:
  // aOwner's object must be a TRTPStream (asserted).
  explicit TRtpStreamWrapper(std::shared_ptr<IRTPStream> aOwner);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // From the beginning or the current position, a target past the highest
  // position reached is limited to the owner's size; from the end, the
  // target is at most the size. A negative target or an unknown origin
  // returns -1 and leaves the position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t new_size) override;

  uint32_t read_timeout() const { return Fread_timeout; }
  void set_read_timeout(uint32_t value) { Fread_timeout = value; }

 private:
  std::shared_ptr<TRTPStream> FOwner;
  int64_t FPos = 0;
  int64_t Fmax_pos = 0;
  uint32_t Fread_timeout = 5000;
};

}  // namespace qel
