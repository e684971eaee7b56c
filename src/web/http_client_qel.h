#pragma once
// THttpClientQel: downloads one HTTP or HTTPS resource into an RTP stream
// writer, asynchronously and message-driven. It drives one THttpClientBase
// and adds what a robust download needs: a socket time-out watchdog,
// restarts after failures with a delay (doubled on each "503" while below
// 90 s), a restart limit, resumption from the bytes already written when the
// server supports ranges, "416" and relocation handling, a hook that may
// rewrite every received packet, size checks at the end and gzip bodies.
// Everything is logged into an optional log group; the owner learns the
// outcome through OnFatalError and OnDownloadFinish (exactly one finish per
// download).
//
// A server is not trusted with the place of its bytes: a 206 answer is
// taken only when its Content-Range starts where the request asked (and
// agrees with its length and the resource's length as far as they are
// known); any other one is dropped unread, ranges are given up and the
// download starts again from the first byte, as after a 200 to a range.
// With MaxBodySize set, a download that would store more (or whose answer
// announces more) ends with a fatal error before the excess is read.
//
// Each fresh Start counts as attempt 1; a restart is attempt n + 1. With
// MaxReconnectCount n a failing download makes n + 1 attempts, then ends with
// OnFatalError followed by OnDownloadFinish; with 0 it ends after its first
// failure (a refused connection at once, a silent server when the watchdog
// fires, TimeoutSecond after the last progress plus one check period).
//
// Thread rules: single-threaded. Create, use and destroy on one thread that
// runs a Qt event loop (the GUI thread); every event, timer and call runs
// there. Do not destroy the client from inside one of its events. The
// writer may be read by other threads meanwhile.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/timer_sync.h"
#include "log/log_interfaces.h"
#include "rtl/format.h"
#include "rtl/string_list.h"
#include "web/http_client_base.h"
#include "web/http_header.h"
#include "web/rtp_stream.h"
#include "web/url_utils.h"

namespace qel {

class THttpClientQel;

using TEventHdrReceived = std::function<void(THttpClientQel& Sender, int64_t content_len, bool& cancel)>;
// buf_out starts empty; left empty, the packet is written as it came.
using TEventOnData = std::function<void(THttpClientQel& Sender, const std::string& buf_in, std::string& buf_out)>;
using TEventOnContentRangeUpdate =
    std::function<void(THttpClientQel& Sender, int64_t& range_begin, int64_t& range_end)>;
using TEvent416Detected = std::function<void(THttpClientQel& Sender, bool& cancel)>;
using TClientNotifyEvent = std::function<void(THttpClientQel& Sender)>;

class THttpClientQel {
 public:
  // A client with its header pair, watchdog and restart timer (disabled):
  // TimerRestartSecond 10, TimeoutSecond 60, MaxReconnectCount 20, Async on.
  THttpClientQel();
  virtual ~THttpClientQel();
  THttpClientQel(const THttpClientQel&) = delete;
  THttpClientQel& operator=(const THttpClientQel&) = delete;

  // ---- settings --------------------------------------------------------------
  bool ResumeSupported = false;  // ask for ranges on restarts (cleared by a 416)
  int32_t TimeoutSecond = 60;    // the watchdog's limit without progress
  int32_t MaxReconnectCount = 20;
  int32_t TimerRestartSecond = 10;  // the restart delay; doubled on 503 while below 90
  bool Async = true;
  // The part of the resource to fetch; written into the writer at the same
  // offsets. Any of them not 0 (with ResumeSupported) sends a range; a
  // negative end asks for everything from the start on.
  int64_t StartOffset = 0;
  int64_t EndOffset = 0;
  // The most bytes a download stores, and a gzip body inflates to; more
  // ends it with OnFatalError (BodyTooLarge()). 0: no limit (the inflate
  // limit of url_utils.h for gzip).
  int64_t MaxBodySize = 0;

  // ---- events ----------------------------------------------------------------
  TClientNotifyEvent OnDownloadFinish;
  TClientNotifyEvent OnFatalError;
  // The data written so far are discarded and the body comes again from its start.
  TClientNotifyEvent OnDownloadAgain;
  TEventHdrReceived OnHdrReceived;
  TEventOnData OnData;
  TEventOnContentRangeUpdate OnContentRangeUpdate;
  TEvent416Detected OnHttp416Detected;

  // ---- state -----------------------------------------------------------------
  bool Started() const { return started_; }
  bool Done() const { return done_; }
  bool Restarting() const { return restarting_; }
  bool StopRequested() const { return stop_requested_; }
  int32_t ReStartedCount() const { return restarted_count_; }
  int64_t ContentLength() const { return content_length_; }
  int32_t BytesInjectedCount() const { return bytes_injected_count_; }
  int32_t SocketErrorCode() const { return socket_error_code_; }
  const std::string& LastPktData() const { return last_pkt_data_; }
  std::string LastPktDataAsString() const { return last_pkt_data_; }
  int64_t DataWritten() const { return data_written_; }
  // The last download ended because its answer was larger than MaxBodySize.
  bool BodyTooLarge() const { return body_too_large_; }
  // The target of the last "302".
  const std::string& UrlLocation() const { return url_location_; }
  // The first request's sent header and the last received header.
  const TStringList& HdrSent() const { return hdr_sent_; }
  const TStringList& HdrReceived() const { return hdr_received_; }

  THttpClientBase& HttpCliBase() { return *cli_; }
  const THttpClientBase& HttpCliBase() const { return *cli_; }

  // ---- operations ------------------------------------------------------------
  // Resets the counters of a download (lengths, written and injected bytes,
  // restarts, the learned length, the relocation target and the sent header).
  virtual void Init2();
  // Starts (or, from the restart timer, restarts) the request of Url(). False
  // when already started, the URL is not valid, the method is neither GET
  // nor POST or nothing could be started (all logged); true otherwise.
  virtual bool Start();
  // Ends the download: the request is aborted, the writer closed; a download
  // that waited for a restart is finished at once. True, or false with the
  // exception logged.
  bool Stop();
  // Starts again without counting a restart.
  bool Resume();
  void PrepareResume();
  // Arms the restart timer unless the limit is reached: true when armed; at
  // the limit the download ends with a fatal error and the result is false.
  bool RequestRestart(int32_t max_reconnect);

  bool IsStartCandidate() const { return !started_ && !done_ && !stop_requested_; }
  bool Downloading() const { return started_ && !done_ && !stop_requested_; }
  // DataWritten / ContentLength x 100 when both are above 0, else 0.
  double ReadPercent() const;
  // ContentLength plus the bytes OnData added (or minus those it removed).
  int64_t OverallPartSize() const { return content_length_ + bytes_injected_count_; }

  // ---- header pair, log, writer ----------------------------------------------
  THttpHdr& HttpHdr() { return hdr_; }
  const THttpHdr& HttpHdr() const { return hdr_; }
  // Copies hdr, points the client at its URL and fills the request fields.
  void SetHttpHdr(const THttpHdr& hdr);
  std::string Url() const { return hdr_.UrlReassembled(); }

  const std::shared_ptr<ILogGroup>& LogGroup() const { return log_group_; }
  // A group (not null, not the one already set) is kept and handed to the
  // client, which logs into a "socket" child of it.
  virtual void SetLogGroup(const std::shared_ptr<ILogGroup>& group);

  const std::shared_ptr<IRTPStreamWriter>& Writer() const { return writer_; }
  void SetWriter(std::shared_ptr<IRTPStreamWriter> writer) { writer_ = std::move(writer); }
  // Ends writing on the writer and releases it.
  void CloseBuffer();

  // The whole stream, inflated when the answer was "gzip" encoded, into
  // out: bdOk, or bdTooLarge when it is (or inflates to) more than
  // MaxBodySize (InflateLimit() without one), bdCorrupt when it does not
  // inflate; out then holds what fitted or inflated, and the failure is
  // logged. bdOk with nothing without a writer.
  TBodyDecode DecodeBuffer(std::string& out);
  // DecodeBuffer's out, whatever the outcome.
  std::string AsDecodedBuffer();
  std::string AsDecodedBufferString() { return AsDecodedBuffer(); }
  // size bytes at offset (fewer when the stream holds fewer); false without a writer.
  bool ReadBuffer(std::string& buffer, int32_t size, int64_t offset);

  // Logs the sent and the received header.
  void AddHdrInLog();
  // The message for a request-done error number.
  static std::string NetworkErrorText(int code);

  // ---- timers (tests drive them) ---------------------------------------------
  TTimerSync& RestartTimer() { return restart_timer_; }
  TTimerSyncTimeout& TimeoutWatch() { return watchdog_; }
  // The watchdog's clock (the system tick count by default).
  void SetClock(TTickSource clock) { watchdog_.SetClock(std::move(clock)); }

 protected:
  virtual void DoFatalError();
  virtual void DoDownloadFinish();

 private:
  bool LogMsg(Tlog_kind kind, std::string_view text) const;
  // LogMsg of Format(fmt, args...); without a log group nothing is formatted.
  template <typename... A>
  void LogFmt(Tlog_kind kind, std::string_view fmt, const A&... args) const {
    if (log_group_) log_group_->AddLog(kind, Format(fmt, args...));
  }
  void LogException(std::string_view context, const std::exception& e) const;
  // Calls an owner's event; an exception it raises is logged, never passed on.
  void Notify(const TClientNotifyEvent& event, std::string_view name);

  void StartTimeoutWatch();
  void StopTimeoutWatch();
  void UpdateContentRange(TStringList* headers);
  void UpdateContentLength(int64_t length);
  void StopClientIfBusy();

  void HandleBeforeHeaderSend(TStringList& headers);
  void HandleHeaderEnd();
  void HandleDocData(std::string& data);
  void HandleLocationChange(const std::string& location);
  void HandleLocationChangeExceeded(int count);
  void HandleRequestDone(int error);

  // A 206 answer carries the range asked for; content_range: its header
  // value, range: that value read.
  bool PartialAnswerFits(std::string& content_range, TContentRange& range) const;
  // Drops the answer just headed and starts the download again from the
  // first byte without ranges.
  void RestartFromTheFirstByte(const std::string& content_range);

  void FinishRequest();
  bool CheckDownloadComplete();
  void RestartAfterStatus(int status);
  void ScheduleRestart();
  void RestartTimerTick();
  bool DoRestart();
  void TimeoutWatchExpired();
  // Reads the whole stream through the writer's reader side.
  bool ReadAll(std::string& out);

  std::unique_ptr<THttpClientBase> cli_;
  bool started_ = false;
  bool done_ = false;
  bool restarting_ = false;
  bool stop_requested_ = false;
  int32_t restarted_count_ = 0;
  int64_t content_length_ = 0;
  bool can_receive_data_ = false;
  int32_t bytes_injected_count_ = 0;
  int32_t socket_error_code_ = 0;
  std::string last_pkt_data_;
  int64_t data_written_ = 0;
  std::shared_ptr<ILogGroup> log_group_;
  THttpHdr hdr_;
  std::shared_ptr<IRTPStreamWriter> writer_;
  TStringList hdr_sent_, hdr_received_;
  TTimerSync restart_timer_;
  TTimerSyncTimeout watchdog_;
  bool resuming_ = false;
  bool len_updated_ = false;
  std::string url_location_;

  bool range_requested_ = false;  // the current request asked for a range
  int64_t requested_begin_ = -1;  // its first byte, -1 for none (or a suffix range)
  int64_t requested_end_ = -1;    // its last byte, -1 for open
  int64_t resource_total_ = -1;   // the resource's length as an answer of this download gave it
  bool body_too_large_ = false;
  bool in_fatal_error_ = false;   // DoFatalError reports the finish itself
  uint64_t start_serial_ = 0;     // tells a Start made from inside an event apart
};

}  // namespace qel
