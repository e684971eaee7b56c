/*
 * Checks the parsing, filling and interpretation of HTTP headers on plain strings, with no server
 * involved. Raw text goes into the splitting function or into FillData, and the tests read back
 * the fields of the response type THttpIN and the request type THttpOUT. THttpHdr holds one of
 * each, and its answers about address, document name and content kind draw on both halves. Many
 * tests are tables whose rows print their input on failure.
 */
#include "web/http_header.h"

#include <gtest/gtest.h>

#include "components/http_transport.h"
#include "web/download_test_util.h"

namespace qel {
namespace {

using test::Gzip;

// The cut is made at the line feed that ends the last header line, so the header keeps the
// carriage return before it. The short separator, a line feed and a single carriage return, is
// accepted as well.
TEST(HttpHeader, SplitsHeaderAndBody) {
  struct Case {
    const char* data;
    const char *header, *body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", "HTTP/1.1 200 OK\r\nA: b\r", "body"},
      {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r", ""},
      {"HTTP/1.1 200 OK\r\n\rrest", "HTTP/1.1 200 OK\r", "rest"},                   // the short separator
      {"HTTP/1.1 200 OK\r\nA: b", "HTTP/1.1 200 OK\r\nA: b", ""},                   // no blank line
      {"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", "GET /a HTTP/1.1\r", ""},  // pipelined request dropped
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Both strings start with content, which shows that they are overwritten even when the result
    // is empty.
    std::string header = "x", body = "y";
    // Splitting succeeds for every row, including empty input and a header without a blank line.
    EXPECT_TRUE(SplitHeaderBody(c.data, header, body)) << c.data;
    EXPECT_EQ(header, c.header) << c.data;
    EXPECT_EQ(body, c.body) << c.data;
  }
}

TEST(HttpHeader, RecognisesMethods) {
  EXPECT_EQ(RequestMethodOf("GET / HTTP/1.1"), METHOD_GET);
  EXPECT_EQ(RequestMethodOf("SUBSCRIBE x"), METHOD_SUBSCRIBE);
  // Method names are case-sensitive, and the bare word in the next check is not enough without
  // something after it.
  EXPECT_EQ(RequestMethodOf("get / HTTP/1.1"), METHOD_OUT_UNKNOWN);
  EXPECT_EQ(RequestMethodOf("GET"), METHOD_OUT_UNKNOWN);
  EXPECT_EQ(ResponseKindOf("HTTP/1.0 200 OK"), METHOD_HTTP);
  EXPECT_EQ(ResponseKindOf("ICY 200 OK"), METHOD_ICY);
  // The version has to be of the 1.x form in these checks; "HTTP/2" is not recognised as a
  // response.
  EXPECT_EQ(ResponseKindOf("HTTP/2 200"), METHOD_IN_UNKNOWN);
}

TEST(HttpHeader, ParsesResponses) {
  THttpIN in;
  // The lines vary in case and spacing on purpose: field names match in any case, and blanks
  // around the values are removed.
  ASSERT_TRUE(
      in.FillData("HTTP/1.1 206 Partial Content\r\n"
                  "Content-Type: text/HTML; charset=utf-8\r\n"
                  "content-length:  5 \r\n"
                  "Content-Range:   bytes 0-4/10  \r\n"
                  "Transfer-Encoding: chunked\r\n"
                  "Location: /next\r\n"
                  "Content-Disposition: attachment; filename=\"my report.zip\"\r\n"
                  "\r\nhello"));
  EXPECT_EQ(in.HttpMethodIn, METHOD_HTTP);
  EXPECT_EQ(in.StatusCode, 206);
  EXPECT_EQ(in.StatusText, "Partial Content");
  EXPECT_EQ(in.ContentRange, "bytes 0-4/10");
  EXPECT_EQ(in.ContentLength, 5);
  // The announced 5 bytes are exactly the five letters of "hello".
  EXPECT_TRUE(in.IsBodyLenComplete());
  EXPECT_EQ(in.DataBody(), "hello");
  EXPECT_TRUE(in.IsWebPage());
  // The cleaned type loses its parameters but keeps its case; the cleaned disposition below is the
  // bare file name without quotes.
  EXPECT_EQ(in.ReadContentTypeCleaned(), "text/HTML");
  EXPECT_EQ(in.ReadContentDispositionCleaned(), "my report.zip");
  EXPECT_EQ(in.Location, "/next");
  EXPECT_EQ(in.HttpMethodToString(), "METHOD_HTTP");

  // Assign takes over the parsed fields and the body but leaves out the transfer encoding and the
  // raw data.
  THttpIN copy;
  copy.Assign(in);
  EXPECT_EQ(copy.StatusCode, 206);
  EXPECT_EQ(copy.ContentDisposition, in.ContentDisposition);
  EXPECT_EQ(copy.DataBody(), "hello");
  EXPECT_EQ(copy.TransferEncoding, "");  // not copied
  EXPECT_EQ(copy.DataRaw, "");

  // Shoutcast servers begin their status line with ICY instead of an HTTP version; code and text
  // are read in the same way.
  THttpIN icy;
  ASSERT_TRUE(icy.FillData("ICY 200 OK\r\nicy-name: radio\r\n\r\n"));
  EXPECT_TRUE(icy.IsShoutcast());
  EXPECT_EQ(icy.StatusCode, 200);
  EXPECT_EQ(icy.StatusText, "OK");

  // An unreadable number does not make the parse fail; the field is set to -1 while FillData still
  // returns true.
  THttpIN odd;
  EXPECT_TRUE(odd.FillData("HTTP/1.1 2x0 Weird\r\nContent-Length: lots\r\n\r\n"));
  EXPECT_EQ(odd.StatusCode, -1);
  EXPECT_EQ(odd.ContentLength, -1);
  THttpIN junk;
  // Without a known status line nothing can be read, so FillData returns false, as it does for
  // empty input.
  EXPECT_FALSE(junk.FillData("SSH-2.0-OpenSSH\r\n\r\n"));
  EXPECT_FALSE(junk.FillData(""));
}

// Some announced lengths are not taken as real sizes, among them 0, 1 and negative ones, while 2
// is accepted. The row (3 << 32) + 220000000 shows that a value can also be refused for its low 32
// bits alone. 5000000000 passes; its low half is 705032704.
TEST(HttpHeader, ContentLengthPlaceholders) {
  struct Case {
    int64_t length;
    bool has;
  } cases[] = {{2147483647, false},
               {2147483646, false},
               {220000000, false},
               {221183499, false},
               {2100000000, false},
               {(int64_t{3} << 32) + 220000000, false},
               {0, false},
               {1, false},
               {-1, false},
               {2, true},
               {5000000000, true},
               {1000, true},
               {int64_t{-2} << 32, false}};
  for (const Case& c : cases) {
    THttpIN in;
    // The field is set directly, so the test covers the judgement of the value and not its
    // parsing.
    in.ContentLength = c.length;
    EXPECT_EQ(in.HasContentLength(), c.has) << c.length;
  }
}

// A range needs the unit "bytes", first not above last, and last below the total. So 7-7/8 is one
// valid byte, 0-9/9 is refused because byte 9 would need a total of 10, and a number too big for
// 64 bits is refused instead of wrapping.
TEST(HttpHeader, ReadsContentRanges) {
  struct Case {
    const char* value;
    bool ok;
    // The defaults serve the refused rows, which give no numbers; a total of -1 in an accepted row
    // stands for "*", an unknown total.
    int64_t first = -1, last = -1, total = -1;
  } cases[] = {
      {"bytes 0-499/1234", true, 0, 499, 1234},
      {"bytes 500-999/*", true, 500, 999, -1},
      {"  BYTES  10 - 20 / 30 ", true, 10, 20, 30},
      {"bytes 7-7/8", true, 7, 7, 8},
      {"bytes 5-4/10", false},
      {"bytes 0-9/9", false},
      {"bytes 0-9", false},
      {"bytes=0-9/10", false},
      {"bytes -9/10", false},
      {"bytes 0-9/10x", false},
      {"bytes 0-9/10 11", false},
      {"bytes */10", false},
      {"pages 0-9/10", false},
      {"bytes 0-9999999999999999999/*", false},
      {"bytes", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TContentRange r;
    // A mark to show that a refused value leaves the caller's range untouched.
    r.first = 42;
    EXPECT_EQ(ParseContentRange(c.value, r), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(r.first, 42) << c.value;
      continue;
    }
    EXPECT_EQ(r.first, c.first) << c.value;
    EXPECT_EQ(r.last, c.last) << c.value;
    EXPECT_EQ(r.total, c.total) << c.value;
    // Both ends belong to the range: 0-499 gives 499 - 0 + 1 = 500 bytes.
    EXPECT_EQ(r.Size(), c.last - c.first + 1) << c.value;
  }
}

// A gzip body is inflated only if it has its full announced length and decodes without error;
// otherwise the caller gets the bytes as received.
TEST(HttpHeader, InflatesOnlyCompleteGzipBodies) {
  const std::string page = "<html><head><TITLE>First</TITLE></head><title>Second</title></html>";
  const std::string gz = Gzip(page);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(gz.size()) + "\r\n\r\n";
  THttpIN complete;
  ASSERT_TRUE(complete.FillData(head + gz));
  EXPECT_TRUE(complete.IsGziped());
  EXPECT_EQ(complete.DataBody(), page);
  // Title tags match in any case, and several titles are joined with CRLF.
  EXPECT_EQ(complete.ExtractWebPageTitle(), "First\r\nSecond");

  THttpIN shorter;
  // Three bytes fewer than announced make the body incomplete, so it is not inflated.
  ASSERT_TRUE(shorter.FillData(head + gz.substr(0, gz.size() - 3)));
  EXPECT_EQ(shorter.DataBody(), gz.substr(0, gz.size() - 3));

  THttpIN corrupt;
  std::string bad = gz;
  // Flips bits in the middle, so the length still fits the header and only the decoding can fail.
  bad[bad.size() / 2] ^= 0x5A;
  ASSERT_TRUE(corrupt.FillData(head + bad));
  EXPECT_EQ(corrupt.DataBody(), bad);
}

// Parsing starts from an object with defaults. Fields with a line in the request are replaced, and
// the others, such as the user agent here, keep what they had.
TEST(HttpHeader, ParsesRequests) {
  THttpOUT out;
  EXPECT_EQ(out.UserAgent, "Zedeviz ororu");
  EXPECT_EQ(out.Pragma(), "no-cache\r\n");
  ASSERT_TRUE(
      out.FillData("GET /path/file.php?id=3&x=y HTTP/1.0\r\n"
                   "Accept: text/*\r\n"
                   "Host: example.com:8080 \r\n"
                   "Referer: http://example.com/\r\n"
                   "Pragma: no-cache\r\n"
                   "pragma: akamai-x-cache-on\r\n"
                   "Content-Length: 12\r\n"
                   "X-Accept-Authentication: Negotiate\r\n"
                   "\r\n"));
  EXPECT_EQ(out.HttpMethodOut, METHOD_GET);
  EXPECT_EQ(out.HttpMethodToString(), "METHOD_GET");
  EXPECT_EQ(out.RequestPath, "/path/file.php?id=3&x=y");
  EXPECT_EQ(out.RequestVer, "1.0");
  EXPECT_EQ(out.Accept, " text/*");  // as it stands
  EXPECT_EQ(out.Host, "example.com:8080");
  EXPECT_EQ(out.Referrer, "http://example.com/");
  EXPECT_EQ(out.ContentLength, 12);
  EXPECT_EQ(out.XAcceptAuthentification, "Negotiate");
  EXPECT_EQ(out.PragmaSL.Count(), 2);
  EXPECT_EQ(out.PragmaSL.IndexOf("no-cache") >= 0, true);
  EXPECT_EQ(out.PragmaSL.IndexOf("akamai-x-cache-on") >= 0, true);
  EXPECT_TRUE(out.NoCache());
  EXPECT_FALSE(out.IsKeepAlive());            // version 1.0
  EXPECT_EQ(out.UserAgent, "Zedeviz ororu");  // no line: kept

  THttpOUT post;
  // The Http-Method line takes precedence over the POST of the request line, and its value is
  // accepted in lower case.
  ASSERT_TRUE(post.FillData("POST /x HTTP/1.1\r\nConnection: close\r\nHttp-Method: get\r\n\r\nname=value"));
  EXPECT_EQ(post.HttpMethodOut, METHOD_GET);
  EXPECT_EQ(post.RequestVer, "1.1");
  EXPECT_FALSE(post.IsKeepAlive());
  EXPECT_EQ(post.RawBody(), "name=value");
  // With version 1.1 the Connection value decides, whereas the 1.0 request above was not
  // keep-alive.
  post.Connection = "keep-alive";
  EXPECT_TRUE(post.IsKeepAlive());

  THttpOUT copy(out);
  EXPECT_EQ(copy.PragmaSL.Count(), 2);
  EXPECT_EQ(copy.RequestPath, out.RequestPath);
  // A response line is not a request, so it is refused.
  EXPECT_FALSE(THttpOUT().FillData("HTTP/1.1 200 OK\r\n\r\n"));
}

// Completes a prepared header list. The Accept line already there is rewritten in place, Host is
// left alone, and missing lines go to the end. Fields still empty, such as the referrer and cookie
// here, add no line.
TEST(HttpHeader, FillsOutgoingHeaders) {
  THttpOUT out;
  out.AcceptCharset = "utf-8";
  out.Origin = "http://o";
  out.PragmaSL.Add("akamai-x-cache-on");
  TStringList headers;
  headers.Add("Host: h");
  headers.Add("Accept: text/html");
  headers.Add("Pragma: no-cache");
  ASSERT_TRUE(out.FillMissingHttpSockHeader(&headers));
  EXPECT_EQ(headers.Text(),
            "Host: h\r\nAccept: */*\r\nPragma: no-cache\r\nAccept-Charset: utf-8\r\nUser-Agent: Zedeviz ororu\r\n"
            "Origin: http://o\r\n");  // the pragma list is sorted: "no-cache" is its last entry
  EXPECT_FALSE(out.FillMissingHttpSockHeader(nullptr));

  THttpTransport client;
  // Set only now, so that the list compared above stays free of them.
  out.Referrer = "http://ref/";
  out.Cookie = "a=1";
  ASSERT_TRUE(out.FillHttpcli(&client));
  EXPECT_EQ(client.Agent, "Zedeviz ororu");
  EXPECT_EQ(client.Reference, "http://ref/");
  EXPECT_EQ(client.Cookie, "a=1");
  EXPECT_EQ(client.Connection, "Keep-Alive");
  EXPECT_FALSE(out.FillHttpcli(nullptr));
}

TEST(HttpHeader, UrlsAndDocumentNames) {
  THttpHdr h;
  EXPECT_EQ(h.UrlReassembled(), "");
  EXPECT_FALSE(h.UpdateUrl("ftp://h/x"));
  // One address feeds the checks below: the query is no part of the document name, the escape %20
  // stays as written, and the extension comes out in lower case.
  ASSERT_TRUE(h.UpdateUrl("http://files.example.com:8080/dl/Report%20Final.ZIP?token=1"));
  EXPECT_EQ(h.HttpOUT().HttpMethodOut, METHOD_GET);
  EXPECT_EQ(h.Host(), "files.example.com:8080");
  EXPECT_EQ(h.UrlReassembled(), "http://files.example.com:8080/dl/Report%20Final.ZIP?token=1");
  EXPECT_EQ(h.ReadDocName(false), "Report%20Final.ZIP");
  EXPECT_EQ(h.ReadDocName(true), "Report%20Final");
  EXPECT_EQ(h.Extension(), "zip");
  // The short host drops both subdomain and port; IsHost also ignores blanks around the name it is
  // given.
  EXPECT_EQ(h.ShortHost(), "example.com");
  EXPECT_TRUE(h.IsHost(" example.com "));
  EXPECT_FALSE(h.IsHost("example.org"));

  ASSERT_TRUE(h.UpdateUrl("https://[2001:db8::1]/a"));
  EXPECT_TRUE(h.IsHttps);
  EXPECT_EQ(h.UrlReassembled(), "https://[2001:db8::1]/a");

  // Fields set one by one, as from a captured request, carry no scheme, so it is derived from the
  // port: 443 gives https.
  THttpHdr captured;
  captured.HttpOUT().Host = "secure.example.com:443";
  captured.HttpOUT().RequestPath = "/x";
  EXPECT_EQ(captured.UrlReassembled(), "https://secure.example.com:443/x");
  // Neither the 8443 in the name nor the port 8443 may be mistaken for port 443.
  captured.HttpOUT().Host = "mirror8443.example.com:8443";
  EXPECT_EQ(captured.UrlReassembled(), "http://mirror8443.example.com:8443/x");
  // A request path that is already a full address, as sent to a proxy, is returned unchanged and
  // the host is not put in front.
  captured.HttpOUT().RequestPath = "http://proxy.example/full";
  EXPECT_EQ(captured.UrlReassembled(), "http://proxy.example/full");

  // The file name from Content-Disposition wins over "get.php" in the path, and its UTF-8 bytes
  // pass through unchanged. The extension, and with it the F4M test, follows that name.
  THttpHdr named;
  ASSERT_TRUE(named.UpdateUrl("http://h/get.php?id=1"));
  ASSERT_TRUE(named.HttpIN().FillData(
      "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"caf\xC3\xA9 list.F4M\"\r\n\r\n"));
  EXPECT_EQ(named.ContentDispositionCleaned(), "caf\xC3\xA9 list.F4M");
  EXPECT_EQ(named.ReadDocName(false), "caf\xC3\xA9 list.F4M");
  EXPECT_EQ(named.Extension(), "f4m");
  EXPECT_TRUE(named.IsF4m());

  THttpHdr bare;
  // A path ending in a slash names no document, so name and extension are empty.
  ASSERT_TRUE(bare.UpdateUrl("http://h/folder/"));
  EXPECT_EQ(bare.ReadDocName(false), "");
  EXPECT_EQ(bare.Extension(), "");
}

TEST(HttpHeader, DissectsAndTestsContent) {
  THttpHdr h;
  EXPECT_FALSE(h.DissectHeader("hello"));
  ASSERT_TRUE(h.DissectHeader("HTTP/1.1 200 OK\r\nContent-Type: application/x-mpegURL\r\n\r\n"));
  // A response fills only the incoming half, so the outgoing method stays unknown and the pair is
  // not yet valid.
  EXPECT_EQ(h.HttpOUT().HttpMethodOut, METHOD_OUT_UNKNOWN);
  EXPECT_TRUE(h.IsHls());
  EXPECT_FALSE(h.IsValidHttpHdr());
  // Adding the request leaves the response in place: the pair becomes valid and the status code is
  // still 200.
  ASSERT_TRUE(h.DissectHeader("POST /open/1 HTTP/1.1\r\nContent-Type: application/x-fcs\r\n\r\n"));
  EXPECT_TRUE(h.IsValidHttpHdr());
  EXPECT_TRUE(h.IsRtmpt());
  EXPECT_EQ(h.StatusCode(), 200);

  struct Case {
    const char* type;
    // Pointers to member functions let one loop run different content tests.
    bool (THttpHdr::*test)() const;
  } cases[] = {
      {"application/x-mms-framed", &THttpHdr::IsMms},
      {"text/x-cross-domain-policy", &THttpHdr::IsCrossDomainPolicy},
      {"video/x-f4f", &THttpHdr::IsF4f},
      {"application/vnd.apple.mpegurl", &THttpHdr::IsHls},
      {"video/x-ms-wmv", &THttpHdr::IsRtspAsx},
      {"video/f4m", &THttpHdr::IsF4m},
  };
  for (const Case& c : cases) {
    THttpHdr t;
    t.HttpIN().ContentType = c.type;
    EXPECT_TRUE((t.*c.test)()) << c.type;
    // The same object with a neutral type must fail the test, which shows that the content type
    // alone made it succeed.
    t.HttpIN().ContentType = "text/plain";
    EXPECT_FALSE((t.*c.test)()) << c.type;
  }

  THttpIN xml;
  // The NUL is added as a separate string because inside a literal it would end the text early.
  ASSERT_TRUE(xml.FillData("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<x/>" + std::string(1, '\0') + "f4m"));
  EXPECT_FALSE(xml.IsF4m());  // past the NUL byte
  ASSERT_TRUE(xml.FillData("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<manifest>f4m</manifest>"));
  EXPECT_TRUE(xml.IsF4m());

  // The copy must carry both halves: the RTMPT test reads the request, the content type below
  // comes from the response.
  THttpHdr copy(h);
  EXPECT_TRUE(copy.IsRtmpt());
  EXPECT_EQ(copy.HttpIN().ContentType, "application/x-mpegURL");
}

}  // namespace
}  // namespace qel
