#include "web/http_analyzer.h"

#include "rtl/codepage.h"
#include "rtl/format.h"
#include "web/rtp_stream.h"
#include "web/url_utils.h"

namespace qel {

namespace {

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Every byte but ASCII letters and digits as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

THttpAnalyzer::THttpAnalyzer() : cli_(std::make_unique<THttpClientQel>()) {}

THttpAnalyzer::~THttpAnalyzer() {
  cli_->OnDownloadFinish = nullptr;
  cli_->OnHdrReceived = nullptr;
  cli_->OnFatalError = nullptr;
  cli_->CloseBuffer();
}

bool THttpAnalyzer::AnalyseUrl(const std::string& a_url, TAnalyzeType an_t, bool async) {
  if (cli_->Started()) {
    // One request at a time: the running one keeps its buffer and its end.
    if (log_) log_->AddLog(LK_WARNING, "already started");
    return false;
  }
  analyze_type_ = an_t;
  if (!IsValidUrl(a_url)) {
    DoFinish(AZ_ERROR, "Url is not valid");
    return false;
  }
  status_ = AZ_UNKNOWN;
  final_http_code_ = 0;
  gave_up_ = false;
  last_error_.clear();
  rcvd_data_cache_.clear();
  cli_->CloseBuffer();
  rcv_buffer_.Clear();

  cli_->SetLogGroup(log_);
  THttpHdr& hdr = cli_->HttpHdr();
  hdr.UpdateUrl(a_url);
  // A GET after a POST on the same analyzer must not post the old form again.
  if (an_t == AT_SIMPLE_GET || an_t == AT_GET_DATA) hdr.HttpOUT().HttpMethodOut = METHOD_GET;

  cli_->OnDownloadFinish = [this](THttpClientQel& sender) { HttpCliDownloadFinish(sender); };
  cli_->OnHdrReceived = [this](THttpClientQel& sender, int64_t content_len, bool& cancel) {
    HttpCliHdrReceived(sender, content_len, cancel);
  };
  // The finish that follows reports.
  cli_->OnFatalError = [this](THttpClientQel&) { gave_up_ = true; };
  cli_->Async = async;
  // Only the header of a simple hit is read, whatever length it announces.
  cli_->MaxBodySize = an_t == AT_SIMPLE_GET ? 0 : max_data_size_;

  const std::shared_ptr<IRTPStream> stream = NewRtpStream(&rcv_buffer_, false);
  cli_->SetWriter(std::dynamic_pointer_cast<IRTPStreamWriter>(stream));
  cli_->Init2();
  return cli_->Start();
}

bool THttpAnalyzer::PostHttpData(const std::string& aUrl, const TStringList* SL) {
  if (!SL || SL->Empty()) return false;
  const std::string body = BuildFormPostBody(*SL);
  if (body.empty()) return false;
  THttpOUT& out = cli_->HttpHdr().HttpOUT();
  out.SetDataBody(body);
  out.HttpMethodOut = METHOD_POST;
  cli_->HttpCliBase().ContentTypePost = "application/x-www-form-urlencoded";
  return AnalyseUrl(aUrl, AT_POST_DATA, true);
}

std::string THttpAnalyzer::BuildFormPostBody(const TStringList& SL) {
  std::string body;
  for (int i = 0; i < SL.Count(); ++i) {
    // The name goes out as it is, in the 8-bit code page the body is sent in.
    body += Format("%s=%s&", Utf8ToAnsi(SL.Names(i)), PercentEncode(SL.ValueFromIndex(i)));
  }
  if (body.find("Submit") == std::string::npos) body += "Submit=Submit";
  return body;
}

std::string THttpAnalyzer::RcvdBufferAsString() const { return AnsiToUtf8(rcvd_data_cache_); }

void THttpAnalyzer::HttpCliHdrReceived(THttpClientQel& sender, int64_t, bool& cancel) {
  final_http_code_ = sender.HttpCliBase().StatusCode();
  if (analyze_type_ == AT_SIMPLE_GET) cancel = true;
}

void THttpAnalyzer::HttpCliDownloadFinish(THttpClientQel& sender) {
  switch (analyze_type_) {
    case AT_SIMPLE_GET:
      DoFinish(AZ_FINISH, "Simple hit finished");
      break;
    case AT_GET_DATA:
    case AT_POST_DATA: {
      const TBodyDecode decoded = FillRcvdDataCache();
      const std::string too_large = Format("Answer larger than %d bytes", max_data_size_);
      if (sender.BodyTooLarge() || decoded == TBodyDecode::bdTooLarge) {
        rcvd_data_cache_.clear();
        DoFinish(AZ_ERROR, too_large);
      } else if (sender.HttpCliBase().StatusCode() != 200) {
        DoFinish(AZ_ERROR, sender.HttpCliBase().ReasonPhrase());
      } else if (gave_up_) {
        // A 200 answer cut short is no answer; its reason phrase would read "OK".
        DoFinish(AZ_ERROR, "Download incomplete");
      } else if (decoded == TBodyDecode::bdCorrupt) {
        // Part of a body is not the answer either.
        rcvd_data_cache_.clear();
        DoFinish(AZ_ERROR, "Answer not decodable (gzip)");
      } else {
        DoFinish(AZ_FINISH, "Request done");
      }
      break;
    }
    case AT_UNKNOWN:
      break;
  }
}

TBodyDecode THttpAnalyzer::FillRcvdDataCache() {
  rcvd_data_cache_.clear();
  TBodyDecode decoded = TBodyDecode::bdOk;
  const std::shared_ptr<IRTPStreamWriter>& writer = cli_->Writer();
  if (writer && writer->size() > 0) {
    writer->flush_write_cache();
    writer->write_end();
    decoded = cli_->DecodeBuffer(rcvd_data_cache_);
    rcv_buffer_.Clear();
  }
  cli_->CloseBuffer();
  return decoded;
}

void THttpAnalyzer::DoFinish(TAnalyzeStatus status, const std::string& text) {
  if (log_) log_->AddLog(LK_DEBUG, text);
  status_ = status;
  if (status == AZ_ERROR) last_error_ = text;
  if (OnFinish) {
    const TAnalyzerNotifyEvent handler = OnFinish;
    handler(*this);
  }
}

}  // namespace qel
