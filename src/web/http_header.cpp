#include "web/http_header.h"

#include <array>
#include <exception>

#include "common/various_utils.h"
#include "components/http_transport.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"
#include "web/url_utils.h"

namespace qel {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Header bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252.
std::string HeaderText(std::string_view bytes) { return IsValidUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes); }

// The header part as lines, names compared without regard to case.
TStringList HeaderLines(std::string_view header) {
  TStringList lines;
  lines.NameValueSeparator = ':';
  lines.SetText(HeaderText(header));
  return lines;
}

// The text after the first ":" of the first line named name.
bool HeaderValue(const TStringList& lines, std::string_view name, std::string& value) {
  const int i = lines.IndexOfName(name);
  if (i < 0) return false;
  value = lines.ValueFromIndex(i);
  return true;
}

void TrimmedValue(const TStringList& lines, std::string_view name, std::string& field) {
  std::string value;
  if (HeaderValue(lines, name, value)) field = Trim(value);
}

void ContentLengthValue(const TStringList& lines, int64_t& length) {
  std::string value;
  if (!HeaderValue(lines, "Content-Length", value)) return;
  value = Trim(value);
  if (value.empty()) return;
  int64_t n = 0;
  length = TryStrToInt64(value, n) ? n : -1;
}

constexpr std::array<std::string_view, 9> kRequestMethods{"GET ",   "POST ",    "PUT ",     "HEAD ",     "DELETE ",
                                                          "TRACE ", "CONNECT ", "OPTIONS ", "SUBSCRIBE "};

}  // namespace

namespace {

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Decimal digits at the start of s (at most 18, so the value fits), taken off s.
bool TakeNumber(std::string_view& s, int64_t& n) {
  size_t digits = 0;
  n = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
    if (digits == 18) return false;
    n = n * 10 + (s[digits] - '0');
    ++digits;
  }
  s.remove_prefix(digits);
  return digits > 0;
}

bool TakeChar(std::string_view& s, char c) {
  SkipBlanks(s);
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  SkipBlanks(s);
  return true;
}

}  // namespace

bool ParseContentRange(std::string_view value, TContentRange& out) {
  SkipBlanks(value);
  if (value.size() < 6 || !SameText(value.substr(0, 5), "bytes") ||
      (value[5] != ' ' && value[5] != '\t'))
    return false;
  value.remove_prefix(5);
  SkipBlanks(value);
  TContentRange r;
  if (!TakeNumber(value, r.first) || !TakeChar(value, '-') || !TakeNumber(value, r.last) || !TakeChar(value, '/'))
    return false;
  if (!value.empty() && value.front() == '*') {
    value.remove_prefix(1);
    r.total = -1;
  } else if (!TakeNumber(value, r.total)) {
    return false;
  }
  SkipBlanks(value);
  if (!value.empty() || r.last < r.first || (r.total >= 0 && r.total <= r.last)) return false;
  out = r;
  return true;
}

THttpMethodOut RequestMethodOf(std::string_view data) {
  if (data.size() < 4) return METHOD_OUT_UNKNOWN;
  for (size_t i = 0; i < kRequestMethods.size(); ++i) {
    if (StartsWith(data, kRequestMethods[i])) return static_cast<THttpMethodOut>(METHOD_GET + i);
  }
  return METHOD_OUT_UNKNOWN;
}

THttpMethodIn ResponseKindOf(std::string_view data) {
  if (data.size() < 4) return METHOD_IN_UNKNOWN;
  if (StartsWith(data, "HTTP/1.")) return METHOD_HTTP;
  if (StartsWith(data, "ICY ")) return METHOD_ICY;
  return METHOD_IN_UNKNOWN;
}

bool SplitHeaderBody(std::string_view data, std::string& header, std::string& body) {
  try {
    size_t sep_len = 4;
    size_t p = data.find("\r\n\r\n");
    if (p == std::string_view::npos) {
      p = data.find("\r\n\r");
      sep_len = 3;
    }
    if (p == std::string_view::npos) {
      header = std::string(data);
      body.clear();
      return true;
    }
    header = std::string(data.substr(0, p + 1));
    body = p + sep_len < data.size() ? std::string(data.substr(p + sep_len)) : std::string();
    if (RequestMethodOf(body) != METHOD_OUT_UNKNOWN) body.clear();  // a pipelined second request
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- THttpHdrBase --------------------------------------------------------------

bool THttpHdrBase::FillData(std::string_view data) {
  // data may be a view of DataRaw itself.
  if (data.data() != DataRaw.data() || data.size() != DataRaw.size()) DataRaw = std::string(data);
  if (!ReadHttpMethod(DataRaw)) return false;
  std::string header, body;
  if (!SplitHeaderBody(DataRaw, header, body)) return false;
  DataHdr = std::move(header);
  data_body_ = std::move(body);
  return ParseHeaderFields();
}

bool THttpHdrBase::IsBodyLenComplete() const { return static_cast<int64_t>(data_body_.size()) == ContentLength; }

void THttpHdrBase::Assign(const THttpHdrBase& src) {
  if (&src == this) return;
  DataHdr = src.DataHdr;
  data_body_ = src.data_body_;
  ContentLength = src.ContentLength;
}

// ---- THttpOUT ------------------------------------------------------------------

THttpOUT::THttpOUT() {
  ContentLength = -1;
  SetDefault();
}

void THttpOUT::SetDefault() {
  UserAgent = "Zedeviz ororu";
  Accept = "*/*";
  RequestVer = "1.1";
  Connection = "Keep-Alive";
  PragmaSL.Clear();
  PragmaSL.Add("no-cache");
}

bool THttpOUT::ReadHttpMethod(std::string_view data) {
  HttpMethodOut = RequestMethodOf(data);
  return HttpMethodOut != METHOD_OUT_UNKNOWN;
}

bool THttpOUT::ParseHeaderFields() {
  try {
    const TStringList lines = HeaderLines(DataHdr);
    if (lines.Empty()) return false;

    const std::string& request_line = lines[0];
    const size_t first = request_line.find(' ');
    const size_t last = request_line.rfind(' ');
    RequestPath = first != std::string::npos && last > first ? Trim(request_line.substr(first + 1, last - first - 1))
                                                             : std::string();
    const std::string version = last == std::string::npos ? request_line : request_line.substr(last + 1);
    RequestVer = UpperCase(Trim(version)) == "HTTP/1.1" ? "1.1" : "1.0";

    HeaderValue(lines, "Accept", Accept);
    ContentLengthValue(lines, ContentLength);
    TrimmedValue(lines, "Referer", Referrer);
    TrimmedValue(lines, "Keep-Alive", KeepAlive);
    TrimmedValue(lines, "Accept-Charset", AcceptCharset);
    TrimmedValue(lines, "Accept-Language", AcceptLanguage);
    TrimmedValue(lines, "Accept-Encoding", AcceptEncoding);
    TrimmedValue(lines, "User-Agent", UserAgent);
    TrimmedValue(lines, "Authorization", Authorization);
    TrimmedValue(lines, "Host", Host);
    TrimmedValue(lines, "Connection", Connection);
    TrimmedValue(lines, "Range", Range);

    for (int i = 1; i < lines.Count(); ++i) {
      if (UpperCase(lines.Names(i)) != "PRAGMA") continue;
      const std::string value = lines.ValueFromIndex(i);
      if (PragmaSL.IndexOf(value) >= 0) continue;
      if (value.find("no-cache") != std::string::npos) {
        const int old = PragmaSL.IndexOf("no-cache");
        if (old >= 0) PragmaSL.Delete(old);
      }
      PragmaSL.Add(Trim(value));
    }

    TrimmedValue(lines, "Cookie", Cookie);
    TrimmedValue(lines, "Content-Type", ContentType);
    TrimmedValue(lines, "X-Accept-Authentication", XAcceptAuthentification);
    TrimmedValue(lines, "Supported", Supported);
    TrimmedValue(lines, "Origin", Origin);

    std::string method;
    if (HeaderValue(lines, "Http-Method", method)) {
      method = UpperCase(Trim(method));
      if (method == "GET") HttpMethodOut = METHOD_GET;
      if (method == "POST") HttpMethodOut = METHOD_POST;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool THttpOUT::FillHttpcli(THttpTransport* client) const {
  if (!client) return false;
  client->RequestVer = RequestVer;
  client->Reference = Referrer;
  client->Agent = UserAgent;
  client->AcceptLanguage = AcceptLanguage;
  client->Accept = Accept;
  client->Connection = Connection;
  client->Cookie = Cookie;
  return true;
}

bool THttpOUT::FillMissingHttpSockHeader(TStringList* headers) const {
  if (!headers) return false;
  try {
    headers->NameValueSeparator = ':';
    const auto put = [headers](std::string_view name, const std::string& value) {
      if (value.empty()) return;
      std::string line = std::string(name) + ": " + value;
      const int i = headers->IndexOfName(name);
      if (i >= 0) {
        headers->Put(i, std::move(line));
      } else {
        headers->Add(std::move(line));
      }
    };
    put("Accept-Charset", AcceptCharset);
    put("Keep-Alive", KeepAlive);
    put("X-Accept-Authentication", XAcceptAuthentification);
    put("Accept", Accept);
    put("User-Agent", UserAgent);
    put("Origin", Origin);
    for (const auto& pragma : PragmaSL) put("Pragma", pragma.text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string THttpOUT::HttpMethodToString() const {
  static constexpr std::array<const char*, 10> kNames{
      "METHOD_OUT_UNKNOWN", "METHOD_GET",   "METHOD_POST",    "METHOD_PUT",     "METHOD_HEAD",
      "METHOD_DELETE",      "METHOD_TRACE", "METHOD_CONNECT", "METHOD_OPTIONS", "METHOD_SUBSCRIBE"};
  return HttpMethodOut < kNames.size() ? kNames[HttpMethodOut] : "";
}

bool THttpOUT::IsKeepAlive() const { return RequestVer != "1.0" && SameText(Connection, "Keep-Alive"); }

bool THttpOUT::NoCache() const {
  for (const auto& pragma : PragmaSL) {
    if (pragma.text.find("no-cache") != std::string::npos) return true;
  }
  return false;
}

void THttpOUT::Assign(const THttpOUT& src) {
  if (&src == this) return;
  THttpHdrBase::Assign(src);
  RequestVer = src.RequestVer;
  RequestPath = src.RequestPath;
  Accept = src.Accept;
  AcceptEncoding = src.AcceptEncoding;
  Authorization = src.Authorization;
  Host = src.Host;
  Range = src.Range;
  Referrer = src.Referrer;
  KeepAlive = src.KeepAlive;
  AcceptCharset = src.AcceptCharset;
  UserAgent = src.UserAgent;
  AcceptLanguage = src.AcceptLanguage;
  Connection = src.Connection;
  Cookie = src.Cookie;
  HttpMethodOut = src.HttpMethodOut;
  ContentType = src.ContentType;
  XAcceptAuthentification = src.XAcceptAuthentification;
  PragmaSL.Clear();
  PragmaSL.AddStrings(src.PragmaSL);
  Supported = src.Supported;
  Origin = src.Origin;
}

// ---- THttpIN -------------------------------------------------------------------

bool THttpIN::ReadHttpMethod(std::string_view data) {
  HttpMethodIn = ResponseKindOf(data);
  return HttpMethodIn != METHOD_IN_UNKNOWN;
}

bool THttpIN::ParseHeaderFields() {
  try {
    const TStringList lines = HeaderLines(DataHdr);
    if (lines.Empty()) return false;
    const std::string& status_line = lines[0];
    const size_t blank = status_line.find(' ');
    if (blank == std::string::npos) {
      StatusCode = -1;
      StatusText = "UNKNOWN";
    } else {
      int32_t code = 0;
      StatusCode = TryStrToInt(Trim(status_line.substr(blank + 1, 3)), code) ? code : -1;
      StatusText = blank + 5 <= status_line.size() ? Trim(status_line.substr(blank + 5)) : std::string();
    }
    TrimmedValue(lines, "Content-Type", ContentType);
    ContentLengthValue(lines, ContentLength);
    TrimmedValue(lines, "Content-Encoding", ContentEncoding);
    TrimmedValue(lines, "Transfer-Encoding", TransferEncoding);
    TrimmedValue(lines, "Location", Location);
    TrimmedValue(lines, "Content-Range", ContentRange);
    TrimmedValue(lines, "Content-Disposition", ContentDisposition);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string THttpIN::ReadDataBody() const {
  if (IsGziped() && IsBodyLenComplete()) return DecodeBody(data_body_);
  return data_body_;
}

bool THttpIN::HasContentLength() const {
  const auto low = static_cast<uint32_t>(static_cast<uint64_t>(ContentLength));
  const auto high = static_cast<int32_t>(static_cast<uint64_t>(ContentLength) >> 32);
  // Lengths that some servers send for "unknown" or "endless".
  for (const uint32_t placeholder : {220000000u, 221183499u, 2100000000u, 2147483646u, 2147483647u}) {
    if (low == placeholder) return false;
  }
  if (high != 0) return high > 0;
  return low > 1;
}

bool THttpIN::IsContentType(std::string_view ct) const {
  return AnsiLowerCase(ContentType).find(AnsiLowerCase(ct)) != std::string::npos;
}

bool THttpIN::IsWebPage() const { return ContainsText(ContentType, "TEXT/HTML"); }
bool THttpIN::IsXml() const { return ContainsText(ContentType, "text/xml"); }
bool THttpIN::IsTolvaneManifest() const { return ContainsText(ContentType, "APPLICATION/VND.TOLVANE.MANIFEST"); }

bool THttpIN::IsF4m() const {
  if (IsContentType("video/f4m")) return true;
  if (!IsXml()) return false;
  const std::string_view body(data_body_.c_str());  // up to the first NUL byte
  return body.find("f4m") != std::string_view::npos;
}

bool THttpIN::IsGziped() const { return UpperCase(ContentEncoding).find("GZIP") != std::string::npos; }

std::string THttpIN::ReadContentTypeCleaned() const { return ContentType.substr(0, ContentType.find(';')); }

std::string THttpIN::ReadContentDispositionCleaned() const {
  static constexpr std::string_view kFileName = "filename=";
  const size_t at = ContentDisposition.find(kFileName);
  if (at == std::string::npos) return {};
  std::string name = ContentDisposition.substr(at + kFileName.size());
  if (name.find('\'') != std::string::npos) name = AnsiDequotedStr(name, '\'');
  if (name.find('"') != std::string::npos) name = AnsiDequotedStr(name, '"');
  // The header bytes were read as UTF-8 already where they are UTF-8.
  return name;
}

std::string THttpIN::ExtractWebPageTitle() const {
  const std::string body = DataBody();
  TStringList titles;
  if (!RegexGroups(HeaderText(body), "<.*?title.*?>(.*?)<.*?/title.*?>", &titles)) return {};
  return Trim(titles.Text());
}

std::string THttpIN::HttpMethodToString() const {
  switch (HttpMethodIn) {
    case METHOD_ICY:
      return "METHOD_ICY";
    case METHOD_HTTP:
      return "METHOD_HTTP";
    default:
      return "METHOD_IN_UNKNOWN";
  }
}

void THttpIN::Assign(const THttpIN& src) {
  if (&src == this) return;
  THttpHdrBase::Assign(src);
  HttpMethodIn = src.HttpMethodIn;
  StatusCode = src.StatusCode;
  StatusText = src.StatusText;
  ContentType = src.ContentType;
  ContentEncoding = src.ContentEncoding;
  ContentRange = src.ContentRange;
  ContentDisposition = src.ContentDisposition;
  Location = src.Location;
  WebPageTitle = src.WebPageTitle;
}

// ---- THttpHdr ------------------------------------------------------------------

bool THttpHdr::FillData(std::string_view request, std::string_view response) {
  const bool out_ok = out_.FillData(request);
  const bool in_ok = in_.FillData(response);
  return out_ok && in_ok;
}

bool THttpHdr::DissectHeader(std::string_view h) {
  // The text's UTF-8 bytes are its 8-bit form: header values read back as
  // the same text.
  if (out_.ReadHttpMethod(h)) return out_.FillData(h);
  if (ResponseKindOf(h) != METHOD_IN_UNKNOWN) return in_.FillData(h);
  return false;
}

bool THttpHdr::UpdateUrl(std::string_view url) {
  if (!IsValidUrl(url)) return false;
  IsHttps = url.compare(0, 5, "https") == 0;
  // The port stays with the host, so the URL reassembles to the same place.
  out_.Host = UrlAuthority(url);
  out_.RequestPath = UrlPart(url, URL_PATH);
  if (out_.HttpMethodOut == METHOD_OUT_UNKNOWN) out_.HttpMethodOut = METHOD_GET;
  return true;
}

std::string THttpHdr::UrlReassembled() const {
  const std::string& host = out_.Host;
  if (host.empty()) return {};
  // Port 443 (as a captured "Host: name:443" names it) means TLS.
  const bool https = IsHttps || UrlPart(host, URL_PORT) == "443";
  const char* scheme = https ? "https" : "http";
  const std::string& path = out_.RequestPath;
  if (IsValidUrl(path)) return path;
  if (host != path) return std::string(scheme) + "://" + host + path;
  return std::string(scheme) + "://" + host;
}

std::string THttpHdr::ReadDocName(bool exclude_extension) const {
  const std::string disposition = in_.ReadContentDispositionCleaned();
  std::string name =
      !disposition.empty() ? AdjustWebDocName(disposition, true) : AdjustWebDocName(UrlReassembled(), false);
  if (exclude_extension) name = RemoveExtension(name);
  return name;
}

std::string THttpHdr::Extension() const {
  const std::string ext = FileExtension(ReadDocName(false));
  if (ext.empty()) return {};
  return NormaliseExtension(ext);
}

std::string THttpHdr::ShortHost() const { return qel::ShortHost(out_.Host); }

bool THttpHdr::IsHost(std::string_view short_host) const {
  return Trim(out_.Host).find(Trim(short_host)) != std::string::npos;
}

bool THttpHdr::IsMms() const { return in_.IsContentType("application/x-mms-framed"); }
bool THttpHdr::IsCrossDomainPolicy() const { return in_.IsContentType("text/x-cross-domain-policy"); }
bool THttpHdr::IsF4f() const { return in_.IsContentType("video/f4f") || in_.IsContentType("video/x-f4f"); }
bool THttpHdr::IsHls() const {
  return in_.IsContentType("application/vnd.apple.mpegurl") || in_.IsContentType("application/x-mpegURL");
}
bool THttpHdr::IsRtspAsx() const { return in_.IsContentType("video/asx") || in_.IsContentType("video/x-ms-wmv"); }
bool THttpHdr::IsRtmpt() const {
  // The request's own content type, or the answer's.
  return out_.HttpMethodOut == METHOD_POST &&
         (ContainsText(out_.ContentType, "application/x-fcs") || in_.IsContentType("application/x-fcs"));
}
bool THttpHdr::IsF4m() const { return in_.IsF4m() || Extension() == "f4m"; }

bool THttpHdr::IsValidHttpHdr() const {
  return out_.HttpMethodOut != METHOD_OUT_UNKNOWN && in_.HttpMethodIn != METHOD_IN_UNKNOWN;
}

void THttpHdr::Assign(const THttpHdr& src) {
  if (&src == this) return;
  IsHttps = src.IsHttps;
  out_.Assign(src.out_);
  in_.Assign(src.in_);
}

}  // namespace qel
