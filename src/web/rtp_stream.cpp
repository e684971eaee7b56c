#include "web/rtp_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/debug_output.h"
#include "filesystem/file_handle.h"
#include "filesystem/stream_utils.h"
#include "rtl/format.h"
#include "web/rtp_stream_list.h"
#include "web/rtp_stream_wrapper.h"

namespace qel {

namespace {

std::mutex g_hook_mutex;
std::shared_ptr<IRtpWaitHook> g_hook;

std::shared_ptr<IRtpWaitHook> CurrentHook() {
  std::lock_guard lock(g_hook_mutex);
  return g_hook;
}

std::atomic<uint64_t> g_next_serial{1};

// The last context this thread used, so that a thread writing one stream
// finds its context without taking the context-list lock.
struct LastContext {
  uint64_t serial = 0;
  TRtpStreamThreadContext* ctx = nullptr;
};
thread_local LastContext t_last_context;

int64_t RealTimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TDateTime LocalDateTime(int64_t ns) {
  const time_t secs = static_cast<time_t>(ns / 1000000000);
  tm local{};
  localtime_r(&secs, &local);
  return UnixToDateTime(static_cast<double>(secs + local.tm_gmtoff) + static_cast<double>(ns % 1000000000) / 1e9);
}

}  // namespace

void SetRtpWaitHook(std::shared_ptr<IRtpWaitHook> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

// ---- TDataFragment ---------------------------------------------------------

bool TDataFragment::merge(const TDataFragment& src) {
  if (src.next_pos < start_pos || src.start_pos > next_pos) return false;
  start_pos = std::min(start_pos, src.start_pos);
  next_pos = std::max(next_pos, src.next_pos);
  return true;
}

// ---- TRtpStreamThreadContext -------------------------------------------------

int32_t TRtpStreamThreadContext::flush_write_cache(TStream& S, std::recursive_mutex& S_lock, int64_t& offset) {
  if (Buffer_occupation == 0) return 0;
  int32_t n = 0;
  {
    std::lock_guard lock(S_lock);
    offset = S.Seek(file_pos, TSeekOrigin::soBeginning);
    if (offset == file_pos) n = std::max(0, S.Write(cache_buffer.get(), Buffer_occupation));
  }
  // What did not go out stays at the front of the cache: those bytes were
  // accepted by Write and must not be lost.
  if (n < Buffer_occupation)
    std::memmove(cache_buffer.get(), cache_buffer.get() + n, static_cast<size_t>(Buffer_occupation - n));
  file_pos += n;
  Buffer_occupation -= n;
  return n;
}

int32_t TRtpStreamThreadContext::read_at_pos(TStream& S, std::recursive_mutex& S_lock, int64_t offset, void* Buffer,
                                             int32_t size) {
  int32_t n = 0;
  {
    std::lock_guard lock(S_lock);
    if (S.Seek(offset, TSeekOrigin::soBeginning) != offset) return 0;
    n = std::max(0, S.Read(Buffer, size));
  }
  // Cached bytes that could not be written keep their position.
  if (Buffer_occupation == 0) file_pos = offset + n;
  return n;
}

int32_t TRtpStreamThreadContext::write_at_pos(TStream& S, std::recursive_mutex& S_lock, int64_t offset,
                                              const void* Buffer, int32_t size, const TUpdateFragProc& Update) {
  if (size <= 0) return 0;
  if (offset < 0) offset = cache_end_pos();
  if (Buffer_occupation == 0) {
    file_pos = offset;
  } else if (offset != cache_end_pos()) {
    int64_t p = 0;
    const int32_t n = flush_write_cache(S, S_lock, p);
    if (n > 0) Update(p, n);
    // The cache still holds earlier bytes it could not write; it cannot
    // start over elsewhere without losing them.
    if (Buffer_occupation > 0) return 0;
    file_pos = offset;
  }
  const auto* src = static_cast<const uint8_t*>(Buffer);
  int32_t taken = 0;  // bytes of this call copied into the cache (or written) so far
  int32_t mine = 0;   // of those, the ones still in the cache
  while (taken < size) {
    if (Buffer_occupation == 0 && size - taken >= kRtpWriteCacheSize) {
      // A whole cache's worth or more goes to S as it is: gathering it in
      // the cache first would only copy it once more.
      const int32_t want = size - taken;
      int32_t d = 0;
      {
        std::lock_guard lock(S_lock);
        if (S.Seek(file_pos, TSeekOrigin::soBeginning) == file_pos) d = std::clamp(S.Write(src + taken, want), 0, want);
      }
      if (d > 0) Update(file_pos, d);
      file_pos += d;
      return taken + d;  // all of it, or exactly the part that reached S
    }
    if (!cache_buffer) {
      Buffer_size = kRtpWriteCacheSize;
      // Left unfilled: only what is copied in is read, and zeroing the whole
      // cache would touch every page of it for a stream of a few bytes.
      cache_buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Buffer_size));
      Buffer_occupation = 0;
    }
    const int32_t n = std::min(size - taken, Buffer_size - Buffer_occupation);
    std::memcpy(cache_buffer.get() + Buffer_occupation, src + taken, static_cast<size_t>(n));
    Buffer_occupation += n;
    taken += n;
    mine += n;
    if (Buffer_occupation < Buffer_size) break;
    int32_t d = 0;
    {
      std::lock_guard lock(S_lock);
      if (S.Seek(file_pos, TSeekOrigin::soBeginning) == file_pos)
        d = std::max(0, S.Write(cache_buffer.get(), Buffer_occupation));
    }
    if (d > 0) Update(file_pos, d);
    if (d == Buffer_occupation) {
      file_pos += d;
      Buffer_occupation = 0;
      mine = 0;
      continue;
    }
    // A short write. The cache must not keep bytes that already went out
    // (the next flush would write them again, behind themselves), nor bytes
    // of this call, which the caller learns were not taken.
    const int32_t earlier = Buffer_occupation - mine;
    file_pos += d;
    if (d >= earlier) {
      Buffer_occupation = 0;
      return taken - mine + (d - earlier);
    }
    std::memmove(cache_buffer.get(), cache_buffer.get() + d, static_cast<size_t>(earlier - d));
    Buffer_occupation = earlier - d;
    return taken - mine;
  }
  return taken;
}

// ---- TRTPStream: creation --------------------------------------------------------

TRTPStream::TRTPStream(Private, TStream* stream, bool free_on_terminate)
    : FStream_(stream), serial_(g_next_serial.fetch_add(1)) {
  if (free_on_terminate) owned_stream_.reset(stream);
  if (auto* named = dynamic_cast<IFileName*>(stream)) {
    Fname_ = named->FileName();
    FPath_ = named->Path();
  }
  last_write_ns_ = RealTimeNs();
}

std::shared_ptr<TRTPStream> TRTPStream::Create(const std::shared_ptr<IRtpStreamList>& aParent,
                                               const std::string& afq_filename) {
  const size_t slash = afq_filename.rfind('/');
  const std::string path = slash == std::string::npos ? std::string() : afq_filename.substr(0, slash + 1);
  if (!path.empty()) {
    const std::string folder = path.size() > 1 ? path.substr(0, path.size() - 1) : path;
    if (!ForceFolderChain(folder)) throw EInOutError(Format("Can't create directory \"%s\"", folder));
  }
  auto file = std::make_unique<TQelFileStream>(afq_filename, false, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!file->Opened())
    throw EFOpenError(Format("Cannot open file \"%s\". %s", afq_filename, std::strerror(file->LastError())));
  TStream* raw = file.release();
  auto stream = std::make_shared<TRTPStream>(Private{}, raw, true);
  stream->Fparent_ = aParent;
  stream->parent_list_ = dynamic_cast<TRtpStreamList*>(aParent.get());
  stream->Fname_ = afq_filename;
  stream->FPath_ = path;
  stream->AddFragment(0, stream->size());
  return stream;
}

std::shared_ptr<TRTPStream> TRTPStream::Create(TStream* aStream, bool FreeOnTerminate) {
  QEL_ASSERT(aStream != nullptr, "No stream", "rtp_stream");
  auto stream = std::make_shared<TRTPStream>(Private{}, aStream, FreeOnTerminate);
  stream->AddFragment(0, stream->size());
  return stream;
}

std::shared_ptr<IRTPStream> NewRtpStream(TStream* aStream, bool FreeOnTerminate) {
  return TRTPStream::Create(aStream, FreeOnTerminate);
}

TRTPStream::~TRTPStream() {
  owned_stream_.reset();
  if (FDeleteOnDestroy_ && !Fname_.empty()) {
    // A destructor has no one to raise to: a file that cannot be deleted
    // (in use, missing) is left where it is and reported.
    if (!DeleteFileShared(Fname_))
      DebugOutputFmt("TRTPStream: cannot delete \"%s\": %s", Fname_, std::strerror(errno));
    else if (!FPath_.empty())
      ::rmdir(FPath_.c_str());  // only succeeds when the folder is empty
  }
}

// ---- thread contexts --------------------------------------------------------------

TRtpStreamThreadContext& TRTPStream::GetThreadContext() {
  if (t_last_context.serial == serial_) return *t_last_context.ctx;
  // A thread's id never changes: asked of the kernel once per thread.
  static thread_local const pid_t me = gettid();
  std::lock_guard lock(ctx_list_lock_);
  TRtpStreamThreadContext* found = nullptr;
  for (auto& ctx : FThreadCtx_)
    if (ctx->ThreadId == me) {
      found = ctx.get();
      break;
    }
  if (!found) {
    auto ctx = std::make_unique<TRtpStreamThreadContext>();
    ctx->ThreadId = me;
    ctx->Index = static_cast<int32_t>(FThreadCtx_.size());
    found = ctx.get();
    FThreadCtx_.push_back(std::move(ctx));
  }
  t_last_context = {serial_, found};
  return *found;
}

void TRTPStream::FlushContext(TRtpStreamThreadContext& ctx, int& issued) {
  int64_t p = 0;
  const int32_t n = ctx.flush_write_cache(*FStream_, stream_lock_, p);
  if (n > 0) {
    AddFragment(p, n);
    ++issued;
  }
}

// ---- fragments ----------------------------------------------------------------------

bool TRTPStream::find(const std::vector<TDataFragment>& List, int64_t aOffset, int32_t& index) {
  if (List.empty()) return false;
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(List.size()) - 1;
  bool found = false;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    if (List[static_cast<size_t>(mid)].next_pos < aOffset) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (aOffset >= List[static_cast<size_t>(mid)].start_pos) {
        lo = mid;
        found = true;
        break;
      }
    }
  }
  index = lo;
  return found;
}

int32_t TRTPStream::avail(int64_t From, int32_t size) {
  std::lock_guard lock(frag_lock_);
  int32_t i = 0;
  if (!find(FFragments_, From, i)) return 0;
  return static_cast<int32_t>(std::min<int64_t>(size, FFragments_[static_cast<size_t>(i)].next_pos - From));
}

void TRTPStream::AddFragment(int64_t aoffset, int64_t asize) {
  if (asize <= 0) return;
  {
    std::lock_guard lock(frag_lock_);
    TDataFragment range{aoffset, aoffset + asize};
    // Every fragment that overlaps or touches the new range joins it,
    // whichever side it lies on and in whatever order the ranges came.
    auto first = std::lower_bound(FFragments_.begin(), FFragments_.end(), aoffset,
                                  [](const TDataFragment& f, int64_t pos) { return f.next_pos < pos; });
    auto last = first;
    while (last != FFragments_.end() && last->start_pos <= range.next_pos) {
      range.merge(*last);
      ++last;
    }
    if (first == last) {
      FFragments_.insert(first, range);
    } else {
      *first = range;
      FFragments_.erase(first + 1, last);
    }
  }
  WakeReaders();
}

void TRTPStream::WakeReaders() {
  generation_.fetch_add(1);
  if (waiters_.load() > 0) {
    { std::lock_guard lock(wait_mutex_); }
    wait_cv_.notify_all();
  }
  if (hook_waiters_.load() > 0)
    if (auto hook = CurrentHook()) hook->wake();
}

void TRTPStream::Notify(ERtpStreamNotifyOp op) {
  if (!parent_list_) return;
  auto parent = Fparent_.lock();
  if (!parent) return;
  parent_list_->NotifyStreamOp(shared_from_this(), op);
}

void TRTPStream::NotifyIssued(int count) {
  for (int i = 0; i < count; ++i) Notify(rtpstream_write_issued);
}

int32_t TRTPStream::GetFrags(std::vector<TDataFragment>& Fragments) {
  std::lock_guard lock(frag_lock_);
  Fragments = FFragments_;
  return static_cast<int32_t>(Fragments.size());
}

bool TRTPStream::is_complete() {
  if (!FWrite_finished_.load()) return false;
  {
    // Bytes accepted but not yet written (a flush fell short) are missing too.
    std::lock_guard list(ctx_list_lock_);
    for (auto& ctx : FThreadCtx_) {
      std::lock_guard lock(ctx->lock);
      if (ctx->Buffer_occupation > 0) return false;
    }
  }
  std::lock_guard lock(frag_lock_);
  std::lock_guard stream(stream_lock_);
  return FFragments_.size() == 1 && FFragments_[0].start_pos == 0 && FFragments_[0].next_pos == FStream_->Size();
}

// ---- size and properties ------------------------------------------------------------

int64_t TRTPStream::size() {
  std::lock_guard lock(stream_lock_);
  return FStream_->Size();
}

void TRTPStream::Setsize(int64_t value) {
  std::lock_guard lock(stream_lock_);
  FStream_->SetSize(value);
}

int32_t TRTPStream::index() {
  auto parent = Fparent_.lock();
  if (!parent) return 0;
  if (parent_list_) return parent_list_->IndexOf(this);
  const IRTPStream* me = this;
  for (int32_t i = 0, n = parent->count(); i < n; ++i)
    if (parent->Getstream(i).get() == me) return i;
  return -1;
}

std::string TRTPStream::playback_control() {
  auto parent = Fparent_.lock();
  if (parent) return "rtp://" + std::to_string(parent->download_id()) + "." + std::to_string(index());
  return "rtp://" + std::to_string(index());
}

TDateTime TRTPStream::last_write() { return LocalDateTime(last_write_ns_.load()); }

std::unique_ptr<TStream> TRTPStream::get_stream() { return std::make_unique<TRtpStreamWrapper>(shared_from_this()); }

// ---- writing ----------------------------------------------------------------------------

int32_t TRTPStream::Write(const void* Buffer, int32_t size, int64_t Offset) {
  if (FWrite_finished_.load()) {
    std::lock_guard lock(frag_lock_);
    FWrite_finished_ = false;
  }
  TRtpStreamThreadContext& ctx = GetThreadContext();
  int issued = 0;
  int32_t n;
  {
    std::lock_guard lock(ctx.lock);
    n = ctx.write_at_pos(*FStream_, stream_lock_, Offset, Buffer, size, [this, &issued](int64_t p, int64_t s) {
      AddFragment(p, s);
      ++issued;
    });
  }
  last_write_ns_ = RealTimeNs();
  NotifyIssued(issued);
  return n;
}

bool TRTPStream::flush_write_cache() {
  int issued = 0;
  bool complete = true;
  {
    std::lock_guard list(ctx_list_lock_);
    for (auto& ctx : FThreadCtx_) {
      std::lock_guard lock(ctx->lock);
      FlushContext(*ctx, issued);
      if (ctx->Buffer_occupation > 0) complete = false;
    }
  }
  NotifyIssued(issued);
  return complete;
}

bool TRTPStream::write_end() {
  const bool flushed = flush_write_cache();
  {
    std::lock_guard lock(frag_lock_);
    FWrite_finished_ = true;
  }
  WakeReaders();
  Notify(rtpstream_write_issued);
  Notify(rtpstream_write_completed);
  return flushed;
}

// ---- reading ----------------------------------------------------------------------------

int32_t TRTPStream::Read(void* Buffer, int32_t size, int64_t Offset, uint32_t Timeout) {
  if (size <= 0) return 0;
  TRtpStreamThreadContext& ctx = GetThreadContext();
  int issued = 0;
  if (Offset < 0) {
    std::lock_guard lock(ctx.lock);
    Offset = ctx.cache_end_pos();
  }

  using Clock = std::chrono::steady_clock;
  const auto timeout = std::chrono::milliseconds(Timeout);
  auto deadline = Clock::now() + timeout;
  std::shared_ptr<IRtpWaitHook> hook = CurrentHook();
  const bool event_loop = hook && hook->runs_event_loop();
  bool timed_out = false;
  int32_t a = 0;
  for (;;) {
    {
      // This thread's own cached bytes count as arrived: without the flush it
      // would wait for data only it holds (events handled while it waits on
      // the event loop may have written some).
      std::lock_guard lock(ctx.lock);
      FlushContext(ctx, issued);
    }
    const uint64_t seen = generation_.load();
    a = avail(Offset, size);
    if (a == size || FWrite_finished_.load() || timed_out) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      timed_out = true;  // one more look, then give up
      continue;
    }
    if (event_loop) {
      hook_waiters_.fetch_add(1);
      if (generation_.load() == seen) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        hook->wait_for_events(static_cast<uint32_t>(std::min<int64_t>(left, 1000)));
      }
      hook_waiters_.fetch_sub(1);
    } else {
      waiters_.fetch_add(1);
      {
        std::unique_lock lock(wait_mutex_);
        wait_cv_.wait_until(lock, deadline, [&] { return generation_.load() != seen; });
      }
      waiters_.fetch_sub(1);
    }
    // Only arriving data buys the reader more time; events, timers and
    // spurious wake-ups do not.
    if (generation_.load() != seen) deadline = Clock::now() + timeout;
  }

  int32_t n = 0;
  if (a > 0) {
    std::lock_guard lock(ctx.lock);
    n = ctx.read_at_pos(*FStream_, stream_lock_, Offset, Buffer, a);
  }
  NotifyIssued(issued);
  return n;
}

bool TRTPStream::TryRead(void* Buffer, int32_t& size, int64_t Offset) {
  if (size < 0) return false;
  TRtpStreamThreadContext& ctx = GetThreadContext();
  int issued = 0;
  bool ok = false;
  {
    std::lock_guard lock(ctx.lock);
    if (Offset < 0) Offset = ctx.cache_end_pos();
    FlushContext(ctx, issued);
    bool there;
    {
      std::lock_guard frags(frag_lock_);
      int32_t i = 0;
      there = find(FFragments_, Offset, i) && FFragments_[static_cast<size_t>(i)].next_pos >= Offset + size;
    }
    if (there) {
      const int32_t asked = size;
      size = ctx.read_at_pos(*FStream_, stream_lock_, Offset, Buffer, asked);
      ok = size == asked;
    }
  }
  NotifyIssued(issued);
  return ok;
}

int64_t TRTPStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  TRtpStreamThreadContext& ctx = GetThreadContext();
  int issued = 0;
  int64_t target;
  {
    std::lock_guard lock(ctx.lock);
    int64_t stream_size;
    {
      std::lock_guard stream(stream_lock_);
      stream_size = FStream_->Size();
    }
    switch (Origin) {
      case TSeekOrigin::soBeginning:
        target = Offset;
        break;
      case TSeekOrigin::soCurrent:
        target = ctx.cache_end_pos() + Offset;
        break;
      case TSeekOrigin::soEnd:
        target = stream_size + Offset;
        break;
      default:
        return -1;
    }
    target = std::clamp<int64_t>(target, 0, stream_size);
    if (target != ctx.cache_end_pos()) {
      FlushContext(ctx, issued);
      if (ctx.Buffer_occupation > 0) {
        target = -1;
      } else {
        ctx.file_pos = target;
      }
    }
  }
  NotifyIssued(issued);
  return target;
}

}  // namespace qel
