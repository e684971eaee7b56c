#pragma once
// THttpTransport: the program's HTTP and HTTPS client, asynchronous and
// message-driven. It runs libcurl's multi interface from the Qt event loop of
// the thread that owns it (socket notifiers and a timer), so a request never
// blocks that thread; a blocking request runs the same transfer while letting
// the thread's messages run until it ends.
//
// What a request sends is given by the public request fields; what came back
// is read from the response accessors and reported through the events, one
// header line at a time (so a caller can look at status lines such as
// "ICY 200 OK"), then the header end, the document data (de-chunked, never
// decoded), relocations, and exactly one request-done per started request.
//
// TLS goes through libcurl's OpenSSL backend: the peer's chain is verified
// against the system trust store (or CaFile), and its host name or IP address
// with OpenSSL's own checks during the handshake; the events OnSslVerifyPeer
// and OnSslHandshakeDone show what was checked. A refused certificate or a
// failed handshake ends the request with an error (never as an abort).
//
// Events are raised from the event loop, never from inside libcurl, so a
// handler may abort, start the next request or let messages run. An
// exception a handler raises is caught and passed to OnBgException. The
// order for one request hop: OnBeforeHeaderSend (before connecting), the TLS
// events of a new connection, the header lines, OnHeaderEnd, the document
// data; then OnLocationChange and the next hop, or request-done.
//
// Every transport of one thread runs on that thread's one libcurl multi
// handle, and so shares its connection cache: consecutive requests to one
// host reuse the connection, whichever transport makes them. The cache
// lives as long as the thread (on the thread of the Qt application, until
// the application object goes).
//
// Hostile answers are bounded: header lines in length and number, and the
// body by MaxBodyBytes (checked against the announced length before any
// body byte is read, and against what arrives), so a transport never holds
// more than it was told to take.
//
// The libcurl handles, the socket notifiers and the event queue live behind
// the class (http_multi.h, http_transfer.h); this header shows only what a
// caller uses. The address is read by THttpAddress (http_address.h), the
// reader every other check of an address uses too.
//
// Thread rules: create, use and destroy a transport on one thread that runs a
// Qt event loop; every event is raised on that thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/status.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"

namespace qel {

enum THttpRequest : uint8_t { httpGET, httpPOST, httpHEAD, httpPUT, httpDELETE };

// Ready means no request is open.
enum THttpState : uint8_t { httpReady, httpConnecting, httpWaitingHeader, httpWaitingBody, httpAborting };

// The error numbers of request-done. Transfer failures have small numbers;
// socket and name-resolution failures use the numbers of the Windows socket
// layer, which callers and log files know.
enum : int {
  HTTP_ERR_NONE = 0,
  HTTP_ERR_ABORTED = 3,
  HTTP_ERR_HEADER_OVERFLOW = 4,  // a header line too long, or too many lines
  HTTP_ERR_BAD_RESPONSE = 5,     // not an HTTP answer, or a broken one
  HTTP_ERR_TOO_MANY_RELOCATIONS = 6,
  HTTP_ERR_TLS_HANDSHAKE = 7,
  HTTP_ERR_CERTIFICATE = 8,  // the peer's certificate was not accepted
  HTTP_ERR_SEND_STREAM = 9,  // the body to send could not be read
  HTTP_ERR_FAILED = 10,      // any other failure of the transfer
  HTTP_ERR_BODY_TOO_LARGE = 11,  // the answer's body is longer than MaxBodyBytes
  WSAENETUNREACH = 10051,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTUNREACH = 10065,
  WSAHOST_NOT_FOUND = 11001,
  WSANO_DATA = 11004,  // a host name that did not resolve
};

// The message for a request-done error number; the socket numbers get the
// texts their platform gives them. "Unknown error <n>" for other numbers.
std::string HttpErrorText(int code);

// The send buffer asked of the kernel for every connection (which keeps
// twice this, its own book-keeping included). Modest, so that what a body's
// upload has handed over waits in a queue that drains with the line: a
// buffer of megabytes would take a whole report at once, and it would look
// sent long before the server has it.
inline constexpr int kHttpSendBufferBytes = 128 * 1024;

// The size of the buffer libcurl reads a response into. Large reads: with
// libcurl's 16 KiB default a fast download spends most of its time in the
// kernel and in handing out small pieces.
inline constexpr long kHttpReceiveBufferBytes = 256 * 1024;

// An HTTP status line "HTTP/<version> <code> <reason>": code (0 when it is
// no number) and reason (right-trimmed, empty when absent). False, with both
// left alone, when line does not start with "HTTP/".
bool ParseHttpStatusLine(std::string_view line, int32_t& code, std::string& reason);

// One step of the peer certificate check (one certificate of the chain).
struct THttpVerifyInfo {
  int depth = 0;                // 0 is the peer's own certificate
  std::string subject, issuer;  // one-line forms ("/C=../CN=..")
  int verify_result = 0;        // 0 when this step passed
  std::string verify_message;   // the text of verify_result
  bool ok = false;              // the verifier's decision for this step
  std::string sha1;             // fingerprint, upper-case hexadecimal
};

// The end of a TLS handshake of a new connection.
struct THttpHandshakeInfo {
  int error = 0;  // 0 on success; else the verification result or HTTP_ERR_TLS_HANDSHAKE
  std::string error_text;
  bool session_reused = false;
  std::string host;        // the host the certificate was checked against
  std::string peer_sha1;   // fingerprint of the peer's certificate, upper-case hexadecimal
  int chain_length = 0;    // certificates the peer sent
  long verify_result = 0;  // the chain verification result
};

// Byte counts of the request in flight; totals are 0 while unknown.
// upload_now counts the body's bytes handed to the connection, upload_acked
// those of them that have reached the server (the connection's queue of
// unsent and unacknowledged bytes taken off): it follows the line, and is
// upload_now once the queue is empty.
struct THttpProgress {
  int64_t upload_total = 0, upload_now = 0, download_total = 0, download_now = 0;
  int64_t upload_acked = 0;
};

class THttpTransfer;

class THttpTransport {
 public:
  THttpTransport();
  // An open request is dropped without events.
  virtual ~THttpTransport();
  THttpTransport(const THttpTransport&) = delete;
  THttpTransport& operator=(const THttpTransport&) = delete;

  // ---- request fields (read when a request starts) -------------------------------
  std::string URL;
  std::string RequestVer = "1.1";  // "1.0" or "1.1"
  std::string Agent;               // User-Agent, none when empty
  std::string Accept = "*/*";      // none when empty
  std::string AcceptLanguage;
  std::string Reference;   // Referer
  std::string Connection;  // e.g. "Keep-Alive" or "close"
  std::string Cookie;      // the Cookie header; not sent to another host after a relocation
  bool NoCache = false;    // "Pragma: no-cache" and "Cache-Control: no-cache"
  bool FollowRelocation = true;
  int MaxRelocations = 5;
  std::string ContentTypePost;  // Content-Type of a POST or PUT
  // The body of a POST or PUT: read from its position at the start to its
  // end (and from that position again when a relocation repeats the request).
  std::shared_ptr<TStream> SendStream;
  // The Range header "bytes=<begin>-<end>", sent when either is set. Both are
  // cleared once a request header was built (after OnBeforeHeaderSend, which
  // may still set them), so a range is never sent again by mistake.
  std::string RangeBegin, RangeEnd;
  // Fails a request that makes no progress (connect, send or receive) for
  // this long, with WSAETIMEDOUT; 0 waits for ever. A body counts as it
  // reaches the server, not as it is handed to the kernel: while the
  // connection's queue still drains, the server is receiving, which is no
  // silence.
  int TimeoutMs = 0;
  bool VerifyPeer = true;
  std::string CaFile;               // trusted roots in PEM; empty: the system's
  int MaxHeaderLineLength = 16384;  // longer lines end the request (HTTP_ERR_HEADER_OVERFLOW)
  int MaxHeaderLines = 256;         // per response
  // The most body bytes one response may bring; a longer one (or one that
  // announces more) ends the request with HTTP_ERR_BODY_TOO_LARGE, the bytes
  // beyond the limit neither read nor delivered. 0: no limit.
  int64_t MaxBodyBytes = 0;

  // ---- events ------------------------------------------------------------------
  std::function<void(const std::string& method, TStringList& headers)> OnBeforeHeaderSend;
  std::function<void(const std::string& line)> OnHeaderData;
  std::function<void()> OnHeaderEnd;
  std::function<void(const char* data, size_t size)> OnDocData;
  // The document data as OnDocData gives it, in a buffer the handler may
  // keep: swapping it for a string of its own hands the transport that
  // string to fill next (its room kept), so the data are not copied again
  // and no buffer is made per piece. Pieces that arrived together come as
  // one. When set, OnDocData is not called.
  std::function<void(std::string& data)> OnDocBuffer;
  std::function<void(const std::string& cookie)> OnCookie;
  std::function<void(const std::string& location)> OnLocationChange;
  std::function<void(int relocation_count)> OnLocationChangeExceeded;
  std::function<void(THttpRequest request, int error)> OnRequestDone;
  std::function<void(THttpState state)> OnStateChange;
  std::function<void(const THttpProgress& progress)> OnProgress;
  std::function<void(const THttpVerifyInfo& info)> OnSslVerifyPeer;
  std::function<void(const THttpHandshakeInfo& info)> OnSslHandshakeDone;
  std::function<void()> OnSslCliGetSession;
  std::function<void(bool reused)> OnSslCliNewSession;
  std::function<void()> OnSslCliCertRequest;
  std::function<void(const std::exception& e)> OnBgException;

  // ---- requests ----------------------------------------------------------------
  // Starts a request of URL. An error, with nothing started and no event,
  // when a request is open (Busy), the URL is not an http or https URL
  // (InvalidArgument), or a POST's send stream cannot be read. Otherwise ok:
  // in asynchronous mode at once, in blocking mode once request-done was
  // raised.
  Status StartRequest(THttpRequest method, bool async);
  // StartRequest with only its success, for the request methods below.
  bool Request(THttpRequest method, bool async) { return StartRequest(method, async).ok(); }
  bool Get() { return Request(httpGET, false); }
  bool GetASync() { return Request(httpGET, true); }
  bool Post() { return Request(httpPOST, false); }
  bool PostASync() { return Request(httpPOST, true); }

  // Ends the open request: status 404 (no answer), state aborting, then
  // ready, then request-done with HTTP_ERR_ABORTED, all before returning.
  // Nothing without an open request.
  void Abort();
  // Ends the open request like Abort but with the given error number (and
  // status 404 when nothing was sent yet).
  void FailRequest(int error);
  // Closes the connection the last request used (at the end of the open
  // request, when one is open), so the next request makes a new one. Other
  // connections of the thread's cache stay.
  void CloseConnection();

  // ---- response ----------------------------------------------------------------
  THttpState State() const;
  THttpRequest RequestType() const;
  // 0 until a status line came; 404 when the connection could not be made
  // or the request was aborted.
  int StatusCode() const;
  const std::string& ReasonPhrase() const;
  int64_t ContentLength() const;  // -1 when absent
  const std::string& ContentEncoding() const;
  const std::string& ContentType() const;
  // The last response's Location, resolved against the URL it answered.
  const std::string& Location() const;
  // The last response's header lines, its status line first.
  const TStringList& RcvdHeader() const;
  // The last header line received.
  const std::string& LastResponse() const;
  int RelocationCount() const;
  // The URL the last request hop went to.
  const std::string& CurrentUrl() const;

  // The peer certificate of the last TLS handshake: whether it names host
  // (OpenSSL's host or IP check), and the chain verification result.
  bool PeerCertificateMatches(const std::string& host) const;
  long PeerVerifyResult() const;

 protected:
  // The steps a specialised client may extend; each is run from the event loop.
  // One header line of the current response (without its line break): the
  // first is the status line. Parses it and raises OnHeaderData.
  virtual void HeaderLineStep(const std::string& line);
  // A request hop has been sent.
  virtual void SendRequestStep() {}
  // A Set-Cookie value arrived; raises OnCookie.
  virtual void CookieStep(const std::string& cookie);

  // Lines of the current response seen by HeaderLineStep so far.
  int HeaderLineCount() const;
  void SetStatus(int code, std::string reason);
  // The connection is closed once the current reply has been received.
  void RequestCloseAfterReply();

 private:
  friend class THttpTransfer;
  std::unique_ptr<THttpTransfer> x_;
};

}  // namespace qel
