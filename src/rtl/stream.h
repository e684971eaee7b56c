#pragma once
// TStream: the byte stream every stream of the library derives from (files,
// memory, RTP storage). It behaves as Pascal's TStream: Read and Write move
// a position and return the count transferred, Seek works from the
// beginning, the current position or the end, Size and Position are
// built on Seek unless a stream knows better, ReadBuffer and WriteBuffer
// raise when the full count cannot be transferred.
//
// Thread rules: a stream object is used by one thread at a time; callers
// that share one lock around it.
#include <cstdint>

#include "rtl/exceptions.h"

namespace qel {

QEL_EXCEPTION_CLASS(EStreamError, Exception)
QEL_EXCEPTION_CLASS(EReadError, EStreamError)
QEL_EXCEPTION_CLASS(EWriteError, EStreamError)
QEL_EXCEPTION_CLASS(EFileStreamError, EStreamError)
QEL_EXCEPTION_CLASS(EFCreateError, EFileStreamError)
QEL_EXCEPTION_CLASS(EFOpenError, EFileStreamError)

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Transfers up to count bytes at the position and moves it on; returns the
  // count transferred (0 at the end, on an error or for count <= 0).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position, or -1 when the stream cannot move there.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  // The size in bytes; the default seeks to the end and back.
  virtual int64_t GetSize();
  // Changes the size; the default raises EStreamError (a stream that cannot
  // be resized).
  virtual void SetSize(int64_t new_size);

  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Read or Write of exactly count bytes; EReadError "Stream read error" or
  // EWriteError "Stream write error" when fewer were transferred.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  // Copies count bytes from source's position into this stream; count 0
  // copies the whole source from its beginning. Raises as ReadBuffer and
  // WriteBuffer do; returns the count copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

}  // namespace qel
