#pragma once
// An HTTP (and HTTPS) server on 127.0.0.1 for tests, scripted per request.
//
// Each accepted connection gets a thread that reads requests (Content-Length
// and chunked bodies) and answers each with the HttpTestReply the handler or a
// route gives: byte pieces sent in order, each after an optional delay and
// repeated as often as asked, then keep the connection for the next request,
// close it, or hang until the server stops. So a test can send any status
// line ("ICY 200 OK"), header lines, chunked or close-delimited bodies, drop
// a connection half-way, answer slowly, set cookies or build relocation
// chains; and play the hostile server: answers of gigabytes that never sit
// in memory, a trickle of one byte at a time, gzip bombs.
//
// TestPki makes a test root and server certificates when first asked (a valid
// chain for localhost and 127.0.0.1, one for another host name, one under a
// root nobody trusts); an HttpTestServer given an identity speaks TLS.
//
// Thread rules: the handler and routes run on the server's connection
// threads; everything else may be called from any thread. The destructor
// closes every connection and joins the threads, so a test never leaves a
// server behind.
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

struct HttpTestRequest {
  std::string method, target, version;                       // target: path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent, values trimmed
  std::string body;                                          // de-chunked
  int connection = 0;                                        // 1 for the first connection the server accepted
  int index_on_connection = 0;                               // 0 for the first request on its connection

  // The first value of the header name (any case); empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct HttpTestReply {
  enum class End { KeepAlive, Close, Hang };
  struct Piece {
    std::string bytes;
    int delay_ms = 0;
    int64_t repeat = 1;  // bytes goes out this many times, each after delay_ms
  };
  std::vector<Piece> pieces;
  End end = End::KeepAlive;

  // Appends bytes to send after delay_ms.
  HttpTestReply& Send(std::string bytes, int delay_ms = 0);
  // Appends bytes to send times times in a row, each time after delay_ms.
  HttpTestReply& Repeat(std::string bytes, int64_t times, int delay_ms = 0);
  HttpTestReply& Then(End how);

  // "HTTP/1.1 <status> <reason>", the header lines, Content-Length and the body.
  static HttpTestReply Full(int status, std::string reason, std::vector<std::string> headers = {},
                            std::string body = {});
  // A 200 answer with the body.
  static HttpTestReply Text(std::string body, std::string content_type = "text/plain");
  // A chunked body made of the chunks, then the last chunk.
  static HttpTestReply Chunked(int status, std::string reason, std::vector<std::string> headers,
                               std::vector<std::string> chunks);
  // status_line, header lines and a body without length; the server closes after it.
  static HttpTestReply CloseDelimited(std::string status_line, std::vector<std::string> headers, std::string body);
  // A relocation to location (with an empty body).
  static HttpTestReply Redirect(int status, std::string location, std::vector<std::string> headers = {});
  // Nothing is sent until the server stops.
  static HttpTestReply Hang();

  // A 200 answer of size bytes ("0123456789" over and over) sent as fast as
  // the client reads, with its Content-Length, or close-delimited without.
  static HttpTestReply Huge(int64_t size, bool announce_length = true);
  // The header of a 200 answer of body at once (with its Content-Length),
  // then body one byte every interval_ms.
  static HttpTestReply Trickle(std::string body, int interval_ms);
  // A 200 answer with "Content-Encoding: gzip" whose few bytes inflate to
  // head followed by inflated_size zero bytes.
  static HttpTestReply GzipBomb(int64_t inflated_size, const std::string& head = {});
};

// deflate of head and size zero bytes in a gzip wrapper, made piece by
// piece (the zeros never sit in memory).
std::string GzipOfZeros(int64_t size, const std::string& head = {});

using HttpTestHandler = std::function<HttpTestReply(const HttpTestRequest&)>;

class TestPki {
 public:
  struct Identity {
    std::string cert_file;  // the certificate followed by its issuer, PEM
    std::string key_file;   // PEM
  };
  // Made once per process, in a private temporary folder.
  static const TestPki& Get();

  std::string ca_file;  // the test root to trust, PEM
  Identity localhost;   // names localhost and 127.0.0.1, issued by the test root
  Identity wrong_host;  // names only wrong-host.example, issued by the test root
  Identity untrusted;   // names localhost, issued by a root that is not trusted

 private:
  TestPki();
};

// A bare listening socket on 127.0.0.1 at a free port, for a test that
// plays the peer itself, byte by byte (one that never accepts, or reads at
// its own pace). A receive buffer size other than 0 is set before listen,
// so that the connections it accepts get that window. Ok() false when no
// socket could listen; the destructor closes it.
class LoopbackListener {
 public:
  explicit LoopbackListener(int receive_buffer = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Ok() const { return port_ != 0; }
  int Fd() const { return fd_; }
  // "http://127.0.0.1:<port><path>".
  std::string Url(std::string_view path = "/") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

class HttpTestServer {
 public:
  // Listens on 127.0.0.1 at a free port; speaks TLS with identity when given.
  // Requests no route matches go to handler; without one they get a 404.
  explicit HttpTestServer(HttpTestHandler handler = {}, const TestPki::Identity* tls = nullptr);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port><path>", or "https://<host>:<port><path>".
  std::string Url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

  void SetHandler(HttpTestHandler handler);
  // Answers requests whose target is exactly target with reply, as often as asked.
  void Route(std::string target, HttpTestReply reply);

  std::vector<HttpTestRequest> Requests() const;
  size_t RequestCount() const;
  int ConnectionCount() const { return connections_accepted_.load(); }
  int TlsFailures() const { return tls_failures_.load(); }
  // Connections the client closed (or dropped) while the server waited for a request.
  int ClientClosedCount() const { return client_closed_.load(); }
  // Bytes of answers sent so far (whole pieces), and answers the server could
  // not send whole because the client went away.
  int64_t BytesSent() const { return bytes_sent_.load(); }
  int RepliesCutShortCount() const { return replies_cut_short_.load(); }
  // Waits (at most timeout_ms) until pred holds; true when it did.
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 5000) const;

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(Connection& c);
  HttpTestReply Answer(const HttpTestRequest& request);
  bool Pause(int ms);

  int listen_fd_ = -1;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  HttpTestHandler handler_;
  std::map<std::string, HttpTestReply> routes_;
  std::vector<HttpTestRequest> requests_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::atomic<int> connections_accepted_{0};
  std::atomic<int> tls_failures_{0};
  std::atomic<int> client_closed_{0};
  std::atomic<int64_t> bytes_sent_{0};
  std::atomic<int> replies_cut_short_{0};
};

}  // namespace qel::test
