/*
 * Bridges the C callbacks of libcurl and OpenSSL to one transfer. Each finds its transfer through
 * the user pointer or, for OpenSSL, through the TLS context, updates the state of the hop at once,
 * and queues the transport's events as steps for Drain, so that handlers run outside libcurl. On a
 * new TLS connection the context is prepared first, then come the certificate callbacks, the
 * moment before the request is sent, the body going out and the answer coming in. Header, Write
 * and Read leave the reason in cb_error_ before they stop a transfer.
 */
#include "components/http_transfer_callbacks.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <string>

#include "components/http_curl.h"
#include "rtl/strings.h"

namespace qel {

using namespace http_internal;

namespace {

// Where the TLS context keeps its transport.
int SslCtxIndex() {
  // The slot is requested from OpenSSL once, on the first call; storing and looking up must use
  // the same index.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// High half of each byte first: 0x3F becomes "3F".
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

// Empty without a certificate or when the digest fails, otherwise 40 digits for the 20 bytes of
// SHA-1.
std::string Sha1Of(X509* cert) {
  if (!cert) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (X509_digest(cert, EVP_sha1(), md, &n) != 1) return {};
  return HexUpper(md, n);
}

std::string OneLine(X509_NAME* name) {
  if (!name) return {};
  // Given no buffer, OpenSSL allocates the text itself, so it is copied and then released with
  // OPENSSL_free.
  char* text = X509_NAME_oneline(name, nullptr, 0);
  if (!text) return {};
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

}  // namespace

// Called once per header line. Returning len accepts the line; any other count makes libcurl end
// the transfer.
size_t THttpTransfer::Callbacks::Header(char* data, size_t size, size_t count, void* userp) {
  auto* t = static_cast<THttpTransfer*>(userp);
  const size_t len = size * count;
  t->NoteMoved();
  // What the server had of the body when it answered comes before the answer.
  if (t->hop_has_body_) t->QueueAcknowledged();
  if (t->cb_header_done_) return len;  // trailers after a chunked body
  // The data has no terminating zero, so the length must be passed.
  std::string line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) {
    if (t->cb_skip_block_) {  // the end of an interim (1xx) answer
      t->cb_skip_block_ = false;
      return len;
    }
    t->cb_header_done_ = true;
    if (t->AnnouncesTooMuch()) {
      t->cb_error_ = HTTP_ERR_BODY_TOO_LARGE;
      return 0;  // not one byte of that body is read
    }
    // Queued behind the header lines, so HeaderEnd runs after all of them were delivered.
    t->Queue([t] { t->HeaderEnd(); });
    return len;
  }
  // Only the first line of a block can be a status line. In "HTTP/1.1 100 Continue" the blank is
  // at 8 and the character after it is '1', so the block is skipped; "HTTP/1.1 200 OK" has '2'
  // there. Skipped lines leave cb_lines_ at 0, so the next block's status line is examined again.
  if (t->cb_lines_ == 0 && !t->cb_skip_block_ && line.size() > 12 && line.compare(0, 5, "HTTP/") == 0) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos && blank + 1 < line.size() && line[blank + 1] == '1') t->cb_skip_block_ = true;
  }
  if (t->cb_skip_block_) return len;
  THttpTransport& o = t->owner_;
  // A negative length limit counts as 0; cast directly to size_t it would become huge and switch
  // the check off. The status line counts too, and exactly MaxHeaderLines lines still pass.
  if (line.size() > static_cast<size_t>(std::max(0, o.MaxHeaderLineLength)) || ++t->cb_lines_ > o.MaxHeaderLines) {
    t->cb_error_ = HTTP_ERR_HEADER_OVERFLOW;
    return 0;  // ends the transfer
  }
  // Done now rather than in a step, because AnnouncesTooMuch needs the result at the blank line.
  // It must also come before the line is moved away below.
  t->NoteHeaderLine(line);
  t->Queue([t, line = std::move(line)] { t->owner_.HeaderLineStep(line); });
  return len;
}

size_t THttpTransfer::Callbacks::Write(char* data, size_t size, size_t count, void* userp) {
  auto* t = static_cast<THttpTransfer*>(userp);
  const size_t len = size * count;
  t->cb_body_bytes_ += static_cast<int64_t>(len);
  const int64_t limit = t->owner_.MaxBodyBytes;
  // Counts what really arrives, so a body without an announced length is limited too. With a limit
  // of 1000, pieces of 600 and 400 pass and one more byte ends the transfer. Zero or less means no
  // limit.
  if (limit > 0 && t->cb_body_bytes_ > limit) {
    t->cb_error_ = HTTP_ERR_BODY_TOO_LARGE;
    return 0;  // ends the transfer: nothing more is read
  }
  t->QueueDocData(data, len);
  return len;
}

// Exceptions of the stream are caught here, as they must not pass through libcurl's C code.
size_t THttpTransfer::Callbacks::Read(char* buffer, size_t size, size_t count, void* userp) {
  auto* t = static_cast<THttpTransfer*>(userp);
  const std::shared_ptr<TStream>& stream = t->owner_.SendStream;
  // Zero tells libcurl that the body ends here.
  if (!stream) return 0;
  try {
    // The cap keeps the size within int32_t, which the stream's Read takes.
    const size_t want = std::min<size_t>(size * count, 1u << 30);
    const int32_t got = stream->Read(buffer, static_cast<int32_t>(want));
    return got > 0 ? static_cast<size_t>(got) : 0;
  } catch (const std::exception&) {
    t->cb_error_ = HTTP_ERR_SEND_STREAM;
    return CURL_READFUNC_ABORT;
  }
}

// libcurl calls this when it must send the body again. Offsets count from the start of the body,
// not of the stream: with send_start_ at 100, offset 0 seeks to 100.
int THttpTransfer::Callbacks::Seek(void* userp, curl_off_t offset, int origin) {
  auto* t = static_cast<THttpTransfer*>(userp);
  const std::shared_ptr<TStream>& stream = t->owner_.SendStream;
  if (!stream || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  try {
    return stream->Seek(t->send_start_ + offset, TSeekOrigin::soBeginning) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
  } catch (const std::exception&) {
    return CURL_SEEKFUNC_FAIL;
  }
}

int THttpTransfer::Callbacks::Progress(void* userp, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total,
                                       curl_off_t ul_now) {
  auto* t = static_cast<THttpTransfer*>(userp);
  int64_t* last = t->last_progress_;
  // What the server had stays had, unless libcurl sends the body anew.
  const int64_t had = ul_now >= last[1] ? last[4] : 0;
  // libcurl calls in twice for every piece it sends: the kernel is asked
  // at most every kAckLookMs (the watch asks too), not a system call
  // per piece.
  int64_t acked = had;
  const auto at = std::chrono::steady_clock::now();
  if (!t->hop_has_body_ || at - t->acked_looked_at_ >= std::chrono::milliseconds(kAckLookMs)) {
    // The acknowledged count never falls while the same body is being sent: after 4000, a look
    // that yields 3900 still reports 4000.
    acked = std::max(t->AcknowledgedOf(ul_now), had);
    t->acked_looked_at_ = at;
  }
  const int64_t now[5] = {ul_total, ul_now, dl_total, dl_now, acked};
  // libcurl also calls when nothing has changed; no event is queued then.
  if (std::equal(now, now + 5, last)) return 0;
  // Growth of ul_now alone does not count, since it only shows bytes handed to the system, not a
  // server that is alive. The comparison must precede the copy, which overwrites the old values.
  if (acked > last[4] || dl_now > last[3]) t->NoteMoved();
  std::copy(now, now + 5, last);
  t->QueueProgress(THttpProgress{ul_total, ul_now, dl_total, dl_now, acked});
  return 0;
}

// The connection stands (with its TLS handshake done) and the request is
// about to be sent.
int THttpTransfer::Callbacks::Prereq(void* userp, char*, char*, int peer_port, int local_port) {
  auto* t = static_cast<THttpTransfer*>(userp);
  t->request_sent_ = true;
  t->NoteMoved();
  // New or kept, the connection is known by its two ports.
  if (t->hop_has_body_) t->hop_socket_ = t->multi_->ConnectionOf(local_port, peer_port);
  // Set by SslCtx, so a kept connection, which has no new handshake, raises no handshake events.
  if (t->tls_pending_) {
    t->tls_pending_ = false;
    THttpHandshakeInfo hs;
    hs.host = t->hop_host;
    curl_tlssessioninfo* info = nullptr;
    // The internals are an SSL pointer only with the OpenSSL backend; otherwise hs is reported
    // with its defaults.
    if (curl_easy_getinfo(t->easy_, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
        info->backend == CURLSSLBACKEND_OPENSSL && info->internals) {
      SSL* ssl = static_cast<SSL*>(info->internals);
      hs.session_reused = SSL_session_reused(ssl) == 1;
      // peer_cert is owned, so the previous certificate is released before the pointer is
      // replaced.
      t->ReleasePeer();
      // This call returns a reference of our own, kept in peer_cert; the chain below is only
      // borrowed and must not be freed.
      X509* peer = SSL_get1_peer_certificate(ssl);
      t->peer_cert = peer;
      hs.peer_sha1 = Sha1Of(peer);
      STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
      hs.chain_length = chain ? sk_X509_num(chain) : 0;
      hs.verify_result = SSL_get_verify_result(ssl);
      t->peer_verify_result = hs.verify_result;
    }
    t->Queue([t, hs] {
      THttpTransport& o = t->owner_;
      if (o.OnSslHandshakeDone) t->Fire([&] { o.OnSslHandshakeDone(hs); });
    });
    t->Queue([t, reused = hs.session_reused] {
      THttpTransport& o = t->owner_;
      if (o.OnSslCliNewSession) t->Fire([&] { o.OnSslCliNewSession(reused); });
    });
  }
  // Queued last, so the handshake handlers run before the state changes.
  t->Queue([t] {
    t->SetState(httpWaitingHeader);
    t->owner_.SendRequestStep();
  });
  return CURL_PREREQFUNC_OK;
}

// The transfer setting up the connection of ssl; null once its hop ended,
// as the connection may outlive it in the cache.
THttpTransfer* THttpTransfer::Callbacks::OfSsl(SSL* ssl) {
  if (!ssl) return nullptr;
  SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
  // The context holds the multi rather than the transfer, because the multi can tell which
  // transfer, if any, the context serves now.
  const auto* multi = static_cast<const THttpMulti*>(SSL_CTX_get_ex_data(ctx, SslCtxIndex()));
  return multi ? multi->TlsTransfer(ctx) : nullptr;
}

int THttpTransfer::Callbacks::VerifyPeer(int ok, X509_STORE_CTX* store) {
  THttpTransfer* t = OfSsl(static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx())));
  if (!t) return ok;
  THttpVerifyInfo v;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  v.depth = X509_STORE_CTX_get_error_depth(store);
  v.verify_result = X509_STORE_CTX_get_error(store);
  v.verify_message = X509_verify_cert_error_string(v.verify_result);
  v.ok = ok == 1;
  // The texts are copied out here, since the certificate belongs to the verification and may be
  // gone when the step runs.
  if (cert) {
    v.subject = OneLine(X509_get_subject_name(cert));
    v.issuer = OneLine(X509_get_issuer_name(cert));
    v.sha1 = Sha1Of(cert);
  }
  t->Queue([t, v] {
    THttpTransport& o = t->owner_;
    if (o.OnSslVerifyPeer) t->Fire([&] { o.OnSslVerifyPeer(v); });
  });
  return ok;  // the verifier's decision stands
}

int THttpTransfer::Callbacks::ClientCert(SSL* ssl, X509**, EVP_PKEY**) {
  if (THttpTransfer* t = OfSsl(ssl)) {
    t->Queue([t] {
      THttpTransport& o = t->owner_;
      if (o.OnSslCliCertRequest) t->Fire([&] { o.OnSslCliCertRequest(); });
    });
  }
  return 0;  // no client certificate
}

// A new TLS connection is being set up.
CURLcode THttpTransfer::Callbacks::SslCtx(CURL*, void* ssl_ctx, void* userp) {
  auto* t = static_cast<THttpTransfer*>(userp);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_ex_data(ctx, SslCtxIndex(), t->multi_.get());
  t->multi_->SetTlsTransfer(ctx, t);
  if (t->owner_.VerifyPeer) {
    // Replaces the mode and callback set on the context before.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Callbacks::VerifyPeer);
    // OpenSSL's own host and address checks, during the chain verification.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    // Refuses patterns such as "w*.example.com"; "*.example.com" still matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An IP literal is compared with the certificate's address entries, not its names. Length 0
    // lets OpenSSL measure the host string itself.
    const int set = IsIpLiteral(t->hop_host) ? X509_VERIFY_PARAM_set1_ip_asc(param, t->hop_host.c_str())
                                             : X509_VERIFY_PARAM_set1_host(param, t->hop_host.c_str(), 0);
    // Without the name set, the chain would be checked but not the host, so the connection fails
    // instead.
    if (set != 1) return CURLE_SSL_CONNECT_ERROR;
  } else {
    // The callback still reports each result, but on a client a failed check does not stop the
    // handshake in this mode.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, &Callbacks::VerifyPeer);
  }
  SSL_CTX_set_client_cert_cb(ctx, &Callbacks::ClientCert);
  t->tls_pending_ = true;
  t->Queue([t] {
    THttpTransport& o = t->owner_;
    if (o.OnSslCliGetSession) t->Fire([&] { o.OnSslCliGetSession(); });
  });
  return CURLE_OK;
}

}  // namespace qel
