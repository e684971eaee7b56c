/*
 * Keeps the streams of one download in a vector behind a single lock and passes news about them to
 * one handler. A lookup and the creation that may follow it share one hold of the lock, and the
 * addition is announced only after release. Calling the handler, ending writers and dropping the
 * last references work on local copies, because the mutex is not recursive and such calls may come
 * back to the list.
 */
#include "web/rtp_stream_list.h"

#include <utility>

#include "common/guarded.h"
#include "rtl/strings.h"

namespace qel {

// The index starts at -1, so Current is valid only after a call that returned true. With two
// entries the calls give true, true, false; the index then rests at 2 and further calls stay
// false.
bool TRtpStreamEnumerator::MoveNext() {
  if (FIndex >= static_cast<int32_t>(FList.size())) return false;
  ++FIndex;
  return FIndex < static_cast<int32_t>(FList.size());
}

std::shared_ptr<TRtpStreamList> TRtpStreamList::Create(int64_t aDownload_id) {
  return std::make_shared<TRtpStreamList>(Private{}, aDownload_id);
}

int32_t TRtpStreamList::count() {
  std::lock_guard lock(lock_);
  return static_cast<int32_t>(FStreams.size());
}

std::shared_ptr<IRTPStream> TRtpStreamList::Getstream(int32_t index) {
  std::lock_guard lock(lock_);
  if (index < 0 || index >= static_cast<int32_t>(FStreams.size())) return nullptr;
  return FStreams[static_cast<size_t>(index)];
}

void TRtpStreamList::Setstream(int32_t index, std::shared_ptr<IRTPStream> Value) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the stream's
  // destructor run after the unlock.
  std::shared_ptr<IRTPStream> old;  // released outside the lock
  std::lock_guard lock(lock_);
  if (index < 0 || index >= static_cast<int32_t>(FStreams.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  old = std::exchange(FStreams[static_cast<size_t>(index)], std::move(Value));
}

int64_t TRtpStreamList::download_id() {
  std::lock_guard lock(lock_);
  return Fdownload_id;
}

void TRtpStreamList::set_download_id(int64_t value) {
  std::lock_guard lock(lock_);
  Fdownload_id = value;
}

std::string TRtpStreamList::container() {
  std::lock_guard lock(lock_);
  return FContainer;
}

void TRtpStreamList::set_container(const std::string& value) {
  std::lock_guard lock(lock_);
  FContainer = value;
  Fsliced = value == "TDownloaderTolvane";
}

bool TRtpStreamList::sliced() {
  std::lock_guard lock(lock_);
  return Fsliced;
}

TRtpStreamNotifyEvent TRtpStreamList::OnStreamOp() {
  std::lock_guard lock(lock_);
  return FOnStreamOp;
}

void TRtpStreamList::set_OnStreamOp(TRtpStreamNotifyEvent value) {
  std::lock_guard lock(lock_);
  FOnStreamOp = std::move(value);
}

std::unique_ptr<TRtpStreamEnumerator> TRtpStreamList::GetEnumerator() {
  std::lock_guard lock(lock_);
  // The enumerator gets its own copy, whose references keep the streams alive even if the list is
  // cleared meanwhile.
  return std::make_unique<TRtpStreamEnumerator>(FStreams);
}

std::shared_ptr<IRTPStream> TRtpStreamList::find_stream(const std::string& aFq_filename, bool can_create) {
  std::shared_ptr<IRTPStream> stream;
  {
    std::lock_guard lock(lock_);
    for (const auto& s : FStreams)
      if (s && CompareText(s->fq_filename(), aFq_filename) == 0) return s;
    if (!can_create) return nullptr;
    // shared_from_this needs a list owned by a shared_ptr, which Create guarantees. If creation
    // throws, nothing has been appended or announced.
    stream = TRTPStream::Create(shared_from_this(), aFq_filename);
    FStreams.push_back(stream);
  }
  // NotifyStreamOp takes lock_ itself through OnStreamOp, so calling it inside the block above
  // would deadlock.
  NotifyStreamOp(stream, rtpstream_added);
  return stream;
}

void TRtpStreamList::clear() {
  std::vector<std::shared_ptr<IRTPStream>> gone;  // released outside the lock
  std::lock_guard lock(lock_);
  gone.swap(FStreams);
  // A later list_end now returns at once.
  FList_finished = true;
}

void TRtpStreamList::list_end() {
  std::vector<std::shared_ptr<IRTPStream>> streams;
  {
    std::lock_guard lock(lock_);
    if (FList_finished) return;
    FList_finished = true;
    streams = FStreams;
  }
  for (const auto& s : streams)
    if (auto writer = std::dynamic_pointer_cast<IRTPStreamWriter>(s)) writer->write_end();
}

void TRtpStreamList::NotifyStreamOp(const std::shared_ptr<IRTPStream>& Stream, ERtpStreamNotifyOp Op) {
  TRtpStreamNotifyEvent handler = OnStreamOp();
  if (!handler) return;
  // The event only reports; a failing handler must not undo a write that
  // has already reached the stream.
  Guarded("TRtpStreamList.NotifyStreamOp", [&] { handler(Stream, Op); });
}

int32_t TRtpStreamList::IndexOf(const IRTPStream* stream) {
  std::lock_guard lock(lock_);
  for (size_t i = 0; i < FStreams.size(); ++i)
    if (FStreams[i].get() == stream) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace qel
