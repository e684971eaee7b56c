#pragma once
// RTP stream storage: a byte stream that several threads may write at any
// offsets and read while it is still being written. It sits over a file it
// opens itself or over any TStream handed to it (a memory stream, mostly),
// records which byte ranges already hold data (fragments), gathers each
// writing thread's sequential output in a per-thread cache of 32768 bytes,
// and lets a reader wait, with a time-out, until the bytes it asks for have
// arrived or the writing has ended.
//
// Thread rules: every operation may be called from any thread. Each thread
// has its own cache and sequential position (its context). Locks, always
// taken in this order: the context list, one thread's context, the fragment
// list, the underlying stream's lock. Readers wait without holding any of
// them. The parent's OnStreamOp runs on the thread that caused the event,
// after the stream's locks have been released.
//
// A reader on a thread that runs an event loop (the GUI thread) keeps that
// loop running while it waits, through the wait hook (SetRtpWaitHook); the
// storage itself knows nothing of the event loop.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtl/datetime.h"
#include "rtl/stream.h"

namespace qel {

class IRTPStream;
class IRtpStreamList;
class TRtpStreamList;

enum ERtpStreamNotifyOp {
  rtpstream_added = 0,
  rtpstream_removed = 1,
  rtpstream_write_issued = 2,
  rtpstream_write_completed = 3,
};

using TRtpStreamNotifyEvent = std::function<void(const std::shared_ptr<IRTPStream>& Stream, ERtpStreamNotifyOp Op)>;
// Registers a range that a write cache has written to the underlying stream.
using TUpdateFragProc = std::function<void(int64_t aoffset, int64_t asize)>;

// One range of bytes that holds data: [start_pos, next_pos).
struct TDataFragment {
  int64_t start_pos = 0;
  int64_t next_pos = 0;

  bool inside(int64_t aPos) const { return start_pos <= aPos && aPos < next_pos; }
  // Widens this range over src when the two overlap or touch; false and
  // unchanged otherwise.
  bool merge(const TDataFragment& src);
  bool operator==(const TDataFragment&) const = default;
};

constexpr int32_t kRtpWriteCacheSize = 32768;

// One thread's state on one stream: its write cache and sequential position.
// Used under its own lock, by its thread and by the stream-wide flush.
struct TRtpStreamThreadContext {
  int32_t Index = 0;
  pid_t ThreadId = 0;
  // Writer: where the cached bytes begin. After a read: just behind what was read.
  int64_t file_pos = 0;
  std::unique_ptr<uint8_t[]> cache_buffer;
  int32_t Buffer_size = 0;
  int32_t Buffer_occupation = 0;
  std::mutex lock;

  int64_t cache_end_pos() const { return file_pos + Buffer_occupation; }

  // Writes the cache at file_pos; offset := where it went. Returns the bytes
  // written. Bytes that could not be written stay in the cache (at its
  // front, file_pos behind what was written) for a later attempt.
  int32_t flush_write_cache(TStream& S, std::recursive_mutex& S_lock, int64_t& offset);
  // Reads size bytes at offset; returns the count read.
  int32_t read_at_pos(TStream& S, std::recursive_mutex& S_lock, int64_t offset, void* Buffer, int32_t size);
  // Takes the bytes into the cache, writing full caches to S and registering
  // them through Update. Returns the bytes of this call that are safe
  // (written, or held in the cache); fewer than size when S took less than
  // it was given, in which case the returned count is exactly the part of
  // this call that reached S from offset on (the rest is not kept), and
  // bytes of earlier calls that could not be written stay cached.
  int32_t write_at_pos(TStream& S, std::recursive_mutex& S_lock, int64_t offset, const void* Buffer, int32_t size,
                       const TUpdateFragProc& Update);
};

// ---- interfaces ------------------------------------------------------------

class IRTPStream {
 public:
  virtual ~IRTPStream() = default;
  // The full file name; empty for a stream that is not over a file.
  virtual std::string fq_filename() const = 0;
  virtual int64_t size() = 0;
  // Copies the fragments, sorted by start; returns their count.
  virtual int32_t GetFrags(std::vector<TDataFragment>& Fragments) = 0;
  // Writing has ended, no cache holds unwritten bytes and one fragment
  // covers the whole stream from 0.
  virtual bool is_complete() = 0;
  virtual bool Getwrite_terminated() = 0;
  // The position in the parent's list (-1 when it no longer holds it); 0 without parent.
  virtual int32_t index() = 0;
  // A new TStream over this stream (TRtpStreamWrapper); the caller owns it.
  virtual std::unique_ptr<TStream> get_stream() = 0;
  // "rtp://<download id>.<index>" with a parent, "rtp://<index>" without.
  virtual std::string playback_control() = 0;
  // Local date-time of the last Write (or of creation).
  virtual TDateTime last_write() = 0;
};

class IRTPStreamWriter : public virtual IRTPStream {
 public:
  // Sets the underlying stream's size; fragments are left alone.
  virtual void Setsize(int64_t value) = 0;
  // Writes at Offset (negative: behind this thread's last sequential write or
  // read). Returns the count accepted; fewer than size when the underlying
  // stream failed (see TRtpStreamThreadContext::write_at_pos). Clears
  // write_terminated.
  virtual int32_t Write(const void* Buffer, int32_t size, int64_t Offset) = 0;
  // Flushes every cache, marks the writing finished and wakes every reader.
  // False when some cached bytes could not be written (they stay cached).
  virtual bool write_end() = 0;
  // Writes every thread's cache to the underlying stream and registers it.
  // False when some bytes could not be written (they stay cached).
  virtual bool flush_write_cache() = 0;
};

class IRTPStreamReader : public virtual IRTPStream {
 public:
  // Reads up to size bytes at Offset (negative: this thread's sequential
  // position), waiting up to Timeout ms for them to arrive; the wait starts
  // again whenever data arrives. Returns the count read: size, or less when
  // the writing ended or the wait timed out (0 when nothing is there).
  virtual int32_t Read(void* Buffer, int32_t size, int64_t Offset, uint32_t Timeout) = 0;
  // Reads only when all size bytes are there, never waiting; size := count read.
  // False (size unchanged) when they are not all there.
  virtual bool TryRead(void* Buffer, int32_t& size, int64_t Offset) = 0;
};

class TRtpStreamEnumerator;

class IRtpStreamList {
 public:
  virtual ~IRtpStreamList() = default;
  virtual int32_t count() = 0;
  virtual std::shared_ptr<IRTPStream> Getstream(int32_t index) = 0;
  virtual int64_t download_id() = 0;
  virtual void set_download_id(int64_t value) = 0;
  virtual std::string container() = 0;
  virtual void set_container(const std::string& value) = 0;
  virtual TRtpStreamNotifyEvent OnStreamOp() = 0;
  virtual void set_OnStreamOp(TRtpStreamNotifyEvent value) = 0;
  virtual std::unique_ptr<TRtpStreamEnumerator> GetEnumerator() = 0;
  virtual std::shared_ptr<IRTPStream> find_stream(const std::string& aFq_filename, bool can_create) = 0;
  virtual void clear() = 0;
  virtual void list_end() = 0;
};

// ---- the wait hook -----------------------------------------------------------

// How a reader waits on a thread that runs an event loop.
class IRtpWaitHook {
 public:
  virtual ~IRtpWaitHook() = default;
  // True when the calling thread must keep its event loop running while it waits.
  virtual bool runs_event_loop() = 0;
  // Processes the thread's pending events, then returns when more events
  // arrive, when wake() is called or after timeout_ms.
  virtual void wait_for_events(uint32_t timeout_ms) = 0;
  // Makes wait_for_events return soon; called by writers on any thread.
  virtual void wake() = 0;
};

// Installs the hook for every stream (null removes it). Thread-safe; the
// program installs it once its event loop exists and removes it before the
// loop goes away.
void SetRtpWaitHook(std::shared_ptr<IRtpWaitHook> hook);

// ---- the stream ----------------------------------------------------------------

class TRTPStream : public IRTPStreamWriter, public IRTPStreamReader, public std::enable_shared_from_this<TRTPStream> {
  struct Private {};

 public:
  // A stream over a file: the folder chain is made (EInOutError "Can't create
  // directory "<folder>"" when that fails), the file is created when missing
  // and opened for reading and writing, others may read but not write
  // (EFOpenError with the system's text when it cannot be opened). Its
  // present content counts as one fragment. aParent may be null.
  static std::shared_ptr<TRTPStream> Create(const std::shared_ptr<IRtpStreamList>& aParent,
                                            const std::string& afq_filename);
  // A stream over aStream, which must outlive it unless FreeOnTerminate hands
  // it over (it is then deleted with this stream). A stream that knows its
  // file name (IFileName) gives fq_filename. Its present content counts as
  // one fragment.
  static std::shared_ptr<TRTPStream> Create(TStream* aStream, bool FreeOnTerminate);

  TRTPStream(Private, TStream* stream, bool free_on_terminate);
  ~TRTPStream() override;

  // IRTPStream
  std::string fq_filename() const override { return Fname_; }
  int64_t size() override;
  int32_t GetFrags(std::vector<TDataFragment>& Fragments) override;
  bool is_complete() override;
  bool Getwrite_terminated() override { return FWrite_finished_.load(); }
  bool write_terminated() { return Getwrite_terminated(); }
  int32_t index() override;
  std::unique_ptr<TStream> get_stream() override;
  std::string playback_control() override;
  TDateTime last_write() override;

  // IRTPStreamWriter
  void Setsize(int64_t value) override;
  int32_t Write(const void* Buffer, int32_t size, int64_t Offset) override;
  bool write_end() override;
  bool flush_write_cache() override;

  // IRTPStreamReader
  int32_t Read(void* Buffer, int32_t size, int64_t Offset, uint32_t Timeout) override;
  bool TryRead(void* Buffer, int32_t& size, int64_t Offset) override;

  // Moves this thread's sequential position (flushing its cache first) to a
  // target clamped to [0, size]; returns it, or -1 for an unknown origin or
  // when the cache could not be flushed.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin);

  // Binary search of the sorted fragments: true with index of the fragment
  // with start_pos <= aOffset <= next_pos; otherwise index := the insertion
  // point. An empty list gives false and leaves index alone.
  static bool find(const std::vector<TDataFragment>& List, int64_t aOffset, int32_t& index);
  // Bytes available from From on, at most size; 0 when no fragment holds From
  // or From is the end of one.
  int32_t avail(int64_t From, int32_t size);

  std::shared_ptr<IRtpStreamList> parent() const { return Fparent_.lock(); }
  const std::string& path() const { return FPath_; }
  // When set, destruction deletes the file and then its folder when empty.
  void set_delete_on_destroy(bool value) { FDeleteOnDestroy_ = value; }

 private:
  friend class TRtpStreamList;
  TRtpStreamThreadContext& GetThreadContext();
  void AddFragment(int64_t aoffset, int64_t asize);
  void WakeReaders();
  void NotifyIssued(int count);
  void Notify(ERtpStreamNotifyOp op);
  // Flushes one context under its lock; counts what was registered.
  void FlushContext(TRtpStreamThreadContext& ctx, int& issued);

  std::weak_ptr<IRtpStreamList> Fparent_;
  TRtpStreamList* parent_list_ = nullptr;  // Fparent_'s object, valid while Fparent_ locks
  std::string FPath_;
  std::string Fname_;
  TStream* FStream_;
  std::unique_ptr<TStream> owned_stream_;
  std::recursive_mutex stream_lock_;

  std::mutex frag_lock_;
  std::vector<TDataFragment> FFragments_;

  std::mutex ctx_list_lock_;
  std::vector<std::unique_ptr<TRtpStreamThreadContext>> FThreadCtx_;
  const uint64_t serial_;  // tells this stream's thread-local context apart

  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> waiters_{0};
  std::atomic<int> hook_waiters_{0};

  bool FDeleteOnDestroy_ = false;
  std::atomic<bool> FWrite_finished_{false};
  std::atomic<int64_t> last_write_ns_{0};
};

// A new stream over aStream without a parent; see TRTPStream::Create.
std::shared_ptr<IRTPStream> NewRtpStream(TStream* aStream, bool FreeOnTerminate);

}  // namespace qel
