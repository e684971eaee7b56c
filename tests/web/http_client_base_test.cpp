/*
 * Runs THttpClientBase against local plain and TLS servers and checks its results, callbacks and
 * log lines. The last argument of Start chooses an asynchronous (true) or a blocking (false)
 * request: after a blocking one the error code is already in `done`, after an asynchronous one the
 * test runs the event loop until it arrives. A true result from Start means that the request was
 * started, not that it succeeded; aborts and certificate failures are reported through
 * OnRequestDone. Log expectations compare lines made of the numeric kind and the text.
 */
#include "web/http_client_base.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "log/log_root.h"
#include "support/http_test_server.h"
#include "support/run_until.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestServer;
using test::TestPki;

using test::RunUntil;

// A client logging into the "socket" group of a fresh root, every kind kept.
class HttpClientBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TLogRoot::Create();
    ASSERT_TRUE(root->find_group("web", group));
    client.SetLog(group);
    // The next line dereferences the log, so the fixture stops here if there is none.
    ASSERT_TRUE(client.Log());
    // Set on the client's own group, which SetLog made below "web", because that is where its
    // events go.
    client.Log()->set_discard(Tlog_kinds());
    client.OnRequestDone = [this](THttpRequest, int error) { done.push_back(error); };
  }
  void TearDown() override { root->clear_all(); }

  // "<kind> <text>" of every event the client logged.
  std::vector<std::string> Logged() const {
    std::vector<std::string> lines;
    const auto log = client.Log();
    for (int32_t i = 0; i < log->entry_count(); ++i) {
      const auto e = log->get_entry(i);
      lines.push_back(std::to_string(e->log_type()) + " " + e->text());
    }
    return lines;
  }
  // Compares whole lines, kind included. Tests that know only part of a text search Logged()
  // themselves.
  bool LoggedLine(const std::string& line) const {
    const auto lines = Logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::shared_ptr<TLogRoot> root;
  std::shared_ptr<ILogGroup> group;
  THttpClientBase client;
  std::vector<int> done;
};

TEST_F(HttpClientBaseTest, LogsIntoASocketGroup) {
  EXPECT_EQ(client.Log()->text(), "socket");
  EXPECT_EQ(group->groups()->Count(), 1);
  const auto before = client.Log();
  // A null group is ignored and the earlier log stays in use.
  client.SetLog(nullptr);
  EXPECT_EQ(client.Log(), before);

  // Without a log, LogMsg returns false, and Start can still refuse a method it does not support.
  THttpClientBase quiet;
  EXPECT_FALSE(quiet.LogMsg(LK_ERROR, "nobody listens"));
  EXPECT_FALSE(quiet.Start(httpHEAD, "", true));
}

TEST_F(HttpClientBaseTest, IcyAnswerKeepsItsStatusAndClosesTheConnection) {
  HttpTestServer server;
  // The server would keep the connection: the client must close it.
  server.Route("/radio",
               HttpTestReply().Send("ICY 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nmusic"));
  server.Route("/gone", HttpTestReply().Send("ICY 404 Resource Not Found\r\nContent-Length: 0\r\n\r\n"));
  server.Route("/http", HttpTestReply::Text("plain"));
  std::string body;
  client.OnDocData = [&](const char* p, size_t n) { body.append(p, n); };
  client.URL = server.Url("/radio");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  ASSERT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(client.StatusCode(), 200);
  // The reason phrase is what follows the status code, with its leading space: "ICY 200 OK" gives
  // " OK".
  EXPECT_EQ(client.ReasonPhrase(), " OK");
  EXPECT_EQ(body, "music");
  EXPECT_TRUE(server.WaitFor([&] { return server.ClientClosedCount() == 1; }));

  client.URL = server.Url("/gone");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  EXPECT_EQ(client.StatusCode(), 404);
  EXPECT_EQ(client.ReasonPhrase(), " Resource Not Found");
  // The first ICY connection was closed, so the second request needed a new one.
  EXPECT_EQ(server.ConnectionCount(), 2);

  // An ordinary answer keeps its connection for the next request.
  client.URL = server.Url("/http");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  ASSERT_TRUE(client.Start(httpGET, "", false));
  // Two connections for the ICY answers and one shared by both plain requests.
  EXPECT_EQ(server.ConnectionCount(), 3);
  EXPECT_EQ(done.size(), 4u);
  EXPECT_NE(client.LastSendTick(), 0u);
}

TEST_F(HttpClientBaseTest, StaleOpenRequestIsAbortedWithAWarning) {
  HttpTestServer server;
  server.Route("/hang", HttpTestReply::Hang());
  server.Route("/ok", HttpTestReply::Text("fine"));
  client.URL = server.Url("/hang");
  ASSERT_TRUE(client.Start(httpGET, "", true));
  // Makes sure the first request is really open at the server before the second Start meets it.
  ASSERT_TRUE(RunUntil([&] { return server.RequestCount() == 1; }));
  client.URL = server.Url("/ok");
  ASSERT_TRUE(client.Start(httpGET, "", true));
  // The second Start is asynchronous and no event loop has run since, so the abort was reported
  // from within Start itself.
  ASSERT_EQ(done, std::vector<int>{HTTP_ERR_ABORTED});  // the old one ended first
  ASSERT_TRUE(RunUntil([&] { return done.size() == 2; }));
  EXPECT_EQ(done[1], 0);
  // Logged() returns a new vector on each call. Both searches below must use this one copy, as
  // iterators of different vectors cannot be compared.
  const auto lines = Logged();
  const auto warning =
      std::find(lines.begin(), lines.end(), std::to_string(LK_WARNING) + " socket was opened, closing it");
  ASSERT_NE(warning, lines.end());
  const auto aborting = std::find(lines.begin(), lines.end(), std::to_string(LK_DEBUG) + " Aborting");
  ASSERT_NE(aborting, lines.end());
  // Both point into the same list in log order, so "less" means that the warning was logged first.
  EXPECT_LT(warning, aborting);
}

TEST_F(HttpClientBaseTest, StartFailsWhenNothingWasStarted) {
  client.URL = "http://127.0.0.1:1/";
  EXPECT_FALSE(client.Start(httpHEAD, "", true));
  EXPECT_TRUE(LoggedLine(std::to_string(LK_ERROR) + " HTTP method not yet supported."));
  client.URL = "gopher://127.0.0.1/";
  EXPECT_FALSE(client.Start(httpGET, "", true));
  EXPECT_TRUE(
      LoggedLine(std::to_string(LK_ERROR) + " request not started: not an http or https URL: gopher://127.0.0.1/"));
  // Gives a queued completion the chance to arrive. `done` stays empty, so a refused Start is told
  // by its return value and the log, not by OnRequestDone.
  QCoreApplication::processEvents();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(client.State(), httpReady);
}

TEST_F(HttpClientBaseTest, PostSendsDataOrWhatTheStreamHolds) {
  HttpTestServer server;
  server.Route("/post", HttpTestReply::Full(200, "OK", {"Set-Cookie: sid=7"}, "ok"));
  client.URL = server.Url("/post");
  client.ContentTypePost = "application/x-www-form-urlencoded";
  ASSERT_TRUE(client.Start(httpPOST, "q=a%20b&Submit=Submit", true));
  EXPECT_TRUE(client.Async());
  ASSERT_TRUE(RunUntil([&] { return done.size() == 1; }));
  // With empty data the client posts what its stream still holds, here the form of the first
  // request, so the server sees the same body twice.
  ASSERT_TRUE(client.Start(httpPOST, "", false));
  EXPECT_FALSE(client.Async());
  const auto q = server.Requests();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].body, "q=a%20b&Submit=Submit");
  EXPECT_EQ(q[1].body, "q=a%20b&Submit=Submit");
  EXPECT_EQ(q[0].Header("Pragma"), "no-cache");
  EXPECT_TRUE(LoggedLine(std::to_string(LK_DEBUG) + " Cookie added: sid=7"));
}

TEST_F(HttpClientBaseTest, StopEndsABlockingRequest) {
  HttpTestServer server;
  // Half of the 10 bytes come at once and the rest after 5 seconds, which keeps the blocking Start
  // waiting unless it is stopped.
  server.Route("/slow", HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345").Send("67890", 5000));
  bool stopped = false;
  // Start blocks the test, so Stop has to be called from a handler that runs while the request is
  // going on.
  client.OnHeaderEnd = [&] { stopped = client.Stop(); };
  client.URL = server.Url("/slow");
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(client.Start(httpGET, "", false));
  // Below the 5000 ms pause, so Start returned without waiting for the second half.
  EXPECT_LT(clock.elapsed(), 4000);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(done, std::vector<int>{HTTP_ERR_ABORTED});
  EXPECT_TRUE(LoggedLine(std::to_string(LK_DEBUG) + " Aborting"));
}

TEST_F(HttpClientBaseTest, HandlerExceptionsAreLogged) {
  HttpTestServer server;
  server.Route("/x", HttpTestReply::Text("x"));
  // The exception must not escape through Start or spoil the request: it still ends with error 0
  // and leaves a log line.
  client.OnHeaderEnd = [] { throw std::runtime_error("handler broke"); };
  client.URL = server.Url("/x");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  EXPECT_EQ(done, std::vector<int>{0});
  bool found = false;
  for (const std::string& line : Logged())
    found = found || line.find("raised in THttpClientBase.DoBgException") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(HttpClientBaseTest, LogsTheTlsHandshake) {
  const TestPki& pki = TestPki::Get();
  HttpTestServer server({}, &pki.localhost);
  server.Route("/s", HttpTestReply::Text("secure"));
  client.CaFile = pki.ca_file;
  // The host name in the URL has to match the certificate, so the server is addressed as
  // "localhost".
  client.URL = server.Url("/s", "localhost");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  ASSERT_EQ(done, std::vector<int>{0});
  const std::string info = std::to_string(LK_INFO) + " ";
  const std::string debug = std::to_string(LK_DEBUG) + " ";
  EXPECT_TRUE(LoggedLine(debug + "Get SSL Session"));
  EXPECT_TRUE(LoggedLine(info + "Handshake done, error #0"));
  EXPECT_TRUE(LoggedLine(debug + "! 2 Certificate(s) in the verify chain."));
  EXPECT_TRUE(LoggedLine(info + "! Chain verification and PostConnectionCheck succeeded"));
  EXPECT_TRUE(LoggedLine(info + "! New SSL session"));
  int certificates = 0;
  for (const std::string& line : Logged()) {
    // rfind with position 0 tests whether the line starts with this text.
    if (line.rfind(info + "Received certificate", 0) != 0) continue;
    ++certificates;
    // Both certificates name the test root as issuer, since the root is signed by itself.
    EXPECT_NE(line.find("Issuer:  /O=Qel tests/CN=Qel Test Root"), std::string::npos) << line;
    EXPECT_NE(line.find("Verify result: ok"), std::string::npos) << line;
  }
  EXPECT_EQ(certificates, 2);

  // The next connection resumes the session: no check to repeat.
  client.Log()->clear_entries();
  // Without closing, the kept connection would be used again and there would be no handshake to
  // log. The entries were cleared so that lines of the first handshake cannot satisfy or spoil the
  // checks below.
  client.CloseConnection();
  ASSERT_TRUE(client.Start(httpGET, "", false));
  EXPECT_TRUE(LoggedLine(info + "! SSL Session reused"));
  EXPECT_FALSE(LoggedLine(debug + "! 2 Certificate(s) in the verify chain."));

  // A host already accepted with this certificate skips the check. The
  // probe needs a handshake of its own, not the client's kept connection.
  client.CloseConnection();
  THttpTransport probe;
  std::string sha1;
  // Takes the server certificate's SHA-1 fingerprint from the handshake: 20 bytes, hence the 40
  // hex digits expected below.
  probe.OnSslHandshakeDone = [&](const THttpHandshakeInfo& h) { sha1 = h.peer_sha1; };
  probe.CaFile = pki.ca_file;
  probe.URL = client.URL;
  ASSERT_TRUE(probe.Get());
  ASSERT_EQ(sha1.size(), 40u);
  THttpClientBase known;
  known.SetLog(group);
  known.Log()->set_discard(Tlog_kinds());
  known.CaFile = pki.ca_file;
  known.URL = client.URL;
  // An entry is the host name directly followed by the fingerprint, with no separator.
  known.AcceptableHosts.Add("localhost" + sha1);
  ASSERT_TRUE(known.Start(httpGET, "", false));
  EXPECT_EQ(known.StatusCode(), 200);
  int checks = 0;
  // Counts matching lines, as each comparison adds 0 or 1. The sum must stay 0 because the
  // accepted host skips the chain check.
  for (int32_t i = 0; i < known.Log()->entry_count(); ++i)
    checks += known.Log()->get_entry(i)->text().find("Certificate(s) in the verify chain") != std::string::npos;
  EXPECT_EQ(checks, 0);
}

TEST_F(HttpClientBaseTest, WrongHostCertificateIsAFailureNotAnAbort) {
  const TestPki& pki = TestPki::Get();
  // The CA file is the one used in the handshake test, but this certificate is for another host
  // than the "localhost" in the URL.
  HttpTestServer server({}, &pki.wrong_host);
  client.CaFile = pki.ca_file;
  client.URL = server.Url("/", "localhost");
  ASSERT_TRUE(client.Start(httpGET, "", false));
  ASSERT_EQ(done, std::vector<int>{HTTP_ERR_CERTIFICATE});
  // This 404 does not come from the server, which received no request: the client reports it
  // itself when the handshake fails.
  EXPECT_EQ(client.StatusCode(), 404);
  EXPECT_TRUE(LoggedLine(std::to_string(LK_INFO) + " Handshake done, error #62"));
  EXPECT_FALSE(LoggedLine(std::to_string(LK_INFO) + " ! Chain verification and PostConnectionCheck succeeded"));
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace qel
