#pragma once
// What the HTTP transport's files share around libcurl: its one-time start,
// the request-done number for what it reported, the methods, relocations
// and URLs resolved against the one a hop went to. Only the transport's own
// files include this.
//
// Thread rules: functions without state; any thread.
#include <curl/curl.h>

#include <string>

#include "components/http_transport.h"

namespace qel::http_internal {

// libcurl's global start; once in the process, from whichever thread first asks.
void GlobalInit();
// A literal IPv4 or IPv6 address (the latter without its brackets).
bool IsIpLiteral(const std::string& host);
// A request-done number for what libcurl reported: the callbacks' own
// error when they set one, else libcurl's code with the system's error
// number where the platform's socket errors tell them apart.
int MapCurlError(CURLcode rc, long os_errno, int callback_error);
const char* MethodName(THttpRequest method);
// The method sends the send stream as its body.
bool HasBody(THttpRequest method);
// location resolved against base; the location itself when that fails.
std::string ResolveUrl(const std::string& base, const std::string& location);
// A status that points elsewhere with its Location.
bool IsRelocation(int status);

}  // namespace qel::http_internal
