// Downloads over loopback from a small local server that keeps its
// connections alive, like with like: every side is in this process, asks
// the same server and hands every byte to the same sink (a stream that
// keeps nothing, as /dev/null does), in two shapes:
// - one large file (1 GiB by default) fetched by the download client
//   (transport, RTP stream, size checks), by the transport alone, and by
//   in-process libcurl, its write callback writing into the sink, reading
//   into a buffer of the transport's size and sending the download client's
//   request (its header lines and time-outs); the curl tool writing to
//   /dev/null is shown beside them as a program a user would run. Wall time
//   and the processor time of the downloading thread are compared;
// - 200 small files of 4 KiB one after the other, each by a download client
//   of its own (as every product's version check has its own), against
//   libcurl with one easy handle reused for all of them; both keep their
//   connection. The process (client and server threads) is pinned to one
//   processor for these, the first one it may use (taskset chooses it).
// The programs take turns (random interleaving); the ratio lines compare
// the medians of our side and libcurl's, with the first and third quartile
// of the repetitions in brackets.
//
// QEL_BENCH_MIB sets the large file's size in MiB (1024 by default).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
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
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/common_units.h"
#include "components/http_transport.h"
#include "rtl/stream.h"
#include "web/http_client_qel.h"
#include "web/http_header.h"
#include "web/rtp_stream.h"
#include "ratio_reporter.h"

extern char** environ;

namespace {

using namespace qel;

constexpr int kSmallFiles = 200;
constexpr int64_t kSmallSize = 4096;

int64_t LargeSize() {
  static const int64_t total = [] {
    const char* mib = std::getenv("QEL_BENCH_MIB");
    const long long n = mib ? std::atoll(mib) : 0;
    return (n > 0 ? n : 1024) * 1024 * 1024;
  }();
  return total;
}

// Answers "/large.bin" with LargeSize() bytes and anything else with
// kSmallSize bytes, each with its Content-Length, and keeps every connection
// for the next request as an HTTP/1.1 server does. One thread per connection.
class KeepAliveServer {
 public:
  KeepAliveServer() : block_(1 << 20, 'q') {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~KeepAliveServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& c : connections_) {
      shutdown(c.fd, SHUT_RDWR);
      c.thread.join();
      close(c.fd);
    }
    close(fd_);
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Connections() const { return accepted_.load(); }

 private:
  struct Connection {
    int fd;
    std::thread thread;
  };
  void Loop() {
    while (!stop_) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back({c, std::thread([this, c] { Serve(c); })});
    }
  }
  void Serve(int c) {
    std::string request;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = request.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
      }
      const bool large = request.compare(0, 15, "GET /large.bin ") == 0;
      request.erase(0, end + 4);
      const int64_t size = large ? LargeSize() : kSmallSize;
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) +
          "\r\n\r\n";
      // The small answers go out in one piece, as a real server sends them.
      std::string first = head + block_.substr(0, static_cast<size_t>(std::min<int64_t>(size, 65536)));
      if (send(c, first.data(), first.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(first.size())) return;
      int64_t left = size - static_cast<int64_t>(first.size() - head.size());
      while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block_.size())));
        const ssize_t sent = send(c, block_.data(), n, MSG_NOSIGNAL);
        if (sent <= 0) return;
        left -= sent;
      }
    }
  }

  std::string block_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
};

KeepAliveServer& Server() {
  static KeepAliveServer server;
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

TNullStream& Sink() {
  static TNullStream sink;
  return sink;
}

// Pins every thread of the process to one processor for its life: the
// first one the process may use. The threads' masks are put back after.
class TOneProcessor {
 public:
  TOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &allowed)) {
        cpu_ = c;
        break;
      }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* e = readdir(tasks)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      cpu_set_t before;
      if (tid <= 0 || sched_getaffinity(tid, sizeof before, &before) != 0) continue;
      if (sched_setaffinity(tid, sizeof one, &one) == 0) saved_.push_back({tid, before});
    }
    closedir(tasks);
  }
  ~TOneProcessor() {
    for (auto& [tid, mask] : saved_) sched_setaffinity(tid, sizeof mask, &mask);
  }
  TOneProcessor(const TOneProcessor&) = delete;
  TOneProcessor& operator=(const TOneProcessor&) = delete;
  static int Chosen() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed)) return c;
    return -1;
  }

 private:
  int cpu_ = 0;
  std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, double seconds, bool ok) {
  if (!ok) {
    state.SkipWithError("download failed");
    return;
  }
  state.SetIterationTime(seconds);
}

// One download by a client of its own into the sink; true when it
// finished with every byte.
bool ClientDownload(const std::string& url, int64_t size) {
  THttpClientQel client;
  client.HttpHdr().UpdateUrl(url);
  Sink().SetPosition(0);
  client.SetWriter(std::dynamic_pointer_cast<IRTPStreamWriter>(NewRtpStream(&Sink(), false)));
  client.Async = false;
  bool finished = false;
  client.OnDownloadFinish = [&](THttpClientQel&) { finished = true; };
  const bool started = client.Start();
  while (started && !finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return finished && client.DataWritten() == size;
}

bool TransportDownload(const std::string& url, int64_t size) {
  THttpTransport t;
  t.URL = url;
  int64_t got = 0;
  int error = -1;
  t.OnDocData = [&](const char* data, size_t n) {
    got += static_cast<int64_t>(n);
    Sink().Write(data, static_cast<int32_t>(n));
  };
  t.OnRequestDone = [&](THttpRequest, int e) { error = e; };
  t.Get();
  return error == 0 && got == size;
}

size_t Drop(char* data, size_t size, size_t count, void* total) {
  *static_cast<int64_t*>(total) += static_cast<int64_t>(size * count);
  Sink().Write(data, static_cast<int32_t>(size * count));
  return size * count;
}

// What the download client puts into its requests beyond a plain GET: its
// header lines and its time-outs, so that libcurl sends the same request
// and watches it the same way.
struct TClientRequest {
  curl_slist* headers = nullptr;
  std::string agent;
  long timeout_ms = 0;
  TClientRequest() {
    THttpClientQel client;
    const THttpOUT& out = client.HttpHdr().HttpOUT();
    agent = out.UserAgent;
    if (client.HttpCliBase().NoCache) {
      headers = curl_slist_append(headers, "Pragma: no-cache");
      headers = curl_slist_append(headers, "Cache-Control: no-cache");
    }
    headers = curl_slist_append(headers, ("Accept: " + out.Accept).c_str());
    timeout_ms = (client.TimeoutSecond + 5) * 1000L;
  }
  ~TClientRequest() { curl_slist_free_all(headers); }
  TClientRequest(const TClientRequest&) = delete;
  TClientRequest& operator=(const TClientRequest&) = delete;
};

const TClientRequest& ClientRequest() {
  static const TClientRequest request;
  return request;
}

// An easy handle set up as the transport sets its own for the download
// client's GET.
CURL* NewEasy(int64_t* got) {
  const TClientRequest& request = ClientRequest();
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Drop);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, got);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kHttpReceiveBufferBytes);  // the transport's own
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, request.headers);
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.timeout_ms);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, (request.timeout_ms + 999) / 1000);
  return e;
}

// files downloads of path, one after the other, each by download, timed as
// one iteration.
template <typename Download>
void Downloads(benchmark::State& state, const char* path, int64_t size, int files, Download download) {
  const std::string url = Server().Url(path);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < files && ok; ++i) ok = download(url, size);
    Report(state, Seconds(t0), ok);
  }
}

// ---- one large file ----

void BM_Large_DownloadClient(benchmark::State& state) {
  Downloads(state, "/large.bin", LargeSize(), 1, ClientDownload);
  state.SetBytesProcessed(state.iterations() * LargeSize());
}

// The transport alone, its document data counted and dropped: the ceiling of
// everything the download client adds on top.
void BM_Large_Transport(benchmark::State& state) {
  Downloads(state, "/large.bin", LargeSize(), 1, TransportDownload);
  state.SetBytesProcessed(state.iterations() * LargeSize());
}

// files downloads of path by libcurl with one easy handle, which keeps its
// connection from one to the next.
void LibcurlDownloads(benchmark::State& state, const char* path, int64_t size, int files) {
  const std::string url = Server().Url(path);
  for (auto _ : state) {
    int64_t got = 0;
    CURL* e = NewEasy(&got);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < files && ok; ++i) ok = curl_easy_perform(e) == CURLE_OK;
    const double s = Seconds(t0);
    curl_easy_cleanup(e);
    Report(state, s, ok && got == files * size);
  }
}

void BM_Large_Libcurl(benchmark::State& state) {
  LibcurlDownloads(state, "/large.bin", LargeSize(), 1);
  state.SetBytesProcessed(state.iterations() * LargeSize());
}

void BM_Large_CurlTool(benchmark::State& state) {
  std::string url = Server().Url("/large.bin");
  std::string curl = "curl", silent = "-s", out = "-o", null = "/dev/null";
  char* argv[] = {curl.data(), silent.data(), out.data(), null.data(), url.data(), nullptr};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Report(state, Seconds(t0), ok);
  }
  state.SetBytesProcessed(state.iterations() * LargeSize());
}

// ---- many small files ----

// On one processor, which the server's threads share.
void BM_Small_DownloadClient(benchmark::State& state) {
  const TOneProcessor pinned;
  Downloads(state, "/small.bin", kSmallSize, kSmallFiles, ClientDownload);
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_Small_Transport(benchmark::State& state) {
  const TOneProcessor pinned;
  Downloads(state, "/small.bin", kSmallSize, kSmallFiles, TransportDownload);
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_Small_LibcurlReusedHandle(benchmark::State& state) {
  const TOneProcessor pinned;
  LibcurlDownloads(state, "/small.bin", kSmallSize, kSmallFiles);
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

#define QEL_HTTP_BENCH(fn, reps)      \
  BENCHMARK(fn)                       \
      ->UseManualTime()               \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(reps)             \
      ->Apply(qel::bench::TRatioReporter::AddSpread)
QEL_HTTP_BENCH(BM_Large_DownloadClient, 8);
QEL_HTTP_BENCH(BM_Large_Transport, 8);
QEL_HTTP_BENCH(BM_Large_Libcurl, 8);
QEL_HTTP_BENCH(BM_Large_CurlTool, 8);
QEL_HTTP_BENCH(BM_Small_DownloadClient, 15);
QEL_HTTP_BENCH(BM_Small_Transport, 15);
QEL_HTTP_BENCH(BM_Small_LibcurlReusedHandle, 15);

// The name Google Benchmark gives the aggregates of fn.
std::string RunName(const char* fn, int reps) {
  return std::string(fn) + "/iterations:1/repeats:" + std::to_string(reps) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!qel::bench::InitializeInterleaved(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "wall time, ours over in-process libcurl's on the same server into the same sink (medians [quartiles])",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  reporter.AddPair(RunName("BM_Large_DownloadClient", 8), RunName("BM_Large_Libcurl", 8));
  reporter.AddPair(RunName("BM_Large_Transport", 8), RunName("BM_Large_Libcurl", 8));
  reporter.AddPair(RunName("BM_Large_DownloadClient", 8), RunName("BM_Large_CurlTool", 8));
  reporter.AddPair(RunName("BM_Small_DownloadClient", 15), RunName("BM_Small_LibcurlReusedHandle", 15));
  reporter.AddPair(RunName("BM_Small_Transport", 15), RunName("BM_Small_LibcurlReusedHandle", 15));
  reporter.AddCpuPair(RunName("BM_Large_DownloadClient", 8), RunName("BM_Large_Libcurl", 8));
  reporter.AddCpuPair(RunName("BM_Large_Transport", 8), RunName("BM_Large_Libcurl", 8));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf(
      "\nThe small files ran on processor %d alone (client and server); the processor time is the\n"
      "downloading thread's. Connections the server accepted: %d\n",
      TOneProcessor::Chosen(), Server().Connections());
  curl_global_cleanup();
  return 0;
}
