/*
 * Runs THttpAnalyzer against local HTTP test servers and checks how a request ends: status, error
 * text, body, log lines and the number of OnFinish calls. The fixture gives the analyzer a fresh
 * log group and a clock that the test moves, and its OnFinish handler counts into `finished`,
 * which the tests poll with RunUntil while the event loop brings in the answer. Tests that reuse
 * the analyzer either reset `finished` before the next request or wait for the next higher count.
 * The form body builder and a restart on real timers are tested without the fixture.
 */
#include "web/http_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "log/log_root.h"
#include <QElapsedTimer>

#include "support/http_test_server.h"
#include "support/peak_memory.h"
#include "support/test_data.h"
#include "web/download_test_util.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::RunUntil;

class HttpAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TLogRoot::Create();
    ASSERT_TRUE(root->find_group("analyzer", group));
    group->set_discard(Tlog_kinds());
    analyzer.SetLog(group);
    // The client takes its time from `now`, in milliseconds, so a test ages a request by adding to
    // it instead of sleeping.
    analyzer.HttpCli().SetClock([this] { return now; });
    analyzer.OnFinish = [this](THttpAnalyzer& a) {
      ++finished;
      statuses.push_back(a.Status());
    };
  }
  void TearDown() override { root->clear_all(); }

  // Kind and text must both match exactly; part of a line is not enough.
  bool Has(Tlog_kind kind, const std::string& text) const {
    for (int32_t i = 0; i < group->entry_count(); ++i) {
      const auto e = group->get_entry(i);
      if (e->log_type() == kind && e->text() == text) return true;
    }
    return false;
  }

  std::shared_ptr<TLogRoot> root;
  std::shared_ptr<ILogGroup> group;
  // Declared before the analyzer so that it outlives it: the clock lambda reads this field.
  uint32_t now = 5000;
  THttpAnalyzer analyzer;
  int finished = 0;
  std::vector<TAnalyzeStatus> statuses;
};

TEST_F(HttpAnalyzerTest, InvalidUrlFinishesBeforeReturning) {
  // A foreign scheme, an empty string and a host without a scheme are refused alike.
  for (const char* url : {"ftp://127.0.0.1/x", "", "www.example.com"}) {
    SCOPED_TRACE(url);
    finished = 0;
    EXPECT_FALSE(analyzer.AnalyseUrl(url, AT_GET_DATA, true));
    // No event loop has run since the call, so this count can only come from inside AnalyseUrl.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(analyzer.Status(), AZ_ERROR);
    EXPECT_EQ(analyzer.LastError(), "Url is not valid");
  }
  EXPECT_TRUE(Has(LK_DEBUG, "Url is not valid"));
}

TEST_F(HttpAnalyzerTest, SimpleGetEndsAfterTheHeader) {
  // The server announces 1000000000 bytes, sends 1000 and then stays silent. A client waiting for
  // the end of the body would not finish, so finishing shows that the header was enough.
  HttpTestServer server([](const HttpTestRequest&) {
    return HttpTestReply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n" + std::string(1000, 'x'))
        .Then(HttpTestReply::End::Hang);
  });
  ASSERT_TRUE(analyzer.AnalyseUrl(server.Url("/huge.bin"), AT_SIMPLE_GET, true));
  EXPECT_TRUE(analyzer.Pending());
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(analyzer.Status(), AZ_FINISH);
  EXPECT_EQ(analyzer.FinalHttpCode(), 200);
  // Empty although 1000 body bytes were sent right behind the header.
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "");
  EXPECT_TRUE(analyzer.Done());
  EXPECT_FALSE(analyzer.Pending());
  EXPECT_TRUE(Has(LK_DEBUG, "Simple hit finished"));
  EXPECT_EQ(analyzer.Url(), server.Url("/huge.bin"));
}

TEST_F(HttpAnalyzerTest, GzipBodyIsInflatedAndReadAsAnsiText) {
  // \xE9 is an e with acute accent in Windows-1252. RcvdBuffer keeps that single byte, while
  // RcvdBufferAsString converts it to the UTF-8 pair C3 A9.
  const std::string page = "caf\xE9 " + std::string(2000, 'z');
  HttpTestServer server([&](const HttpTestRequest&) {
    return HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip", "Content-Type: text/plain"}, test::Gzip(page));
  });
  ASSERT_TRUE(analyzer.AnalyseUrl(server.Url("/v.txt"), AT_GET_DATA, true));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(analyzer.Status(), AZ_FINISH);
  EXPECT_EQ(analyzer.RcvdBuffer(), page);
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "caf\xC3\xA9 " + std::string(2000, 'z'));
  EXPECT_TRUE(Has(LK_DEBUG, "Request done"));
  EXPECT_FALSE(analyzer.HttpCli().Writer());  // the buffer is closed
}

TEST_F(HttpAnalyzerTest, NotFoundEndsWithTheReasonPhrase) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Full(404, "Not Found", {}, "no page"); });
  analyzer.SetRetryCount(0);
  ASSERT_TRUE(analyzer.AnalyseUrl(server.Url("/missing"), AT_GET_DATA, true));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
  EXPECT_EQ(analyzer.Status(), AZ_ERROR);
  EXPECT_EQ(analyzer.LastError(), "Not Found");
  EXPECT_EQ(analyzer.FinalHttpCode(), 404);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "");  // an error page is not data
}

// Without retries a request ends after its one attempt: at once when the
// connection is refused (here blocking, as a caller that waits uses it), and
// when the watchdog gives up on a silent server; also on a reused analyzer.
TEST_F(HttpAnalyzerTest, WithoutRetriesOneAttemptEndsTheRequest) {
  // The inner scope borrows a port from a running server and then destroys the server, so
  // connecting to that port is refused.
  int closed_port = 0;
  {
    HttpTestServer gone;
    closed_port = gone.Port();
  }
  analyzer.SetRetryCount(0);
  analyzer.SetTimeoutSeconds(15);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/version.txt";
  // The second round repeats the request on the used analyzer, which must not carry over anything
  // that changes the outcome.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    finished = 0;
    analyzer.AnalyseUrl(refused, AT_GET_DATA, false);
    EXPECT_EQ(finished, 1);  // before AnalyseUrl returned
    EXPECT_EQ(analyzer.Status(), AZ_ERROR);
    // An armed restart timer would mean that another attempt is still to come after OnFinish.
    EXPECT_FALSE(analyzer.HttpCli().RestartTimer().Enabled());
  }

  HttpTestServer silent([](const HttpTestRequest&) { return HttpTestReply::Hang(); });
  finished = 0;
  ASSERT_TRUE(analyzer.AnalyseUrl(silent.Url("/version.txt"), AT_GET_DATA, true));
  // The request has to be at the server before the clock moves, so that the watchdog gives up on
  // an attempt in flight.
  ASSERT_TRUE(RunUntil([&] { return silent.RequestCount() == 1; }));
  // One millisecond past the 15 second time-out. Moving the clock triggers nothing by itself; the
  // Tick below makes the watchdog look at it.
  now += 15001;
  analyzer.HttpCli().TimeoutWatch().Tick();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(analyzer.Status(), AZ_ERROR);
  EXPECT_FALSE(analyzer.HttpCli().RestartTimer().Enabled());
  EXPECT_EQ(silent.RequestCount(), 1u);
}

// A 200 answer whose body breaks off is not a finished request, also when
// the client has no restarts left to complete it.
TEST_F(HttpAnalyzerTest, ABodyCutShortEndsAsAnError) {
  // Five of the announced 100 bytes arrive before the connection closes, so the 200 in the header
  // alone must not count as success.
  HttpTestServer server([](const HttpTestRequest&) {
    return HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1.2.3").Then(HttpTestReply::End::Close);
  });
  analyzer.SetRetryCount(0);
  analyzer.AnalyseUrl(server.Url("/version.txt"), AT_GET_DATA, false);
  ASSERT_TRUE(RunUntil([&] { return finished == 1; }));
  EXPECT_EQ(analyzer.Status(), AZ_ERROR);
  EXPECT_EQ(analyzer.LastError(), "Download incomplete");

  // The flag is the request's own: the next complete answer finishes.
  HttpTestServer whole([](const HttpTestRequest&) { return HttpTestReply::Text("1.2.3"); });
  analyzer.AnalyseUrl(whole.Url("/version.txt"), AT_GET_DATA, false);
  // `finished` was not reset after the first request, so the second one ends at 2.
  ASSERT_TRUE(RunUntil([&] { return finished == 2; }));
  EXPECT_EQ(analyzer.Status(), AZ_FINISH);
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "1.2.3");
}

// Answers too large for memory, gzip bombs and gzip bodies that do not
// inflate end as errors with a clear text and no body, in bounded memory
// and at once: the analyzer stops reading at its limit instead of storing
// the rest. The limit is the caller's (here 1 MiB) or the default.
TEST_F(HttpAnalyzerTest, HostileAnswersEndAsErrorsWithinTheLimit) {
  // 1 GiB, 1024 times the 1 MiB limit, so storing the whole answer would show in both the time and
  // the memory checks below.
  const int64_t huge = int64_t{1} << 30;
  std::string corrupt = test::Gzip(std::string(5000, 'v'));
  // Flips four bits in the middle of the compressed data, behind the 10-byte gzip header, so the
  // stream still looks like gzip when it starts.
  corrupt[corrupt.size() / 2] ^= 0x55;
  // Random bytes hardly compress, so the gzip stream stays near 50000 bytes and its first 20000
  // end in the middle of the data.
  const std::string truncated = test::Gzip(test::RandomBytes(50000, 7)).substr(0, 20000);
  HttpTestServer server;
  server.Route("/huge", HttpTestReply::Huge(huge));
  // 300 chunks of 8192 bytes make 2457600. Chunked answers carry no total, so the limit has to be
  // noticed while counting: 128 chunks are exactly 1048576 bytes and the next one is too much.
  server.Route("/huge-chunked", HttpTestReply::Chunked(200, "OK", {}, std::vector<std::string>(300, std::string(8192, 'h'))));
  server.Route("/huge-unannounced", HttpTestReply::Huge(huge, false));
  server.Route("/bomb", HttpTestReply::GzipBomb(huge));
  server.Route("/corrupt", HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip"}, corrupt));
  server.Route("/truncated", HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip"}, truncated));
  // Exactly the limit, 1048576 bytes, which is still accepted.
  server.Route("/fits", HttpTestReply::Huge(1 << 20));
  const std::string too_large = "Answer larger than 1048576 bytes";
  struct Case {
    const char* path;
    int64_t limit;  // 0: the default
    TAnalyzeStatus status;
    std::string error;
  } cases[] = {
      {"/huge", 1 << 20, AZ_ERROR, too_large},
      {"/huge-chunked", 1 << 20, AZ_ERROR, too_large},
      {"/huge-unannounced", 1 << 20, AZ_ERROR, too_large},
      {"/bomb", 1 << 20, AZ_ERROR, too_large},
      {"/bomb", 0, AZ_ERROR, "Answer larger than 16777216 bytes"},
      {"/corrupt", 1 << 20, AZ_ERROR, "Answer not decodable (gzip)"},
      {"/truncated", 1 << 20, AZ_ERROR, "Answer not decodable (gzip)"},
      {"/fits", 1 << 20, AZ_FINISH, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    finished = 0;
    analyzer.SetRetryCount(0);
    // Set anew for each case because the analyzer is shared. With 0 the bomb is cut off at
    // 16777216 bytes (16 MiB) instead of 1048576.
    analyzer.SetMaxDataSize(c.limit);
    const test::PeakRss peak;
    QElapsedTimer clock;
    clock.start();
    analyzer.AnalyseUrl(server.Url(c.path), AT_GET_DATA, false);
    ASSERT_TRUE(RunUntil([&] { return finished == 1; }, 5000));
    EXPECT_LT(clock.elapsed(), 3000);
    // 64 MiB leaves room for the 16 MiB default limit and for buffers, yet is far below the 1 GiB
    // a full read would take.
    EXPECT_LT(peak.Growth(), 64 * test::PeakRss::MiB);
    EXPECT_EQ(analyzer.Status(), c.status);
    EXPECT_EQ(analyzer.LastError(), c.error);
    // A failed request must drop what it had already received; only the case that finishes keeps
    // its 1 MiB.
    EXPECT_EQ(analyzer.RcvdBuffer().size(), c.status == AZ_FINISH ? size_t{1} << 20 : 0u);
    EXPECT_FALSE(analyzer.HttpCli().RestartTimer().Enabled()) << "no second attempt at the same answer";
  }
  analyzer.SetMaxDataSize(0);
  // Setting 0 is reported back as the default limit, not as 0.
  EXPECT_EQ(analyzer.MaxDataSize(), kAnalyzerMaxDataSize);
}

TEST_F(HttpAnalyzerTest, FormIsPostedThenAGetIsAGetAgain) {
  // The answer names the method the server saw, so the received body tells a POST from a GET.
  HttpTestServer server([](const HttpTestRequest& r) { return HttpTestReply::Text("got " + r.method); });
  TStringList form;
  form.Add("q=a b");
  form.Add("name=Zo\xC3\xAB");
  ASSERT_TRUE(analyzer.PostHttpData(server.Url("/form"), &form));
  ASSERT_TRUE(RunUntil([&] { return finished == 1; }));
  EXPECT_EQ(analyzer.Status(), AZ_FINISH);
  EXPECT_EQ(analyzer.AnalyzeType(), AT_POST_DATA);
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "got POST");

  // Same analyzer as for the form: neither the method nor the form body may leak into this
  // request.
  ASSERT_TRUE(analyzer.AnalyseUrl(server.Url("/page"), AT_GET_DATA, true));
  ASSERT_TRUE(RunUntil([&] { return finished == 2; }));
  EXPECT_EQ(analyzer.RcvdBufferAsString(), "got GET");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "q=a%20b&name=Zo%C3%AB&Submit=Submit");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");

  // An empty or null form is refused without a request and without OnFinish, so both counts stay
  // at 2. An invalid URL differs: it returns false too but does call OnFinish.
  TStringList empty;
  EXPECT_FALSE(analyzer.PostHttpData(server.Url("/form"), &empty));
  EXPECT_FALSE(analyzer.PostHttpData(server.Url("/form"), nullptr));
  EXPECT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(finished, 2);
}

TEST(HttpAnalyzerForm, BuildsTheBodyWithOneSubmitPair) {
  struct Case {
    std::vector<std::string> lines;
    const char* body;
  };
  // Pairs are joined with "&" and the Submit pair is added unless "Submit" already occurs, in that
  // exact case; then the trailing "&" stays, as in "a=Submitted&". The first "=" splits name from
  // value and later ones are escaped: "v=1=2&3" gives "v=1%3D2%263". Even "-", "~", ".", "*" and
  // "_" are escaped.
  const Case cases[] = {
      {{"q=a b", "lang=fr"}, "q=a%20b&lang=fr&Submit=Submit"},
      {{"Submit=Send", "x=1"}, "Submit=Send&x=1&"},
      {{"a=Submitted"}, "a=Submitted&"},  // "Submit" anywhere counts
      {{"submit=x"}, "submit=x&Submit=Submit"},
      {{"k=\xC3\xBC-~.*_", "e="}, "k=%C3%BC%2D%7E%2E%2A%5F&e=&Submit=Submit"},
      {{"v=1=2&3"}, "v=1%3D2%263&Submit=Submit"},
  };
  for (const Case& c : cases) {
    TStringList sl;
    for (const std::string& line : c.lines) sl.Add(line);
    EXPECT_EQ(THttpAnalyzer::BuildFormPostBody(sl), c.body);
  }
}

// Real timers: the first attempt is dropped half-way, the restart a second
// later gets the whole file.
TEST(HttpAnalyzerSmoke, RestartsOnItsOwnAndDelivers) {
  const std::string file = test::Source(50000);
  std::atomic<int> n{0};
  HttpTestServer server([&](const HttpTestRequest&) {
    if (++n == 1) {
      return HttpTestReply()
          .Send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + file.substr(0, 20000))
          .Then(HttpTestReply::End::Close);
    }
    return HttpTestReply::Full(200, "OK", {}, file);
  });
  THttpAnalyzer analyzer;
  // One second keeps the test short, as the restart timer really runs here.
  analyzer.HttpCli().TimerRestartSecond = 1;
  int finished = 0;
  analyzer.OnFinish = [&](THttpAnalyzer&) { ++finished; };
  ASSERT_TRUE(analyzer.AnalyseUrl(server.Url("/f"), AT_GET_DATA, true));
  ASSERT_TRUE(RunUntil([&] { return finished > 0; }, 15000));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(analyzer.Status(), AZ_FINISH);
  // The second answer is a whole 200 again, so it has to replace the first 20000 bytes. Appending
  // it would give 70000.
  EXPECT_EQ(analyzer.RcvdBuffer(), file);
  EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace qel
