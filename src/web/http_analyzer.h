#pragma once
// THttpAnalyzer: the one-shot front end of the download client. Given a URL
// and a kind of request it fetches the answer into memory (or only its
// header), inflates a gzip body, and reports the end once through OnFinish
// with a status, the final HTTP code and, on failure, an error text. It also
// sends forms as "application/x-www-form-urlencoded" POSTs.
//
// The answer is read into memory, so it is bounded: a body (or what a gzip
// body inflates to) longer than MaxDataSize ends the request as AZ_ERROR
// without reading the rest, and a gzip body that does not inflate is an
// AZ_ERROR too, never a finished request with part of a body.
//
// Failed attempts are retried by the client up to RetryCount times (20 by
// default) before the end is reported; RetryCount 0 makes one attempt only,
// which then ends within TimeoutSeconds of its last progress (plus the
// watchdog's check period of half a second). A caller bound to a deadline
// sets both.
//
// Thread rules: as the download client's: one thread with a Qt event loop
// (the GUI thread); OnFinish runs there, possibly before AnalyseUrl returns.
// The analyzer may be reused from inside OnFinish, not destroyed there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/log_interfaces.h"
#include "rtl/memory_stream.h"
#include "rtl/string_list.h"
#include "web/http_client_qel.h"
#include "web/http_header.h"

namespace qel {

enum TAnalyzeStatus : uint8_t { AZ_UNKNOWN, AZ_ERROR, AZ_FINISH };

// The largest answer an analyzer keeps unless its caller sets another.
inline constexpr int64_t kAnalyzerMaxDataSize = 16 * 1024 * 1024;

enum TAnalyzeType : uint8_t {
  AT_UNKNOWN,
  AT_SIMPLE_GET,  // the header only
  AT_GET_DATA,
  AT_POST_DATA,
};

class THttpAnalyzer;
using TAnalyzerNotifyEvent = std::function<void(THttpAnalyzer& Sender)>;

class THttpAnalyzer {
 public:
  THttpAnalyzer();
  virtual ~THttpAnalyzer();
  THttpAnalyzer(const THttpAnalyzer&) = delete;
  THttpAnalyzer& operator=(const THttpAnalyzer&) = delete;

  // Starts the request of a_url; async false blocks (letting messages run)
  // until the request has ended. An invalid URL reports AZ_ERROR "Url is not
  // valid" through OnFinish at once and gives false; false also when the
  // client could not start (nothing reported then). True otherwise.
  bool AnalyseUrl(const std::string& a_url, TAnalyzeType an_t, bool async);
  // Posts the name=value lines as a form (see BuildFormPostBody). False, with
  // nothing sent, for a null or empty list or an empty body.
  bool PostHttpData(const std::string& aUrl, const TStringList* SL);
  // Stops the request; the end is reported as for any other request.
  bool Abort() { return cli_->Stop(); }

  // "name=<value percent-encoded as UTF-8>&" per line, then "Submit=Submit"
  // unless the text already holds "Submit" (case-sensitive, anywhere).
  static std::string BuildFormPostBody(const TStringList& SL);

  std::string Url() const { return cli_->Url(); }
  // The decoded body of the last finished GET or POST, read as Windows-1252.
  std::string RcvdBufferAsString() const;
  // The decoded body as received.
  const std::string& RcvdBuffer() const { return rcvd_data_cache_; }
  bool Done() const { return cli_->Done(); }
  bool Pending() const { return cli_->Downloading(); }

  int32_t TimeoutSeconds() const { return cli_->TimeoutSecond; }
  void SetTimeoutSeconds(int32_t seconds) { cli_->TimeoutSecond = seconds; }
  int32_t RetryCount() const { return cli_->MaxReconnectCount; }
  void SetRetryCount(int32_t count) { cli_->MaxReconnectCount = count; }
  // The most bytes an answer may have, raw and decoded (kAnalyzerMaxDataSize
  // unless set; a value below 1 sets that default again). From the next
  // request on.
  int64_t MaxDataSize() const { return max_data_size_; }
  void SetMaxDataSize(int64_t bytes) { max_data_size_ = bytes > 0 ? bytes : kAnalyzerMaxDataSize; }

  THttpHdr& HttpHdr() { return cli_->HttpHdr(); }
  void SetHttpHdr(const THttpHdr& hdr) { cli_->SetHttpHdr(hdr); }

  TAnalyzeStatus Status() const { return status_; }
  TAnalyzeType AnalyzeType() const { return analyze_type_; }
  int32_t FinalHttpCode() const { return final_http_code_; }
  const std::string& LastError() const { return last_error_; }
  TAnalyzerNotifyEvent OnFinish;

  const std::shared_ptr<ILogGroup>& Log() const { return log_; }
  // Kept; handed to the client at the next AnalyseUrl.
  virtual void SetLog(const std::shared_ptr<ILogGroup>& group) { log_ = group; }

  // The download client, owned.
  THttpClientQel& HttpCli() { return *cli_; }
  const THttpClientQel& HttpCli() const { return *cli_; }

 private:
  void HttpCliHdrReceived(THttpClientQel& sender, int64_t content_len, bool& cancel);
  void HttpCliDownloadFinish(THttpClientQel& sender);
  // The decoded body into the cache; how it decoded.
  TBodyDecode FillRcvdDataCache();
  void DoFinish(TAnalyzeStatus status, const std::string& text);

  // Declared before the client: the client's writer sits on it.
  TMemoryStream rcv_buffer_;
  std::unique_ptr<THttpClientQel> cli_;
  TAnalyzeStatus status_ = AZ_UNKNOWN;
  TAnalyzeType analyze_type_ = AT_UNKNOWN;
  int32_t final_http_code_ = 0;
  // The client gave the download up (its restarts ran out): whatever status
  // it last saw, the answer is incomplete.
  bool gave_up_ = false;
  std::string last_error_;
  std::string rcvd_data_cache_;
  int64_t max_data_size_ = kAnalyzerMaxDataSize;
  std::shared_ptr<ILogGroup> log_;
};

}  // namespace qel
