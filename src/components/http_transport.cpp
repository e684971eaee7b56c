/*
 * Parses response status and header lines, gives the text for error numbers, checks whether the
 * peer certificate names a host, and otherwise passes the transport's calls on to the transfer
 * object behind it. Response state lives in that transfer, so the accessors read it and the header
 * step writes it. Each header line goes through HeaderLineStep, which records and parses it, hands
 * cookies to CookieStep and raises the event last. Handlers run through the transfer's Fire.
 */
#include "components/http_transport.h"

#include <openssl/x509v3.h>

#include "components/http_curl.h"
#include "components/http_transfer.h"
#include "rtl/strings.h"

namespace qel {

using namespace http_internal;

// "HTTP/1.1 404 Not Found" gives code 404 and reason "Not Found"; "HTTP/2 200" gives 200 and an
// empty reason. The outputs are written only after the prefix test, so a refused line leaves them
// as they were.
bool ParseHttpStatusLine(std::string_view line, int32_t& code, std::string& reason) {
  if (line.substr(0, 5) != "HTTP/") return false;
  const size_t blank = line.find(' ');
  const std::string rest = blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
  const size_t after_code = rest.find(' ');
  int32_t n = 0;
  code = TryStrToInt(Trim(rest.substr(0, after_code)), n) ? n : 0;
  reason = after_code == std::string::npos ? std::string() : TrimRight(rest.substr(after_code + 1));
  return true;
}

std::string HttpErrorText(int code) {
  switch (code) {
    case HTTP_ERR_NONE:
      return "No error";
    case HTTP_ERR_ABORTED:
      return "Request aborted";
    case HTTP_ERR_HEADER_OVERFLOW:
      return "The response header is too large";
    case HTTP_ERR_BAD_RESPONSE:
      return "The server's answer is not a valid HTTP response";
    case HTTP_ERR_TOO_MANY_RELOCATIONS:
      return "Too many relocations";
    case HTTP_ERR_TLS_HANDSHAKE:
      return "The secure connection could not be established";
    case HTTP_ERR_CERTIFICATE:
      return "The server's certificate was not accepted";
    case HTTP_ERR_SEND_STREAM:
      return "The data to send could not be read";
    case HTTP_ERR_FAILED:
      return "The request failed";
    case HTTP_ERR_BODY_TOO_LARGE:
      return "The answer is larger than allowed";
    case WSAENETUNREACH:
      return "A socket operation was attempted to an unreachable network.";
    case WSAECONNABORTED:
      return "An established connection was aborted by the software in your host machine.";
    case WSAECONNRESET:
      return "An existing connection was forcibly closed by the remote host.";
    case WSAETIMEDOUT:
      return "A connection attempt failed because the connected party did not properly respond after a period "
             "of time, or established connection failed because connected host has failed to respond.";
    case WSAECONNREFUSED:
      return "No connection could be made because the target machine actively refused it.";
    case WSAEHOSTUNREACH:
      return "A socket operation was attempted to an unreachable host.";
    case WSAHOST_NOT_FOUND:
      return "No such host is known.";
    case WSANO_DATA:
      return "The requested name is valid, but no data of the requested type was found.";
    default:
      return "Unknown error " + std::to_string(code);
  }
}

// The transfer keeps a reference to this object. x_ is the last member declared, so it is made
// after the request fields and event handlers and destroyed before them.
THttpTransport::THttpTransport() : x_(std::make_unique<THttpTransfer>(*this)) {}

// Defined here because unique_ptr needs the complete THttpTransfer to delete it, and the public
// header only declares that type.
THttpTransport::~THttpTransport() = default;

Status THttpTransport::StartRequest(THttpRequest method, bool async) { return x_->StartRequest(method, async); }
void THttpTransport::Abort() { x_->Abort(); }
void THttpTransport::FailRequest(int error) { x_->FailRequest(error); }
void THttpTransport::CloseConnection() { x_->CloseConnection(); }

THttpState THttpTransport::State() const { return x_->state; }
THttpRequest THttpTransport::RequestType() const { return x_->request_type; }
int THttpTransport::StatusCode() const { return x_->status_code; }
// This and the other accessors that return references expose the transfer's live fields: later
// header lines change them, so copy a value that must last.
const std::string& THttpTransport::ReasonPhrase() const { return x_->reason_phrase; }
int64_t THttpTransport::ContentLength() const { return x_->content_length; }
const std::string& THttpTransport::ContentEncoding() const { return x_->content_encoding; }
const std::string& THttpTransport::ContentType() const { return x_->content_type; }
const std::string& THttpTransport::Location() const { return x_->location; }
const TStringList& THttpTransport::RcvdHeader() const { return x_->rcvd_header; }
const std::string& THttpTransport::LastResponse() const { return x_->last_response; }
int THttpTransport::RelocationCount() const { return x_->relocation_count; }
const std::string& THttpTransport::CurrentUrl() const { return x_->hop_url; }
long THttpTransport::PeerVerifyResult() const { return x_->peer_verify_result; }
int THttpTransport::HeaderLineCount() const { return x_->header_line_count; }
void THttpTransport::RequestCloseAfterReply() { x_->close_after_reply = true; }

// Only the first header line of a response is parsed for a status. A subclass that sets its own
// must do so after the base HeaderLineStep has handled that line, or the parse overwrites it.
void THttpTransport::SetStatus(int code, std::string reason) {
  x_->status_code = code;
  x_->reason_phrase = std::move(reason);
}

bool THttpTransport::PeerCertificateMatches(const std::string& host) const {
  auto* cert = static_cast<X509*>(x_->peer_cert);
  if (!cert || host.empty()) return false;
  std::string h = host;
  // An IPv6 host in URL form loses its brackets, "[::1]" becoming "::1", since the address check
  // takes the bare form.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // An IP address is compared with the certificate's address entries, not its DNS names. OpenSSL
  // returns 1 for a match, 0 for none and a negative number for an error, so comparing with 1
  // turns errors into a refusal.
  if (IsIpLiteral(h)) return X509_check_ip_asc(cert, h.c_str(), 0) == 1;
  // The flag still accepts "*.example.com" but rejects a wildcard inside a label, such as
  // "w*.example.com".
  return X509_check_host(cert, h.c_str(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

void THttpTransport::HeaderLineStep(const std::string& line) {
  THttpTransfer& x = *x_;
  // Counted before anything else, so the status line is number 1 and handlers calling back see the
  // current line included.
  ++x.header_line_count;
  x.last_response = line;
  x.rcvd_header.Add(line);
  if (x.header_line_count == 1) {
    if (!ParseHttpStatusLine(line, x.status_code, x.reason_phrase)) {
      // The only other first line libcurl lets through is a streaming
      // server's "ICY ...", which it reads as a success.
      x.status_code = 200;
      x.reason_phrase.clear();
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::string_view name = TrimView(std::string_view(line).substr(0, colon));
      const std::string_view value = TrimView(std::string_view(line).substr(colon + 1));
      if (SameText(name, "Content-Length")) {
        int64_t length = -1;
        // A negative or unreadable length becomes -1, the same as an absent header. When a header
        // repeats, the last one wins.
        x.content_length = TryStrToInt64(value, length) && length >= 0 ? length : -1;
      } else if (SameText(name, "Content-Encoding")) {
        x.content_encoding = value;
      } else if (SameText(name, "Content-Type")) {
        x.content_type = value;
      } else if (SameText(name, "Location")) {
        x.location = ResolveUrl(x.hop_url, std::string(value));
      } else if (SameText(name, "Set-Cookie")) {
        CookieStep(std::string(value));
      }
    }
  }
  // Raised last, so the handler already finds the parsed fields updated; for a Set-Cookie line,
  // OnCookie comes first.
  if (OnHeaderData) x.Fire([&] { OnHeaderData(line); });
}

// An override that does not call this base step suppresses OnCookie.
void THttpTransport::CookieStep(const std::string& cookie) {
  if (OnCookie) x_->Fire([&] { OnCookie(cookie); });
}

}  // namespace qel
