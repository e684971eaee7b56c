/*
 * Runs THttpTransport against an HttpTestServer in the same process and checks the events,
 * headers, bodies and error numbers that come out. A Recorder hooks itself into a transport's
 * handlers and writes down what they report. An asynchronous start returns with the request open,
 * and the test then lets messages run with RunUntil or RunFor until the done event arrives; the
 * blocking Get and Post run messages themselves and return after that event. The start's result
 * only says whether the request began, so failures are read from the done event's error.
 */
#include "components/http_transport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <set>
#include <thread>

#include "rtl/memory_stream.h"

#include "support/http_test_server.h"
#include "support/run_until.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::TestPki;

// Everything a transport reported, in order.
struct Recorder {
  // Each entry is a word and its detail, such as "state 1" or "done 0", so a whole run can be
  // compared with one list of strings.
  std::vector<std::string> events;
  std::string body;
  std::vector<THttpVerifyInfo> verified;
  std::vector<THttpHandshakeInfo> handshakes;
  // One entry for each TLS session reported, true where an earlier session was resumed.
  std::vector<bool> sessions;
  std::vector<THttpProgress> progress;
  std::vector<std::string> sent_headers;
  int done = 0;
  // Stays -1 until a request is done, which tells "not finished" from the 0 of a success.
  int error = -1;

  // The handlers capture this, so the recorder has to stay in place while the transport can still
  // report. A second Recorder on the same transport replaces these handlers, and the first one
  // then keeps what it had.
  explicit Recorder(THttpTransport& t) {
    t.OnStateChange = [this](THttpState s) { events.push_back("state " + std::to_string(s)); };
    t.OnBeforeHeaderSend = [this](const std::string& method, TStringList& headers) {
      events.push_back("send " + method);
      // Holds the lines of the latest request only; a followed relocation sends a new header and
      // starts the list again.
      sent_headers.clear();
      for (const auto& h : headers) sent_headers.push_back(h.text);
    };
    t.OnHeaderData = [this](const std::string& line) { events.push_back("line " + line); };
    t.OnHeaderEnd = [this] { events.push_back("header end"); };
    t.OnDocData = [this](const char* data, size_t size) {
      // How many pieces a body arrives in depends on the sockets, so neighbouring pieces become
      // one "data" entry and the expected lists stay exact.
      if (events.empty() || events.back() != "data") events.push_back("data");
      body.append(data, size);
    };
    t.OnCookie = [this](const std::string& c) { events.push_back("cookie " + c); };
    t.OnLocationChange = [this](const std::string& l) { events.push_back("location " + l); };
    t.OnLocationChangeExceeded = [this](int n) { events.push_back("exceeded " + std::to_string(n)); };
    t.OnRequestDone = [this](THttpRequest, int e) {
      events.push_back("done " + std::to_string(e));
      ++done;
      error = e;
    };
    t.OnProgress = [this](const THttpProgress& p) { progress.push_back(p); };
    t.OnSslVerifyPeer = [this](const THttpVerifyInfo& v) {
      events.push_back("verify " + std::to_string(v.depth));
      verified.push_back(v);
    };
    t.OnSslHandshakeDone = [this](const THttpHandshakeInfo& h) {
      events.push_back("handshake " + std::to_string(h.error));
      handshakes.push_back(h);
    };
    t.OnSslCliNewSession = [this](bool reused) { sessions.push_back(reused); };
  }

  bool Has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  // Gives events.size() for an event that never came, which ranks it behind the recorded ones.
  size_t IndexOf(const std::string& event) const {
    return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
  }
};

using test::RunUntil;

// Lets messages run for ms, so that late events would show.
void RunFor(int ms) {
  // Counts real time from here, so the wait lasts its full length whether or not anything happens.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Pins down the complete order of events for a plain request, then compares the header the server
// received with the one the handler saw.
TEST(HttpTransport, AsynchronousGetReportsEachStepOnce) {
  HttpTestServer server;
  server.Route("/hello", HttpTestReply::Full(200, "OK", {"Content-Type: text/plain", "Set-Cookie: sid=42; Path=/"},
                                             "hello world"));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/hello");
  t.Agent = "tester/1";
  t.Cookie = "a=1";
  t.NoCache = true;
  ASSERT_TRUE(t.GetASync());
  // The request counts as open as soon as GetASync returns, before any message has run.
  EXPECT_NE(t.State(), httpReady);
  ASSERT_TRUE(RunUntil([&] { return r.done > 0; }));
  // A second done event would arrive after the first, so the count is checked after some more
  // messages.
  RunFor(50);
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.error, HTTP_ERR_NONE);
  // The order matters to handlers: a cookie is reported before its own header line, the state is
  // httpWaitingBody by the time the header ends, and it is httpReady again before the done event,
  // which lets that event start another request.
  const std::vector<std::string> expected{
      "state " + std::to_string(httpConnecting),
      "send GET",
      "state " + std::to_string(httpWaitingHeader),
      "line HTTP/1.1 200 OK",
      "line Content-Type: text/plain",
      "cookie sid=42; Path=/",
      "line Set-Cookie: sid=42; Path=/",
      "line Content-Length: 11",
      "state " + std::to_string(httpWaitingBody),
      "header end",
      "data",
      "state " + std::to_string(httpReady),
      "done 0",
  };
  EXPECT_EQ(r.events, expected);
  EXPECT_EQ(r.body, "hello world");
  EXPECT_EQ(t.StatusCode(), 200);
  EXPECT_EQ(t.ReasonPhrase(), "OK");
  EXPECT_EQ(t.ContentLength(), 11);
  EXPECT_EQ(t.ContentType(), "text/plain");
  // The status line counts too: one status line and three fields make 4.
  EXPECT_EQ(t.RcvdHeader().Count(), 4);
  EXPECT_EQ(t.State(), httpReady);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpTestRequest& q = requests[0];
  EXPECT_EQ(q.method, "GET");
  EXPECT_EQ(q.target, "/hello");
  EXPECT_EQ(q.version, "HTTP/1.1");
  // The port belongs in the Host field because it is not the default one of http.
  EXPECT_EQ(q.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(q.Header("User-Agent"), "tester/1");
  EXPECT_EQ(q.Header("Accept"), "*/*");
  EXPECT_EQ(q.Header("Cookie"), "a=1");
  EXPECT_EQ(q.Header("Pragma"), "no-cache");
  EXPECT_FALSE(q.HasHeader("Range"));
  EXPECT_FALSE(q.HasHeader("Accept-Encoding"));
  // The list the event saw is what went out.
  for (const std::string& line : r.sent_headers) {
    // The name ends at the colon and the value starts two characters on, past the blank: in
    // "Cookie: a=1" the colon is at 6 and the value at 8.
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_EQ(q.Header(name), line.substr(line.find(':') + 2)) << line;
  }
}

TEST(HttpTransport, BlockingRequestLetsMessagesRun) {
  HttpTestServer server;
  // The 150 ms given with the answer leave the 10 ms timer below ample time to fire while Get
  // blocks.
  server.Route("/slow", HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow", 150));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/slow");
  bool timer_ran = false;
  QTimer::singleShot(10, [&] { timer_ran = true; });
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(r.done, 1);  // before Get returned
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.body, "slow");
  EXPECT_TRUE(timer_ran);
  EXPECT_EQ(t.State(), httpReady);

  // Requests one after the other reuse the connection.
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(r.done, 2);
  // Two requests over one connection: the first left it open and the second took it up.
  EXPECT_EQ(server.ConnectionCount(), 1);
  // Drops the connection kept from the last request, so the next Get has to open a second one.
  t.CloseConnection();
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(server.ConnectionCount(), 2);
}

// The done handler chains three requests, the last of them blocking inside the handler itself.
TEST(HttpTransport, RequestDoneMayStartTheNextRequest) {
  HttpTestServer server;
  server.Route("/one", HttpTestReply::Text("1"));
  server.Route("/two", HttpTestReply::Text("2"));
  THttpTransport t;
  std::vector<int> done;
  std::string body;
  t.OnDocData = [&](const char* p, size_t n) { body.append(p, n); };
  t.OnRequestDone = [&](THttpRequest, int error) {
    done.push_back(error);
    // The first done starts /two and returns. The second runs /one to its end, so the third done
    // arrives nested inside it and the size is 3 when Get returns. The third matches neither
    // branch and ends the chain.
    if (done.size() == 1) {
      t.URL = server.Url("/two");
      EXPECT_TRUE(t.GetASync());
    } else if (done.size() == 2) {
      t.URL = server.Url("/one");
      EXPECT_TRUE(t.Get());  // blocking, from inside a handler
      EXPECT_EQ(done.size(), 3u);
    }
  };
  t.URL = server.Url("/one");
  ASSERT_TRUE(t.GetASync());
  ASSERT_TRUE(RunUntil([&] { return done.size() == 3; }));
  RunFor(30);
  EXPECT_EQ(done, (std::vector<int>{0, 0, 0}));
  // The bodies of /one, /two and /one in the order they were asked for.
  EXPECT_EQ(body, "121");
}

TEST(HttpTransport, BodiesArriveDechunkedAndUndecoded) {
  HttpTestServer server;
  // The middle chunk of 20000 bytes makes the body too large to pass as one short read, while the
  // short ones around it show that no chunk sizes slip into the data.
  server.Route("/chunked", HttpTestReply::Chunked(200, "OK", {}, {"abc", std::string(20000, 'x'), "end"}));
  server.Route("/close", HttpTestReply::CloseDelimited("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, "until close"));
  // The length 7 is given with the literal: three bytes and "junk". This is no complete gzip
  // stream, so a transport that tried to decode it could not deliver these bytes.
  server.Route("/gz", HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip"}, std::string("\x1f\x8b\x08junk", 7)));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/chunked");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(r.body, "abc" + std::string(20000, 'x') + "end");
  // -1 stands for a length the server did not announce, here and for the body that ends with the
  // connection.
  EXPECT_EQ(t.ContentLength(), -1);

  // The recorder appends across requests, so the body is emptied before each new one.
  r.body.clear();
  t.URL = server.Url("/close");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.body, "until close");
  EXPECT_EQ(t.ContentLength(), -1);

  r.body.clear();
  t.URL = server.Url("/gz");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(t.ContentEncoding(), "gzip");
  EXPECT_EQ(r.body, std::string("\x1f\x8b\x08junk", 7));
  EXPECT_EQ(r.done, 3);
}

// Whether data are the bytes of a HttpTestReply::Huge body from offset at on:
// "0123456789" over and over, starting again every 64 KiB.
bool IsHugeBody(const std::string& data, int64_t at) {
  // The count restarts before it is taken modulo 10: offset 65535 holds '5' and offset 65536 holds
  // '0' again. A piece lost or repeated therefore shows unless it shifts the data by a full
  // period.
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != static_cast<char>('0' + (at + static_cast<int64_t>(i)) % 65536 % 10)) return false;
  return true;
}

// A transport set to fetch a HttpTestReply::Huge body of size bytes.
struct HugeDownload {
  explicit HugeDownload(int64_t size) {
    server.Route("/big", HttpTestReply::Huge(size));
    t.URL = server.Url("/big");
  }
  // Members are destroyed in reverse order, so the transport goes first, while its server still
  // stands.
  HttpTestServer server;
  THttpTransport t;
};

// A handler that keeps every buffer it is given, handing back one of its
// own, gets the whole document in order. While it is slow the socket fills,
// yet the pieces stay within two receive buffers (reading rests until a
// piece is delivered), and the buffers go round instead of being made per
// piece: three strings that only grow, each at least doubling, from the short
// string's room to the largest piece make at most 3 x 16 of them.
TEST(HttpTransport, DocumentBuffersGoRoundAndStayBounded) {
  const int64_t size = int64_t{64} << 20;
  HugeDownload download(size);
  THttpTransport& t = download.t;
  int64_t got = 0;
  size_t largest = 0;
  int pieces = 0, wrong = 0, plain_calls = 0, error = -1;
  std::set<const char*> buffers;
  std::string mine;
  t.OnDocData = [&](const char*, size_t) { ++plain_calls; };
  t.OnDocBuffer = [&](std::string& data) {
    // Only the first piece is held up; 200 ms give the server time to fill the socket while
    // nothing is being taken from it.
    if (pieces++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    largest = std::max(largest, data.size());
    // got is still the offset of this piece's first byte; it moves on only after the check.
    if (!IsHugeBody(data, got)) ++wrong;
    got += static_cast<int64_t>(data.size());
    buffers.insert(data.data());
    // Keeps the delivered string and hands back the one from the call before, or an empty one the
    // first time. Its address was noted above, before the swap.
    mine.swap(data);
  };
  t.OnRequestDone = [&](THttpRequest, int e) { error = e; };
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(got, size);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(plain_calls, 0);  // OnDocBuffer takes the place of OnDocData
  EXPECT_LE(largest, 2 * static_cast<size_t>(kHttpReceiveBufferBytes));
  // 64 MiB in at least 128 pieces means 512 KiB a piece on average at most, so the body was
  // streamed and not gathered up.
  EXPECT_GE(pieces, 128);
  EXPECT_LE(buffers.size(), 48u);
}

// A handler that lets messages run is given the next pieces from inside
// itself; they follow the piece it holds.
TEST(HttpTransport, DocumentHandlersMayLetMessagesRun) {
  const int64_t size = int64_t{8} << 20;
  HugeDownload download(size);
  THttpTransport& t = download.t;
  std::string body;
  int depth = 0, done = 0, error = -1;
  bool nested = false;
  // The first call stores its piece and waits; the call that arrives meanwhile finds depth at 1,
  // sets nested, stores its own piece and returns, which ends the wait. Calls after that only
  // store.
  t.OnDocBuffer = [&](std::string& data) {
    if (depth > 0) nested = true;
    // Stored before messages run, so a piece delivered during the wait lands behind this one.
    body += data;
    if (depth > 0 || nested) return;
    ++depth;
    // A done event ends the wait as well, so a transport that never nests fails the check below
    // without using up the 5 s.
    RunUntil([&] { return nested || done > 0; }, 5000);
    --depth;
  };
  t.OnRequestDone = [&](THttpRequest, int e) {
    ++done;
    error = e;
  };
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(nested);
  EXPECT_EQ(static_cast<int64_t>(body.size()), size);
  EXPECT_TRUE(IsHugeBody(body, 0));
}

// Internet radio servers answer with "ICY" where HTTP has its version; the header behind it reads
// like any other.
TEST(HttpTransport, IcyStatusLineIsAnAnswer) {
  HttpTestServer server;
  server.Route("/radio", HttpTestReply().Send("ICY 200 OK\r\nicy-name: Test FM\r\nContent-Length: 5\r\n\r\nmusic"));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/radio");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(r.error, 0);
  // The last response is the last header line received, not the status line.
  EXPECT_EQ(t.LastResponse(), "Content-Length: 5");
  EXPECT_EQ(t.RcvdHeader()[0], "ICY 200 OK");
  EXPECT_EQ(t.StatusCode(), 200);
  EXPECT_EQ(r.body, "music");
  ASSERT_GT(r.events.size(), 3u);
  // The three entries before it are the connecting state, the sent header and the state waiting
  // for the answer.
  EXPECT_EQ(r.events[3], "line ICY 200 OK");
}

TEST(HttpTransport, FollowsRelocations) {
  HttpTestServer server;
  server.Route("/a", HttpTestReply::Redirect(302, "/b"));
  // A relative target, resolved against the address that sent it: "c?x=1" seen from /b becomes
  // /c?x=1.
  server.Route("/b", HttpTestReply::Redirect(301, "c?x=1"));
  // The same server under another host name; the transport goes by the name, which is what makes
  // it another host for the cookie.
  server.Route("/c?x=1", HttpTestReply::Redirect(302, "http://localhost:" + std::to_string(server.Port()) + "/d"));
  server.Route("/d", HttpTestReply::Text("final"));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/a");
  t.Cookie = "k=v";
  ASSERT_TRUE(t.Get());
  // The whole chain is one request to its caller: three relocations, four headers sent and
  // received, one done event.
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.body, "final");
  EXPECT_EQ(t.RelocationCount(), 3);
  EXPECT_EQ(t.StatusCode(), 200);
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "header end"), 4);
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "send GET"), 4);
  // The handler is given the full address, whatever form the Location line had.
  EXPECT_TRUE(r.Has("location " + server.Url("/b")));
  EXPECT_TRUE(r.Has("location " + server.Url("/c?x=1")));
  EXPECT_TRUE(r.Has("location " + server.Url("/d", "localhost")));
  const auto q = server.Requests();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[2].Header("Cookie"), "k=v");
  EXPECT_FALSE(q[3].HasHeader("Cookie"));  // another host

  // A relocation's body, however large, is read and left out.
  server.Route("/large", HttpTestReply::Full(302, "Found", {"Location: /d"}, std::string(4 << 20, 'r')));
  // Takes over the transport's handlers, so its body starts empty and any of the 4 MiB of 'r'
  // would show in it.
  Recorder large(t);
  t.URL = server.Url("/large");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(large.error, 0);
  EXPECT_EQ(large.body, "final");

  // A loop ends after the maximum, once.
  server.Route("/loop", HttpTestReply::Redirect(302, "/loop"));
  Recorder loop(t);
  t.URL = server.Url("/loop");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(loop.done, 1);
  EXPECT_EQ(loop.error, HTTP_ERR_TOO_MANY_RELOCATIONS);
  // Five relocations are followed, which makes six requests with the first; the sixth answer asks
  // for relocation number 6, and that one is reported and not followed.
  EXPECT_TRUE(loop.Has("exceeded 6"));
  EXPECT_EQ(std::count(loop.events.begin(), loop.events.end(), "send GET"), 6);
  // The last answer received keeps its status although the request failed.
  EXPECT_EQ(t.StatusCode(), 302);

  // Without following, the relocation is the answer.
  Recorder plain(t);
  t.FollowRelocation = false;
  t.URL = server.Url("/a");
  ASSERT_TRUE(t.Get());
  EXPECT_EQ(plain.error, 0);
  EXPECT_EQ(t.StatusCode(), 302);
  // The target is still resolved to a full address, so a caller can go there itself.
  EXPECT_EQ(t.Location(), server.Url("/b"));
}

TEST(HttpTransport, PostsTheSendStream) {
  HttpTestServer server;
  server.Route("/form", HttpTestReply::Text("thanks"));
  server.Route("/moved", HttpTestReply::Redirect(302, "/form"));
  server.Route("/again", HttpTestReply::Full(307, "Temporary Redirect", {"Location: /form"}));
  THttpTransport t;
  Recorder r(t);
  // 5 + 300000 bytes, more than one read of the stream is likely to take, so the progress has
  // steps to report.
  const std::string body = "name=" + std::string(300000, 'v');
  auto stream = std::make_shared<TMemoryStream>();
  const std::string content = "skipped:" + body;
  stream->WriteBuffer(content.data(), static_cast<int32_t>(content.size()));
  // "skipped:" is 8 bytes long, so position 8 is the first byte of the body.
  stream->SetPosition(8);  // sent from its position
  t.SendStream = stream;
  t.ContentTypePost = "application/x-www-form-urlencoded";
  t.URL = server.Url("/form");
  ASSERT_TRUE(t.Post());
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.body, "thanks");
  auto q = server.Requests();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].method, "POST");
  EXPECT_EQ(q[0].body, body);
  EXPECT_EQ(q[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // With an Expect field the body would wait for the server's interim go-ahead, which costs a
  // round trip or a time-out.
  EXPECT_FALSE(q[0].HasHeader("Expect"));
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.back().upload_now, static_cast<int64_t>(body.size()));
  EXPECT_EQ(r.progress.back().upload_total, static_cast<int64_t>(body.size()));
  // The server has no more than was handed over, and in the end all of it.
  for (const THttpProgress& p : r.progress) EXPECT_LE(p.upload_acked, p.upload_now);
  EXPECT_EQ(r.progress.back().upload_acked, static_cast<int64_t>(body.size()));

  // A post starts at the stream's position, so it is set to the body's start again before each
  // one.
  stream->SetPosition(8);
  t.URL = server.Url("/moved");
  ASSERT_TRUE(t.Post());  // 302 after a POST goes on with GET
  stream->SetPosition(8);
  t.URL = server.Url("/again");
  ASSERT_TRUE(t.PostASync());  // 307 repeats the POST with its body
  // The recorder has counted the two posts before, so this one makes 3.
  ASSERT_TRUE(RunUntil([&] { return r.done == 3; }));
  q = server.Requests();
  // In order: POST /form, POST /moved, GET /form, POST /again, POST /form. Entries 2 and 4 are the
  // ones made by following a relocation.
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[2].method, "GET");
  EXPECT_EQ(q[2].body, "");
  EXPECT_EQ(q[4].method, "POST");
  // Repeating the post means going back to where the body began, position 8 and not 0, or
  // "skipped:" would be in front.
  EXPECT_EQ(q[4].body, body);
}

TEST(HttpTransport, RangeIsSentOnceAndHeadersFollowTheHandler) {
  HttpTestServer server;
  server.Route("/file", HttpTestReply::Full(206, "Partial Content", {"Content-Range: bytes 10-19/100"}, "0123456789"));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/file");
  t.RangeBegin = "10";
  ASSERT_TRUE(t.Get());
  // The range is used up by the request it was set for, so the next one asks for the whole file.
  EXPECT_TRUE(t.RangeBegin.empty());
  ASSERT_TRUE(t.Get());

  // The handler changes the range and adds lines; a line with a line break is not sent.
  auto before = t.OnBeforeHeaderSend;
  // Calls the recorder's handler first, since this one takes its place and the events are still
  // wanted.
  t.OnBeforeHeaderSend = [&](const std::string& method, TStringList& headers) {
    before(method, headers);
    // Set while the header is being prepared and yet sent with it, so the Range line is made after
    // the handler has run.
    t.RangeBegin = "5";
    t.RangeEnd = "9";
    headers.Add("X-Extra: yes");
    headers.Add("X-Evil: 1\r\nX-Smuggled: 2");
    // A deleted line stays away: no default Accept is put back in its place.
    headers.Delete(headers.IndexOfName("Accept"));
  };
  ASSERT_TRUE(t.Get());
  const auto q = server.Requests();
  ASSERT_EQ(q.size(), 3u);
  // Without an end the range is open: "10" becomes "bytes=10-".
  EXPECT_EQ(q[0].Header("Range"), "bytes=10-");
  EXPECT_FALSE(q[1].HasHeader("Range"));
  EXPECT_EQ(q[2].Header("Range"), "bytes=5-9");
  EXPECT_EQ(q[2].Header("X-Extra"), "yes");
  EXPECT_FALSE(q[2].HasHeader("X-Evil"));
  // The line is dropped as a whole and not cut at the break, so neither half arrives.
  EXPECT_FALSE(q[2].HasHeader("X-Smuggled"));
  EXPECT_FALSE(q[2].HasHeader("Accept"));
  EXPECT_EQ(r.done, 3);
}

TEST(HttpTransport, FailuresEndTheRequestWithTheirNumbers) {
  // Taken from a server that lives only for the block below; once it is gone, nothing listens on
  // its port.
  int closed_port = 0;
  { closed_port = HttpTestServer().Port(); }
  HttpTestServer server;
  // Announces 100 bytes, sends 50 and closes, so the missing half is what makes it a failure.
  server.Route("/drop", HttpTestReply()
                            .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'd'))
                            .Then(HttpTestReply::End::Close));
  server.Route("/hang", HttpTestReply::Hang());
  server.Route("/long", HttpTestReply::Full(200, "OK", {"X-Long: " + std::string(20000, 'l')}));
  std::vector<std::string> many;
  // None of these lines is longer than 13 characters, so it is not a single long line that
  // overflows here, as it is with /long.
  for (int i = 0; i < 300; ++i) many.push_back("X-Line-" + std::to_string(i) + ": v");
  server.Route("/many", HttpTestReply::Full(200, "OK", many));
  // Text with no status line, as HTTP/0.9 servers answered; it is refused and not taken for a
  // body.
  server.Route("/nine", HttpTestReply().Send("just some text\r\n\r\n").Then(HttpTestReply::End::Close));

  struct Case {
    std::string url;
    int error;
    // What StatusCode gives afterwards: 404 where no connection came about, 0 where one did but no
    // status line arrived, otherwise the status received before the failure.
    int status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", WSAECONNREFUSED, 404},
      {"http://no-such-host.invalid/", WSANO_DATA, 404},
      {server.Url("/drop"), WSAECONNRESET, 200},
      {server.Url("/hang"), WSAETIMEDOUT, 0},
      {server.Url("/long"), HTTP_ERR_HEADER_OVERFLOW, 200},
      {server.Url("/many"), HTTP_ERR_HEADER_OVERFLOW, 200},
      {server.Url("/nine"), HTTP_ERR_BAD_RESPONSE, 0},
  };
  for (const Case& c : cases) {
    THttpTransport t;
    Recorder r(t);
    t.URL = c.url;
    t.TimeoutMs = 1000;
    ASSERT_TRUE(t.GetASync()) << c.url;
    // Each one ends by itself (the hang by the 1 s time-out), long before
    // the wait gives up.
    ASSERT_TRUE(RunUntil([&] { return r.done > 0; })) << c.url;
    RunFor(20);
    EXPECT_EQ(r.done, 1) << c.url;
    EXPECT_EQ(r.error, c.error) << c.url;
    EXPECT_EQ(t.StatusCode(), c.status) << c.url;
    // There is a phrase to show even when no answer came.
    EXPECT_FALSE(t.ReasonPhrase().empty()) << c.url;
    if (c.status == 404) {
      EXPECT_FALSE(r.Has("header end")) << c.url;
    }
  }
  EXPECT_EQ(HttpErrorText(WSANO_DATA), "The requested name is valid, but no data of the requested type was found.");

  // One transport for all of them: an error of one request never names the next one's failure.
  THttpTransport t;
  Recorder r(t);
  t.TimeoutMs = 1000;
  for (const Case& c : cases) {
    t.URL = c.url;
    // Get returns true for these too, since each request was started; the failure is in the done
    // event.
    ASSERT_TRUE(t.Get()) << c.url;
    EXPECT_EQ(r.error, c.error) << c.url;
  }
}

// A body beyond MaxBodyBytes ends the request as a failure: one announced
// as too long before a byte of it is read, one of unknown length once the
// limit is passed. Nothing beyond the limit is delivered, and a body that
// fits exactly gets through.
TEST(HttpTransport, BodiesBeyondTheLimitEndTheRequest) {
  const int64_t limit = 64 * 1024;
  const int64_t huge = int64_t{1} << 30;
  HttpTestServer server;
  server.Route("/announced", HttpTestReply::Huge(huge));
  server.Route("/unannounced", HttpTestReply::Huge(huge, false));
  // 40 x 4096 = 163840 bytes, two and a half times the limit, but little enough that the server
  // may have written all of it before the client hangs up; hence no cut is expected.
  server.Route("/chunked", HttpTestReply::Chunked(200, "OK", {}, std::vector<std::string>(40, std::string(4096, 'c'))));
  server.Route("/exact", HttpTestReply::Huge(limit));
  struct Case {
    const char* path;
    int error;
    bool any_body;  // some of the body may arrive before the limit is passed
    bool cut;       // the client hangs up on an answer far longer than the sockets hold
  } cases[] = {
      {"/announced", HTTP_ERR_BODY_TOO_LARGE, false, true},
      {"/unannounced", HTTP_ERR_BODY_TOO_LARGE, true, true},
      {"/chunked", HTTP_ERR_BODY_TOO_LARGE, true, false},
      {"/exact", HTTP_ERR_NONE, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    THttpTransport t;
    Recorder r(t);
    t.URL = server.Url(c.path);
    t.MaxBodyBytes = limit;
    // The server and its counters serve all the cases, so each case measures from where the one
    // before left off.
    const int64_t sent_before = server.BytesSent();
    const int cut_before = server.RepliesCutShortCount();
    ASSERT_TRUE(t.Get());
    // The transfer is dropped, not read to its end: the server's writes fail
    // while it has sent a small part of the gigabyte (what the loopback
    // sockets and the client's buffers take, a few megabytes at most).
    if (c.cut) {
      // The server notices the lost connection on its own time, so the count is waited for.
      ASSERT_TRUE(server.WaitFor([&] { return server.RepliesCutShortCount() > cut_before; }));
      // A sixteenth of the gigabyte is 64 MiB, well above what the buffers take and far below the
      // whole.
      EXPECT_LT(server.BytesSent() - sent_before, huge / 16);
    }
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.error, c.error);
    // The header was received and read, so its status stays although the body was refused.
    EXPECT_EQ(t.StatusCode(), 200);
    EXPECT_LE(static_cast<int64_t>(r.body.size()), limit);
    if (c.error == HTTP_ERR_NONE) {
      EXPECT_EQ(static_cast<int64_t>(r.body.size()), limit);
    }
    if (!c.any_body) {
      EXPECT_TRUE(r.body.empty());
      // The announced length is judged while the header is read, so handlers are never told to
      // expect a body.
      EXPECT_FALSE(r.Has("header end"));
    }
  }
  EXPECT_EQ(HttpErrorText(HTTP_ERR_BODY_TOO_LARGE), "The answer is larger than allowed");
}

// The transports of one thread share one connection cache: a request finds
// the connection an earlier transport left, also after that transport is
// gone; closing its connection leaves the cache's other connections alone.
TEST(HttpTransport, TransportsOfAThreadShareTheirConnections) {
  HttpTestServer server;
  server.Route("/a", HttpTestReply::Text("a"));
  server.Route("/slow", HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\ns", 200));
  {
    THttpTransport first;
    first.URL = server.Url("/a");
    ASSERT_TRUE(first.Get());
  }
  THttpTransport second, third;
  second.URL = third.URL = server.Url("/a");
  ASSERT_TRUE(second.Get());
  EXPECT_EQ(server.ConnectionCount(), 1);
  // Two at once need two connections, both kept afterwards.
  second.URL = third.URL = server.Url("/slow");
  // Both are open at the same time, so they cannot share the one connection that is there.
  ASSERT_TRUE(second.GetASync());
  ASSERT_TRUE(third.GetASync());
  ASSERT_TRUE(RunUntil([&] { return second.State() == httpReady && third.State() == httpReady; }));
  EXPECT_EQ(server.ConnectionCount(), 2);
  second.CloseConnection();
  // This counts connections the client closed, as seen by the server, which learns of it a little
  // later.
  EXPECT_TRUE(server.WaitFor([&] { return server.ClientClosedCount() == 1; }));
  ASSERT_TRUE(third.Get());
  ASSERT_TRUE(second.Get());
  EXPECT_EQ(server.ConnectionCount(), 2) << "the connection left open served both";
  // The connection count shows that no third one was opened; this shows the same from the
  // requests' side.
  for (const HttpTestRequest& r : server.Requests()) EXPECT_LE(r.connection, 2);
  // A connection another transport has taken on meanwhile is not closed
  // under it.
  Recorder later(third);
  // Both transports last used the one connection left, so second still refers to it while third
  // has a request running on it.
  ASSERT_TRUE(third.GetASync());
  ASSERT_TRUE(RunUntil([&] { return third.State() == httpWaitingHeader; }));
  second.CloseConnection();
  ASSERT_TRUE(RunUntil([&] { return later.done > 0; }));
  EXPECT_EQ(later.error, 0);
  EXPECT_EQ(later.body, "s");
  // Still the one closed earlier: the second CloseConnection closed nothing.
  EXPECT_EQ(server.ClientClosedCount(), 1);

  // Over TLS too, once the transport that made the connection is gone.
  const TestPki& pki = TestPki::Get();
  HttpTestServer secure([](const HttpTestRequest&) { return HttpTestReply::Text("s"); }, &pki.localhost);
  for (int round = 0; round < 3; ++round) {
    THttpTransport t;
    Recorder r(t);
    t.CaFile = pki.ca_file;
    t.URL = secure.Url("/s", "localhost");
    ASSERT_TRUE(t.Get());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.body, "s");
    // Only the first round shakes hands. The later transports are new objects, so the connection
    // they use can only come from the shared cache.
    EXPECT_EQ(r.handshakes.size(), round == 0 ? 1u : 0u);
  }
  EXPECT_EQ(secure.ConnectionCount(), 1);
  // A transport that verifies otherwise never gets that connection.
  THttpTransport unverified;
  unverified.VerifyPeer = false;
  unverified.URL = secure.Url("/s", "localhost");
  ASSERT_TRUE(unverified.Get());
  EXPECT_EQ(secure.ConnectionCount(), 2);
}

// GetASync only says no; StartRequest gives the reason as well, one code for a bad address and
// another for a transport already at work.
TEST(HttpTransport, RefusesWhatItCannotStart) {
  THttpTransport t;
  Recorder r(t);
  for (const char* url : {"ftp://127.0.0.1/x", "not a url", "", "http://"}) {
    t.URL = url;
    EXPECT_FALSE(t.GetASync()) << url;
    const Status refused = t.StartRequest(httpGET, true);
    EXPECT_EQ(refused.code(), StatusCode::kInvalidArgument) << url;
    EXPECT_NE(refused.message().find("not an http or https URL"), std::string::npos) << url;
  }
  HttpTestServer server;
  server.Route("/hang", HttpTestReply::Hang());
  t.URL = server.Url("/hang");
  ASSERT_TRUE(t.GetASync());
  EXPECT_FALSE(t.GetASync());  // still open
  EXPECT_EQ(t.StartRequest(httpGET, true).code(), StatusCode::kBusy);
  t.Abort();
  // Abort reports done before it returns, and the starts refused above reported none, so the count
  // is exactly 1.
  EXPECT_EQ(r.done, 1);
  // Nothing follows the done event: it is the last entry in the list.
  EXPECT_TRUE(r.events.size() == r.IndexOf("done 3") + 1);
}

TEST(HttpTransport, AbortEndsTheRequestAtOnce) {
  HttpTestServer server;
  server.Route("/hang", HttpTestReply::Hang());
  // The header goes out at once and the body in two delayed halves, so an abort at the header's
  // end comes while the body is still on its way.
  server.Route("/big", HttpTestReply()
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n")
                           .Send(std::string(100000, 'a'), 50)
                           .Send(std::string(100000, 'b'), 50));
  THttpTransport t;
  Recorder r(t);
  t.URL = server.Url("/hang");
  ASSERT_TRUE(t.GetASync());
  // Waits until the server has the request, so the abort meets a request that has been sent and
  // not one still connecting.
  ASSERT_TRUE(RunUntil([&] { return server.RequestCount() == 1; }));
  t.Abort();
  EXPECT_EQ(t.State(), httpReady);
  ASSERT_EQ(r.done, 1);
  EXPECT_EQ(r.error, HTTP_ERR_ABORTED);
  EXPECT_EQ(t.StatusCode(), 404);
  // Aborting passes through a state of its own before the transport is ready again.
  const size_t aborting = r.IndexOf("state " + std::to_string(httpAborting));
  EXPECT_LT(aborting, r.IndexOf("state " + std::to_string(httpReady)));
  t.Abort();  // nothing open: nothing happens
  RunFor(50);
  EXPECT_EQ(r.done, 1);

  // Aborting from a handler stops the events of that request.
  Recorder inner(t);
  // Replaces the recorder's handler, so it has to note the event itself before it aborts.
  t.OnHeaderEnd = [&] {
    inner.events.push_back("header end");
    t.Abort();
  };
  t.URL = server.Url("/big");
  ASSERT_TRUE(t.Get());
  // Longer than the two pauses of 50 ms in the answer, so body data that was still reported would
  // be seen.
  RunFor(150);
  EXPECT_EQ(inner.done, 1);
  EXPECT_EQ(inner.error, HTTP_ERR_ABORTED);
  EXPECT_TRUE(inner.body.empty());
}

TEST(HttpTransport, HandlersMayFailOrDestroyTheTransport) {
  HttpTestServer server;
  server.Route("/x", HttpTestReply::Text("body"));
  // Held by pointer so that a handler can destroy it further down.
  auto t = std::make_unique<THttpTransport>();
  Recorder r(*t);
  std::vector<std::string> caught;
  // An exception from a handler ends up here and not with the caller of Get, and the request goes
  // on to its body.
  t->OnBgException = [&](const std::exception& e) { caught.push_back(e.what()); };
  t->OnHeaderData = [](const std::string&) { throw std::runtime_error("handler broke"); };
  t->URL = server.Url("/x");
  ASSERT_TRUE(t->Get());
  EXPECT_EQ(r.done, 1);
  EXPECT_EQ(r.body, "body");
  EXPECT_EQ(caught.size(), 3u);  // once per header line

  t->OnHeaderData = nullptr;
  // Destroys the transport from inside its own event, in the middle of an answer.
  t->OnHeaderEnd = [&] { t.reset(); };
  // Good only for starting the request; it dangles once the handler has run.
  THttpTransport* raw = t.get();
  ASSERT_TRUE(raw->GetASync());
  ASSERT_TRUE(RunUntil([&] { return !t; }));
  RunFor(50);
  // Still the 1 from the first request: a destroyed transport reports no done event for the
  // request it had open.
  EXPECT_EQ(r.done, 1);
}

TEST(HttpTransport, VerifiesPeersWithOpenSsl) {
  const TestPki& pki = TestPki::Get();
  HttpTestServer good({}, &pki.localhost);
  good.Route("/s", HttpTestReply::Text("secret"));
  // One certificate is valid for both the name and the address, so both forms of the host have to
  // pass.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    THttpTransport t;
    Recorder r(t);
    t.CaFile = pki.ca_file;
    t.URL = good.Url("/s", host);
    ASSERT_TRUE(t.Get()) << host;
    EXPECT_EQ(r.error, 0) << host;
    EXPECT_EQ(r.body, "secret") << host;
    // The chain is reported from the root at depth 1 down to the server's own certificate at depth
    // 0.
    ASSERT_EQ(r.verified.size(), 2u) << host;
    EXPECT_EQ(r.verified[0].depth, 1);
    EXPECT_EQ(r.verified[0].subject, "/O=Qel tests/CN=Qel Test Root");
    EXPECT_EQ(r.verified[1].depth, 0);
    EXPECT_EQ(r.verified[1].subject, "/O=Qel tests/CN=localhost");
    EXPECT_EQ(r.verified[1].issuer, "/O=Qel tests/CN=Qel Test Root");
    EXPECT_TRUE(r.verified[1].ok);
    EXPECT_EQ(r.verified[1].verify_message, "ok");
    // 20 bytes of SHA-1 written as 40 hexadecimal digits.
    EXPECT_EQ(r.verified[1].sha1.size(), 40u);
    ASSERT_EQ(r.handshakes.size(), 1u);
    EXPECT_EQ(r.handshakes[0].error, 0);
    EXPECT_EQ(r.handshakes[0].host, host);
    EXPECT_EQ(r.handshakes[0].chain_length, 2);
    EXPECT_EQ(r.handshakes[0].peer_sha1, r.verified[1].sha1);
    EXPECT_LT(r.IndexOf("verify 0"), r.IndexOf("handshake 0"));
    // Certificates, then handshake, then the answer: a handler can judge the peer before anything
    // of the reply is seen.
    EXPECT_LT(r.IndexOf("handshake 0"), r.IndexOf("header end"));
    EXPECT_TRUE(t.PeerCertificateMatches("localhost"));
    EXPECT_TRUE(t.PeerCertificateMatches("127.0.0.1"));
    EXPECT_FALSE(t.PeerCertificateMatches("other.example"));
    // Addresses are compared exactly; being a loopback address too is not enough.
    EXPECT_FALSE(t.PeerCertificateMatches("127.0.0.2"));

    // The next connection resumes the session; the one kept alive shows no handshake.
    ASSERT_TRUE(t.Get());
    EXPECT_EQ(r.handshakes.size(), 1u);
    // Forces a new connection and so a second handshake, which is where the stored session can be
    // resumed.
    t.CloseConnection();
    ASSERT_TRUE(t.Get());
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_FALSE(r.sessions[0]);
    EXPECT_TRUE(r.sessions[1]);
  }
}

TEST(HttpTransport, RefusesCertificatesThatDoNotCheckOut) {
  const TestPki& pki = TestPki::Get();
  HttpTestServer wrong({}, &pki.wrong_host);
  HttpTestServer stray({}, &pki.untrusted);
  HttpTestServer good({}, &pki.localhost);
  struct Case {
    const char* what;
    std::string url, ca_file;
    // The OpenSSL verify result expected from the handshake, 0 where the certificate passes.
    int handshake_error;
  } cases[] = {
      {"wrong host", wrong.Url("/", "localhost"), pki.ca_file, 62},      // hostname mismatch
      {"wrong address", good.Url("/", "127.0.0.1"), pki.ca_file, 0},     // control: passes
      {"untrusted root", stray.Url("/", "localhost"), pki.ca_file, 19},  // self-signed in chain
      {"system trust store", good.Url("/", "localhost"), "", 19},
  };
  for (const Case& c : cases) {
    THttpTransport t;
    Recorder r(t);
    t.CaFile = c.ca_file;
    t.URL = c.url;
    ASSERT_TRUE(t.Get()) << c.what;
    EXPECT_EQ(r.done, 1) << c.what;
    // A failed handshake is reported once, just like a good one, with the reason in its error.
    ASSERT_EQ(r.handshakes.size(), 1u) << c.what;
    EXPECT_EQ(r.handshakes[0].error, c.handshake_error) << c.what;
    if (c.handshake_error == 0) {
      EXPECT_EQ(r.error, 0);
      continue;
    }
    // The request ends with one error for any certificate trouble; which kind it was is told by
    // the handshake's own number.
    EXPECT_EQ(r.error, HTTP_ERR_CERTIFICATE) << c.what;
    EXPECT_EQ(t.StatusCode(), 404) << c.what;
    EXPECT_FALSE(r.Has("header end")) << c.what;
    EXPECT_FALSE(r.handshakes[0].error_text.empty()) << c.what;
    ASSERT_FALSE(r.verified.empty()) << c.what;
    // The last certificate reported is the one that failed.
    EXPECT_FALSE(r.verified.back().ok) << c.what;
  }
  // The check comes before anything is sent, so these two servers never saw a request.
  EXPECT_EQ(wrong.RequestCount() + stray.RequestCount(), 0u);
}

}  // namespace
}  // namespace qel
