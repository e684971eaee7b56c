#include "web/url_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/download_test_util.h"

namespace qel {
namespace {

using test::Compress;
using test::Gzip;

TEST(UrlUtils, UrlTests) {
  struct Case {
    const char* url;
    bool http, valid;
  } cases[] = {
      {"http://a/", true, true},  {"https://a/", true, true}, {"HTTP://a/", false, false},
      {"rtsp://a/", false, true}, {"rtmp://a/", false, true}, {"mms://a/", false, true},
      {"ftp://a/", false, false}, {"", false, false},         {"htt", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
    EXPECT_EQ(IsValidUrl(c.url), c.valid) << c.url;
  }
}

TEST(UrlUtils, SplitsUrlsIntoParts) {
  struct Case {
    const char* url;
    const char *protocol, *user, *password, *host, *port, *path, *authority;
  } cases[] = {
      {"HTTP://joe:secret@Host.Example.com:8080/a/b?x=1#f", "http", "joe", "secret", "Host.Example.com", "8080",
       "/a/b?x=1#f", "Host.Example.com:8080"},
      {"https://example.com", "https", "", "", "example.com", "", "", "example.com"},
      {"http://example.com?q=1", "http", "", "", "example.com", "", "?q=1", "example.com"},
      {"http://[::1]:8443/x", "http", "", "", "::1", "8443", "/x", "[::1]:8443"},
      {"http://[fe80::2]/", "http", "", "", "fe80::2", "", "/", "[fe80::2]"},
      {"www.example.com:81/doc", "", "", "", "www.example.com", "81", "/doc", "www.example.com:81"},
      {"http:///nohost", "http", "", "", "", "", "/nohost", ""},
      {"", "", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlPart(c.url, URL_PROTOCOL), c.protocol) << c.url;
    EXPECT_EQ(UrlPart(c.url, URL_USER), c.user) << c.url;
    EXPECT_EQ(UrlPart(c.url, URL_PASSWORD), c.password) << c.url;
    EXPECT_EQ(UrlPart(c.url, URL_HOST), c.host) << c.url;
    EXPECT_EQ(UrlPart(c.url, URL_PORT), c.port) << c.url;
    EXPECT_EQ(UrlPart(c.url, URL_PATH), c.path) << c.url;
    EXPECT_EQ(UrlAuthority(c.url), c.authority) << c.url;
  }
  EXPECT_EQ(UrlPart("http://h/x", 6), "");
  EXPECT_EQ(UrlPart("http://h/x", -1), "");
}

TEST(UrlUtils, ShortHost) {
  struct Case {
    const char *url, *expected;
  } cases[] = {
      {"http://www.downloads.example.com/x", "example.com"},
      {"http://www.example.com/x", "example.com"},
      {"http://example.com:8080/x", "example.com"},
      {"http://localhost/x", "http://localhost/x"},
      {"http://192.168.10.20/file", "http://192.168.10.20/file"},
      {"http://[::1]/x", "http://[::1]/x"},
      {"http:///x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortHost(c.url), c.expected) << c.url;
}

TEST(UrlUtils, AddsParameters) {
  std::string url = "http://h/page";
  EXPECT_TRUE(AddUrlParam(url, "a", "1"));
  EXPECT_EQ(url, "http://h/page?a=1");
  EXPECT_TRUE(AddUrlParam(url, "b", "x y"));
  EXPECT_EQ(url, "http://h/page?a=1&b=x y");
  EXPECT_TRUE(AddUrlParam(url, "a", "2"));
  EXPECT_EQ(url, "http://h/page?a=1&b=x y");
  EXPECT_FALSE(AddUrlParam(url, "", "1"));
  EXPECT_FALSE(AddUrlParam(url, "c", ""));
  std::string empty;
  EXPECT_FALSE(AddUrlParam(empty, "c", "1"));
  EXPECT_EQ(empty, "");

  std::string many = "http://h/p";
  EXPECT_TRUE(AddUrlParams(many, {"x", "y"}, {"1", "2"}));
  EXPECT_EQ(many, "http://h/p?x=1&y=2");
  EXPECT_FALSE(AddUrlParams(many, {"z", "w"}, {"3", ""}));
  EXPECT_EQ(many, "http://h/p?x=1&y=2");
  EXPECT_FALSE(AddUrlParams(many, {"z"}, {"3", "4"}));
  EXPECT_EQ(many, "http://h/p?x=1&y=2");
}

TEST(UrlUtils, UrlDecode) {
  struct Case {
    const char* text;
    uint32_t code_page;
    bool detect;
    const char* expected;
  } cases[] = {
      {"caf%C3%A9", kCodePageAnsi, true, "caf\xC3\xA9"},
      {"caf%C3%A9", kCodePageAnsi, false, "caf\xC3\x83\xC2\xA9"},  // two characters, read as ANSI
      {"caf%E9", kCodePageAnsi, true, "caf\xC3\xA9"},              // not UTF-8: ANSI
      {"caf%E9", kCodePageUtf8, false, "caf\xEF\xBF\xBD"},         // forced UTF-8, invalid byte
      {"a+b%20c", kCodePageUtf8, false, "a b c"},
      {"100%", kCodePageAnsi, true, "100%"},
      {"%zz%4", kCodePageAnsi, true, "%zz%4"},
      {"%41%62", kCodePageAnsi, false, "Ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.text, c.code_page, c.detect), c.expected) << c.text;
}

TEST(UrlUtils, HtmlDecode) {
  struct Case {
    const char* text;
    bool ok;
    const char* result;
  } cases[] = {
      {"&amp;lt;", true, "&lt;"},  // one level only
      {"&#x41;&#X42;&#65;", true, "ABA"},
      {"&quot;&lt;&gt;&euro;&mdash;", true, "\"<>\xE2\x82\xAC\xE2\x80\x94"},
      {"x&lrm;y&rlm;z", true, "xyz"},  // direction marks dropped
      {"&#x202B;a&#x202C;", true, "a"},
      {"line\r\none\nand\rtwo", true, "lineoneandtwo"},
      {"a&am;b", false, "a"},              // a prefix of a name
      {"fish&nbsp;chips", false, "fish"},  // not in the set
      {"&Amp;", false, ""},                // names keep their case
      {"tail &amp", false, "tail "},       // no ";"
      {"&#0;", false, ""},
      {"&#12a;", false, ""},
      {"&#x;", false, ""},
      {"&#x1F600;", true, "\xF0\x9F\x98\x80"},  // beyond 16 bits, kept whole
      {"&#xD800;", false, ""},
      {"&#99999999999;", false, ""},
  };
  for (const Case& c : cases) {
    std::string result = "junk";
    EXPECT_EQ(HtmlDecode(c.text, result), c.ok) << c.text;
    EXPECT_EQ(result, c.result) << c.text;
  }
  std::string result;
  EXPECT_TRUE(HtmlDecode(std::string("ab\0cd", 5), result));
  EXPECT_EQ(result, "ab");
}

TEST(UrlUtils, WebNames) {
  EXPECT_EQ(StripControlChars("a\tb\x01"
                              "c\x7F"),
            "abc\x7F");
  EXPECT_EQ(NormaliseExtension(" .TaR.GZ "), "targz");
  EXPECT_EQ(CleanWebName(" my%20file&amp;notes.txt "), "my file&notes.txt");
  EXPECT_EQ(CleanWebName("a:b*c?d\"e<f>g|h\\i/j.bin"), "abcdefghij.bin");
  EXPECT_EQ(CleanWebName("bad &nbsp; entity%21"), "bad &nbsp; entity!");  // entities kept when they fail
  EXPECT_EQ(CleanWebName("caf%C3%A9.txt"), "caf\xC3\xA9.txt");

  struct Case {
    const char* name;
    bool clean;
    const char* expected;
  } cases[] = {
      {"http://h/dir/file.zip?x=1", false, "file.zip"},
      {"http://h/dir/", false, ""},
      {"http://h/dir/?q=a/b.zip", false, ""},
      {"", false, ""},
      {"?only", false, ""},
      {"plain.txt", false, "plain.txt"},
      {"http://h/a%20b%3F.txt", true, "a b.txt"},
      {"http://h/a%20b.txt", false, "a%20b.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdjustWebDocName(c.name, c.clean), c.expected) << c.name;
  const std::string long_name = "http://h/" + std::string(300, 'x');
  EXPECT_EQ(AdjustWebDocName(long_name, false), std::string(255, 'x'));
}

TEST(UrlUtils, DecodesBodies) {
  const std::string text = "<html><title>Hello</title>" + std::string(5000, 'z') + "</html>";
  EXPECT_EQ(DecodeBody(Gzip(text)), text);
  EXPECT_EQ(DecodeBody(Compress(text, 15)), text);                         // zlib
  EXPECT_EQ(DecodeBody(Gzip("first,") + Gzip("second")), "first,second");  // two members
  EXPECT_EQ(DecodeBody("plain text"), "plain text");
  EXPECT_EQ(DecodeBody(""), "");

  std::string corrupt = Gzip(text);
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0xAA;
  EXPECT_EQ(DecodeBody(corrupt), corrupt);
  std::string out;
  EXPECT_FALSE(InflateBody(corrupt, out, InflateLimit()));

  const std::string gz = Gzip(text);
  const std::string truncated = gz.substr(0, gz.size() - 10);
  EXPECT_FALSE(InflateBody(truncated, out, InflateLimit()));
  EXPECT_EQ(DecodeBody(truncated), truncated);
}

TEST(UrlUtils, InflatingStopsAtTheLimit) {
  // 32 MiB of zeros packs into about 32 KiB.
  const std::string bomb = Gzip(std::string(32u << 20, '\0'));
  ASSERT_LT(bomb.size(), 200000u);
  std::string out;
  EXPECT_FALSE(InflateBody(bomb, out, 1u << 20));
  EXPECT_LE(out.size(), 1u << 20);
  EXPECT_TRUE(InflateBody(bomb, out, 32u << 20));
  EXPECT_EQ(out.size(), 32u << 20);

  const size_t before = InflateLimit();
  SetInflateLimit(1u << 20);
  EXPECT_EQ(DecodeBody(bomb), bomb);
  SetInflateLimit(before);
}

// A received body decodes by its Content-Encoding within a limit, and says
// why it did not: too large raw or inflated (with what fitted), or corrupt.
TEST(UrlUtils, DecodesReceivedBodiesWithinTheirLimit) {
  const std::string text = std::string(3000, 't');
  const std::string gz = Gzip(text);
  std::string corrupt = gz;
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    std::string raw, encoding;
    size_t limit;
    TBodyDecode result;
    std::string out;
  } cases[] = {
      {"plain", "", 100, TBodyDecode::bdOk, "plain"},
      {"plain", "identity", 5, TBodyDecode::bdOk, "plain"},
      {"plainer", "", 5, TBodyDecode::bdTooLarge, "plain"},
      {gz, "gzip", 3000, TBodyDecode::bdOk, text},
      {gz, "gzip", 2999, TBodyDecode::bdTooLarge, text.substr(0, 2999)},
      {gz, "GZIP", 100000, TBodyDecode::bdOk, gz},  // only "gzip" exactly is inflated
      {corrupt, "gzip", 100000, TBodyDecode::bdCorrupt, ""},
      {gz.substr(0, gz.size() - 4), "gzip", 100000, TBodyDecode::bdCorrupt, ""},
      {"not compressed", "gzip", 100000, TBodyDecode::bdCorrupt, ""},
      {"", "gzip", 100, TBodyDecode::bdCorrupt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + std::to_string(c.limit) + " " + c.raw.substr(0, 8));
    std::string out = "old";
    EXPECT_EQ(DecodeHttpBody(c.raw, c.encoding, c.limit, out), c.result);
    if (c.result != TBodyDecode::bdCorrupt) {
      EXPECT_EQ(out, c.out);
    }
    EXPECT_LE(out.size(), c.limit);
  }
}

TEST(UrlUtils, RegexGroups) {
  TStringList list;
  EXPECT_TRUE(RegexGroups("<TITLE>One</title> x <title>Two</Title>", "<title>(.*?)</title>", &list));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "One");
  EXPECT_EQ(list[1], "Two");

  list.Clear();
  EXPECT_TRUE(RegexGroups("k1=v1;k2=;k3=v3", "(\\w+)=(\\w*)", &list));
  EXPECT_EQ(list.CommaText(), "k1,v1,k2,k3,v3");  // empty groups are left out

  list.Clear();
  EXPECT_TRUE(RegexGroups("<title>a\nb</title>", "<title>(.*?)</title>", &list));  // "." stops at line breaks
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(RegexGroups("\xC3\xA9t\xC3\xA9 \xFF bad", "(\xC3\x89T\xC3\x89)", &list));  // caseless UTF-8, bad byte
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(RegexGroups("aaa", "x*", &list));  // empty matches end
  EXPECT_FALSE(RegexGroups("text", "(unclosed", &list));
  EXPECT_FALSE(RegexGroups("text", "(t)", nullptr));
}

}  // namespace
}  // namespace qel
