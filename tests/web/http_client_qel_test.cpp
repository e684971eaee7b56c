/*
 * Runs the download client against a scripted local HTTP server and checks what it asks for,
 * stores, logs and reports. In a typical test a handler picks its reply by counting requests,
 * StartDownload sends the first one, and Settle runs the client until that attempt has ended.
 * FireRestart then stands in for the wait on the restart timer, so attempts follow one another in
 * a fixed order. The outcome is read from four places: the stored bytes, the event list, the log
 * group and the requests the server recorded. The client and the event list belong to the fixture,
 * so a test that downloads more than once has to clear the events itself.
 */
#include "web/http_client_qel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "log/log_root.h"
#include "rtl/memory_stream.h"
#include "rtl/strings.h"
#include "support/http_test_server.h"
#include "web/download_test_util.h"
#include "web/url_utils.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::RunUntil;
using test::Source;

// Ends every line with CRLF and adds the empty line that closes a header, so a body can be
// appended directly. Status 200, reason OK and the line "A: b" give the status line, "A: b" and
// one blank line.
std::string Head(int status, const std::string& reason, const std::vector<std::string>& lines) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const std::string& l : lines) h += l + "\r\n";
  return h + "\r\n";
}

// The first `sent` bytes of a body announced as `length` long, then the connection drops.
HttpTestReply Dropped(int status, const std::string& reason, std::vector<std::string> lines, int64_t length,
                      const std::string& sent) {
  // The announced length is larger than what is sent, which is how the client can tell a dropped
  // body from a finished one. The list is taken by value, so the caller's lines stay as they were.
  lines.push_back("Content-Length: " + std::to_string(length));
  return HttpTestReply().Send(Head(status, reason, lines) + sent).Then(HttpTestReply::End::Close);
}

// The range "bytes=a-b" of a request: a and b, b = -1 when open.
bool ParseRange(const HttpTestRequest& r, int64_t& a, int64_t& b) {
  const std::string range = r.Header("Range");
  // A request without the header, or with another unit, leaves a and b as the caller set them.
  if (range.rfind("bytes=", 0) != 0) return false;
  // In "bytes=100-999" the dash is at index 9, so the three characters from index 6 give a = 100
  // and the rest gives b = 999.
  const size_t dash = range.find('-');
  a = std::stoll(range.substr(6, dash - 6));
  // In "bytes=400-" the dash is the last character; nothing follows it to convert, and std::stoll
  // would throw on an empty string, so b becomes -1.
  b = dash + 1 < range.size() ? std::stoll(range.substr(dash + 1)) : -1;
  return true;
}

// Answers as a server that honours ranges. The offset a has to lie within src, since substr throws
// beyond its end.
HttpTestReply Partial(const std::string& src, int64_t a, int64_t b) {
  // An open or too large end is cut to the last byte: for 300 bytes, 0 and -1 become 0-299. Both
  // ends are inclusive, hence the + 1 in the length below.
  if (b < 0 || b >= static_cast<int64_t>(src.size())) b = static_cast<int64_t>(src.size()) - 1;
  const std::string part = src.substr(static_cast<size_t>(a), static_cast<size_t>(b - a + 1));
  return HttpTestReply::Full(
      206, "Partial Content",
      {"Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(src.size())}, part);
}

// Adds to the shared fixture the steps that several range tests repeat and a way to search the
// log. A failing ASSERT inside one of these void helpers leaves only the helper; the calling test
// goes on.
class HttpClientQelTest : public test::DownloadClientFixture {
 protected:
  // A fresh download of url that asks for ranges from byte 0 to end_offset
  // on restarts, run until its first attempt has ended.
  void StartResumable(const std::string& url, int64_t end_offset) {
    // Several tests reuse the client in a loop, and events of an earlier round would otherwise be
    // counted again.
    events.clear();
    client.ResumeSupported = true;
    client.StartOffset = 0;
    // With -1 the restart asks for an open range from the bytes already stored; with 0 it sends no
    // Range at all, though resuming is on.
    client.EndOffset = end_offset;
    ASSERT_TRUE(StartDownload(url));
    ASSERT_TRUE(Settle());
  }
  // After a second request that asked for second_range and gave up ranges,
  // the third one (fired here) asks for none and stores the whole of src.
  void ExpectTheWholeResourceAtTheThirdRequest(const HttpTestServer& server, const std::string& src,
                                               const std::string& second_range) {
    FireRestart();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    const auto requests = server.Requests();
    // The count is asserted before the list is indexed, so a missing request fails the test
    // instead of reading past the end.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("Range"), second_range);
    EXPECT_FALSE(requests[2].HasHeader("Range"));
    EXPECT_EQ(Stored(), src);
  }

  // Puts the numeric kind in front of the text, so one string comparison covers both, as in "12
  // unable to check size".
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < group->entry_count(); ++i) {
      const auto e = group->get_entry(i);
      lines.push_back(std::to_string(e->log_type()) + " " + e->text());
    }
    return lines;
  }
  // Matches the whole text of an entry. Tests that know only part of a line search the result of
  // Logged with find instead.
  bool Has(Tlog_kind kind, const std::string& text) const {
    const auto lines = Logged();
    return std::find(lines.begin(), lines.end(), std::to_string(kind) + " " + text) != lines.end();
  }
};

// The basic restart: resuming is left at its default, so the 500 bytes of the first attempt are
// given up and the second request asks for everything.
TEST_F(HttpClientQelTest, WithoutRangesADroppedDownloadStartsAgainFromZero) {
  const std::string src = Source(1000);
  std::atomic<int> n{0};
  HttpTestServer server([&](const HttpTestRequest&) {
    // Only the first request gets 500 of the announced 1000 bytes; later ones get the complete
    // body.
    return ++n == 1 ? Dropped(200, "OK", {}, 1000, src.substr(0, 500)) : HttpTestReply::Full(200, "OK", {}, src);
  });
  ASSERT_TRUE(StartDownload(server.Url("/file")));
  ASSERT_TRUE(Settle());
  // 500 of 1000 bytes is the 50.00% in the text.
  EXPECT_TRUE(Has(LK_WARNING, "Part size smaller than the original: 50.00%"));
  // Only the fixed tail of this line is compared, so the loop looks for a substring. 10054 is the
  // Winsock code for a connection reset by the peer.
  bool socket_line = false;
  for (const std::string& line : Logged())
    socket_line = socket_line || line.find("(socket error 10054, HTTP code 200)") != std::string::npos;
  EXPECT_TRUE(socket_line);
  EXPECT_TRUE(Has(LK_INFO, "download will restart in 10 seconds (try 1/20)..."));
  // The timer counts in milliseconds: 10000 is the 10 seconds named in the log line.
  EXPECT_EQ(client.RestartTimer().Interval(), 10000);
  EXPECT_EQ(client.DataWritten(), 0);

  FireRestart();
  EXPECT_TRUE(Has(LK_DEBUG, "File not completed, do not support resume: retrying again"));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  // The event "again" goes with a restart from the first byte. A restart that keeps the stored
  // bytes gives no such event, as the next test shows.
  EXPECT_EQ(events, (std::vector<std::string>{"again", "finish"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].HasHeader("Range"));
  EXPECT_EQ(Stored(), src);
  EXPECT_TRUE(Has(LK_IMPORTANT, "done: size OK"));
  EXPECT_TRUE(Has(LK_DEBUG, "length: 1000 b. (1000 B)"));
}

// Resumes inside a part. The part 100-999 has 900 bytes; 400 arrive before the drop, so the second
// request must start at 100 + 400 = 500.
TEST_F(HttpClientQelTest, WithRangesTheNextAttemptAsksForTheRest) {
  const std::string src = Source(1000);
  std::atomic<int> n{0};
  HttpTestServer server([&](const HttpTestRequest& r) {
    int64_t a = 0, b = -1;
    if (!ParseRange(r, a, b)) return HttpTestReply::Full(200, "OK", {}, src);
    // The drop has to announce the full 900 bytes, b - a + 1, so that the 400 sent count as 44.44%
    // of the part and not as all of it.
    if (++n == 1) {  // 400 bytes of the part, then the line drops
      return Dropped(206, "Partial Content",
                     {"Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
                      std::to_string(src.size())},
                     b - a + 1, src.substr(static_cast<size_t>(a), 400));
    }
    return Partial(src, a, b);
  });
  // Bytes 100 to 999 of the resource, stored at their own offsets.
  client.ResumeSupported = true;
  // Both offsets are positions in the resource and the end is inclusive, so 100 and 999 stand for
  // 900 bytes.
  client.StartOffset = 100;
  client.EndOffset = 999;
  ASSERT_TRUE(StartDownload(server.Url("/part")));
  ASSERT_TRUE(Settle());
  // Counts the bytes received for the part and leaves out the start offset: 400, not 500.
  EXPECT_EQ(client.DataWritten(), 400);
  EXPECT_TRUE(Has(LK_DEBUG, "Resume supported, will try to download from previous position (44.44%)"));
  FireRestart();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=100-999");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=500-999");
  // No "again" here, because the first 400 bytes are kept.
  EXPECT_EQ(events, std::vector<std::string>{"finish"});
  // Data lies at its offset in the resource, so the first 100 bytes of the store were not
  // downloaded and are left out of the comparison.
  EXPECT_EQ(Stored().substr(100), src.substr(100));
  EXPECT_EQ(client.ContentLength(), 900);
  EXPECT_TRUE(Has(LK_IMPORTANT, "done: size OK"));
}

// A resumed request answered with the whole body (the range ignored, or no
// range sent) must store the body from its start, not behind the old bytes.
TEST_F(HttpClientQelTest, AWholeBodyAfterAResumeReplacesWhatWasWritten) {
  // With -1 the restart sends a Range that the server ignores; with 0 it sends none. Both lead to
  // a 200 with the whole body while 400 old bytes are already stored.
  for (const int64_t end_offset : {int64_t{-1}, int64_t{0}}) {
    SCOPED_TRACE(end_offset);
    const std::string src = Source(1000);
    std::atomic<int> n{0};
    HttpTestServer server([&](const HttpTestRequest&) {
      return ++n == 1 ? Dropped(200, "OK", {}, 1000, src.substr(0, 400)) : HttpTestReply::Full(200, "OK", {}, src);
    });
    StartResumable(server.Url("/ignores-ranges"), end_offset);
    EXPECT_EQ(client.DataWritten(), 400);
    FireRestart();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Header gives an empty string when the request has no such line, which is the expected result
    // for an end offset of 0.
    EXPECT_EQ(requests[1].Header("Range"), end_offset < 0 ? "bytes=400-" : "");
    EXPECT_EQ(Stored(), src);
    // Appending would give 400 + 1000 = 1400 bytes; 1000 shows that the counter went back to zero
    // along with the data.
    EXPECT_EQ(client.DataWritten(), 1000);
    EXPECT_EQ(events, (std::vector<std::string>{"again", "finish"}));
  }
}

// A resumed download whose 206 answer does not carry the range it asked for
// takes none of it: the bytes would land at the wrong place. Ranges are
// given up, what was stored is discarded, and the next attempt fetches the
// whole resource from its first byte.
TEST_F(HttpClientQelTest, A206ThatDoesNotFitTheRangeStartsAgainFromTheFirstByte) {
  const std::string src = Source(1000);
  const std::string total = "/" + std::to_string(src.size());
  // Second answers to "bytes=400-"; none of them fits.
  struct Case {
    // Names the row in the failure message through SCOPED_TRACE.
    const char* what;
    std::vector<std::string> lines;
    // Where a row is about the position or the total, the body has the length its Content-Range
    // states, so length alone cannot explain the refusal. For "another resource", 400-1999 is 1600
    // bytes and the body has 600 + 1000; only the total of 2000 differs from the 1000 seen first.
    // In "length disagrees", 400-899 is 500 bytes against a body of 600.
    std::string body;
  } cases[] = {
      {"starts at 0", {"Content-Range: bytes 0-999" + total}, src},
      {"starts later", {"Content-Range: bytes 600-999" + total}, src.substr(600)},
      {"starts earlier", {"Content-Range: bytes 399-999" + total}, src.substr(399)},
      {"no Content-Range", {}, src.substr(400)},
      {"two of them", {"Content-Range: bytes 400-999" + total, "Content-Range: bytes 0-599" + total}, src.substr(400)},
      {"unreadable", {"Content-Range: bytes 400-999/many"}, src.substr(400)},
      {"another unit", {"Content-Range: pages 400-999" + total}, src.substr(400)},
      {"length disagrees", {"Content-Range: bytes 400-899" + total}, src.substr(400)},
      {"another resource", {"Content-Range: bytes 400-1999/2000"}, src.substr(400) + src},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counter and server are new for each row, while the client is carried over from the row
    // before.
    std::atomic<int> n{0};
    HttpTestServer server([&](const HttpTestRequest& r) {
      switch (++n) {
        case 1:
          // The first answer tells the client the total of 1000 and leaves 400 bytes stored, which
          // makes its next request "bytes=400-".
          return Dropped(206, "Partial Content", {"Content-Range: bytes 0-999" + total}, 1000, src.substr(0, 400));
        case 2:
          return HttpTestReply::Full(206, "Partial Content", c.lines, c.body);
        default:
          // A client that still asked for a range would get a valid answer here and could finish,
          // so the test relies on the check that the third request has no Range header.
          return r.HasHeader("Range") ? Partial(src, 0, -1) : HttpTestReply::Full(200, "OK", {}, src);
      }
    });
    StartResumable(server.Url("/file"), -1);
    EXPECT_EQ(client.DataWritten(), 400);
    FireRestart();
    ASSERT_TRUE(Settle());
    // The refused answer ends the attempt but not the download: a restart is pending, and the
    // helper below fires it.
    EXPECT_FALSE(client.Done());
    EXPECT_EQ(client.DataWritten(), 0) << "nothing of the answer was stored";
    EXPECT_FALSE(client.ResumeSupported);
    ExpectTheWholeResourceAtTheThirdRequest(server, src, "bytes=400-");
    // Two restarts but one "again": the first tried to go on from byte 400, and only the second
    // began anew.
    EXPECT_EQ(events, (std::vector<std::string>{"again", "finish"}));
    EXPECT_TRUE(Has(LK_IMPORTANT, "done: size OK"));
  }

  // A server that answers every request so ends as an error once the
  // restarts run out, with nothing written anywhere.
  HttpTestServer wrong([&](const HttpTestRequest&) {
    // Starts at byte 5 where the download needs byte 0, so it is refused even on a first attempt,
    // with nothing stored before.
    return HttpTestReply::Full(206, "Partial Content", {"Content-Range: bytes 5-999" + total}, src.substr(5));
  });
  events.clear();
  // The rows above ended with resuming switched off by the client, so it has to be switched on
  // again.
  client.ResumeSupported = true;
  // One restart is allowed, so the second wrong answer is the last and brings "fatal" before
  // "finish".
  client.MaxReconnectCount = 1;
  ASSERT_TRUE(StartDownload(wrong.Url("/file")));
  ASSERT_TRUE(Settle());
  FireRestart();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(events, (std::vector<std::string>{"again", "fatal", "finish"}));
  EXPECT_EQ(mem->Size(), 0);
}

// After 200 of 600 bytes the resume is refused with 416. The client must drop the range, or each
// restart would run into the same refusal.
TEST_F(HttpClientQelTest, A416DropsResumingAndTheRangeIsNotSentAgain) {
  const std::string src = Source(600);
  std::atomic<int> n{0};
  bool asked = false;
  HttpTestServer server([&](const HttpTestRequest& r) {
    ++n;
    if (n == 1) return Dropped(200, "OK", {}, 600, src.substr(0, 200));
    // Refuses a range however often it is asked for, so the download can complete only after the
    // client stops sending one.
    if (r.HasHeader("Range")) return HttpTestReply::Full(416, "Requested Range Not Satisfiable", {}, "");
    return HttpTestReply::Full(200, "OK", {}, src);
  });
  client.ResumeSupported = true;
  client.EndOffset = -1;
  // The hook leaves its bool parameter alone, which lets the download go on; the next test sets
  // it.
  client.OnHttp416Detected = [&](THttpClientQel&, bool&) { asked = true; };
  ASSERT_TRUE(StartDownload(server.Url("/r")));
  ASSERT_TRUE(Settle());
  FireRestart();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(asked);
  EXPECT_FALSE(client.ResumeSupported);
  // This text is the client's own wording, while the error line below repeats the reason phrase
  // sent by the server.
  EXPECT_TRUE(Has(LK_WARNING, "HTTP Error 416 Requested Range not satisfiable"));
  EXPECT_TRUE(Has(LK_ERROR, "HTTP status error, will be restarted: 416 -> Requested Range Not Satisfiable"));
  ExpectTheWholeResourceAtTheThirdRequest(server, src, "bytes=200-");
}

TEST_F(HttpClientQelTest, Cancelling416StopsTheDownload) {
  HttpTestServer server(
      [&](const HttpTestRequest&) { return HttpTestReply::Full(416, "Range Not Satisfiable", {}, ""); });
  client.ResumeSupported = true;
  client.StartOffset = 10;
  // Setting the flag turns the 416 from a cause for a restart into the end of the download.
  client.OnHttp416Detected = [](THttpClientQel&, bool& cancel) { cancel = true; };
  ASSERT_TRUE(StartDownload(server.Url("/x")));
  ASSERT_TRUE(RunUntil([&] { return client.Done(); }));
  EXPECT_TRUE(client.StopRequested());
  EXPECT_FALSE(client.RestartTimer().Enabled());
  EXPECT_TRUE(Has(LK_WARNING, "cancel requested on 416 detected"));
  EXPECT_TRUE(Has(LK_INFO, "stop"));
  // A cancelled download reports "finish" without "fatal", as one stopped by the user does.
  EXPECT_EQ(events, std::vector<std::string>{"finish"});
}

// Starting from the ordinary 10 seconds, each 503 doubles the delay first: 20, 40, 80, 160, and
// then 160 again because of the upper limit.
TEST_F(HttpClientQelTest, Answers503DoubleTheRestartDelayUpTo160Seconds) {
  HttpTestServer server(
      [](const HttpTestRequest&) { return HttpTestReply::Full(503, "Service Unavailable", {}, "busy"); });
  ASSERT_TRUE(StartDownload(server.Url("/busy")));
  std::vector<int> delays;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Settle());
    // The interval is read before the restart is fired, since the next attempt may set a new one.
    // Dividing by 1000 turns milliseconds into seconds.
    delays.push_back(client.RestartTimer().Interval() / 1000);
    FireRestart();
  }
  EXPECT_EQ(delays, (std::vector<int>{20, 40, 80, 160, 160}));
  EXPECT_TRUE(Has(LK_ERROR, "HTTP status error, will be restarted: 503 -> Service Unavailable"));
  EXPECT_TRUE(Has(LK_INFO, "download will restart in 160 seconds (try 5/20)..."));
  EXPECT_TRUE(Has(LK_DEBUG, "request done: 503"));
}

// The restart limit counts the same on a fresh client and on a reused one:
// limit n means n + 1 attempts, then the fatal error, then the finish.
TEST_F(HttpClientQelTest, RestartLimitEndsWithFatalErrorThenFinish) {
  HttpTestServer server(
      [](const HttpTestRequest&) { return HttpTestReply::Full(500, "Internal Server Error", {}, ""); });
  // The first round takes a fresh client through 20 restarts. The two rounds with 0 show that a
  // reused client does not carry over the old count, whether many or no restarts came before.
  for (const int limit : {20, 0, 0}) {
    SCOPED_TRACE(limit);
    events.clear();
    // The server counts requests over all rounds, so each round is measured from its own starting
    // value.
    const size_t before = server.RequestCount();
    client.MaxReconnectCount = limit;
    ASSERT_TRUE(StartDownload(server.Url("/fail")));
    // Each pass lets one attempt fail and fires the restart after it. The Settle behind the loop
    // ends attempt number limit + 1, which has no restart left.
    for (int i = 0; i < limit; ++i) {
      ASSERT_TRUE(Settle());
      FireRestart();
    }
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    EXPECT_FALSE(client.RestartTimer().Enabled());
    EXPECT_EQ(server.RequestCount() - before, static_cast<size_t>(limit + 1));
    // A limit of 20 expects twenty "again" and then the two closing events; a limit of 0 expects
    // the closing events alone.
    std::vector<std::string> expected(static_cast<size_t>(limit), "again");
    expected.insert(expected.end(), {"fatal", "finish"});
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(Has(LK_ERROR, "Restart limit exceeded, already tried " + std::to_string(limit + 1) + " times"));
  }
}

// The hook changes the amount of data, so the stored size no longer equals the Content-Length. The
// size check has to allow for the added bytes, or a complete download would look wrong.
TEST_F(HttpClientQelTest, OnDataDoublingEveryPacketStillChecksTheSize) {
  const std::string src = Source(100000);
  HttpTestServer server([&](const HttpTestRequest&) { return HttpTestReply::Full(200, "OK", {}, src); });
  int packets = 0;
  client.OnData = [&](THttpClientQel&, const std::string& in, std::string& out) {
    ++packets;
    // What the hook puts in out is stored in place of the packet.
    out = in + in;
  };
  ASSERT_TRUE(StartDownload(server.Url("/big")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_GT(packets, 0);
  EXPECT_EQ(client.BytesInjectedCount(), 100000);
  // The announced 100000 bytes plus the 100000 added by the hook.
  EXPECT_EQ(client.OverallPartSize(), 200000);
  EXPECT_EQ(client.DataWritten(), 200000);
  EXPECT_EQ(Stored().size(), 200000u);
  // The packet sizes are not known in advance, but the output of the hook, in + in, has an even
  // length.
  EXPECT_EQ(client.LastPktData().size() % 2, 0u);
  EXPECT_TRUE(Has(LK_IMPORTANT, "done: size OK"));
  bool injected = false;
  for (const std::string& line : Logged())
    injected = injected || line.find("bytes injected in network packet") != std::string::npos;
  EXPECT_TRUE(injected);
}

// The top-level name "invalid" is reserved and never resolves, so the failure does not depend on a
// real host.
TEST_F(HttpClientQelTest, DnsFailureSaysNoInternetAndSchedulesARestart) {
  ASSERT_TRUE(StartDownload("http://no-such-host.invalid/file"));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(client.Done());
  EXPECT_TRUE(client.RestartTimer().Enabled());
  EXPECT_EQ(client.SocketErrorCode(), WSANO_DATA);
  EXPECT_TRUE(Has(LK_WARNING,
                  "The requested name is valid, but no data of the requested type was found (probably no internet "
                  "connection)"));
  EXPECT_TRUE(Has(LK_INFO, "download will restart in 10 seconds (try 1/20)..."));
  // Ends the pending restart, so the test does not leave a download waiting.
  EXPECT_TRUE(client.Stop());
}

TEST_F(HttpClientQelTest, BodiesOfUnknownOrZeroLengthFinishAsReceived) {
  struct Case {
    const char* name;
    HttpTestReply reply;
    std::string body;
    // The log line expected when no length was announced, with the kind 12 in front; null means
    // that the row checks no such line.
    const char* size_line;
  };
  const std::vector<Case> cases = {
      {"close-delimited", HttpTestReply::CloseDelimited("HTTP/1.1 200 OK", {}, "until the end"), "until the end",
       "12 unable to check size"},
      {"chunked", HttpTestReply::Chunked(200, "OK", {}, {"one ", "two"}), "one two", "12 unable to check size"},
      {"empty", HttpTestReply::Full(200, "OK", {}, ""), "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server([&](const HttpTestRequest&) { return c.reply; });
    events.clear();
    ASSERT_TRUE(StartDownload(server.Url("/n")));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    EXPECT_FALSE(client.RestartTimer().Enabled());
    // With no length to compare, the end of the data counts as the end of the download, and one
    // request is enough.
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(Stored(), c.body);
    EXPECT_EQ(events, std::vector<std::string>{"finish"});
    if (c.size_line) {
      const auto lines = Logged();
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.size_line), lines.end());
    }
  }
}

// The server never answers, so the client is certain to be still downloading when Start is called
// again.
TEST_F(HttpClientQelTest, StartingTwiceIsRefused) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Hang(); });
  ASSERT_TRUE(StartDownload(server.Url("/slow")));
  EXPECT_TRUE(client.Downloading());
  EXPECT_FALSE(client.Start());
  EXPECT_TRUE(Has(LK_WARNING, "already started"));
  EXPECT_TRUE(client.Stop());
  ASSERT_TRUE(RunUntil([&] { return client.Done(); }));
  EXPECT_EQ(events, std::vector<std::string>{"finish"});

  // Nothing to start from an address the client cannot request.
  client.HttpHdr().HttpOUT().RequestPath = "gopher://h/x";
  // With no host and a foreign scheme in the path no address can be put together, which is why the
  // log line below ends right after the colon.
  client.HttpHdr().HttpOUT().Host.clear();
  EXPECT_FALSE(client.Start());
  EXPECT_TRUE(Has(LK_ERROR, "invalid url: "));
}

// The two routes point at each other. The sixth change of location passes the limit, and it is a
// fatal error without a restart, since another attempt would meet the same loop.
TEST_F(HttpClientQelTest, RelocationLoopIsAFatalError) {
  HttpTestServer server;
  server.Route("/a", HttpTestReply::Redirect(302, "/b"));
  server.Route("/b", HttpTestReply::Redirect(302, "/a"));
  ASSERT_TRUE(StartDownload(server.Url("/a")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_TRUE(Has(LK_ERROR, "Location change exceeded: 6"));
  EXPECT_TRUE(Has(LK_WARNING, "location changed to: " + server.Url("/b")));
  EXPECT_EQ(events, (std::vector<std::string>{"fatal", "finish"}));
  EXPECT_FALSE(client.RestartTimer().Enabled());
  // Changes one to six lead to /b, /a, /b, /a, /b, /a, so the last location ends in /a.
  EXPECT_EQ(client.UrlLocation().substr(client.UrlLocation().size() - 2), "/a");
}

TEST_F(HttpClientQelTest, RelocationIsFollowedToTheDocument) {
  HttpTestServer server;
  server.Route("/old", HttpTestReply::Redirect(302, "/new"));
  server.Route("/new", HttpTestReply::Text("moved here"));
  ASSERT_TRUE(StartDownload(server.Url("/old")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(Stored(), "moved here");
  EXPECT_EQ(client.UrlLocation(), server.Url("/new"));
  // The first request's header, as sent.
  EXPECT_EQ(Trim(client.HdrSent().Values("Host")), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(Trim(client.HdrSent().Values("User-Agent")), "Zedeviz ororu");
  // The received header is the one of the final answer, not that of the 302 before it.
  EXPECT_EQ(client.HdrReceived()[0], "HTTP/1.1 200 OK");
  client.AddHdrInLog();
  EXPECT_TRUE(Has(LK_INFO, Trim(client.HdrSent().Text())));
  EXPECT_TRUE(Has(LK_INFO, Trim(client.HdrReceived().Text())));

  // A client that has sent nothing has no headers to show and logs a warning for each direction.
  // It shares the log group so that Has can see them.
  THttpClientQel fresh;
  fresh.SetLogGroup(group);
  fresh.AddHdrInLog();
  EXPECT_TRUE(Has(LK_WARNING, "no outgoing header"));
  EXPECT_TRUE(Has(LK_WARNING, "no incoming header"));
}

// Time is the fixture's own millisecond value, so the test moves it forward and ticks the watchdog
// by hand instead of waiting 30 seconds.
TEST_F(HttpClientQelTest, SilentServerTripsTheWatchdog) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Hang(); });
  client.TimeoutSecond = 30;
  ASSERT_TRUE(StartDownload(server.Url("/silent")));
  // The clock may move only once the request has arrived; the silence to be measured is that of a
  // connected server.
  ASSERT_TRUE(RunUntil([&] { return server.RequestCount() == 1; }));
  now += 30000;  // exactly the limit: not yet
  client.TimeoutWatch().Tick();
  EXPECT_FALSE(client.RestartTimer().Enabled());
  // At 30001 ms the limit of 30 seconds is exceeded, while exactly 30000 ms was still allowed.
  now += 1;
  client.TimeoutWatch().Tick();
  EXPECT_TRUE(Has(LK_WARNING, "socket timeout 30s (0.00%)"));
  EXPECT_TRUE(client.RestartTimer().Enabled());
  // The transport must be back in its ready state, or the restart could not send a new request.
  EXPECT_EQ(client.HttpCliBase().State(), httpReady);
  EXPECT_TRUE(client.TimeoutWatch().Enabled());
  // Without restarts left the watchdog ends the download.
  client.MaxReconnectCount = 0;
  // The restart already scheduled still runs; the new limit of 0 takes effect when this second
  // attempt times out.
  FireRestart();
  ASSERT_TRUE(RunUntil([&] { return server.RequestCount() == 2; }));
  now += 30001;
  client.TimeoutWatch().Tick();
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(events, (std::vector<std::string>{"again", "fatal", "finish"}));
  EXPECT_FALSE(client.TimeoutWatch().Enabled());
}

// A reused client learns the length of each download anew, so a truncated
// second body is not taken for complete.
TEST_F(HttpClientQelTest, ReusedClientChecksTheNewLength) {
  const std::string src = Source(2000);
  std::atomic<int> n{0};
  HttpTestServer server([&](const HttpTestRequest&) {
    // With the old length of 1000 still in place, the 1000 bytes of the second body would look
    // complete. Against the new length of 2000 they are half of it.
    return ++n == 1 ? HttpTestReply::Full(200, "OK", {}, src.substr(0, 1000))
                    : Dropped(200, "OK", {}, 2000, src.substr(0, 1000));
  });
  ASSERT_TRUE(StartDownload(server.Url("/one")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  ASSERT_TRUE(StartDownload(server.Url("/two")));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(client.Done());
  EXPECT_EQ(client.ContentLength(), 2000);
  EXPECT_TRUE(client.RestartTimer().Enabled());
  EXPECT_TRUE(client.Stop());
}

TEST_F(HttpClientQelTest, StopWhileWaitingForARestartFinishesOnce) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Full(500, "Oops", {}, ""); });
  ASSERT_TRUE(StartDownload(server.Url("/x")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.RestartTimer().Enabled());
  EXPECT_TRUE(client.Stop());
  // No request is open while the client waits for a restart, so Stop finishes at once and the test
  // need not run any further events.
  EXPECT_TRUE(client.Done());
  EXPECT_FALSE(client.RestartTimer().Enabled());
  EXPECT_FALSE(client.Writer());
  EXPECT_EQ(events, std::vector<std::string>{"finish"});
  client.RestartTimer().Tick();  // a tick already on its way changes nothing
  EXPECT_EQ(server.RequestCount(), 1u);
}

// Shows two hooks in one request: one changes the range before it is sent, the other ends the
// download once the header is in.
TEST_F(HttpClientQelTest, HeaderHookMayCancelAndRangeHookMayMoveTheRange) {
  const std::string src = Source(300);
  HttpTestServer server([&](const HttpTestRequest& r) {
    int64_t a = 0, b = -1;
    return ParseRange(r, a, b) ? Partial(src, a, b) : HttpTestReply::Full(200, "OK", {}, src);
  });
  client.ResumeSupported = true;
  client.StartOffset = 10;
  client.EndOffset = 19;
  // The configured range 10-19 is replaced by 0 and an open end, so the server sees "bytes=0-".
  client.OnContentRangeUpdate = [](THttpClientQel&, int64_t& a, int64_t& b) {
    a = 0;
    b = -1;
  };
  // The start value -2 is neither a possible length nor the -1 of an unknown one, so 300 can only
  // come from the hook.
  int64_t announced = -2;
  client.OnHdrReceived = [&](THttpClientQel&, int64_t len, bool& cancel) {
    announced = len;
    cancel = true;
  };
  ASSERT_TRUE(StartDownload(server.Url("/h")));
  ASSERT_TRUE(RunUntil([&] { return client.Done(); }));
  EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=0-");
  EXPECT_EQ(announced, 300);
  EXPECT_TRUE(Has(LK_DEBUG, "cancel requested on header received"));
  EXPECT_EQ(events, std::vector<std::string>{"finish"});
}

TEST_F(HttpClientQelTest, GzipBodyIsInflatedWithinTheLimit) {
  const std::string text = Source(5000);
  const std::string gz = test::Gzip(text);
  HttpTestServer server(
      [&](const HttpTestRequest&) { return HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip"}, gz); });
  ASSERT_TRUE(StartDownload(server.Url("/z")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(Stored(), gz);  // stored as it came
  // Inflating happens on reading; the stored bytes and ReadBuffer stay with the compressed form.
  EXPECT_EQ(client.AsDecodedBuffer(), text);
  std::string part;
  ASSERT_TRUE(client.ReadBuffer(part, 4, 0));
  EXPECT_EQ(part, gz.substr(0, 4));

  // A body that inflates past the limit gives what inflated up to it.
  const size_t limit = InflateLimit();
  // Lowered below the 5000 bytes of the text so that inflating has to break off. The old limit is
  // put back before any check, so a failing one cannot leave the small limit behind for other
  // tests.
  SetInflateLimit(1000);
  const std::string bounded = client.AsDecodedBuffer();
  SetInflateLimit(limit);
  // The amount produced before the limit stops it is not fixed, so the test asks only for a
  // correct beginning of at most 1000 bytes.
  EXPECT_LE(bounded.size(), 1000u);
  EXPECT_EQ(bounded, text.substr(0, bounded.size()));
  EXPECT_TRUE(Has(LK_EXCEPTION, "Raised in ZlibDecompressStream"));

  // Once the buffer is closed, decoding gives an empty string and reading reports failure.
  client.CloseBuffer();
  EXPECT_EQ(client.AsDecodedBuffer(), "");
  EXPECT_FALSE(client.ReadBuffer(part, 4, 0));
}

}  // namespace
}  // namespace qel
