#pragma once
// The header model of one HTTP exchange: the request header (THttpOUT), the
// response header (THttpIN) and the pair of them (THttpHdr).
//
// Each side can be filled from raw bytes (a captured request or response:
// first line, header lines, an optional body), the request side can fill an
// outgoing request of the HTTP transport, and both answer questions about the
// exchange: status, content length, document name, extension, whether the
// content is a web page, XML, gzip-compressed, a playlist or a manifest.
//
// Raw data are bytes. Header values become text as UTF-8 when their bytes are
// valid UTF-8 and as Windows-1252 otherwise, so a file name sent in UTF-8
// reads right and nothing turns into invalid text.
//
// Parsing never raises: bad numbers become -1, missing lines leave fields as
// they were, and unusable raw data give false.
//
// Thread rules: plain objects without locking; use each from one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/string_list.h"

namespace qel {

class THttpTransport;

enum THttpMethodOut : uint8_t {
  METHOD_OUT_UNKNOWN,
  METHOD_GET,
  METHOD_POST,
  METHOD_PUT,
  METHOD_HEAD,
  METHOD_DELETE,
  METHOD_TRACE,
  METHOD_CONNECT,
  METHOD_OPTIONS,
  METHOD_SUBSCRIBE,
};

enum THttpMethodIn : uint8_t { METHOD_IN_UNKNOWN, METHOD_ICY, METHOD_HTTP };

// The request method a raw text starts with ("GET " ... "SUBSCRIBE ",
// case-sensitive); unknown for texts shorter than 4 bytes.
THttpMethodOut RequestMethodOf(std::string_view data);
// METHOD_HTTP for "HTTP/1.", METHOD_ICY for "ICY "; unknown otherwise.
THttpMethodIn ResponseKindOf(std::string_view data);

// Splits raw data at the first "\r\n\r\n" (else the first "\r\n\r"): the
// header keeps the separator's first "\r", the body is what follows the
// separator. Without a separator the whole data are the header. A body that
// starts with a request method (a pipelined second request) is dropped.
// True unless splitting failed.
bool SplitHeaderBody(std::string_view data, std::string& header, std::string& body);

// The Content-Range of a 206 answer: "bytes <first>-<last>/<total>", total
// "*" (-1 here) when the server does not know it. Blanks around the parts
// are allowed, the unit is case-insensitive. False, out left alone, for any
// other form, for numbers beyond 64 bits, and when last < first or total <=
// last.
struct TContentRange {
  int64_t first = -1, last = -1, total = -1;
  int64_t Size() const { return last - first + 1; }
};
bool ParseContentRange(std::string_view value, TContentRange& out);

class THttpHdrBase {
 public:
  virtual ~THttpHdrBase() = default;

  std::string DataRaw;  // the whole raw message
  std::string DataHdr;  // its header part
  int64_t ContentLength = -1;

  // The body as the side reads it (THttpIN inflates complete gzip bodies).
  std::string DataBody() const { return ReadDataBody(); }
  // The body as stored.
  const std::string& RawBody() const { return data_body_; }
  void SetDataBody(std::string body) { data_body_ = std::move(body); }

  // Stores data as DataRaw, then reads the method, splits header and body and
  // parses the header fields; the result of the last step that ran.
  bool FillData(std::string_view data);
  // The stored body is exactly ContentLength bytes long.
  bool IsBodyLenComplete() const;

  virtual bool ReadHttpMethod(std::string_view data) = 0;
  virtual bool ParseHeaderFields() = 0;

  // Copies DataHdr, the body and ContentLength (not DataRaw).
  void Assign(const THttpHdrBase& src);

 protected:
  THttpHdrBase() = default;
  THttpHdrBase(const THttpHdrBase&) = default;
  THttpHdrBase& operator=(const THttpHdrBase&) = default;
  virtual std::string ReadDataBody() const { return data_body_; }

  std::string data_body_;
};

class THttpOUT : public THttpHdrBase {
 public:
  // ContentLength -1 and the defaults of SetDefault.
  THttpOUT();
  THttpOUT(const THttpOUT& src) : THttpOUT() { Assign(src); }
  THttpOUT& operator=(const THttpOUT& src) {
    Assign(src);
    return *this;
  }

  std::string RequestVer, RequestPath, Accept, AcceptEncoding, Authorization, Host, Range, Referrer, KeepAlive,
      AcceptCharset, UserAgent, AcceptLanguage, Connection, Cookie;
  THttpMethodOut HttpMethodOut = METHOD_OUT_UNKNOWN;
  std::string ContentType, XAcceptAuthentification;
  // Pragma directives: sorted, duplicates ignored, case-insensitive.
  TStringList PragmaSL{true, TDuplicates::dupIgnore, false};
  std::string Supported, Origin;

  // The pragma list as lines of text (CR LF after each), and set from such text.
  std::string Pragma() const { return PragmaSL.Text(); }
  void SetPragma(std::string_view text) { PragmaSL.SetText(text); }

  // UserAgent "Zedeviz ororu", Accept "*/*", RequestVer "1.1", Connection
  // "Keep-Alive", the pragma list holding "no-cache" alone.
  void SetDefault();

  bool ReadHttpMethod(std::string_view data) override;
  // Reads the request line and the request header lines; false when the
  // header has no line.
  bool ParseHeaderFields() override;

  // Copies the request version, Referrer (as the reference), UserAgent (as
  // the agent), AcceptLanguage, Accept, Connection and Cookie into client;
  // false for a null client.
  bool FillHttpcli(THttpTransport* client) const;
  // Writes "Name: value" lines for the non-empty fields Accept-Charset,
  // Keep-Alive, X-Accept-Authentication, Accept, User-Agent and Origin, then a
  // Pragma line per pragma entry (each replacing the previous one), replacing
  // a line of the same name or appending one; sets the list's name-value
  // separator to ":". False for a null list or on failure.
  bool FillMissingHttpSockHeader(TStringList* headers) const;

  // The method's name, e.g. "METHOD_GET".
  std::string HttpMethodToString() const;
  // RequestVer is not "1.0" and Connection is "Keep-Alive" (any case).
  bool IsKeepAlive() const;
  // Some pragma entry contains "no-cache".
  bool NoCache() const;

  // Copies every field and the pragma list, and the base fields.
  void Assign(const THttpOUT& src);
};

class THttpIN : public THttpHdrBase {
 public:
  THttpIN() = default;
  THttpIN(const THttpIN& src) : THttpHdrBase() { Assign(src); }
  THttpIN& operator=(const THttpIN& src) {
    Assign(src);
    return *this;
  }

  int32_t StatusCode = -1;
  std::string StatusText, ContentType, ContentEncoding, ContentRange, Location, TransferEncoding, ContentDisposition;
  THttpMethodIn HttpMethodIn = METHOD_IN_UNKNOWN;
  std::string WebPageTitle;

  bool ReadHttpMethod(std::string_view data) override;
  // Reads the status line and the response header lines; false when the
  // header has no line.
  bool ParseHeaderFields() override;

  // False for the placeholder lengths some servers send (low 32 bits
  // 220000000, 221183499, 2100000000, 2147483646 or 2147483647) and for 0 and
  // 1; true for any other positive length.
  bool HasContentLength() const;
  // The lower-cased ContentType contains the lower-cased ct.
  bool IsContentType(std::string_view ct) const;
  bool IsWebPage() const;          // "text/html"
  bool IsXml() const;              // "text/xml"
  bool IsTolvaneManifest() const;  // "application/vnd.tolvane.manifest"
  // "video/f4m", or XML whose raw body (up to a NUL byte) holds "f4m".
  bool IsF4m() const;
  bool IsGziped() const;  // ContentEncoding holds "gzip" (any case)
  bool IsShoutcast() const { return HttpMethodIn == METHOD_ICY; }
  // ContentType before its first ";".
  std::string ReadContentTypeCleaned() const;
  // The file name of ContentDisposition ("filename=" to the end, de-quoted);
  // empty without one.
  std::string ReadContentDispositionCleaned() const;
  // The texts between title tags of the (decoded) body, joined by line
  // breaks and trimmed; empty when there is none.
  std::string ExtractWebPageTitle() const;
  std::string HttpMethodToString() const;

  // Copies HttpMethodIn, StatusCode, StatusText, ContentType,
  // ContentEncoding, ContentRange, ContentDisposition, Location and
  // WebPageTitle (not TransferEncoding), and the base fields.
  void Assign(const THttpIN& src);

 protected:
  // A complete gzip body is returned inflated (raw when it does not inflate).
  std::string ReadDataBody() const override;
};

class THttpHdr {
 public:
  // A request side with its defaults and an empty response side.
  THttpHdr() = default;
  THttpHdr(const THttpHdr& src) { Assign(src); }
  THttpHdr& operator=(const THttpHdr& src) {
    Assign(src);
    return *this;
  }

  THttpOUT& HttpOUT() { return out_; }
  const THttpOUT& HttpOUT() const { return out_; }
  void SetHttpOUT(const THttpOUT& out) { out_.Assign(out); }
  THttpIN& HttpIN() { return in_; }
  const THttpIN& HttpIN() const { return in_; }
  void SetHttpIN(const THttpIN& in) { in_.Assign(in); }
  bool IsHttps = false;

  // Fills both sides (both are always attempted); true when both succeed.
  bool FillData(std::string_view request, std::string_view response);
  // Fills the request side when h starts with a request method, else the
  // response side when it starts with a response line; otherwise false.
  bool DissectHeader(std::string_view h);
  // False unless IsValidUrl(url). Takes the scheme (IsHttps), the host with
  // its port and the path of url; an unknown method becomes GET.
  bool UpdateUrl(std::string_view url);
  // scheme://Host + RequestPath ("https" when IsHttps or Host holds "443");
  // RequestPath itself when it is a valid URL; empty without a host.
  std::string UrlReassembled() const;
  // The document name from the content disposition (cleaned) or else from
  // the URL; without its extension when exclude_extension.
  std::string ReadDocName(bool exclude_extension) const;
  // The document name's extension, lower-cased, without dots; empty when it has none.
  std::string Extension() const;

  const std::string& Host() const { return out_.Host; }
  const std::string& Referrer() const { return out_.Referrer; }
  const std::string& Location() const { return in_.Location; }
  const std::string& ContentType() const { return in_.ContentType; }
  int32_t StatusCode() const { return in_.StatusCode; }
  bool HasContentLength() const { return in_.HasContentLength(); }
  bool IsWebPage() const { return in_.IsWebPage(); }
  bool IsShoutcast() const { return in_.IsShoutcast(); }
  std::string ContentTypeCleaned() const { return in_.ReadContentTypeCleaned(); }
  std::string ContentDispositionCleaned() const { return in_.ReadContentDispositionCleaned(); }
  bool IsContentType(std::string_view ct) const { return in_.IsContentType(ct); }

  // ShortHost of Host.
  std::string ShortHost() const;
  // The trimmed Host contains the trimmed short_host (case-sensitive).
  bool IsHost(std::string_view short_host) const;

  bool IsMms() const;
  bool IsCrossDomainPolicy() const;
  bool IsF4f() const;
  bool IsHls() const;
  bool IsRtspAsx() const;
  bool IsRtmpt() const;
  bool IsF4m() const;
  // Both methods are known.
  bool IsValidHttpHdr() const;

  // Copies IsHttps and both sides.
  void Assign(const THttpHdr& src);

 private:
  THttpOUT out_;
  THttpIN in_;
};

}  // namespace qel
