/*
 * Runs one HTTP or HTTPS request at a time on libcurl's multi interface, driven by Qt socket
 * notifiers and a timer. Request starts a hop through StartHop; libcurl's callbacks note some
 * state and queue steps, and Drain runs those once libcurl has returned, so event handlers may
 * abort or delete the transport. CollectFinished queues HopDone last, which either starts the next
 * hop of a relocation or goes on to EndRequest. Queued steps carry generation_, which EndRequest
 * raises, and alive_ tells code further up the stack that the object is gone.
 */
#include "platform/http_transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>
#include <mutex>

#include "rtl/strings.h"

namespace qel {

namespace {

// curl_global_init has to come before other libcurl calls and is not thread-safe everywhere;
// call_once lets transports be constructed on several threads.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the TLS context keeps its transport.
int SslCtxIndex() {
  // The slot number is process-wide and taken once: SslCtx stores the transport under it, and
  // VerifyPeer and ClientCert must look under the same number.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The high half of a byte comes first: 0x3F gives "3F", so a 20-byte SHA-1 digest becomes 40
// characters.
std::string HexUpper(const unsigned char* p, unsigned n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// An empty string stands for no certificate or a failed digest.
std::string Sha1Of(X509* cert) {
  if (!cert) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (X509_digest(cert, EVP_sha1(), md, &n) != 1) return {};
  return HexUpper(md, n);
}

// With a null buffer X509_NAME_oneline allocates the text, which is ours to release with
// OPENSSL_free after copying.
std::string OneLine(X509_NAME* name) {
  if (!name) return {};
  char* text = X509_NAME_oneline(name, nullptr, 0);
  if (!text) return {};
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

// inet_pton takes no brackets, so "[::1]" fails and "::1" passes; callers strip them first. The 16
// bytes hold an IPv6 address, the larger of the two forms.
bool IsIpLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Asked by MapCurlError for codes without a case of their own there;
// CURLE_PEER_FAILED_VERIFICATION is listed too, but is taken out before as a certificate error.
bool IsTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// Turns errno into the Windows socket number that HttpErrorText knows. The fallback covers an
// errno of 0 and unlisted ones: a failed connect then counts as refused, a broken transfer as
// reset.
int SocketErrorOf(long os_errno, int fallback) {
  switch (os_errno) {
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ECONNABORTED:
    case EPIPE:
      return WSAECONNABORTED;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return fallback;
  }
}

// A request-done number for what libcurl reported.
int MapCurlError(CURLcode rc, long os_errno, int callback_error) {
  // A callback that stops the transfer leaves libcurl with just a generic code, so the cause noted
  // in cb_error_ has to win.
  if (callback_error != 0) return callback_error;
  switch (rc) {
    case CURLE_OK:
      return HTTP_ERR_NONE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WSANO_DATA;
    case CURLE_COULDNT_CONNECT:
      return SocketErrorOf(os_errno, WSAECONNREFUSED);
    case CURLE_OPERATION_TIMEDOUT:
      return WSAETIMEDOUT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return SocketErrorOf(os_errno, WSAECONNRESET);
    // Kept apart from the other TLS codes, so that a rejected certificate differs from a failed
    // handshake; the default case would merge them.
    case CURLE_PEER_FAILED_VERIFICATION:
      return HTTP_ERR_CERTIFICATE;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
      return HTTP_ERR_SEND_STREAM;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return HTTP_ERR_BAD_RESPONSE;
    default:
      if (IsTlsFailure(rc)) return HTTP_ERR_TLS_HANDSHAKE;
      return HTTP_ERR_FAILED;
  }
}

// The name handed to OnBeforeHeaderSend. On the wire the method follows from the options StartHop
// sets, so both switches have to agree, down to GET as the default.
const char* MethodName(THttpRequest method) {
  switch (method) {
    case httpPOST:
      return "POST";
    case httpHEAD:
      return "HEAD";
    case httpPUT:
      return "PUT";
    case httpDELETE:
      return "DELETE";
    default:
      return "GET";
  }
}

// Decides in Request whether the send stream is measured and in StartHop whether a Content-Type
// line goes out.
bool HasBody(THttpRequest method) { return method == httpPOST || method == httpPUT; }

// The parts of an http or https URL that a request hop needs.
struct HopTarget {
  // authority is for the Host line and keeps the brackets and a stated port; host is bare for the
  // certificate checks. The host [::1] with port 8080 gives authority "[::1]:8080" and host "::1".
  std::string url, scheme, host, authority;
};

// out is filled on success alone and stays as it was otherwise. Other schemes and an empty host
// are refused, which also keeps a relocation from leaving HTTP.
bool ParseHttpUrl(const std::string& text, HopTarget& out) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *url = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_get(u, CURLUPART_PORT, &port, 0);
    curl_url_get(u, CURLUPART_URL, &url, 0);
    if (scheme && host && url && *host && (SameText(scheme, "http") || SameText(scheme, "https"))) {
      out.scheme = LowerCase(scheme);
      out.url = url;
      out.authority = host;
      // Without flags curl_url_get fills in no default port, so port stays null unless the URL
      // states one, and the Host line then names the host by itself.
      if (port) out.authority += std::string(":") + port;
      out.host = host;
      if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
      ok = true;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(url);
  }
  curl_url_cleanup(u);
  return ok;
}

// location resolved against base; the location itself when that fails.
std::string ResolveUrl(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return location;
  std::string out = location;
  // Setting a second URL on a handle that holds one resolves it like a link: base path /a/b with
  // location "c" gives /a/c. CURLU_ALLOW_SPACE lets a location with unescaped spaces through.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
    char* url = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &url, 0) == CURLUE_OK && url) out = url;
    curl_free(url);
  }
  curl_url_cleanup(u);
  return out;
}

// Other 3xx answers, such as 304, are handed on as ordinary responses.
bool IsRelocation(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Also supplies reason_phrase_ when a request fails without a reason from the server. A code
// outside the table keeps its number in the text: 12345 gives "Unknown error 12345".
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

// ---- libcurl's side ------------------------------------------------------------

struct THttpTransport::Curl {
  // The multi handle owns the kept connections, so replacing it closes them; the one easy handle
  // is reused from hop to hop.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // Has to match libcurl's own view: the easy handle must be out of the multi handle before either
  // is cleaned up or the next hop is set up.
  bool easy_in_multi = false;
  // libcurl keeps pointers to both lists without copying them, so they have to outlive the
  // transfer.
  curl_slist* headers = nullptr;
  curl_slist* aliases = nullptr;
  // libcurl writes here during the transfer, so CollectFinished copies the text along with the
  // result.
  char error[CURL_ERROR_SIZE] = {};

  ~Curl() {
    curl_slist_free_all(headers);
    curl_slist_free_all(aliases);
  }

  // libcurl hands over one complete header line per call, without a terminating null, hence the
  // copy by length. The limits are checked here at once, while parsing waits in the queue for
  // HeaderLineStep.
  static size_t Header(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransport*>(userp);
    const size_t len = size * count;
    if (t->cb_header_done_) return len;  // trailers after a chunked body
    std::string line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) {
      if (t->cb_skip_block_) {  // the end of an interim (1xx) answer
        t->cb_skip_block_ = false;
        return len;
      }
      t->cb_header_done_ = true;
      t->Queue([t] { t->HeaderEnd(); });
      return len;
    }
    if (t->cb_lines_ == 0 && !t->cb_skip_block_ && line.size() > 12 && line.compare(0, 5, "HTTP/") == 0) {
      // In "HTTP/1.1 103 Early Hints" the character after the first blank is 1, so the block up to
      // the next empty line is skipped and cb_lines_ stays 0 for the real status line.
      const size_t blank = line.find(' ');
      if (blank != std::string::npos && blank + 1 < line.size() && line[blank + 1] == '1') t->cb_skip_block_ = true;
    }
    if (t->cb_skip_block_) return len;
    if (line.size() > static_cast<size_t>(std::max(0, t->MaxHeaderLineLength)) || ++t->cb_lines_ > t->MaxHeaderLines) {
      t->cb_error_ = HTTP_ERR_HEADER_OVERFLOW;
      return 0;  // ends the transfer
    }
    t->Queue([t, line = std::move(line)] { t->HeaderLineStep(line); });
    return len;
  }

  // The buffer is libcurl's and valid during the call alone, so the bytes are copied. following_
  // is read when the step runs: by then HeaderEnd, queued earlier, has set it for this response.
  static size_t Write(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransport*>(userp);
    const size_t len = size * count;
    t->Queue([t, chunk = std::string(data, len)] {
      if (t->following_ || !t->OnDocData) return;  // a relocation's own body is not the document
      t->Fire([&] { t->OnDocData(chunk.data(), chunk.size()); });
    });
    return len;
  }

  // Runs inside libcurl and not through the queue, as the bytes are needed at once; the stream
  // must not call back into the transport. Returning 0 ends the body.
  static size_t Read(char* buffer, size_t size, size_t count, void* userp) {
    auto* t = static_cast<THttpTransport*>(userp);
    if (!t->SendStream) return 0;
    try {
      // The stream's Read takes an int32_t, so one request is capped at 1 GiB to keep the cast
      // from overflowing.
      const size_t want = std::min<size_t>(size * count, 1u << 30);
      const int32_t got = t->SendStream->Read(buffer, static_cast<int32_t>(want));
      return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (const std::exception&) {
      // An exception must not travel through libcurl's C code, so it becomes an abort plus a cause
      // for MapCurlError.
      t->cb_error_ = HTTP_ERR_SEND_STREAM;
      return CURL_READFUNC_ABORT;
    }
  }

  // libcurl rewinds the body when it has to send it again, for example after a kept connection
  // turned out dead. Offsets count from send_start_: with a body starting at 10, offset 0 seeks to
  // 10.
  static int Seek(void* userp, curl_off_t offset, int origin) {
    auto* t = static_cast<THttpTransport*>(userp);
    if (!t->SendStream || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    try {
      return t->SendStream->Seek(t->send_start_ + offset, TSeekOrigin::soBeginning) < 0 ? CURL_SEEKFUNC_FAIL
                                                                                        : CURL_SEEKFUNC_OK;
    } catch (const std::exception&) {
      return CURL_SEEKFUNC_FAIL;
    }
  }

  static int Progress(void* userp, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now) {
    auto* t = static_cast<THttpTransport*>(userp);
    const int64_t now[4] = {ul_total, ul_now, dl_total, dl_now};
    // libcurl calls this often even when nothing moved, so repeated numbers are dropped. StartHop
    // fills last_progress_ with -1, which lets a hop's first report through even when it is all
    // zeros.
    if (std::equal(now, now + 4, t->last_progress_)) return 0;
    std::copy(now, now + 4, t->last_progress_);
    THttpProgress p{ul_total, ul_now, dl_total, dl_now};
    t->Queue([t, p] {
      if (t->OnProgress) t->Fire([&] { t->OnProgress(p); });
    });
    return 0;
  }

  // The connection stands (with its TLS handshake done) and the request is
  // about to be sent.
  static int Prereq(void* userp, char*, char*, int, int) {
    auto* t = static_cast<THttpTransport*>(userp);
    // From here on a failure counts as a broken exchange, and HopDone and FailRequest no longer
    // put 404 in place of the status.
    t->request_sent_ = true;
    // Set by SslCtx for a new connection; on a reused one it is false and no handshake events
    // follow.
    if (t->tls_pending_) {
      t->tls_pending_ = false;
      THttpHandshakeInfo hs;
      hs.host = t->hop_host_;
      curl_tlssessioninfo* info = nullptr;
      if (curl_easy_getinfo(t->curl_->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
          info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
        SSL* ssl = static_cast<SSL*>(info->internals);
        hs.session_reused = SSL_session_reused(ssl) == 1;
        // SSL_get1_peer_certificate returns a reference of our own, so the former one is released
        // first, and the new one stays for PeerCertificateMatches after the connection is gone.
        t->ReleasePeer();
        X509* peer = SSL_get1_peer_certificate(ssl);
        t->peer_cert_ = peer;
        hs.peer_sha1 = Sha1Of(peer);
        // This call lends the chain without a reference, so it must not be freed here.
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        hs.chain_length = chain ? sk_X509_num(chain) : 0;
        hs.verify_result = SSL_get_verify_result(ssl);
        t->peer_verify_result_ = hs.verify_result;
      }
      t->Queue([t, hs] {
        if (t->OnSslHandshakeDone) t->Fire([&] { t->OnSslHandshakeDone(hs); });
      });
      t->Queue([t, reused = hs.session_reused] {
        if (t->OnSslCliNewSession) t->Fire([&] { t->OnSslCliNewSession(reused); });
      });
    }
    t->Queue([t] {
      t->SetState(httpWaitingHeader);
      t->SendRequestStep();
    });
    return CURL_PREREQFUNC_OK;
  }

  // OpenSSL calls this while it checks the chain, with depth 0 for the server's own certificate.
  // The texts are copied into v, since cert is borrowed and the step runs later.
  static int VerifyPeer(int ok, X509_STORE_CTX* store) {
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* t = ssl ? static_cast<THttpTransport*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SslCtxIndex())) : nullptr;
    if (!t) return ok;
    THttpVerifyInfo v;
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    v.depth = X509_STORE_CTX_get_error_depth(store);
    v.verify_result = X509_STORE_CTX_get_error(store);
    v.verify_message = X509_verify_cert_error_string(v.verify_result);
    v.ok = ok == 1;
    if (cert) {
      v.subject = OneLine(X509_get_subject_name(cert));
      v.issuer = OneLine(X509_get_issuer_name(cert));
      v.sha1 = Sha1Of(cert);
    }
    t->Queue([t, v] {
      if (t->OnSslVerifyPeer) t->Fire([&] { t->OnSslVerifyPeer(v); });
    });
    return ok;  // the verifier's decision stands
  }

  // Called when the server asks for a client certificate; the handshake goes on without one, and
  // the event is just a notice.
  static int ClientCert(SSL* ssl, X509**, EVP_PKEY**) {
    auto* t = static_cast<THttpTransport*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SslCtxIndex()));
    if (t) {
      t->Queue([t] {
        if (t->OnSslCliCertRequest) t->Fire([&] { t->OnSslCliCertRequest(); });
      });
    }
    return 0;  // no client certificate
  }

  // A new TLS connection is being set up.
  static CURLcode SslCtx(CURL*, void* ssl_ctx, void* userp) {
    auto* t = static_cast<THttpTransport*>(userp);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    // The TLS callbacks get no user pointer, so the context carries the transport for them.
    SSL_CTX_set_ex_data(ctx, SslCtxIndex(), t);
    if (t->VerifyPeer) {
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Curl::VerifyPeer);
      // OpenSSL's own host and address checks, during the chain verification.
      X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      // An address is matched against the certificate's IP entries, a name against its host names.
      // hop_host_ has no brackets, which the address call would refuse; if the check cannot be
      // set, the connection is not made.
      const int set = IsIpLiteral(t->hop_host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, t->hop_host_.c_str())
                                                : X509_VERIFY_PARAM_set1_host(param, t->hop_host_.c_str(), 0);
      if (set != 1) return CURLE_SSL_CONNECT_ERROR;
    } else {
      // The handshake then goes on whatever the verification finds, but the callback stays in
      // place so that OnSslVerifyPeer still reports.
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, &Curl::VerifyPeer);
    }
    SSL_CTX_set_client_cert_cb(ctx, &Curl::ClientCert);
    // Stays set until Prereq; if the hop fails first, HopDone takes it as a failed handshake and
    // reports that.
    t->tls_pending_ = true;
    t->Queue([t] {
      if (t->OnSslCliGetSession) t->Fire([&] { t->OnSslCliGetSession(); });
    });
    return CURLE_OK;
  }

  // libcurl tells which events it wants on a socket. A wanted direction gets one notifier, and
  // CURL_POLL_INOUT carries both bits; a direction no longer wanted loses its notifier.
  static int Socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* t = static_cast<THttpTransport*>(userp);
    const auto set = [t, fd](QSocketNotifier*& n, QSocketNotifier::Type type, bool want, int flag) {
      if (want) {
        if (!n) {
          n = new QSocketNotifier(fd, type, t);  // owned by the transport
          QObject::connect(n, &QSocketNotifier::activated, t, [t, fd, flag] { t->OnSocketActivity(fd, flag); });
        }
        n->setEnabled(true);
      } else if (n) {
        // It may be the notifier whose signal is being delivered.
        n->setEnabled(false);
        n->deleteLater();
        n = nullptr;
      }
    };
    // s refers into sockets_, so the entry may be erased only after both calls of set.
    Sockets& s = t->sockets_[fd];
    const bool remove = what == CURL_POLL_REMOVE;
    set(s.read, QSocketNotifier::Read, !remove && (what & CURL_POLL_IN), CURL_CSELECT_IN);
    set(s.write, QSocketNotifier::Write, !remove && (what & CURL_POLL_OUT), CURL_CSELECT_OUT);
    if (remove) t->sockets_.erase(fd);
    return 0;
  }

  // libcurl's single timer: -1 stops it, and 0 fires on the next turn of the event loop. Calling
  // back into libcurl from here is not allowed, hence the timer even for 0. The cap keeps a long
  // value within int.
  static int Timer(CURLM*, long timeout_ms, void* userp) {
    auto* t = static_cast<THttpTransport*>(userp);
    if (timeout_ms < 0) {
      t->curl_timer_.stop();
    } else {
      t->curl_timer_.start(static_cast<int>(std::min<long>(timeout_ms, 1 << 30)));
    }
    return 0;
  }
};

// ---- the transport -------------------------------------------------------------

THttpTransport::THttpTransport(QObject* owner)
    : QObject(owner), curl_(std::make_unique<Curl>()), alive_(std::make_shared<bool>(true)) {
  // Has to precede curl_easy_init, which would otherwise initialise the library itself, outside
  // the once_flag.
  GlobalInit();
  curl_->easy = curl_easy_init();
  curl_->aliases = curl_slist_append(nullptr, "ICY");  // "ICY 200 OK" of streaming servers
  rcvd_header_.NameValueSeparator = ':';
  curl_timer_.setSingleShot(true);
  QObject::connect(&curl_timer_, &QTimer::timeout, this, [this] { OnCurlTimer(); });
  // A failure here or in curl_easy_init leaves a null handle, which Request turns into a start
  // error.
  MakeMulti();
}

// alive_ goes false first, so that Drain and a blocking Request further up the stack, which hold a
// copy, stop touching members. quit releases such a Request from its event loop.
THttpTransport::~THttpTransport() {
  *alive_ = false;
  if (blocking_loop_) blocking_loop_->quit();
  // Comes before the easy handle's clean-up, as that handle must have left the multi handle by
  // then.
  DropMulti();
  if (curl_->easy) curl_easy_cleanup(curl_->easy);
  ReleasePeer();
}

// The two callbacks tie libcurl to Qt: Socket says what to watch, Timer when to call again.
void THttpTransport::MakeMulti() {
  curl_->multi = curl_multi_init();
  if (!curl_->multi) return;
  curl_multi_setopt(curl_->multi, CURLMOPT_SOCKETFUNCTION, &Curl::Socket);
  curl_multi_setopt(curl_->multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(curl_->multi, CURLMOPT_TIMERFUNCTION, &Curl::Timer);
  curl_multi_setopt(curl_->multi, CURLMOPT_TIMERDATA, this);
}

// The order is libcurl's: easy handle out, then the multi handle cleaned up. Notifiers still left
// are switched off at once but deleted later, since one of them may be delivering its signal right
// now.
void THttpTransport::DropMulti() {
  if (curl_->easy_in_multi) {
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    curl_->easy_in_multi = false;
  }
  if (curl_->multi) curl_multi_cleanup(curl_->multi);  // closes the kept connections
  curl_->multi = nullptr;
  for (auto& [fd, s] : sockets_) {
    for (QSocketNotifier* n : {s.read, s.write}) {
      if (n) {
        n->setEnabled(false);
        n->deleteLater();
      }
    }
  }
  sockets_.clear();
  curl_timer_.stop();
}

// In mid-request the connection is in use, so the wish is just noted; HopDone honours it before
// the next hop and EndRequest at the end. When idle, a fresh multi handle closes the kept
// connections at once.
void THttpTransport::CloseConnection() {
  if (state_ != httpReady) {
    close_after_reply_ = true;
    return;
  }
  DropMulti();
  MakeMulti();
}

void THttpTransport::ReleasePeer() {
  if (peer_cert_) X509_free(static_cast<X509*>(peer_cert_));
  peer_cert_ = nullptr;
}

// Tests the certificate of the latest TLS handshake, which is kept until a newer one replaces it.
// No certificate or an empty host gives false. Brackets go first, since "[::1]" would otherwise be
// tested as a name.
bool THttpTransport::PeerCertificateMatches(const std::string& host) const {
  auto* cert = static_cast<X509*>(peer_cert_);
  if (!cert || host.empty()) return false;
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (IsIpLiteral(h)) return X509_check_ip_asc(cert, h.c_str(), 0) == 1;
  return X509_check_host(cert, h.c_str(), h.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

// Collecting and draining come after libcurl has returned, so a handler is free to call Abort or
// start a request. Drain stays last, because a handler may delete the transport.
void THttpTransport::OnSocketActivity(int fd, int flags) {
  if (!curl_->multi) return;
  int running = 0;
  curl_multi_socket_action(curl_->multi, fd, flags, &running);
  CollectFinished();
  Drain();
}

// CURL_SOCKET_TIMEOUT lets libcurl work through what is due, including the very start of a
// transfer: StartHop merely adds the easy handle, and that sets this timer.
void THttpTransport::OnCurlTimer() {
  if (!curl_->multi) return;
  int running = 0;
  curl_multi_socket_action(curl_->multi, CURL_SOCKET_TIMEOUT, 0, &running);
  CollectFinished();
  Drain();
}

// Runs after the callbacks have queued their steps, so HopDone lands behind the headers and body
// of its hop. The result is copied because msg does not survive removing the easy handle.
void THttpTransport::CollectFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(curl_->multi, &left)) {
    if (msg->msg != CURLMSG_DONE || msg->easy_handle != curl_->easy) continue;
    const CURLcode rc = msg->data.result;
    long os_errno = 0;
    curl_easy_getinfo(curl_->easy, CURLINFO_OS_ERRNO, &os_errno);
    Queue([this, rc, os_errno, message = std::string(curl_->error)] { HopDone(rc, os_errno, message); });
  }
}

void THttpTransport::Queue(std::function<void()> fn) { queue_.emplace_back(generation_, std::move(fn)); }

// Runs the queued steps in order. A handler may let messages run, which can
// drain further steps from inside it: the order stays the order of arrival.
void THttpTransport::Drain() {
  // The copy outlives the transport, so the loop can test it after a step deleted the object; it
  // must be tested before queue_ for the same reason.
  const std::shared_ptr<bool> alive = alive_;
  while (*alive && !queue_.empty()) {
    // Taken off the queue before it runs, or a nested Drain would run it a second time.
    auto item = std::move(queue_.front());
    queue_.pop_front();
    if (item.first != generation_) continue;  // the request it belonged to has ended
    try {
      item.second();
    } catch (const std::exception& e) {
      // Exceptions of event handlers end in Fire; this one comes from the step's own work.
      if (*alive && OnBgException) Fire([&] { OnBgException(e); });
    }
  }
}

// Keeps a handler's exception out of Qt's event loop and of the step that called it, which carries
// on as if the handler had returned. Something thrown that is no std::exception reaches
// OnBgException as a runtime_error.
template <typename Fn>
void THttpTransport::Fire(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (!OnBgException) return;
    try {
      OnBgException(e);
    } catch (...) {
      // The exception handler itself failed; nothing is left to tell.
    }
  } catch (...) {
    if (!OnBgException) return;
    try {
      OnBgException(std::runtime_error("unknown exception"));
    } catch (...) {
    }
  }
}

// The new state is stored before the event, so a handler finds it in place. It may end the request
// or delete the transport, and code that follows a call has to reckon with that.
void THttpTransport::SetState(THttpState state) {
  if (state_ == state) return;
  state_ = state;
  if (OnStateChange) Fire([&] { OnStateChange(state); });
}

void THttpTransport::SetStatus(int code, std::string reason) {
  status_code_ = code;
  reason_phrase_ = std::move(reason);
}

// Run by Request and again by StartHop for each hop, so a relocation's headers do not mix with the
// final answer. A length of -1 means not known.
void THttpTransport::ResetResponse() {
  status_code_ = 0;
  reason_phrase_.clear();
  content_length_ = -1;
  content_encoding_.clear();
  content_type_.clear();
  location_.clear();
  last_response_.clear();
  rcvd_header_.Clear();
  header_line_count_ = 0;
}

// The body starts at the stream's current position, not at its beginning: position 10 in a stream
// of 110 bytes gives send_start_ 10 and send_size_ 100. No stream is a valid empty body.
bool THttpTransport::ConfigureBody(std::string& error) {
  send_start_ = 0;
  send_size_ = 0;
  if (!SendStream) return true;
  try {
    const int64_t start = SendStream->Position();
    const int64_t size = SendStream->Size();
    if (start >= 0 && size >= start) {
      send_start_ = start;
      send_size_ = size - start;
      return true;
    }
  } catch (const std::exception&) {
  }
  error = "the send stream cannot be read";
  return false;
}

// False means nothing was started and no event fires; last_start_error_ says why. True means the
// request was taken up, and with async false that it has ended, well or badly: the outcome comes
// through OnRequestDone.
bool THttpTransport::Request(THttpRequest method, bool async) {
  last_start_error_.clear();
  if (state_ != httpReady) {
    last_start_error_ = "a request is still open";
    return false;
  }
  if (!curl_->easy || !curl_->multi) {
    last_start_error_ = "the HTTP library could not be initialised";
    return false;
  }
  HopTarget target;
  if (!ParseHttpUrl(URL, target)) {
    last_start_error_ = "not an http or https URL: " + URL;
    return false;
  }
  if (HasBody(method) && !ConfigureBody(last_start_error_)) return false;

  request_type_ = method;
  hop_method_ = method;
  relocation_count_ = 0;
  close_after_reply_ = false;
  ResetResponse();
  // Taken before the first event: a handler of the state change may abort, which raises
  // generation_, and then no hop must start.
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpConnecting);
  if (*alive && gen == generation_) StartHop(target.url, true);
  if (!async) {
    // Let messages run until this request has ended.
    while (*alive && gen == generation_) {
      // The outer pointer is saved and put back, so that a blocking request made from a handler of
      // this transport leaves the outer wait intact. EndRequest quits the loop that blocking_loop_
      // points to.
      QEventLoop loop;
      QEventLoop* outer = blocking_loop_;
      blocking_loop_ = &loop;
      const int code = loop.exec();
      if (*alive) blocking_loop_ = outer;
      // Once the application is ending, no event loop runs any more (exec
      // returns at once): no answer can come, and waiting would spin for
      // ever, so the request ends as aborted.
      if (code == -1 && *alive && gen == generation_) Abort();
    }
  }
  return true;
}

// Starts one exchange, the first or one after a relocation. False means the request has ended or
// the transport is gone.
bool THttpTransport::StartHop(const std::string& url, bool first) {
  HopTarget target;
  if (!ParseHttpUrl(url, target)) {
    Finish(HTTP_ERR_BAD_RESPONSE);
    return false;
  }
  const bool same_host = first || SameText(target.host, hop_host_);
  hop_url_ = target.url;
  hop_host_ = target.host;
  // The marks the last hop's callbacks left behind have to go before the new transfer, or its
  // header lines would be taken for trailers.
  request_sent_ = false;
  following_ = false;
  cb_error_ = 0;
  cb_lines_ = 0;
  cb_skip_block_ = false;
  cb_header_done_ = false;
  tls_pending_ = false;
  std::fill(std::begin(last_progress_), std::end(last_progress_), -1);
  ResetResponse();

  TStringList headers;
  headers.NameValueSeparator = ':';
  headers.Add("Host: " + target.authority);
  if (!Accept.empty()) headers.Add("Accept: " + Accept);
  if (!Agent.empty()) headers.Add("User-Agent: " + Agent);
  if (!Reference.empty()) headers.Add("Referer: " + Reference);
  if (!AcceptLanguage.empty()) headers.Add("Accept-Language: " + AcceptLanguage);
  if (!Connection.empty()) headers.Add("Connection: " + Connection);
  // A cookie for one host is not handed to another one a relocation points to.
  if (!Cookie.empty() && same_host) headers.Add("Cookie: " + Cookie);
  if (NoCache) {
    headers.Add("Pragma: no-cache");
    headers.Add("Cache-Control: no-cache");
  }
  // Either end may be open: "100" and "" give "bytes=100-", while "" and "500" give "bytes=-500",
  // the last 500 bytes.
  const auto range_line = [this] {
    return RangeBegin.empty() && RangeEnd.empty() ? std::string() : "Range: bytes=" + RangeBegin + "-" + RangeEnd;
  };
  const std::string range_before = range_line();
  if (!range_before.empty()) headers.Add(range_before);
  if (HasBody(hop_method_) && !ContentTypePost.empty()) headers.Add("Content-Type: " + ContentTypePost);

  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  if (OnBeforeHeaderSend) {
    const std::string method = MethodName(hop_method_);
    // The handler may edit the list itself or set RangeBegin and RangeEnd; it may also abort or
    // delete the transport, hence the check behind it.
    Fire([&] { OnBeforeHeaderSend(method, headers); });
    if (!*alive || gen != generation_) return false;
  }
  // The range as it stands after the handler had its say.
  const std::string range_after = range_line();
  // A Range line the handler wrote into the list stays if it left the two fields alone. Deletion
  // runs from the end, so the indexes still to come stay valid.
  if (range_after != range_before) {
    for (int i = headers.Count() - 1; i >= 0; --i) {
      if (SameText(Trim(headers.Names(i)), "Range")) headers.Delete(i);
    }
    if (!range_after.empty()) headers.Add(range_after);
  }
  // A range serves one hop; the next one goes out without it unless it is set again.
  RangeBegin.clear();
  RangeEnd.clear();

  // The easy handle is in no multi handle at this point, so no transfer still reads the old list.
  curl_slist_free_all(curl_->headers);
  curl_->headers = nullptr;
  bool has_accept = false, has_type = false;
  for (const auto& item : headers) {
    const std::string& line = item.text;
    // A line break inside a line would smuggle in a header of its own.
    if (line.find_first_of("\r\n") != std::string::npos || line.find(':') == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, line.find(':')));
    has_accept = has_accept || SameText(name, "Accept");
    has_type = has_type || SameText(name, "Content-Type");
    curl_->headers = curl_slist_append(curl_->headers, line.c_str());
  }
  // What libcurl would add by itself unless told not to.
  if (!has_accept) curl_->headers = curl_slist_append(curl_->headers, "Accept:");
  if (HasBody(hop_method_) && !has_type) curl_->headers = curl_slist_append(curl_->headers, "Content-Type:");
  // Without this libcurl may announce a larger body with an Expect header and wait for a 100
  // answer before sending it.
  curl_->headers = curl_slist_append(curl_->headers, "Expect:");

  CURL* e = curl_->easy;
  // Clears the options of the last hop, so whatever a hop needs has to be set again below; the
  // connections live in the multi handle and are kept.
  curl_easy_reset(e);
  curl_->error[0] = 0;
  curl_easy_setopt(e, CURLOPT_URL, hop_url_.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, RequestVer == "1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, curl_->headers);
  curl_easy_setopt(e, CURLOPT_HTTP200ALIASES, curl_->aliases);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curl_->error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Curl::Header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Curl::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  // Large reads: with libcurl's 16 KiB default a fast download spends most of
  // its time in the kernel and in handing out small pieces.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // libcurl calls the progress function only with NOPROGRESS off.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Curl::Progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Curl::Prereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, VerifyPeer ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, VerifyPeer ? 2L : 0L);
  if (!CaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, CaFile.c_str());
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Curl::SslCtx);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  // No limit is set on the whole transfer, just on connecting and on a stall below 1 byte per
  // second. The stall time is in whole seconds, rounded up: 1500 ms gives 2499 / 1000 = 2, and 1
  // ms gives 1, not 0, which would switch the check off.
  if (TimeoutMs > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeoutMs));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((TimeoutMs + 999) / 1000));
  }
  switch (hop_method_) {
    case httpHEAD:
      // Besides sending HEAD, this keeps libcurl from waiting for a body that Content-Length
      // announces but that does not come.
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    case httpDELETE:
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case httpPOST:
    case httpPUT:
      if (hop_method_ == httpPOST) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send_size_));
      } else {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(send_size_));
      }
      if (SendStream && send_size_ > 0) {
        try {
          // Needed on each hop: a 307 or 308 after a POST sends the same body again, and the last
          // hop left the stream at its end.
          SendStream->Seek(send_start_, TSeekOrigin::soBeginning);
        } catch (const std::exception&) {
          // The read callback reports a stream that cannot be read.
        }
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Curl::Read);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Curl::Seek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
      } else if (hop_method_ == httpPOST) {
        // An empty string makes a body of 0 bytes; without it libcurl would call its default read
        // function, which reads standard input.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
      }
      break;
    default:
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      break;
  }
  // On failure easy_in_multi stays false, so EndRequest does not try to remove the handle.
  if (curl_multi_add_handle(curl_->multi, e) != CURLM_OK) {
    Finish(HTTP_ERR_FAILED);
    return false;
  }
  curl_->easy_in_multi = true;
  return true;
}

void THttpTransport::HeaderLineStep(const std::string& line) {
  ++header_line_count_;
  last_response_ = line;
  rcvd_header_.Add(line);
  if (header_line_count_ == 1) {
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found" in rest, hence code 404 and reason "Not
    // Found"; "HTTP/1.1 204" has no second blank and gives 204 with an empty reason. A code that
    // is no number gives 0.
    if (line.compare(0, 5, "HTTP/") == 0) {
      const size_t blank = line.find(' ');
      const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
      int32_t code = 0;
      const size_t after_code = rest.find(' ');
      status_code_ = TryStrToInt(Trim(rest.substr(0, after_code)), code) ? code : 0;
      reason_phrase_ = after_code == std::string::npos ? std::string() : TrimRight(rest.substr(after_code + 1));
    } else {
      // The only other first line libcurl lets through is a streaming
      // server's "ICY ...", which it reads as a success.
      status_code_ = 200;
      reason_phrase_.clear();
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::string name = Trim(line.substr(0, colon));
      const std::string value = Trim(line.substr(colon + 1));
      if (SameText(name, "Content-Length")) {
        int64_t length = -1;
        // A negative or unreadable length counts as not known.
        content_length_ = TryStrToInt64(value, length) && length >= 0 ? length : -1;
      } else if (SameText(name, "Content-Encoding")) {
        // Noted for the caller: CURLOPT_ACCEPT_ENCODING is not set, so libcurl hands the body on
        // still encoded.
        content_encoding_ = value;
      } else if (SameText(name, "Content-Type")) {
        content_type_ = value;
      } else if (SameText(name, "Location")) {
        // Resolved against this hop's URL, so that HeaderEnd can parse a relative location too.
        location_ = ResolveUrl(hop_url_, value);
      } else if (SameText(name, "Set-Cookie")) {
        CookieStep(value);
      }
    }
  }
  if (OnHeaderData) Fire([&] { OnHeaderData(line); });
}

// Fires per Set-Cookie line, before OnHeaderData gets the same line. Nothing is stored here;
// sending the cookie back is up to the handler.
void THttpTransport::CookieStep(const std::string& cookie) {
  if (OnCookie) Fire([&] { OnCookie(cookie); });
}

void THttpTransport::HeaderEnd() {
  HopTarget next;
  // Decided before the events, since the body steps queued behind this one drop their data while
  // following_ is set. A location that is no http or https URL is not followed, and its answer is
  // delivered as the final one.
  following_ = FollowRelocation && IsRelocation(status_code_) && !location_.empty() && ParseHttpUrl(location_, next);
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpWaitingBody);
  if (!*alive || gen != generation_) return;
  if (OnHeaderEnd) Fire([&] { OnHeaderEnd(); });
}

// The last step of a hop. It ends in a new hop, in Finish, or silently when a handler has ended
// the request or deleted the transport.
void THttpTransport::HopDone(int curl_code, long os_errno, std::string curl_message) {
  const auto rc = static_cast<CURLcode>(curl_code);
  // Has to leave the multi handle before StartHop resets it and adds it again.
  if (curl_->easy_in_multi) {
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    curl_->easy_in_multi = false;
  }
  const int error = MapCurlError(rc, os_errno, cb_error_);
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  if (tls_pending_ && rc != CURLE_OK) {
    // The handshake of a new connection failed.
    tls_pending_ = false;
    THttpHandshakeInfo hs;
    hs.host = hop_host_;
    long verify = 0;
    curl_easy_getinfo(curl_->easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    hs.verify_result = verify;
    peer_verify_result_ = verify;
    // A verification result other than 0 (X509_V_OK) tells why the certificate was refused, so it
    // goes into hs.error; other failures get the general handshake number.
    hs.error = rc == CURLE_PEER_FAILED_VERIFICATION && verify != 0 ? static_cast<int>(verify) : HTTP_ERR_TLS_HANDSHAKE;
    hs.error_text = curl_message.empty() ? curl_easy_strerror(rc) : curl_message;
    if (OnSslHandshakeDone) {
      Fire([&] { OnSslHandshakeDone(hs); });
      if (!*alive || gen != generation_) return;
    }
  }
  if (error == HTTP_ERR_NONE && following_) {
    ++relocation_count_;
    // With MaxRelocations at 5, the fifth relocation is followed and the sixth ends the request.
    if (relocation_count_ > MaxRelocations) {
      if (OnLocationChangeExceeded) {
        Fire([&] { OnLocationChangeExceeded(relocation_count_); });
        if (!*alive || gen != generation_) return;
      }
      Finish(HTTP_ERR_TOO_MANY_RELOCATIONS);
      return;
    }
    // 303 always, and 301/302 after a POST, go on with GET as browsers do;
    // 307 and 308 repeat the request as it was.
    if ((status_code_ == 303 && hop_method_ != httpHEAD) ||
        ((status_code_ == 301 || status_code_ == 302) && hop_method_ == httpPOST))
      hop_method_ = httpGET;
    // The switch to GET touches hop_method_ alone; request_type_ still names the caller's method
    // for OnRequestDone.
    const std::string next = location_;
    if (OnLocationChange) {
      Fire([&] { OnLocationChange(next); });
      if (!*alive || gen != generation_) return;
    }
    // Done before the next hop, so that it opens a new connection; the mark is cleared, or
    // EndRequest would drop that one too.
    if (close_after_reply_) {
      DropMulti();
      MakeMulti();
      close_after_reply_ = false;
    }
    SetState(httpConnecting);
    if (!*alive || gen != generation_) return;
    StartHop(next, false);
    return;
  }
  if (error != HTTP_ERR_NONE && !request_sent_) {
    // The connection could not be made.
    status_code_ = 404;
    reason_phrase_ = HttpErrorText(error);
  } else if (error != HTTP_ERR_NONE && reason_phrase_.empty()) {
    // A status the server did send is kept; the error text just fills the empty reason.
    reason_phrase_ = HttpErrorText(error);
  }
  Finish(error);
}

void THttpTransport::Finish(int error) { EndRequest(error); }

// The common end of finished, failed and aborted requests. The clean-up and the new generation
// come before the events, so a handler finds the transport idle and can start the next request at
// once.
void THttpTransport::EndRequest(int error) {
  if (curl_->easy_in_multi) {
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    curl_->easy_in_multi = false;
  }
  if (close_after_reply_) {
    DropMulti();
    MakeMulti();
    close_after_reply_ = false;
  }
  ++generation_;  // whatever is still queued for this request is dropped
  // Copied because a handler of the state change may start another request, which overwrites
  // request_type_.
  const THttpRequest request = request_type_;
  // quit takes effect once control is back in the loop, so a blocking Request returns after
  // OnRequestDone has run.
  if (blocking_loop_) blocking_loop_->quit();
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpReady);
  if (!*alive) return;
  if (OnRequestDone) Fire([&] { OnRequestDone(request, error); });
}

// Does nothing when idle or already aborting, so a call from the httpAborting event does not
// recurse. OnRequestDone still fires, with HTTP_ERR_ABORTED.
void THttpTransport::Abort() {
  if (state_ == httpReady || state_ == httpAborting) return;
  if (curl_->easy_in_multi) {
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    curl_->easy_in_multi = false;
  }
  // No answer, as when the connection could not be made.
  status_code_ = 404;
  reason_phrase_ = HttpErrorText(HTTP_ERR_ABORTED);
  const uint64_t gen = generation_;
  const std::shared_ptr<bool> alive = alive_;
  SetState(httpAborting);
  if (!*alive || gen != generation_) return;
  EndRequest(HTTP_ERR_ABORTED);
}

// Ends the request with the caller's own error and without the httpAborting state. Once the
// request was sent, the status and reason received so far stay readable, whereas Abort overwrites
// them.
void THttpTransport::FailRequest(int error) {
  if (state_ == httpReady || state_ == httpAborting) return;
  if (curl_->easy_in_multi) {
    curl_multi_remove_handle(curl_->multi, curl_->easy);
    curl_->easy_in_multi = false;
  }
  if (!request_sent_) {
    status_code_ = 404;
    reason_phrase_ = HttpErrorText(error);
  }
  EndRequest(error);
}

}  // namespace qel
