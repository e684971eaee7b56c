#include "components/http_post.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "components/http_transport.h"
#include "rtl/memory_stream.h"
#include "support/http_test_server.h"
#include "support/peak_memory.h"
#include "support/test_data.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::TestPki;

using test::Bytes;
using test::Fill;

// A body every byte of which tells where it belongs.
std::string PatternBody(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return out;
}

// A host name the resolver refuses without asking any server: one label
// longer than the 63 bytes DNS allows.
std::string UnresolvableHost() { return std::string(64, 'a') + ".invalid"; }

struct WorkEvent {
  std::string kind;  // "begin", "work", "end"
  TWorkMode mode;
  int64_t value;
};

TEST(HttpPost, SendsTheBodyAsItIsAndReportsWorkWhileMessagesRun) {
  const std::string payload = PatternBody(3 * 1024 * 1024 + 17);
  HttpTestServer server;
  server.Route("/robot",
               HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 150).Send("send_success"));

  THttpPost http;
  http.ContentType = "multipart/form-data; boundary=\"XyZ\"";
  http.UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0)";
  http.Accept = "text/html, */*";
  http.ReadTimeoutMs = 10000;
  std::vector<WorkEvent> work;
  http.OnWorkBegin = [&](TWorkMode m, int64_t n) { work.push_back({"begin", m, n}); };
  http.OnWork = [&](TWorkMode m, int64_t n) { work.push_back({"work", m, n}); };
  http.OnWorkEnd = [&](TWorkMode m) { work.push_back({"end", m, 0}); };
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);

  TMemoryStream body, reply;
  Fill(body, payload);
  body.SetPosition(body.Size());  // the whole body goes, wherever its position stands
  EXPECT_EQ(http.Post(server.Url("/robot"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "send_success");
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_GT(ticks, 3) << "the event loop ran while the post blocked";

  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpTestRequest r = server.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/robot");
  EXPECT_TRUE(r.body == payload);
  EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=\"XyZ\"");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(payload.size()));
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0)");
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));

  // begin(write, size), rising work up to the size, end(write), then the
  // same for the answer.
  ASSERT_GE(work.size(), 6u);
  EXPECT_EQ(work.front().kind, "begin");
  EXPECT_EQ(work.front().mode, TWorkMode::wmWrite);
  EXPECT_EQ(work.front().value, static_cast<int64_t>(payload.size()));
  size_t i = 1;
  int64_t last = 0;
  int writes = 0;
  for (; i < work.size() && work[i].kind == "work"; ++i) {
    EXPECT_EQ(work[i].mode, TWorkMode::wmWrite);
    EXPECT_GT(work[i].value, last);
    last = work[i].value;
    ++writes;
  }
  EXPECT_GT(writes, 1) << "progress came in steps";
  EXPECT_EQ(last, static_cast<int64_t>(payload.size()));
  ASSERT_LT(i + 2, work.size());
  EXPECT_EQ(work[i].kind, "end");
  EXPECT_EQ(work[i].mode, TWorkMode::wmWrite);
  EXPECT_EQ(work[i + 1].kind, "begin");
  EXPECT_EQ(work[i + 1].mode, TWorkMode::wmRead);
  EXPECT_EQ(work[i + 1].value, 12);
  EXPECT_EQ(work.back().kind, "end");
  EXPECT_EQ(work.back().mode, TWorkMode::wmRead);
  EXPECT_EQ(work[work.size() - 2].kind, "work");
  EXPECT_EQ(work[work.size() - 2].value, 12);
}

// A server that answers as soon as it has the request's header, while most
// of a body that libcurl handed over whole still waits in this end's kernel
// (its window is a few kilobytes): the answer ends the write, so its work
// reaches the body's size before the answer's work begins.
TEST(HttpPost, AnAnswerBeforeTheBodyArrivedEndsTheWriteWork) {
  const std::string payload = PatternBody(64 * 1024);
  test::LoopbackListener listener(4096);
  ASSERT_TRUE(listener.Ok());
  std::atomic<bool> answered{false};
  std::thread server([&] {
    const int c = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string head;
    char buf[256];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
    answered = true;
    // The rest is read once the client has the answer, so the connection
    // ends without a reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (::recv(c, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ::close(c);
  });
  struct Join {  // a client that never came leaves accept waiting: shutdown ends it
    std::thread& t;
    int fd;
    ~Join() {
      ::shutdown(fd, SHUT_RDWR);
      t.join();
    }
  } join{server, listener.Fd()};

  THttpPost http;
  http.ReadTimeoutMs = 5000;
  std::vector<WorkEvent> work;
  http.OnWorkBegin = [&](TWorkMode m, int64_t n) { work.push_back({"begin", m, n}); };
  http.OnWork = [&](TWorkMode m, int64_t n) { work.push_back({"work", m, n}); };
  http.OnWorkEnd = [&](TWorkMode m) { work.push_back({"end", m, 0}); };
  TMemoryStream body, reply;
  Fill(body, payload);
  EXPECT_EQ(http.Post(listener.Url("/robot"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "ok");
  EXPECT_TRUE(answered);

  int64_t last_write = -1;
  bool write_ended = false;
  for (const WorkEvent& w : work) {
    if (w.kind == "end" && w.mode == TWorkMode::wmWrite) write_ended = true;
    if (w.kind == "work" && w.mode == TWorkMode::wmWrite) {
      EXPECT_FALSE(write_ended) << "write work after its end";
      last_write = w.value;
    }
  }
  EXPECT_TRUE(write_ended);
  EXPECT_EQ(last_write, static_cast<int64_t>(payload.size()));
}

TEST(HttpPost, AnyAnswerIsAReplyAndRelocationsAreNotFollowed) {
  HttpTestServer server;
  server.Route("/error", HttpTestReply::Full(500, "Internal Server Error", {"Content-Type: text/html"},
                                             "<html><body>Database down</body></html>"));
  server.Route("/moved", HttpTestReply::Redirect(302, "/elsewhere"));
  server.Route("/elsewhere", HttpTestReply::Text("send_success"));
  server.Route("/empty", HttpTestReply::Full(200, "OK"));
  struct Case {
    std::string path;
    int status;
    std::string reply;
  } cases[] = {
      {"/error", 500, "<html><body>Database down</body></html>"},
      {"/moved", 302, ""},
      {"/empty", 200, ""},
  };
  THttpPost http;
  for (const Case& c : cases) {
    TMemoryStream body, reply;
    Fill(body, "a=b");
    EXPECT_EQ(http.Post(server.Url(c.path), body, reply), c.status) << c.path;
    EXPECT_EQ(Bytes(reply), c.reply) << c.path;
  }
  EXPECT_EQ(server.RequestCount(), 3u) << "the relocation's target was never asked";
}

TEST(HttpPost, FailsCleanlyWhenNoAnswerComes) {
  int closed_port = 0;
  { closed_port = HttpTestServer().Port(); }
  HttpTestServer server;
  server.Route("/hang", HttpTestReply::Hang());
  // A server that takes some of the body into its kernel and then nothing
  // more: it never accepts the connection.
  const test::LoopbackListener stuck;
  ASSERT_TRUE(stuck.Ok());
  server.Route(
      "/cut",
      HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsend_").Then(HttpTestReply::End::Close));
  struct Case {
    std::string url;
    int error;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/robot", WSAECONNREFUSED},
      {"http://" + UnresolvableHost() + "/robot", WSANO_DATA},
      {server.Url("/hang"), WSAETIMEDOUT},
      {stuck.Url("/robot"), WSAETIMEDOUT},
      {server.Url("/cut"), WSAECONNRESET},
  };
  THttpPost http;
  http.ReadTimeoutMs = 400;
  for (const Case& c : cases) {
    TMemoryStream body, reply;
    Fill(body, PatternBody(4 << 20));  // more than any kernel takes of a connection nobody reads
    QElapsedTimer clock;
    clock.start();
    try {
      http.Post(c.url, body, reply);
      ADD_FAILURE() << c.url << " did not fail";
    } catch (const EHttpPostError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << c.url;
      EXPECT_NE(std::string(e.what()).find(HttpErrorText(c.error)), std::string::npos) << e.what();
    }
    EXPECT_EQ(http.ResponseCode(), 0) << c.url;
    EXPECT_LT(clock.elapsed(), 4000) << c.url;
  }
  // The time-out counts silence, not the whole transfer: a slow answer that
  // keeps moving gets through.
  server.Route("/slow", HttpTestReply()
                            .Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", 250)
                            .Send("o", 250)
                            .Send("k", 250)
                            .Send("a", 250)
                            .Send("y", 250));
  TMemoryStream body, reply;
  Fill(body, "x");
  EXPECT_EQ(http.Post(server.Url("/slow"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "okay");
}

// Answers a server never ends, or ends too late, fail the post within their
// bound, in time and in memory: a gigabyte reply stops at the reply limit,
// one announced as that long is refused before its body, a trickle of one
// byte a second fails at the answer's deadline although it never stalls,
// and a connection dropped mid-body is a failure, not a short reply.
TEST(HttpPost, HostileAnswersFailWithinTheirBounds) {
  const int64_t huge = int64_t{1} << 30;
  HttpTestServer server;
  server.Route("/huge", HttpTestReply::Huge(huge));
  server.Route("/huge-unannounced", HttpTestReply::Huge(huge, false));
  server.Route("/trickle", HttpTestReply::Trickle(std::string(600, 's'), 1000));
  server.Route("/cut", HttpTestReply()
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(30000, 'c'))
                           .Then(HttpTestReply::End::Close));
  struct Case {
    const char* path;
    int error;
    const char* says;  // in the message
    int within_ms;
  } cases[] = {
      {"/huge", HTTP_ERR_BODY_TOO_LARGE, "longer than 65536 bytes", 3000},
      {"/huge-unannounced", HTTP_ERR_BODY_TOO_LARGE, "longer than 65536 bytes", 3000},
      {"/trickle", WSAETIMEDOUT, "no complete answer within 1500 ms", 1500 + 1000},
      {"/cut", WSAECONNRESET, "forcibly closed", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    THttpPost http;
    http.ReadTimeoutMs = 10000;
    http.AnswerDeadlineMs = 1500;
    http.MaxReplyBytes = 64 * 1024;
    TMemoryStream body, reply;
    Fill(body, PatternBody(200000));
    const test::PeakRss peak;
    QElapsedTimer clock;
    clock.start();
    try {
      http.Post(server.Url(c.path), body, reply);
      ADD_FAILURE() << "no failure";
    } catch (const EHttpPostError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_LT(clock.elapsed(), c.within_ms);
    EXPECT_LE(reply.Size(), 64 * 1024);
    EXPECT_LT(peak.Growth(), 48 * test::PeakRss::MiB);
    EXPECT_EQ(http.ResponseCode(), 0);
  }
}

// Cancel ends a post at once, whichever phase it is in: while the body goes
// out, while the answer trickles, or from the post's own progress event;
// the next post runs as usual.
TEST(HttpPost, CancelEndsThePostAtOnce) {
  HttpTestServer server;
  server.Route("/trickle", HttpTestReply::Trickle(std::string(600, 's'), 1000));
  server.Route("/hang", HttpTestReply::Hang());
  server.Route("/ok", HttpTestReply::Text("send_success"));
  THttpPost http;
  http.ReadTimeoutMs = 10000;
  for (const char* path : {"/trickle", "/hang"}) {
    SCOPED_TRACE(path);
    TMemoryStream body, reply;
    Fill(body, PatternBody(1000));
    QElapsedTimer clock;
    qint64 asked = -1;
    QTimer::singleShot(300, [&] {
      asked = clock.elapsed();
      EXPECT_TRUE(http.Running());
      http.Cancel();
    });
    clock.start();
    try {
      http.Post(server.Url(path), body, reply);
      ADD_FAILURE() << "not cancelled";
    } catch (const EHttpPostError& e) {
      EXPECT_EQ(e.ErrorCode(), HTTP_ERR_ABORTED);
      EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
    }
    ASSERT_GE(asked, 0);
    EXPECT_LT(clock.elapsed() - asked, 1000);
    EXPECT_FALSE(http.Running());
  }
  TMemoryStream body, reply;
  Fill(body, PatternBody(100000));
  http.OnWork = [&](TWorkMode, int64_t) { http.Cancel(); };
  EXPECT_THROW(http.Post(server.Url("/ok"), body, reply), EHttpPostError);
  http.OnWork = nullptr;
  http.Cancel();  // no post runs: nothing happens
  EXPECT_EQ(http.Post(server.Url("/ok"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "send_success");
}

TEST(HttpPost, AHandlerFailureEndsThePostAndTheNextOneRuns) {
  HttpTestServer server;
  server.Route("/r", HttpTestReply::Text("fine"));
  THttpPost http;
  http.OnWork = [](TWorkMode, int64_t) { throw EAbort("stop"); };
  TMemoryStream body, reply;
  Fill(body, PatternBody(100000));
  EXPECT_THROW(http.Post(server.Url("/r"), body, reply), EAbort);
  http.OnWork = nullptr;
  EXPECT_EQ(http.Post(server.Url("/r"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "fine");

  // A post from inside a post's event is refused, the outer one goes on.
  bool inner_refused = false;
  http.OnWorkBegin = [&](TWorkMode, int64_t) {
    TMemoryStream b, r;
    try {
      http.Post(server.Url("/r"), b, r);
    } catch (const EHttpPostError&) {
      inner_refused = true;
    }
  };
  TMemoryStream reply2;
  EXPECT_EQ(http.Post(server.Url("/r"), body, reply2), 200);
  EXPECT_TRUE(inner_refused);
}

TEST(HttpPost, TheApplicationEndingDuringAPostEndsThePost) {
  // Nothing answers, and nothing times out: only the end of the application
  // can end this post, and it must, or the program never exits.
  HttpTestServer server;
  server.Route("/hang", HttpTestReply::Hang());
  THttpPost http;
  bool asked = false, failed = false;
  http.OnWork = [&](TWorkMode, int64_t) {
    if (!asked) QTimer::singleShot(50, [] { QCoreApplication::exit(5); });
    asked = true;
  };
  QTimer::singleShot(0, [&] {
    TMemoryStream body, reply;
    Fill(body, PatternBody(1000));
    try {
      http.Post(server.Url("/hang"), body, reply);
    } catch (const EHttpPostError& e) {
      failed = e.ErrorCode() == HTTP_ERR_ABORTED;
    }
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(QCoreApplication::exec(), 5);
  EXPECT_TRUE(failed);
  EXPECT_LT(clock.elapsed(), 4000);
}

TEST(HttpPost, VerifiesTheServerOverHttps) {
  const TestPki& pki = TestPki::Get();
  HttpTestServer good([](const HttpTestRequest&) { return HttpTestReply::Text("send_success"); }, &pki.localhost);
  HttpTestServer wrong([](const HttpTestRequest&) { return HttpTestReply::Text("send_success"); }, &pki.wrong_host);
  HttpTestServer untrusted([](const HttpTestRequest&) { return HttpTestReply::Text("send_success"); }, &pki.untrusted);
  THttpPost http;
  http.CaFile = pki.ca_file;
  TMemoryStream body, reply;
  Fill(body, "report");
  EXPECT_EQ(http.Post(good.Url("/robot", "localhost"), body, reply), 200);
  EXPECT_EQ(Bytes(reply), "send_success");
  for (const HttpTestServer* s : {&wrong, &untrusted}) {
    TMemoryStream r;
    EXPECT_THROW(http.Post(s->Url("/robot", "localhost"), body, r), EHttpPostError);
    EXPECT_EQ(r.Size(), 0);
    EXPECT_EQ(s->RequestCount(), 0u) << "the report never reached an unverified server";
  }
}

}  // namespace
}  // namespace qel
