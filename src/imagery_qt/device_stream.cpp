/*
 * Serves TStream calls from a Qt device, counting positions from origin_, which Seek adds back
 * only when it moves the device.
 */
#include "imagery_qt/device_stream.h"

namespace qel {

int32_t TDeviceStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const qint64 n = device_->read(static_cast<char*>(buffer), count);
  // A device error (-1) is reported as 0 bytes, the same as the end of the data.
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t TDeviceStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const qint64 n = device_->write(static_cast<const char*>(buffer), count);
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

int64_t TDeviceStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t here = device_->pos() - origin_;
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target = here + offset;
  if (origin == TSeekOrigin::soEnd) {
    const int64_t size = GetSize();
    if (size < 0) return -1;
    target = size + offset;
  }
  // Answered before the checks below, so that asking for the current position works on a
  // sequential device too.
  if (target == here) return here;
  if (target < 0 || device_->isSequential() || !device_->seek(origin_ + target)) return -1;
  return target;
}

int64_t TDeviceStream::GetSize() { return device_->isSequential() ? -1 : device_->size() - origin_; }

}  // namespace qel
