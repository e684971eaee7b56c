// The download client's rules at their edges: the 503 delay doubling below
// 90 s, the range a learned length sets, the body limit counted over all
// attempts, the first byte of a 200 to a range, which starts count as
// attempts, the base client's time-out and the size checks at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "support/http_test_server.h"
#include "web/download_test_util.h"

namespace qel {
namespace download_rules_test {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::RunUntil;
using test::Source;

// The first `sent` bytes of a 200 answer announced as `length` long, then the connection drops.
HttpTestReply DroppedOk(int64_t length, const std::string& sent) {
  return HttpTestReply()
      .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + sent)
      .Then(HttpTestReply::End::Close);
}

std::string ContentRange(int64_t a, int64_t b, int64_t total) {
  return "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(total);
}

class DownloadRulesTest : public test::DownloadClientFixture {
 protected:
  bool Begin(const std::string& url) {
    events.clear();
    return StartDownload(url);
  }
  bool Logged(const std::string& part) const {
    for (int32_t i = 0; i < group->entry_count(); ++i)
      if (group->get_entry(i)->text().find(part) != std::string::npos) return true;
    return false;
  }
};

// Each 503 doubles the delay while it is below 90 seconds, from whatever it was.
TEST_F(DownloadRulesTest, A503DoublesTheDelayOnlyWhileItIsBelow90Seconds) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Full(503, "Service Unavailable"); });
  for (const int32_t first : {1, 44, 45, 46, 85, 89, 90, 91, 200}) {
    SCOPED_TRACE(first);
    client.TimerRestartSecond = first;
    ASSERT_TRUE(Begin(server.Url("/busy")));
    std::vector<int32_t> delays, expected;
    for (int32_t d = first, i = 0; i < 3; ++i) {
      if (d < 90) d *= 2;
      expected.push_back(d);
      ASSERT_TRUE(Settle());
      delays.push_back(client.RestartTimer().Interval() / 1000);
      FireRestart();
    }
    EXPECT_EQ(delays, expected);
    client.Stop();
  }
}

// Without ranges a learned length makes the offsets the whole resource,
// first byte to last byte; an unknown or empty length leaves them.
TEST_F(DownloadRulesTest, WithoutRangesALearnedLengthSpansTheWholeResource) {
  struct Case {
    const char* what;
    HttpTestReply reply;
    int64_t end;
  };
  const Case cases[] = {
      {"one byte", HttpTestReply::Full(200, "OK", {}, "x"), 0},
      {"1000 bytes", HttpTestReply::Full(200, "OK", {}, Source(1000)), 999},
      {"no length", HttpTestReply::CloseDelimited("HTTP/1.1 200 OK", {}, Source(10)), 77},
      {"empty", HttpTestReply::Full(200, "OK", {}, ""), 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestServer server([&](const HttpTestRequest&) { return c.reply; });
    client.StartOffset = 0;
    client.EndOffset = 77;
    ASSERT_TRUE(Begin(server.Url("/f")));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    EXPECT_EQ(client.StartOffset, 0);
    EXPECT_EQ(client.EndOffset, c.end);
  }
}

// MaxBodySize is the most a download stores, counted over its attempts: a
// body of exactly that size is taken, one byte more gives the download up.
TEST_F(DownloadRulesTest, TheBodyLimitIsTheMostStoredOverAllAttempts) {
  const std::string src = Source(1000);
  for (const bool resumed : {false, true}) {
    for (const int64_t limit : {int64_t{1000}, int64_t{999}}) {
      SCOPED_TRACE(std::string(resumed ? "resumed " : "at once ") + std::to_string(limit));
      std::atomic<int> n{0};
      HttpTestServer server([&](const HttpTestRequest& r) {
        if (!resumed) return HttpTestReply::Full(200, "OK", {}, src);
        if (++n == 1)
          return HttpTestReply()
              .Send("HTTP/1.1 206 Partial Content\r\n" + ContentRange(0, 999, 1000) +
                    "\r\nContent-Length: 1000\r\n\r\n" + src.substr(0, 400))
              .Then(HttpTestReply::End::Close);
        EXPECT_EQ(r.Header("Range"), "bytes=400-");
        return HttpTestReply::Full(206, "Partial Content", {ContentRange(400, 999, 1000)}, src.substr(400));
      });
      client.ResumeSupported = resumed;
      client.StartOffset = 0;
      client.EndOffset = resumed ? -1 : 0;
      // Resumed, the limit comes in after the first attempt, whose answer
      // announced more than it.
      client.MaxBodySize = resumed ? 0 : limit;
      ASSERT_TRUE(Begin(server.Url("/limited")));
      ASSERT_TRUE(Settle());
      if (resumed) {
        EXPECT_EQ(client.DataWritten(), 400);
        client.MaxBodySize = limit;
        FireRestart();
        ASSERT_TRUE(Settle());
      }
      ASSERT_TRUE(client.Done());
      if (limit >= 1000) {
        EXPECT_FALSE(client.BodyTooLarge());
        EXPECT_EQ(Stored(), src);
        EXPECT_EQ(events, std::vector<std::string>{"finish"});
      } else {
        EXPECT_TRUE(client.BodyTooLarge());
        EXPECT_LE(client.DataWritten(), limit);
        EXPECT_EQ(events, (std::vector<std::string>{"fatal", "finish"}));
      }
    }
  }
  client.MaxBodySize = 0;
}

// A whole body answering a range belongs at the resource's first byte, also
// when the range began later and nothing was written yet.
TEST_F(DownloadRulesTest, A200ToARangeIsStoredFromTheFirstByte) {
  const std::string src = Source(1000);
  HttpTestServer server([&](const HttpTestRequest&) { return HttpTestReply::Full(200, "OK", {}, src); });
  client.ResumeSupported = true;
  client.StartOffset = 100;
  client.EndOffset = 999;
  ASSERT_TRUE(Begin(server.Url("/whole")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=100-999");
  EXPECT_EQ(client.StartOffset, 0);
  EXPECT_EQ(Stored(), src);
  EXPECT_EQ(events, std::vector<std::string>{"finish"});
  client.ResumeSupported = false;
}

// Resuming a stopped download goes on with its attempt; a restart is the
// next attempt; a Start after a finished download is attempt 1 again.
TEST_F(DownloadRulesTest, AttemptsAreCountedPerDownload) {
  HttpTestServer server([](const HttpTestRequest&) { return DroppedOk(1000, Source(400)); });
  client.MaxReconnectCount = 1;
  ASSERT_TRUE(Begin(server.Url("/drops")));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(client.ReStartedCount(), 1);
  ASSERT_TRUE(client.Stop());
  ASSERT_TRUE(client.Done());

  client.PrepareResume();
  NewWriter();
  ASSERT_TRUE(client.Resume());
  EXPECT_EQ(client.ReStartedCount(), 1);
  ASSERT_TRUE(Settle());
  ASSERT_FALSE(client.Done());
  FireRestart();
  EXPECT_EQ(client.ReStartedCount(), 2);
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(client.Done());
  EXPECT_EQ(events, (std::vector<std::string>{"finish", "again", "fatal", "finish"}));

  // Started again without resetting the counters: still one restart left.
  events.clear();
  NewWriter();
  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.ReStartedCount(), 1);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(client.Done());
  EXPECT_TRUE(client.RestartTimer().Enabled());
  EXPECT_TRUE(events.empty());
  client.MaxReconnectCount = 20;
}

// The base client waits 5 seconds longer than the watchdog, so the
// watchdog's restart comes first.
TEST_F(DownloadRulesTest, TheRequestTimeOutIsTheWatchdogsPlusFiveSeconds) {
  HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::Hang(); });
  for (const int32_t seconds : {1, 30, 60, 3600}) {
    SCOPED_TRACE(seconds);
    client.TimeoutSecond = seconds;
    ASSERT_TRUE(Begin(server.Url("/slow")));
    EXPECT_EQ(client.HttpCliBase().TimeoutMs, (seconds + 5) * 1000);
    client.Stop();
  }
  client.TimeoutSecond = 60;
}

// Without a known length (OnData may even bring the sum to 0) whatever came
// is complete without a size warning; a body longer than its announced
// length is complete too, but the end says the sizes disagree.
TEST_F(DownloadRulesTest, SizeChecksAtTheEnd) {
  struct Case {
    const char* what;
    HttpTestReply reply;
    int injected;  // bytes OnData adds to the first packet
    bool bigger_warning;
    const char* end_line;
  };
  const Case cases[] = {
      {"unknown length", HttpTestReply::CloseDelimited("HTTP/1.1 200 OK", {}, "abc"), 0, false, "unable to check size"},
      {"unknown length plus one", HttpTestReply::CloseDelimited("HTTP/1.1 200 OK", {}, "abc"), 1, false,
       "unable to check size"},
      {"exact", HttpTestReply::Full(200, "OK", {}, "abc"), 0, false, "done: size OK"},
      {"longer than announced", HttpTestReply::Chunked(200, "OK", {"Content-Length: 2"}, {"abc"}), 0, true,
       "done: size ERROR (written=3, total=2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root->clear_all();
    ASSERT_TRUE(root->find_group("web", group));
    group->set_discard(Tlog_kinds());
    client.SetLogGroup(group);
    HttpTestServer server([&](const HttpTestRequest&) { return c.reply; });
    bool first = true;
    client.OnData = [&](THttpClientQel&, const std::string& in, std::string& out) {
      if (first && c.injected > 0) out = in + std::string(static_cast<size_t>(c.injected), '+');
      first = false;
    };
    ASSERT_TRUE(Begin(server.Url("/sized")));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(client.Done());
    EXPECT_EQ(events, std::vector<std::string>{"finish"});
    EXPECT_EQ(Logged("Part size bigger than the original"), c.bigger_warning);
    EXPECT_TRUE(Logged(c.end_line));
  }
  client.OnData = nullptr;
}

}  // namespace download_rules_test
}  // namespace qel
