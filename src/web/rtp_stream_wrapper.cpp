/*
 * Gives an RTP stream a private read and write position, so that it can be used as a plain
 * sequential stream. Read and Write hand FPos to the owner and advance it by the count returned,
 * while Fmax_pos records the highest position reached, which Seek uses to decide whether to ask
 * for the size.
 */
#include "web/rtp_stream_wrapper.h"

#include <algorithm>

#include "rtl/exceptions.h"

namespace qel {

TRtpStreamWrapper::TRtpStreamWrapper(std::shared_ptr<IRTPStream> aOwner)
    : FOwner(std::dynamic_pointer_cast<TRTPStream>(aOwner)) {
  QEL_ASSERT(FOwner != nullptr, "Not an RTP stream", "rtp_stream_wrapper");
}

int32_t TRtpStreamWrapper::Read(void* buffer, int32_t count) {
  const int32_t n = FOwner->Read(buffer, count, FPos, Fread_timeout);
  FPos += n;
  Fmax_pos = std::max(Fmax_pos, FPos);
  return n;
}

int32_t TRtpStreamWrapper::Write(const void* buffer, int32_t count) {
  const int32_t n = FOwner->Write(buffer, count, FPos);
  FPos += n;
  Fmax_pos = std::max(Fmax_pos, FPos);
  return n;
}

int64_t TRtpStreamWrapper::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  switch (origin) {
    case TSeekOrigin::soBeginning:
    case TSeekOrigin::soCurrent:
      target = origin == TSeekOrigin::soBeginning ? offset : FPos + offset;
      // With Fmax_pos 40 and an owner size of 100, a seek to 30 skips the size query, 60 stays 60
      // and 150 becomes 100.
      if (target > Fmax_pos) target = std::min(FOwner->size(), target);
      break;
    case TSeekOrigin::soEnd: {
      const int64_t size = FOwner->size();
      target = std::min(size, size + offset);
      break;
    }
    default:
      return -1;
  }
  // A negative position would turn the next read or write into one at the
  // thread's sequential position, somewhere else entirely.
  if (target < 0) return -1;
  FPos = target;
  return FPos;
}

int64_t TRtpStreamWrapper::GetSize() { return FOwner->size(); }

void TRtpStreamWrapper::SetSize(int64_t new_size) {
  FOwner->Setsize(new_size);
  // Taken from the owner's resulting size, not from new_size; FPos is left alone.
  Fmax_pos = FOwner->size();
}

}  // namespace qel
