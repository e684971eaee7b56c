// Download throughput over loopback: 1 GiB from a small local server,
// fetched by the download client (transport, RTP stream cache, size checks)
// into a stream that drops the bytes, against the curl tool writing to
// /dev/null from the same server in the same run. In-process libcurl with a
// write callback that drops the bytes shows the floor of the library itself.
// The four take turns (random interleaving, eight runs each); after them a
// summary prints each one's best throughput and the ratio of the download
// client to curl.
//
// QEL_BENCH_MIB sets the size in MiB (1024 by default).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/common_units.h"
#include "platform/http_transport.h"
#include "rtl/stream.h"
#include "web/http_client_qel.h"
#include "web/rtp_stream.h"

extern char** environ;

namespace {

using namespace qel;

int64_t TotalBytes() {
  static const int64_t total = [] {
    const char* mib = std::getenv("QEL_BENCH_MIB");
    const long long n = mib ? std::atoll(mib) : 0;
    return (n > 0 ? n : 1024) * 1024 * 1024;
  }();
  return total;
}

// Answers every request with a 200 and TotalBytes() bytes, then closes.
class LoopbackServer {
 public:
  LoopbackServer() : block_(1 << 20, 'q') {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0) std::abort();
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

 private:
  void Loop() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      close(c);
    }
  }
  void Serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(TotalBytes()) +
        "\r\nConnection: close\r\n\r\n";
    if (send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    int64_t left = TotalBytes();
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block_.size())));
      const ssize_t sent = send(c, block_.data(), n, MSG_NOSIGNAL);
      if (sent <= 0) return;
      left -= sent;
    }
  }

  std::string block_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

// A stream that keeps nothing, as /dev/null does.
class TNullStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    if (count <= 0) return 0;
    pos_ += count;
    size_ = std::max(size_, pos_);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_;
    if (base + offset < 0) return -1;
    pos_ = base + offset;
    return pos_;
  }
  int64_t GetSize() override { return size_; }

 private:
  int64_t pos_ = 0, size_ = 0;
};

std::map<std::string, double> g_best;  // bytes per second, best iteration

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, const std::string& name, double seconds, bool ok) {
  if (!ok) {
    state.SkipWithError("download failed");
    return;
  }
  state.SetIterationTime(seconds);
  g_best[name] = std::max(g_best[name], static_cast<double>(TotalBytes()) / seconds);
}

void BM_HttpClientQel(benchmark::State& state) {
  const std::string url = Server().Url();
  for (auto _ : state) {
    TNullStream sink;
    THttpClientQel client;
    client.HttpHdr().UpdateUrl(url);
    client.SetWriter(std::dynamic_pointer_cast<IRTPStreamWriter>(NewRtpStream(&sink, false)));
    client.Async = false;
    bool finished = false;
    client.OnDownloadFinish = [&](THttpClientQel&) { finished = true; };
    const auto t0 = std::chrono::steady_clock::now();
    const bool started = client.Start();
    while (started && !finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double s = Seconds(t0);
    Report(state, "download client", s, finished && client.DataWritten() == TotalBytes());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

void BM_CurlTool(benchmark::State& state) {
  std::string url = Server().Url();
  std::string curl = "curl", silent = "-s", out = "-o", null = "/dev/null";
  char* argv[] = {curl.data(), silent.data(), out.data(), null.data(), url.data(), nullptr};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Report(state, "curl -o /dev/null", Seconds(t0), ok);
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// The transport alone, its document data counted and dropped: the ceiling of
// everything the download client adds on top.
void BM_Transport(benchmark::State& state) {
  const std::string url = Server().Url();
  for (auto _ : state) {
    THttpTransport t;
    t.URL = url;
    int64_t got = 0;
    int error = -1;
    t.OnDocData = [&](const char*, size_t n) { got += static_cast<int64_t>(n); };
    t.OnRequestDone = [&](THttpRequest, int e) { error = e; };
    const auto t0 = std::chrono::steady_clock::now();
    t.Get();
    Report(state, "transport alone", Seconds(t0), error == 0 && got == TotalBytes());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

size_t Drop(char*, size_t size, size_t count, void* total) {
  *static_cast<int64_t*>(total) += static_cast<int64_t>(size * count);
  return size * count;
}

void BM_LibcurlEasy(benchmark::State& state) {
  const std::string url = Server().Url();
  for (auto _ : state) {
    CURL* e = curl_easy_init();
    int64_t got = 0;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Drop);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &got);
    const auto t0 = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(e);
    const double s = Seconds(t0);
    curl_easy_cleanup(e);
    Report(state, "libcurl easy", s, rc == CURLE_OK && got == TotalBytes());
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

BENCHMARK(BM_CurlTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(8);
BENCHMARK(BM_HttpClientQel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(8);
BENCHMARK(BM_Transport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(8);
BENCHMARK(BM_LibcurlEasy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(8);

void Summary() {
  const auto gbs = [](const std::string& k) { return g_best.count(k) ? g_best[k] / 1e9 : 0.0; };
  std::printf("\nBest iterations, %lld MiB over loopback:\n", static_cast<long long>(TotalBytes() >> 20));
  for (const char* name : {"curl -o /dev/null", "download client", "transport alone", "libcurl easy"})
    std::printf("  %-20s %6.2f GB/s\n", name, gbs(name));
  const double curl = gbs("curl -o /dev/null");
  std::printf("  download client / curl: %.2f\n", curl > 0 ? gbs("download client") / curl : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The programs take turns, so a machine busy with other work slows them
  // alike; the summary keeps each one's best run.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Summary();
  curl_global_cleanup();
  return 0;
}
