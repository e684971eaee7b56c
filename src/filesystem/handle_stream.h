#pragma once
// THandleStream: a stream over an open file handle (see file_handle.h), as
// Pascal's THandleStream. It does not own the handle; the class that opened
// it closes it.
//
// Thread rules: one thread at a time (see TStream).
#include <cstdint>

#include "filesystem/file_handle.h"
#include "rtl/stream.h"

namespace qel {

class THandleStream : public TStream {
 public:
  explicit THandleStream(THandle handle) : handle_(handle) {}

  // Read and Write carry on through short transfers and interruptions until
  // the count is done, the file ends or an error stops them; the count
  // transferred is returned (0 on an invalid handle).
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  // Cuts or extends the file; a position past the new end moves to the end.
  // Raises EStreamError with the system's text when the size cannot be set.
  void SetSize(int64_t new_size) override;

  THandle Handle() const { return handle_; }

 protected:
  THandle handle_;
};

}  // namespace qel
