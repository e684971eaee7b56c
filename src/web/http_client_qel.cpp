#include "web/http_client_qel.h"

#include <algorithm>
#include <exception>

#include "common/byte_utils.h"
#include "rtl/format.h"
#include "rtl/strings.h"
#include "web/url_utils.h"

namespace qel {

namespace {

// How long a read of the stream waits for bytes that are not there yet. The
// client only reads what it wrote itself, so a missing byte is a hole that
// will not fill: waiting longer (or in proportion to the size) helps nothing.
constexpr uint32_t kReadTimeoutMs = 5000;

std::string Decimal(int64_t value) { return value < 0 ? std::string() : std::to_string(value); }

}  // namespace

THttpClientQel::THttpClientQel() : cli_(std::make_unique<THttpClientBase>()) {
  restart_timer_.SetEnabled(false);
  restart_timer_.OnTimer = [this](TTimerSync&) { RestartTimerTick(); };
  hdr_sent_.NameValueSeparator = ':';
  hdr_received_.NameValueSeparator = ':';
  Init2();
}

THttpClientQel::~THttpClientQel() {
  restart_timer_.SetEnabled(false);
  watchdog_.Stop();
  // No event of the base client may reach a half-destroyed download.
  cli_->OnRequestDone = nullptr;
  cli_->OnDocBuffer = nullptr;
  cli_->OnHeaderEnd = nullptr;
  cli_->OnBeforeHeaderSend = nullptr;
  cli_->OnLocationChange = nullptr;
  cli_->OnLocationChangeExceeded = nullptr;
  CloseBuffer();
}

void THttpClientQel::Init2() {
  content_length_ = 0;
  data_written_ = 0;
  bytes_injected_count_ = 0;
  restarted_count_ = 0;
  url_location_.clear();
  // A length learned by the previous download would let a truncated body
  // of this one pass the size check.
  len_updated_ = false;
  resource_total_ = -1;
  body_too_large_ = false;
  hdr_sent_.Clear();
}

bool THttpClientQel::LogMsg(Tlog_kind kind, std::string_view text) const {
  if (!log_group_) return false;
  log_group_->AddLog(kind, text);
  return true;
}

void THttpClientQel::LogException(std::string_view context, const std::exception& e) const {
  if (log_group_) log_group_->add_exception_context(context, e);
}

void THttpClientQel::Notify(const TClientNotifyEvent& event, std::string_view name) {
  if (!event) return;
  try {
    const TClientNotifyEvent handler = event;  // it may replace itself
    handler(*this);
  } catch (const std::exception& e) {
    LogException(std::string("raised in THttpClientQel.") + std::string(name), e);
  }
}

void THttpClientQel::SetHttpHdr(const THttpHdr& hdr) {
  hdr_.Assign(hdr);
  cli_->URL = hdr_.UrlReassembled();
  hdr_.HttpOUT().FillHttpcli(cli_.get());
}

void THttpClientQel::SetLogGroup(const std::shared_ptr<ILogGroup>& group) {
  // The same group again would only grow another "socket" child in it.
  if (!group || group == log_group_) return;
  log_group_ = group;
  cli_->SetLog(group);
}

void THttpClientQel::CloseBuffer() {
  if (!writer_) return;
  const std::shared_ptr<IRTPStreamWriter> writer = std::move(writer_);
  writer_.reset();
  writer->write_end();
}

double THttpClientQel::ReadPercent() const {
  if (data_written_ > 0 && content_length_ > 0)
    return static_cast<double>(data_written_) / static_cast<double>(content_length_) * 100.0;
  return 0.0;
}

std::string THttpClientQel::NetworkErrorText(int code) {
  try {
    return HttpErrorText(code);
  } catch (...) {
    return "Unknown (exception)";
  }
}

void THttpClientQel::StopClientIfBusy() {
  if (cli_->State() != httpReady) cli_->Stop();
}

// ---- start and stop -------------------------------------------------------------

bool THttpClientQel::Start() {
  try {
    if (started_ && !restarting_) {
      LogMsg(LK_WARNING, "already started");
      return false;
    }
    if (cli_->State() != httpReady) {
      LogMsg(LK_WARNING, "HTTP client not synchronized with socket state: forcing to abort previous socket");
      cli_->Stop();
    }
    // A fresh start after a finished download is attempt 1 as the very first
    // one is, so the restart limit means the same every time.
    if (done_) {
      restarted_count_ = 0;
      body_too_large_ = false;
    }
    if (!resuming_) ++restarted_count_;
    done_ = false;

    cli_->URL = hdr_.UrlReassembled();
    if (!IsValidUrl(cli_->URL)) {
      LogFmt(LK_ERROR, "invalid url: %s", cli_->URL);
      return false;
    }
    LogMsg(LK_INFO, "starting...");
    LogMsg(LK_DEBUG, cli_->URL);

    ++start_serial_;
    started_ = true;
    done_ = false;
    restarting_ = false;
    stop_requested_ = false;
    can_receive_data_ = false;
    resuming_ = false;

    cli_->TimeoutMs = (TimeoutSecond + 5) * 1000;
    cli_->MaxBodyBytes = std::max<int64_t>(MaxBodySize, 0);
    cli_->OnRequestDone = [this](THttpRequest, int error) { HandleRequestDone(error); };
    cli_->OnDocBuffer = [this](std::string& data) { HandleDocData(data); };
    cli_->OnLocationChange = [this](const std::string& location) { HandleLocationChange(location); };
    cli_->OnBeforeHeaderSend = [this](const std::string&, TStringList& headers) { HandleBeforeHeaderSend(headers); };
    cli_->OnHeaderEnd = [this] { HandleHeaderEnd(); };
    cli_->OnLocationChangeExceeded = [this](int count) { HandleLocationChangeExceeded(count); };

    UpdateContentRange(nullptr);
    StartTimeoutWatch();
    THttpRequest method;
    switch (hdr_.HttpOUT().HttpMethodOut) {
      case METHOD_GET:
        method = httpGET;
        break;
      case METHOD_POST:
        method = httpPOST;
        break;
      default:
        started_ = false;
        StopTimeoutWatch();
        return false;
    }
    const uint64_t serial = start_serial_;
    if (!cli_->Start(method, hdr_.HttpOUT().RawBody(), Async)) {
      // Nothing was started, so no request-done will ever end this one.
      if (serial == start_serial_ && !done_) {
        started_ = false;
        StopTimeoutWatch();
      }
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogException("Raised in Start", e);
    return false;
  }
}

bool THttpClientQel::Stop() {
  try {
    const bool restart_pending = restarting_ && restart_timer_.Enabled();
    stop_requested_ = true;
    started_ = false;
    StopTimeoutWatch();
    const uint64_t serial = start_serial_;
    cli_->Stop();  // an open request ends here, and its request-done finishes the download
    // A handler may have started the next download meanwhile: its writer stays.
    if (serial == start_serial_) {
      CloseBuffer();
      if (restart_pending) {
        // No request is open that could report the end.
        restart_timer_.SetEnabled(false);
        restarting_ = false;
        if (!in_fatal_error_) DoDownloadFinish();
      }
    }
    LogMsg(LK_INFO, "stop");
    return true;
  } catch (const std::exception& e) {
    LogException("Raised in Stop", e);
    return false;
  }
}

bool THttpClientQel::Resume() {
  LogMsg(LK_DEBUG, "resuming...");
  resuming_ = true;
  return Start();
}

void THttpClientQel::PrepareResume() {
  stop_requested_ = false;
  done_ = false;
}

// ---- watchdog -------------------------------------------------------------------

void THttpClientQel::StartTimeoutWatch() {
  watchdog_.SetInterval(500);
  watchdog_.OnTimeout = [this](TTimerSyncTimeout&) { TimeoutWatchExpired(); };
  watchdog_.Start(TimeoutSecond * 1000);
}

void THttpClientQel::StopTimeoutWatch() { watchdog_.Stop(); }

void THttpClientQel::TimeoutWatchExpired() {
  if (!started_ || done_ || restarting_) return;
  if (CheckDownloadComplete()) return;
  LogFmt(LK_WARNING, "socket timeout %ds (%f%%)", TimeoutSecond, ReadPercent());
  // After the last attempt the download has ended: nothing left to watch.
  if (RequestRestart(MaxReconnectCount)) watchdog_.Start(TimeoutSecond * 1000);
}

// ---- ranges and lengths -------------------------------------------------------------

void THttpClientQel::UpdateContentRange(TStringList* headers) {
  if (headers) {
    const int i = headers->IndexOfName("Content-Range");
    if (i >= 0) headers->Delete(i);
  }
  if ((StartOffset != 0 || EndOffset != 0) && ResumeSupported) {
    int64_t range_begin = StartOffset + data_written_;
    int64_t range_end = EndOffset;
    if (OnContentRangeUpdate) OnContentRangeUpdate(*this, range_begin, range_end);
    cli_->RangeBegin = Decimal(range_begin);
    cli_->RangeEnd = Decimal(range_end);
  } else {
    // A range left from an earlier request must not go out with this one.
    cli_->RangeBegin.clear();
    cli_->RangeEnd.clear();
  }
}

void THttpClientQel::UpdateContentLength(int64_t length) {
  len_updated_ = true;
  content_length_ = length;
  hdr_.HttpIN().ContentLength = length;
  if (log_group_) LogFmt(LK_DEBUG, "length: %s (%d B)", FormatByteSize(3, length), length);
  if (!ResumeSupported && length > 0) {
    StartOffset = 0;
    EndOffset = length - 1;
  }
}

// ---- events of the base client -------------------------------------------------------

void THttpClientQel::HandleBeforeHeaderSend(TStringList& headers) {
  hdr_.HttpOUT().FillMissingHttpSockHeader(&headers);
  UpdateContentRange(&headers);
  range_requested_ = !cli_->RangeBegin.empty() || !cli_->RangeEnd.empty();
  const auto number = [](const std::string& text) {
    int64_t n = -1;
    return !text.empty() && TryStrToInt64(text, n) && n >= 0 ? n : int64_t{-1};
  };
  requested_begin_ = number(cli_->RangeBegin);
  requested_end_ = number(cli_->RangeEnd);
  if (hdr_sent_.Empty()) {
    hdr_sent_ = headers;
  }
}

void THttpClientQel::HandleHeaderEnd() {
  can_receive_data_ = false;
  hdr_received_ = cli_->RcvdHeader();
  const int status = cli_->StatusCode();
  switch (status) {
    case 200:
    case 206: {
      std::string content_range;
      TContentRange range;
      if (status == 206 && !PartialAnswerFits(content_range, range)) {
        RestartFromTheFirstByte(content_range);
        return;
      }
      if (status == 206 && range.total >= 0) resource_total_ = range.total;
      can_receive_data_ = true;
      if (status == 200 && StartOffset + data_written_ != 0) {
        // A whole body (the range was ignored, or none was sent): it starts at
        // the first byte of the resource, not behind what an earlier attempt
        // wrote, and its length is the resource's.
        const bool discarded = data_written_ > 0;
        data_written_ = 0;
        bytes_injected_count_ = 0;
        StartOffset = 0;
        len_updated_ = false;
        if (discarded) Notify(OnDownloadAgain, "OnDownloadAgain");
      }
      if (!len_updated_) UpdateContentLength(cli_->ContentLength());
      if (status == 200) resource_total_ = cli_->ContentLength();
      break;
    }
    case 302:
      if (!cli_->Location().empty()) url_location_ = cli_->Location();
      return;
    case 416: {
      LogMsg(LK_WARNING, "HTTP Error 416 Requested Range not satisfiable");
      ResumeSupported = false;
      bool cancel = false;
      if (OnHttp416Detected) OnHttp416Detected(*this, cancel);
      if (cancel) {
        LogMsg(LK_WARNING, "cancel requested on 416 detected");
        Stop();
        return;
      }
      break;
    }
    default:
      break;
  }
  bool cancel = false;
  if (OnHdrReceived) OnHdrReceived(*this, cli_->ContentLength(), cancel);
  if (cancel) {
    LogMsg(LK_DEBUG, "cancel requested on header received");
    Stop();
  }
}

namespace {

// The one Content-Range of a header; false when there is none or more than one.
bool OneContentRange(const TStringList& lines, std::string& value) {
  int found = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    if (!SameText(Trim(lines.Names(i)), "Content-Range")) continue;
    value = Trim(lines.ValueFromIndex(i));
    ++found;
  }
  return found == 1;
}

}  // namespace

bool THttpClientQel::PartialAnswerFits(std::string& content_range, TContentRange& r) const {
  if (!OneContentRange(cli_->RcvdHeader(), content_range) || !ParseContentRange(content_range, r)) return false;
  // Without a range asked for, the next byte to store is the one expected;
  // a suffix range ("the last n bytes") names no first byte to compare.
  const bool suffix = range_requested_ && requested_begin_ < 0;
  const int64_t expected = range_requested_ ? requested_begin_ : StartOffset + data_written_;
  if (!suffix && r.first != expected) return false;
  if (requested_end_ >= 0 && r.last > requested_end_) return false;
  const int64_t length = cli_->ContentLength();
  if (length >= 0 && length != r.Size()) return false;
  return resource_total_ < 0 || r.total < 0 || r.total == resource_total_;
}

void THttpClientQel::RestartFromTheFirstByte(const std::string& content_range) {
  LogFmt(LK_WARNING, "206 answer with Content-Range \"%s\" does not fit the range asked for (%s-%s): "
                            "starting again from the first byte",
                            content_range, Decimal(requested_begin_), Decimal(requested_end_));
  can_receive_data_ = false;
  // The server's ranges cannot be trusted any more: the whole resource, as
  // after a 200 to a range.
  ResumeSupported = false;
  // What was stored goes (the restart tells the owner, OnDownloadAgain).
  data_written_ = 0;
  bytes_injected_count_ = 0;
  StartOffset = 0;
  len_updated_ = false;
  resource_total_ = -1;
  // The request ends here unread (its end, an abort, restarts nothing by itself).
  const uint64_t serial = start_serial_;
  cli_->Abort();
  if (serial == start_serial_ && !done_ && !stop_requested_) RequestRestart(MaxReconnectCount);
}

void THttpClientQel::HandleDocData(std::string& data) {
  try {
    watchdog_.RefreshTimeout();
    if (data.empty() || !started_ || done_ || !can_receive_data_ || !writer_) return;
    // The packet is kept as it came without a copy: the transport fills the
    // previous packet's buffer next.
    last_pkt_data_.swap(data);
    if (OnData) {
      std::string out;
      OnData(*this, last_pkt_data_, out);
      if (!out.empty()) {
        const int64_t change = static_cast<int64_t>(out.size()) - static_cast<int64_t>(last_pkt_data_.size());
        last_pkt_data_ = std::move(out);
        bytes_injected_count_ += static_cast<int32_t>(change);
        LogFmt(LK_DEBUG, "%d bytes injected in network packet", change);
      }
    }
    if (MaxBodySize > 0 && data_written_ + static_cast<int64_t>(last_pkt_data_.size()) > MaxBodySize) {
      // Parts of earlier attempts count too; the request's end gives the download up.
      can_receive_data_ = false;
      cli_->FailRequest(HTTP_ERR_BODY_TOO_LARGE);
      return;
    }
    size_t done = 0;
    while (done < last_pkt_data_.size()) {
      const auto piece = static_cast<int32_t>(std::min<size_t>(last_pkt_data_.size() - done, 1u << 30));
      const int32_t written = writer_->Write(last_pkt_data_.data() + done, piece, StartOffset + data_written_);
      if (written > 0) data_written_ += written;
      if (written != piece) {
        // What follows would land behind a hole: take nothing more of this
        // answer; the size check then asks for the rest again.
        can_receive_data_ = false;
        LogFmt(LK_ERROR, "unable to store the received data at %d", StartOffset + data_written_);
        return;
      }
      done += static_cast<size_t>(written);
    }
  } catch (const std::exception& e) {
    LogException("Raised in DoGETDocData", e);
  }
}

void THttpClientQel::HandleLocationChange(const std::string& location) {
  LogFmt(LK_WARNING, "location changed to: %s", location);
  if (ResumeSupported) UpdateContentRange(nullptr);
}

void THttpClientQel::HandleLocationChangeExceeded(int count) {
  LogFmt(LK_ERROR, "Location change exceeded: %d", count);
  DoFatalError();
}

void THttpClientQel::HandleRequestDone(int error) {
  if (done_) return;
  if (stop_requested_) {
    if (!in_fatal_error_) DoDownloadFinish();
    return;
  }
  socket_error_code_ = error & 0xFFFF;
  const int status = cli_->StatusCode();
  if (error == HTTP_ERR_BODY_TOO_LARGE) {
    // Asking again would only bring the same answer.
    body_too_large_ = true;
    LogFmt(LK_ERROR, "answer larger than %d bytes: download given up", MaxBodySize);
    DoFatalError();
    return;
  }
  if (error == 0) {
    LogFmt(LK_DEBUG, "request done: %d", status);
    switch (status) {
      case 0:
        break;
      case 200:
      case 206:
        FinishRequest();
        break;
      case 503:
        if (TimerRestartSecond < 90) TimerRestartSecond *= 2;
        RestartAfterStatus(status);
        break;
      default:
        if (!CheckDownloadComplete()) RestartAfterStatus(status);
        break;
    }
    return;
  }
  if (status != 404) {
    // The transfer failed on the way.
    if (!CheckDownloadComplete()) {
      LogFmt(LK_ERROR, "%s (socket error %d, HTTP code %d)", NetworkErrorText(error), error, status);
      RequestRestart(MaxReconnectCount);
    }
    return;
  }
  // The connection could not be made (or the request was aborted).
  if (error == HTTP_ERR_ABORTED) return;
  if (error == WSANO_DATA) {
    LogMsg(
        LK_WARNING,
        "The requested name is valid, but no data of the requested type was found (probably no internet connection)");
  } else {
    LogFmt(LK_ERROR, "%s (socket error %d, HTTP code %d)", NetworkErrorText(error), error, status);
  }
  RequestRestart(MaxReconnectCount);
}

void THttpClientQel::RestartAfterStatus(int status) {
  LogFmt(LK_ERROR, "HTTP status error, will be restarted: %d -> %s", status, cli_->ReasonPhrase());
  RequestRestart(MaxReconnectCount);
}

// ---- the end of a request ----------------------------------------------------------------

void THttpClientQel::FinishRequest() {
  if (writer_) writer_->flush_write_cache();
  // A body the server announced as empty is all there is to it.
  if (data_written_ <= 0 && len_updated_ && content_length_ == 0) {
    DoDownloadFinish();
    return;
  }
  if (!CheckDownloadComplete()) RequestRestart(MaxReconnectCount);
}

bool THttpClientQel::CheckDownloadComplete() {
  if (data_written_ <= 0) {
    LogMsg(LK_DEBUG, "No data have been received");
    return false;
  }
  const int64_t size = OverallPartSize();
  bool complete = size <= 0 || size == data_written_;
  if (!complete) {
    if (size < data_written_) {
      LogFmt(LK_WARNING, "Part size bigger than the original: %f%%", ReadPercent());
      complete = true;
      LogMsg(LK_DEBUG, "part size bigger than original, will be considered as finished");
    } else {
      LogFmt(LK_WARNING, "Part size smaller than the original: %f%%", ReadPercent());
    }
  }
  if (!complete) {
    if (ResumeSupported) {
      LogFmt(LK_DEBUG, "Resume supported, will try to download from previous position (%f%%)", ReadPercent());
    } else {
      data_written_ = 0;
    }
  }
  if (complete) DoDownloadFinish();
  return complete;
}

// ---- restarts ------------------------------------------------------------------------------

bool THttpClientQel::RequestRestart(int32_t max_reconnect) {
  StopClientIfBusy();
  if (max_reconnect < restarted_count_) {
    LogFmt(LK_ERROR, "Restart limit exceeded, already tried %d times", restarted_count_);
    DoFatalError();
    restarting_ = false;
    return false;
  }
  stop_requested_ = false;
  restarting_ = true;
  MaxReconnectCount = max_reconnect;
  watchdog_.RefreshTimeout();
  ScheduleRestart();
  return true;
}

void THttpClientQel::ScheduleRestart() {
  restart_timer_.SetInterval(TimerRestartSecond * 1000);
  restart_timer_.OnTimer = [this](TTimerSync&) { RestartTimerTick(); };
  restart_timer_.SetEnabled(true);
  LogFmt(LK_INFO, "download will restart in %d seconds (try %d/%d)...", TimerRestartSecond, restarted_count_,
                         MaxReconnectCount);
}

void THttpClientQel::RestartTimerTick() {
  restart_timer_.SetEnabled(false);
  DoRestart();
}

bool THttpClientQel::DoRestart() {
  watchdog_.RefreshTimeout();
  if (stop_requested_) {
    LogMsg(LK_DEBUG, "unable to restart as stop has been requested");
    return false;
  }
  StopClientIfBusy();
  if (!ResumeSupported) {
    LogMsg(LK_DEBUG, "File not completed, do not support resume: retrying again");
    Notify(OnDownloadAgain, "OnDownloadAgain");
    data_written_ = 0;
    bytes_injected_count_ = 0;
  }
  LogMsg(LK_DEBUG, "restarting download...");
  restarting_ = true;
  if (Start()) return true;
  // Nothing runs that could end the download any more.
  if (!done_ && !started_) DoFatalError();
  return false;
}

// ---- the end of a download ------------------------------------------------------------------

void THttpClientQel::DoDownloadFinish() {
  if (done_) return;
  done_ = true;
  started_ = false;
  StopTimeoutWatch();
  if (writer_) writer_->flush_write_cache();
  if (!stop_requested_ && data_written_ > 0) {
    if (content_length_ > 0) {
      if (OverallPartSize() == data_written_) {
        LogMsg(LK_IMPORTANT, "done: size OK");
      } else {
        LogFmt(LK_WARNING, "done: size ERROR (written=%d, total=%d)", data_written_, OverallPartSize());
      }
    } else {
      LogMsg(LK_DEBUG, "unable to check size");
    }
  }
  Notify(OnDownloadFinish, "OnDownloadFinish");
}

void THttpClientQel::DoFatalError() {
  // The owner hears of the error before the end, also when stopping the
  // open request reports that end on the way.
  const bool outer = in_fatal_error_;
  in_fatal_error_ = true;
  Stop();
  Notify(OnFatalError, "OnFatalError");
  in_fatal_error_ = outer;
  DoDownloadFinish();
}

// ---- reading back -----------------------------------------------------------------------------

bool THttpClientQel::ReadAll(std::string& out) {
  out.clear();
  const auto reader = std::dynamic_pointer_cast<IRTPStreamReader>(writer_);
  if (!reader) return false;
  const int64_t size = reader->size();
  if (size <= 0) return true;
  out.resize(static_cast<size_t>(size));
  int64_t got = 0;
  while (got < size) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(size - got, int64_t{1} << 30));
    const int32_t n = reader->Read(out.data() + got, want, got, kReadTimeoutMs);
    if (n <= 0) break;
    got += n;
  }
  out.resize(static_cast<size_t>(got));
  return true;
}

TBodyDecode THttpClientQel::DecodeBuffer(std::string& out) {
  out.clear();
  if (!writer_) return TBodyDecode::bdOk;
  writer_->flush_write_cache();
  std::string raw;
  if (!ReadAll(raw) || raw.empty()) return TBodyDecode::bdOk;
  const auto limit = static_cast<size_t>(MaxBodySize > 0 ? MaxBodySize : static_cast<int64_t>(InflateLimit()));
  const bool gzip = cli_->ContentEncoding() == "gzip";
  const TBodyDecode result = DecodeHttpBody(raw, cli_->ContentEncoding(), limit, out);
  if (result != TBodyDecode::bdOk && gzip) LogMsg(LK_EXCEPTION, "Raised in ZlibDecompressStream");
  if (result == TBodyDecode::bdTooLarge)
    LogFmt(LK_ERROR, "body larger than %d bytes once decoded", static_cast<int64_t>(limit));
  return result;
}

std::string THttpClientQel::AsDecodedBuffer() {
  std::string out;
  DecodeBuffer(out);
  return out;
}

bool THttpClientQel::ReadBuffer(std::string& buffer, int32_t size, int64_t offset) {
  if (!writer_) return false;
  writer_->flush_write_cache();
  buffer.assign(static_cast<size_t>(std::max<int32_t>(size, 0)), '\0');
  const auto reader = std::dynamic_pointer_cast<IRTPStreamReader>(writer_);
  if (!reader || size <= 0) return reader != nullptr;
  const int32_t n = reader->Read(buffer.data(), size, offset, kReadTimeoutMs);
  buffer.resize(static_cast<size_t>(std::max<int32_t>(n, 0)));
  return true;
}

void THttpClientQel::AddHdrInLog() {
  if (!hdr_sent_.Empty()) {
    LogMsg(LK_INFO, Trim(hdr_sent_.Text()));
  } else {
    LogMsg(LK_WARNING, "no outgoing header");
  }
  if (!hdr_received_.Empty()) {
    LogMsg(LK_INFO, Trim(hdr_received_.Text()));
  } else {
    LogMsg(LK_WARNING, "no incoming header");
  }
}

}  // namespace qel
