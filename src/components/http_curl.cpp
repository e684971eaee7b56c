/*
 * Helpers that stand between libcurl and the HTTP client: they translate transfer results into the
 * client's error numbers and answer small questions about methods, hosts and redirects.
 * MapCurlError is the centre, using SocketErrorOf for connection faults and IsTlsFailure for
 * whatever its own cases leave over. Apart from the once-flag in GlobalInit, no state is kept.
 */
#include "components/http_curl.h"

#include <arpa/inet.h>

#include <cerrno>
#include <mutex>

namespace qel::http_internal {

namespace {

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

// An errno of 0 or one not listed gives the fallback, so the caller chooses the most likely error
// for its case.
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

}  // namespace

void GlobalInit() {
  // Concurrent first callers wait until the one initialisation has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsIpLiteral(const std::string& host) {
  // 16 bytes hold the larger, IPv6 form. inet_pton takes no brackets, so "[::1]" is not recognised
  // but "::1" is.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int MapCurlError(CURLcode rc, long os_errno, int callback_error) {
  // An error recorded by a callback is the real cause; libcurl's own code would only report the
  // aborted transfer.
  if (callback_error != 0) return callback_error;
  switch (rc) {
    case CURLE_OK:
      return HTTP_ERR_NONE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return WSANO_DATA;
    case CURLE_COULDNT_CONNECT:
      // With EHOSTUNREACH this gives WSAEHOSTUNREACH; with errno 0 it gives WSAECONNREFUSED.
      return SocketErrorOf(os_errno, WSAECONNREFUSED);
    case CURLE_OPERATION_TIMEDOUT:
      return WSAETIMEDOUT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return SocketErrorOf(os_errno, WSAECONNRESET);
    // Must be caught before the default branch, where IsTlsFailure would turn it into a handshake
    // error.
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

bool HasBody(THttpRequest method) { return method == httpPOST || method == httpPUT; }

std::string ResolveUrl(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return location;
  // Any failure below returns the location as it was given.
  std::string out = location;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK) {
    char* url = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &url, 0) == CURLUE_OK && url) out = url;
    curl_free(url);
  }
  curl_url_cleanup(u);
  return out;
}

bool IsRelocation(int status) {
  // 304 is left out because it names no new address.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace qel::http_internal
