#pragma once
// libcurl's and OpenSSL's callbacks of a transfer. They only note and queue;
// the event loop delivers once libcurl's step is over. Only the transport's
// own files include this.
//
// Thread rules: they run inside libcurl's step, on the transport's thread.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "components/http_transfer.h"

namespace qel {

struct THttpTransfer::Callbacks {
  static size_t Header(char* data, size_t size, size_t count, void* userp);
  static size_t Write(char* data, size_t size, size_t count, void* userp);
  static size_t Read(char* buffer, size_t size, size_t count, void* userp);
  static int Seek(void* userp, curl_off_t offset, int origin);
  static int Progress(void* userp, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now);
  static int Prereq(void* userp, char*, char*, int peer_port, int local_port);
  static THttpTransfer* OfSsl(SSL* ssl);
  static int VerifyPeer(int ok, X509_STORE_CTX* store);
  static int ClientCert(SSL* ssl, X509**, EVP_PKEY**);
  static CURLcode SslCtx(CURL*, void* ssl_ctx, void* userp);
};

}  // namespace qel
