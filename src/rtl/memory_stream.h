#pragma once
// TMemoryStream: a stream over one growable block of memory, as Pascal's
// TMemoryStream. The position may be set past the end; a write there fills
// the gap with zero bytes. Capacity grows geometrically, so a stream built
// by many small writes costs amortised constant time per byte; blocks of a
// megabyte and more are mapped memory that grows without copying.
//
// Thread rules: one thread at a time (see TStream).
#include <cstdint>
#include <string>

#include "rtl/stream.h"

namespace qel {

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Any target >= 0 is accepted; a negative one returns -1 and keeps the position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }
  // Grows (new bytes are zero) or shrinks; a position past the new end moves
  // to the end. Raises EStreamError "Out of memory while expanding memory
  // stream" when the memory cannot be had.
  void SetSize(int64_t new_size) override;

  // The bytes, valid until the next change of size; null while empty.
  uint8_t* Memory() { return data_; }
  const uint8_t* Memory() const { return data_; }
  // Size 0, position 0, memory released.
  void Clear();

  // The whole of source from its beginning replaces the content; position 0.
  void LoadFromStream(TStream& source);
  // Writes the whole content at the destination's position.
  void SaveToStream(TStream& destination);
  // The file's content replaces this content; raises EFOpenError when the
  // file cannot be opened or is no regular file (a FIFO or a device is
  // refused without waiting on it).
  void LoadFromFile(const std::string& file_name);
  // Creates or replaces the file with the content; raises EFCreateError when
  // it cannot be created, EWriteError when it cannot be written whole.
  void SaveToFile(const std::string& file_name);

 private:
  void Reserve(int64_t capacity);
  void Release();

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  bool mapped_ = false;  // data_ is an anonymous mapping, not a malloc block
};

}  // namespace qel
