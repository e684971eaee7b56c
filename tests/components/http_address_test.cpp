/*
 * Checks THttpAddress::Parse against a table of good addresses and a list of bad ones. Parse
 * reports through its Status and writes the parts to the address it is handed. The first test
 * compares each part with a row of the table, the second parses bad text into an address that
 * already holds a good one.
 */
#include "components/http_address.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// The parts an address is read into, written out by hand from the URL
// syntax (scheme "://" [user "@"] host [":" port] path ["?" query] ["#" fragment]).
TEST(HttpAddress, ReadsThePartsTheRequestGoesTo) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* authority;
    const char* path;
    // Query and fragment count as present even when empty, as in a bare "?" or "#"; a "?" after
    // the "#" belongs to the fragment.
    bool query, fragment, user;
  } rows[] = {
      {"http://support.example", "http", "support.example", "", "support.example", "/", false, false, false},
      {"HTTPS://support.example:8443/a/b?x=1#top", "https", "support.example", "8443", "support.example:8443", "/a/b",
       true, true, false},
      {"http://[::1]:81/robot", "http", "::1", "81", "[::1]:81", "/robot", false, false, false},
      {"http://127.0.0.1:8080/", "http", "127.0.0.1", "8080", "127.0.0.1:8080", "/", false, false, false},
      {"http://user:pw@support.example/", "http", "support.example", "", "support.example", "/", false, false, true},
      {"http://user@support.example", "http", "support.example", "", "support.example", "/", false, false, true},
      {"https://support.example/#", "https", "support.example", "", "support.example", "/", false, true, false},
      {"https://support.example?", "https", "support.example", "", "support.example", "/", true, false, false},
      {"https://support.example/#a?b", "https", "support.example", "", "support.example", "/", false, true, false},
  };
  for (const auto& r : rows) {
    THttpAddress a;
    const Status read = THttpAddress::Parse(r.text, &a);
    ASSERT_TRUE(read.ok()) << r.text << ": " << read.message();
    EXPECT_EQ(a.text, r.text);
    EXPECT_EQ(a.scheme, r.scheme) << r.text;
    EXPECT_EQ(a.host, r.host) << r.text;
    EXPECT_EQ(a.port, r.port) << r.text;
    EXPECT_EQ(a.authority, r.authority) << r.text;
    EXPECT_EQ(a.path, r.path) << r.text;
    EXPECT_EQ(a.has_query, r.query) << r.text;
    EXPECT_EQ(a.has_fragment, r.fragment) << r.text;
    EXPECT_EQ(a.has_user, r.user) << r.text;
  }
}

// What is no http address is refused, and the address read before stays.
TEST(HttpAddress, RefusesWhatIsNoHttpAddressAndKeepsTheOldOne) {
  THttpAddress a;
  // A full parse first, so that the loop has an old value to lose.
  ASSERT_TRUE(THttpAddress::Parse("http://kept.example:1/", &a).ok());
  // Port 99999 is above 65535, the largest a port can be.
  for (const char* bad : {"", "support.example", "ftp://support.example", "file:///etc/passwd", "http://",
                          "http://support.example:99999/", "http://supp ort.example/", " http://support.example",
                          "http://support.example/\n"}) {
    const Status read = THttpAddress::Parse(bad, &a);
    EXPECT_EQ(read.code(), StatusCode::kInvalidArgument) << bad;
    // One address serves the whole loop, so a partial write by one bad text would show here.
    EXPECT_EQ(a.authority, "kept.example:1") << bad;
  }
}

}  // namespace
}  // namespace qel
