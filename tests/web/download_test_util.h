#pragma once
// Helpers of the web tests: running the event loop until something holds,
// recognisable bytes, gzip and zlib bodies, and the download client's fixture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/log_root.h"
#include "rtl/memory_stream.h"
#include "support/run_until.h"
#include "web/http_client_qel.h"

namespace qel::test {

// n bytes whose value depends on their offset, so a shifted copy shows.
inline std::string Source(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// deflate with a gzip (window_bits 15 + 16) or zlib (15) wrapper.
inline std::string Compress(const std::string& data, int window_bits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string Gzip(const std::string& data) { return Compress(data, 15 + 16); }

// A download client logging every kind into the group "web" of a fresh
// root, on a clock the test moves, writing into a memory stream; its
// finish, fatal error and restart events are recorded in order.
class DownloadClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TLogRoot::Create();
    ASSERT_TRUE(root->find_group("web", group));
    group->set_discard(Tlog_kinds());
    client.SetLogGroup(group);
    client.SetClock([this] { return now; });
    client.OnDownloadFinish = [this](THttpClientQel&) { events.push_back("finish"); };
    client.OnFatalError = [this](THttpClientQel&) { events.push_back("fatal"); };
    client.OnDownloadAgain = [this](THttpClientQel&) { events.push_back("again"); };
  }
  void TearDown() override {
    client.Stop();
    root->clear_all();
  }

  // A fresh memory stream for the client to write into.
  void NewWriter() {
    mem = std::make_unique<TMemoryStream>();
    client.SetWriter(std::dynamic_pointer_cast<IRTPStreamWriter>(NewRtpStream(mem.get(), false)));
  }
  bool StartDownload(const std::string& url) {
    NewWriter();
    client.HttpHdr().UpdateUrl(url);
    client.Init2();
    return client.Start();
  }
  // Waits until the download has ended or waits for its restart timer.
  bool Settle() {
    return RunUntil([&] { return client.Done() || client.RestartTimer().Enabled(); });
  }
  // Fires the armed restart timer at once.
  void FireRestart() {
    ASSERT_TRUE(client.RestartTimer().Enabled());
    client.RestartTimer().Tick();
  }
  std::string Stored() const { return std::string(reinterpret_cast<const char*>(mem->Memory()), mem->Size()); }

  std::shared_ptr<TLogRoot> root;
  std::shared_ptr<ILogGroup> group;
  uint32_t now = 1000;
  std::unique_ptr<TMemoryStream> mem;
  THttpClientQel client;
  std::vector<std::string> events;
};

}  // namespace qel::test
