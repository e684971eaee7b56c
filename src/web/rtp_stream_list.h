#pragma once
// The streams of one download: a download id, a container kind, and one
// event that reports what happens to the streams (added, written, ended).
// Streams made by find_stream are file-backed and know the list as their
// parent; they hold it weakly, so a list nobody else holds goes away with
// its references to the streams, and such a stream then has no parent.
//
// Thread rules: every operation may be called from any thread (one lock
// guards the entries and the settings). OnStreamOp runs on the thread that
// caused the event, without the list's lock held; an exception it raises
// is caught and reported to the debugger output, the stream's operation
// carries on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/rtp_stream.h"

namespace qel {

class TRtpStreamEnumerator {
 public:
  explicit TRtpStreamEnumerator(std::vector<std::shared_ptr<IRTPStream>> streams) : FList(std::move(streams)) {}
  // False past the last entry.
  bool MoveNext();
  const std::shared_ptr<IRTPStream>& Current() const { return FList[static_cast<size_t>(FIndex)]; }

 private:
  std::vector<std::shared_ptr<IRTPStream>> FList;  // the entries when the enumeration began
  int32_t FIndex = -1;
};

class TRtpStreamList : public IRtpStreamList, public std::enable_shared_from_this<TRtpStreamList> {
  struct Private {};

 public:
  static std::shared_ptr<TRtpStreamList> Create(int64_t aDownload_id);
  TRtpStreamList(Private, int64_t aDownload_id) : Fdownload_id(aDownload_id) {}
  ~TRtpStreamList() override = default;

  int32_t count() override;
  // Null for an index out of range.
  std::shared_ptr<IRTPStream> Getstream(int32_t index) override;
  // Replaces an entry; an index out of range raises EListError.
  void Setstream(int32_t index, std::shared_ptr<IRTPStream> Value);
  int64_t download_id() override;
  void set_download_id(int64_t value) override;
  std::string container() override;
  // sliced := the text is exactly "TDownloaderTolvane".
  void set_container(const std::string& value) override;
  bool sliced();
  TRtpStreamNotifyEvent OnStreamOp() override;
  void set_OnStreamOp(TRtpStreamNotifyEvent value) override;
  std::unique_ptr<TRtpStreamEnumerator> GetEnumerator() override;
  // The first stream whose fq_filename equals the name ignoring ASCII case;
  // none found: with can_create a new file-backed stream (raising as
  // TRTPStream::Create does), appended and reported as rtpstream_added,
  // otherwise null.
  std::shared_ptr<IRTPStream> find_stream(const std::string& aFq_filename, bool can_create) override;
  // Drops every entry and marks the list finished.
  void clear() override;
  // Once: marks the list finished and ends the writing of every stream.
  void list_end() override;

  // Calls OnStreamOp when assigned.
  virtual void NotifyStreamOp(const std::shared_ptr<IRTPStream>& Stream, ERtpStreamNotifyOp Op);
  // The position of the stream, -1 when not held.
  int32_t IndexOf(const IRTPStream* stream);

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<IRTPStream>> FStreams;
  int64_t Fdownload_id;
  std::string FContainer;
  TRtpStreamNotifyEvent FOnStreamOp;
  bool FList_finished = false;
  bool Fsliced = false;
};

}  // namespace qel
