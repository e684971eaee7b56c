/*
 * Builds scripted replies as lists of byte pieces, makes throwaway certificates, and serves both
 * over loopback sockets. One thread accepts connections and starts a thread for each; that thread
 * parses a request, gets a reply from a route or the handler, and writes its pieces before it
 * reads the next request. One mutex guards the routes, handler, recorded requests and connection
 * list, while the counters are atomic. Stopping relies on a flag set under that mutex, a wake-up
 * of sleeping threads and a shutdown of the sockets; sockets and TLS state are released only after
 * the threads are joined.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "support/test_env.h"

namespace qel::test {

namespace {

std::string TrimBlanks(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// Compares without regard to case. The sizes must match first: strncasecmp gets only one length,
// and a string_view need not end in a null byte.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// ---- requests and replies ------------------------------------------------------

std::string HttpTestRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (SameName(n, name)) return v;
  }
  return {};
}

// Tells a header sent with an empty value from one that is absent; Header() gives an empty string
// for both.
bool HttpTestRequest::HasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (SameName(h.first, name)) return true;
  }
  return false;
}

HttpTestReply& HttpTestReply::Send(std::string bytes, int delay_ms) {
  pieces.push_back({std::move(bytes), delay_ms});
  return *this;
}

// Stores the bytes once with a count, so a reply of gigabytes costs the memory of a single block.
HttpTestReply& HttpTestReply::Repeat(std::string bytes, int64_t times, int delay_ms) {
  pieces.push_back({std::move(bytes), delay_ms, times});
  return *this;
}

HttpTestReply& HttpTestReply::Then(End how) {
  end = how;
  return *this;
}

namespace {
// Ends after the last header line without the blank line that closes a head; callers add that
// "\r\n" themselves.
std::string HeadOf(const std::string& status_line, const std::vector<std::string>& headers) {
  std::string head = status_line + "\r\n";
  for (const std::string& h : headers) head += h + "\r\n";
  return head;
}
}  // namespace

// Content-Length is computed here from the body, so callers must not pass one of their own in
// headers.
HttpTestReply HttpTestReply::Full(int status, std::string reason, std::vector<std::string> headers, std::string body) {
  headers.push_back("Content-Length: " + std::to_string(body.size()));
  HttpTestReply r;
  r.Send(HeadOf("HTTP/1.1 " + std::to_string(status) + " " + reason, headers) + "\r\n" + body);
  return r;
}

HttpTestReply HttpTestReply::Text(std::string body, std::string content_type) {
  return Full(200, "OK", {"Content-Type: " + content_type}, std::move(body));
}

HttpTestReply HttpTestReply::Chunked(int status, std::string reason, std::vector<std::string> headers,
                                     std::vector<std::string> chunks) {
  headers.push_back("Transfer-Encoding: chunked");
  HttpTestReply r;
  r.Send(HeadOf("HTTP/1.1 " + std::to_string(status) + " " + reason, headers) + "\r\n");
  for (const std::string& c : chunks) {
    char size[32];
    // Chunk sizes are hexadecimal: 26 bytes go out as "1a". An empty string among the chunks would
    // be written as "0" and so read as the end of the body.
    std::snprintf(size, sizeof size, "%zx\r\n", c.size());
    r.Send(size + c + "\r\n");
  }
  r.Send("0\r\n\r\n");
  return r;
}

HttpTestReply HttpTestReply::CloseDelimited(std::string status_line, std::vector<std::string> headers,
                                            std::string body) {
  HttpTestReply r;
  r.Send(HeadOf(status_line, headers) + "\r\n" + body);
  // With no length in the head, closing the connection is the only thing that marks the end of the
  // body.
  r.end = End::Close;
  return r;
}

HttpTestReply HttpTestReply::Redirect(int status, std::string location, std::vector<std::string> headers) {
  headers.push_back("Location: " + location);
  return Full(status, status == 301 ? "Moved Permanently" : "Found", std::move(headers));
}

HttpTestReply HttpTestReply::Hang() {
  HttpTestReply r;
  r.end = End::Hang;
  return r;
}

// Sends whole blocks of 65536 bytes, then the rest: a size of 150000 gives 2 blocks (131072 bytes)
// and a last piece of 18928. The digits start again with each block, so byte 65535 is '5' and byte
// 65536 is '0'.
HttpTestReply HttpTestReply::Huge(int64_t size, bool announce_length) {
  std::string block;
  while (block.size() < 65536) block += "0123456789";
  block.resize(65536);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (announce_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
  HttpTestReply r;
  r.Send(head + "\r\n");
  const auto n = static_cast<int64_t>(block.size());
  if (size >= n) r.Repeat(block, size / n);
  if (size % n) r.Send(block.substr(0, static_cast<size_t>(size % n)));
  if (!announce_length) r.end = End::Close;
  return r;
}

// Makes one piece per byte, each with its own delay, so 5 bytes at 100 ms take at least half a
// second after the head.
HttpTestReply HttpTestReply::Trickle(std::string body, int interval_ms) {
  HttpTestReply r;
  r.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n");
  for (const char c : body) r.Send(std::string(1, c), interval_ms);
  return r;
}

// The Content-Length that Full() adds counts the compressed bytes, as it should for an encoded
// body; the inflated size shows nowhere in the head.
HttpTestReply HttpTestReply::GzipBomb(int64_t inflated_size, const std::string& head) {
  return Full(200, "OK", {"Content-Type: text/plain", "Content-Encoding: gzip"}, GzipOfZeros(inflated_size, head));
}

std::string GzipOfZeros(int64_t size, const std::string& head) {
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of its own.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("test server: deflateInit2 failed");
  // One block of 1 MiB is fed again and again; only the compressed output grows.
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[65536];
  int64_t left = size;
  bool head_done = head.empty();
  int rc = Z_OK;
  do {
    if (!head_done) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
      zs.avail_in = static_cast<uInt>(head.size());
      head_done = true;
    } else {
      const auto take = static_cast<uInt>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      zs.avail_in = take;
      left -= take;
    }
    // Z_FINISH may be given only with the last input. If size is 0, that is already the first
    // pass, whether it carries head or nothing.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that deflate has more to give, so it is called again until it
    // leaves room.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (left > 0 || rc != Z_STREAM_END);
  deflateEnd(&zs);
  return out;
}

// ---- the test PKI --------------------------------------------------------------

namespace {

struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// X509_add_ext stores a copy, so the extension made here must still be freed.
void AddExt(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) throw std::runtime_error("test PKI: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key named cn, signed by issuer (self-signed without one).
KeyAndCert MakeCert(const std::string& cn, const KeyAndCert* issuer, bool ca, const char* alt_names, long serial) {
  KeyAndCert out;
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  if (!out.key || !out.cert) throw std::runtime_error("test PKI: out of memory");
  X509* x = out.cert;
  // The version field counts from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Starts an hour in the past, so the certificate is already valid when a test uses it at once;
  // it ends after 30 days.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 86400);
  X509_set_pubkey(x, out.key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Qel tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // The subject must be complete by now, since a self-signed certificate takes a copy of it as its
  // issuer name.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer->cert : x, x, nullptr, nullptr, 0);
  AddExt(x, &ctx, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExt(x, &ctx, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  // Hashes the public key, which therefore has to be set before. The authority identifier below is
  // taken from the same extension in the issuer's certificate.
  AddExt(x, &ctx, NID_subject_key_identifier, "hash");
  if (issuer) AddExt(x, &ctx, NID_authority_key_identifier, "keyid:always");
  if (!ca) AddExt(x, &ctx, NID_ext_key_usage, "serverAuth");
  if (alt_names) AddExt(x, &ctx, NID_subject_alt_name, alt_names);
  // Signing comes last because the signature covers all the fields and extensions above.
  if (X509_sign(x, issuer ? issuer->key : out.key, EVP_sha256()) <= 0)
    throw std::runtime_error("test PKI: sign failed");
  return out;
}

void WritePem(const std::string& path, const std::vector<X509*>& certs, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test PKI: cannot write " + path);
  for (X509* c : certs) PEM_write_X509(f, c);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

void Free(KeyAndCert& k) {
  X509_free(k.cert);
  EVP_PKEY_free(k.key);
}

}  // namespace

// The static is built on the first call, and the language makes other threads wait until it is
// complete.
const TestPki& TestPki::Get() {
  static const TestPki pki;
  return pki;
}

TestPki::TestPki() {
  static TempDir dir;  // lives as long as the process
  // Each bad identity fails for one reason only. "wrong" chains to the trusted root but names
  // another host; "stray" carries the same names as "good" but hangs from a root that ca_file does
  // not contain.
  KeyAndCert root = MakeCert("Qel Test Root", nullptr, true, nullptr, 1);
  KeyAndCert good = MakeCert("localhost", &root, false, "DNS:localhost,IP:127.0.0.1", 2);
  KeyAndCert wrong = MakeCert("wrong-host.example", &root, false, "DNS:wrong-host.example", 3);
  KeyAndCert other_root = MakeCert("Nobody Trusts Me", nullptr, true, nullptr, 4);
  KeyAndCert stray = MakeCert("localhost", &other_root, false, "DNS:localhost,IP:127.0.0.1", 5);

  ca_file = dir.file("root.pem");
  WritePem(ca_file, {root.cert}, nullptr);
  const auto identity = [&](const char* stem, KeyAndCert& leaf, KeyAndCert& issuer) {
    Identity id{dir.file(std::string(stem) + "-cert.pem"), dir.file(std::string(stem) + "-key.pem")};
    // The leaf must come first: the server loads this file with
    // SSL_CTX_use_certificate_chain_file, which takes the first certificate as its own and the
    // rest as the chain.
    WritePem(id.cert_file, {leaf.cert, issuer.cert}, nullptr);
    WritePem(id.key_file, {}, leaf.key);
    return id;
  };
  localhost = identity("localhost", good, root);
  wrong_host = identity("wrong-host", wrong, root);
  untrusted = identity("untrusted", stray, other_root);
  // Only the PEM files are used from here on, so the keys and certificates in memory can go.
  for (KeyAndCert* k : {&root, &good, &wrong, &other_root, &stray}) Free(*k);
}

// ---- the server ----------------------------------------------------------------

struct HttpTestServer::Connection {
  // Serve never closes this descriptor; the server's destructor does, after the join. Until then
  // its number cannot be reused, so the destructor's shutdown cannot hit a stranger's socket.
  int fd = -1;
  SSL* ssl = nullptr;
  int number = 0;
  std::thread thread;

  // False means the end of the stream as well as an error; on true, got is at least 1.
  bool Read(char* buf, size_t n, size_t& got) {
    if (ssl) {
      const int r = SSL_read(ssl, buf, static_cast<int>(n));
      if (r <= 0) return false;
      got = static_cast<size_t>(r);
      return true;
    }
    const ssize_t r = ::recv(fd, buf, n, 0);
    if (r <= 0) return false;
    got = static_cast<size_t>(r);
    return true;
  }

  // Loops because one call may take only part of the data; false means that the rest was not sent.
  bool Write(std::string_view data) {
    while (!data.empty()) {
      if (ssl) {
        const int r = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (r <= 0) return false;
        data.remove_prefix(static_cast<size_t>(r));
      } else {
        // SSL_write has no flag like MSG_NOSIGNAL, so TLS connections depend on the constructor
        // ignoring SIGPIPE.
        const ssize_t r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (r <= 0) return false;
        data.remove_prefix(static_cast<size_t>(r));
      }
    }
    return true;
  }
};

HttpTestServer::HttpTestServer(HttpTestHandler handler, const TestPki::Identity* tls) : handler_(std::move(handler)) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test server: cannot load the TLS identity");
    ssl_ctx_ = ctx;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test server: no socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname below tells which.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the new thread uses the listening socket and the TLS context at once.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackListener::LoopbackListener(int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // port_ is set only if all three calls succeed, so a failure anywhere leaves it 0 and Ok()
  // false. Nothing is thrown.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackListener::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

HttpTestServer::~HttpTestServer() {
  {
    // Under the lock, a new connection is either in the list already and gets shut down here, or
    // AcceptLoop sees stopping_ and closes it. The shutdown wakes threads blocked in a read or
    // write.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  }
  // Wakes threads that sleep in Pause() between pieces or in a hanging reply; the joins below
  // would otherwise wait for them.
  cv_.notify_all();
  accept_thread_.join();
  // No connection is added once the accept thread ended.
  for (auto& c : connections_) {
    // Serve uses the SSL object and the descriptor until it returns, so both are released after
    // the join.
    if (c->thread.joinable()) c->thread.join();
    if (c->ssl) SSL_free(c->ssl);
    ::close(c->fd);
  }
  ::close(listen_fd_);
  if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string HttpTestServer::Url(std::string_view path, std::string_view host) const {
  return std::string(ssl_ctx_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

void HttpTestServer::SetHandler(HttpTestHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// A second call for the same target replaces the reply. Routes are looked up before the handler.
void HttpTestServer::Route(std::string target, HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[std::move(target)] = std::move(reply);
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// Polls every 2 ms and calls pred without holding mutex_, so pred may use Requests() or
// RequestCount(). It is called at least once, even with a timeout of 0.
bool HttpTestServer::WaitFor(const std::function<bool()>& pred, int timeout_ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Sleeps ms milliseconds, not at all for 0, and until the server stops for a negative value. False
// tells the caller that the server is stopping. The wait releases mutex_, so other connections go
// on.
bool HttpTestServer::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms < 0) {
    cv_.wait(lock, [this] { return stopping_.load(); });
  } else if (ms > 0) {
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
  }
  return !stopping_;
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit bounds how long the loop takes to notice stopping_, as nothing else wakes
    // it.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without this, the system could hold back small pieces and join them, which would blur
    // replies sent byte by byte.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the lock: the destructor may have gone through the list since the loop
    // condition was read.
    if (stopping_) {
      ::close(fd);
      break;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->number = ++connections_accepted_;
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    // raw stays valid because the entry is kept until the destructor. The lock is still held, so
    // the destructor cannot look at thread before it is assigned.
    raw->thread = std::thread([this, raw] { Serve(*raw); });
  }
}

// Records the request before any reply goes out, so a client that has its answer finds the request
// counted. The handler is copied and run without the lock; it may call the server's own methods,
// and a slow one does not hold up other connections.
HttpTestReply HttpTestServer::Answer(const HttpTestRequest& request) {
  HttpTestHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    const auto route = routes_.find(request.target);
    if (route != routes_.end()) return route->second;
    handler = handler_;
  }
  if (!handler) return HttpTestReply::Full(404, "Not Found", {"Content-Type: text/plain"}, "not found");
  try {
    return handler(request);
  } catch (const std::exception& e) {
    // An exception that left the connection thread would end the whole process, so it becomes a
    // reply that shows its message.
    return HttpTestReply::Full(500, "Internal Server Error", {}, e.what());
  }
}

void HttpTestServer::Serve(Connection& c) {
  if (ssl_ctx_) {
    // The handshake runs on the connection's own thread, so a client that stalls in it does not
    // keep others from being accepted.
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(c.ssl, c.fd);
    if (SSL_accept(c.ssl) != 1) {
      ++tls_failures_;
      ERR_clear_error();
      return;
    }
  }
  // Holds bytes received but not yet used. It outlives each request, because a read may bring in
  // the start of the next one.
  std::string buffer;
  char chunk[16384];
  // Reads until buffer holds at least n bytes; false when the peer went away.
  const auto fill = [&](size_t n) {
    while (buffer.size() < n) {
      size_t got = 0;
      if (!c.Read(chunk, sizeof chunk, got)) return false;
      buffer.append(chunk, got);
    }
    return true;
  };
  for (int index = 0; !stopping_; ++index) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      size_t got = 0;
      if (buffer.size() > (1u << 20) || !c.Read(chunk, sizeof chunk, got)) {
        // The destructor's shutdown also makes Read fail; such ends are not counted as the
        // client's doing.
        if (!stopping_) ++client_closed_;
        return;
      }
      buffer.append(chunk, got);
    }
    HttpTestRequest request;
    request.connection = c.number;
    request.index_on_connection = index;
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    // The target lies between the first and the last space: in "GET /a?x=1 HTTP/1.1" these are at
    // 3 and 10, which gives the 6 characters "/a?x=1". With a single space both are the same, and
    // target and version stay empty.
    const size_t sp1 = request_line.find(' ');
    const size_t sp2 = request_line.rfind(' ');
    request.method = request_line.substr(0, sp1);
    if (sp1 != std::string::npos && sp2 > sp1) {
      request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      request.version = request_line.substr(sp2 + 1);
    }
    // The blank line was cut off with the head, so the last header has no "\r\n" after it; the
    // npos found there ends the loop.
    while (line_end != std::string::npos) {
      const size_t from = line_end + 2;
      line_end = head.find("\r\n", from);
      const std::string line = head.substr(from, line_end == std::string::npos ? std::string::npos : line_end - from);
      const size_t colon = line.find(':');
      if (colon != std::string::npos)
        request.headers.emplace_back(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
    }
    // Looked at before Content-Length, so chunked framing wins if a request has both.
    if (SameName(request.Header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        size_t eol;
        // Asking for one byte more than is there forces another read until the size line is
        // complete.
        while ((eol = buffer.find("\r\n")) == std::string::npos)
          if (!fill(buffer.size() + 1)) return;
        const size_t size = std::stoul(buffer.substr(0, eol), nullptr, 16);
        // Waits for the size line, the data and the "\r\n" after each. For "5\r\nhello\r\n", eol
        // is 1, so 10 bytes are needed and the data starts at 3.
        if (!fill(eol + 2 + size + 2)) return;
        request.body += buffer.substr(eol + 2, size);
        buffer.erase(0, eol + 2 + size + 2);
        if (size == 0) break;
      }
    } else if (request.HasHeader("Content-Length")) {
      const size_t size = std::stoul(request.Header("Content-Length"));
      if (!fill(size)) return;
      request.body = buffer.substr(0, size);
      buffer.erase(0, size);
    }

    const HttpTestReply reply = Answer(request);
    for (const HttpTestReply::Piece& piece : reply.pieces) {
      for (int64_t n = 0; n < piece.repeat; ++n) {
        // The delay comes before each repetition. Even with a delay of 0 the call notices a stop,
        // so a huge reply can be broken off between blocks.
        if (!Pause(piece.delay_ms)) return;
        if (!c.Write(piece.bytes)) {
          if (!stopping_) ++replies_cut_short_;
          return;
        }
        // Added only once the piece is written whole; a piece cut off midway counts as nothing.
        bytes_sent_ += static_cast<int64_t>(piece.bytes.size());
      }
    }
    if (reply.end == HttpTestReply::End::Hang) {
      Pause(-1);
      return;
    }
    if (reply.end == HttpTestReply::End::Close) {
      // The TLS close notice lets the client tell a finished body from a broken connection, so it
      // goes out before the socket is shut down.
      if (c.ssl) SSL_shutdown(c.ssl);
      ::shutdown(c.fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace qel::test
