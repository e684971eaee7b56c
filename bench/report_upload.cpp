// Posting a 10 MiB report over loopback, like with like: the tool's upload
// (the form's text parts written around the archive, then the blocking post
// with its work events letting messages run) against in-process libcurl
// posting the same fields in the same order and the same archive (a mime
// form, the archive read from memory by a callback, no "Expect:"), both to
// the same server in this process. The server is a plain sink on 127.0.0.1
// that reads each request whole and answers "send_success".
//
// The tool asks for a send buffer of 128 KiB on its connections (so that
// its time-outs and its progress follow what the server has received):
// libcurl is timed with the kernel's own send buffer and with the same
// 128 KiB. The programs take turns (random interleaving); the ratio lines
// compare the medians, with the first and third quartile of the
// repetitions in brackets, of wall time and of the posting thread's
// processor time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/common_units.h"
#include "components/http_transport.h"
#include "ratio_reporter.h"
#include "rtl/memory_stream.h"
#include "support_tool/report_upload.h"

namespace {

using namespace qel;

constexpr int64_t kArchiveSize = 10 * 1024 * 1024;
constexpr int kRepetitions = 30;

template <typename F>
double Seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads each request (header, then Content-Length bytes), answers
// "send_success" and closes the connection.
class SinkServer {
 public:
  SinkServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      std::perror("sink server");
      std::exit(1);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~SinkServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  int64_t LastBodySize() const { return last_body_.load(); }

 private:
  void Loop() {
    std::vector<char> buf(1 << 20);
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      int64_t body = 0, length = -1;
      while (true) {
        const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        if (length < 0) {
          head.append(buf.data(), static_cast<size_t>(n));
          const size_t end = head.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          length = 0;
          for (const char* key : {"Content-Length:", "content-length:"}) {
            const size_t at = head.find(key);
            if (at != std::string::npos && at < end) length = std::atoll(head.c_str() + at + std::strlen(key));
          }
          body = static_cast<int64_t>(head.size() - end - 4);
        } else {
          body += n;
        }
        if (body >= length) break;
      }
      last_body_ = body;
      static const char reply[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\nConnection: close\r\n\r\nsend_success";
      (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> last_body_{0};
  std::thread thread_;
};

SinkServer& Server() {
  static SinkServer server;
  return server;
}

TMemoryStream& Archive() {
  static const std::unique_ptr<TMemoryStream> archive = [] {
    auto a = std::make_unique<TMemoryStream>();
    std::mt19937_64 rng(42);  // a zip archive is as good as random to deflate and to the wire
    std::vector<uint64_t> block(kArchiveSize / 8);
    for (auto& v : block) v = rng();
    a->WriteBuffer(block.data(), static_cast<int32_t>(kArchiveSize));
    return a;
  }();
  return *archive;
}

TUploadRequest Request() {
  TUploadRequest r;
  r.lang_code = "En";
  r.product = "Qel Lumo Player | (1.0 - up to date)";
  r.full_name = "Bench Mark";
  r.email = "bench@example.com";
  r.rep_ver = "1.0.0.0";
  r.os = "Debian GNU/Linux 12 (bookworm)";
  r.cpu = "Bench CPU";
  r.ram = "16.00 GB";
  r.message = "The report of a benchmark.";
  return r;
}

std::string Url() { return "http://127.0.0.1:" + std::to_string(Server().Port()) + kUploadPath; }

void BM_ToolUpload(benchmark::State& state) {
  const std::string server = "http://127.0.0.1:" + std::to_string(Server().Port());
  TUploadSettings settings;
  TMemoryStream& archive = Archive();
  for (auto _ : state) {
    std::string reply;
    const double s = Seconds([&] {
      THttpPost http;
      ConfigureUploadClient(http, settings);
      TStatPost stat;
      stat.Init();
      // What the send window does with each work event, short of painting.
      http.OnWorkBegin = [&](TWorkMode, int64_t n) { stat.WorkCountMax = n; };
      http.OnWork = [&](TWorkMode, int64_t n) {
        stat.WorkCount = n;
        QCoreApplication::processEvents();
      };
      reply = PostReport(http, server, Request(), archive, stat);
    });
    if (!IsUploadSuccess(reply) || Server().LastBodySize() != TUploadBody(Request(), archive).Size()) {
      state.SkipWithError("the upload did not succeed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(state.iterations() * kArchiveSize);
}

// The archive for libcurl's read callback.
struct TArchiveReader {
  const char* data;
  int64_t size, at = 0;
};

size_t ReadArchive(char* buffer, size_t size, size_t count, void* arg) {
  auto* r = static_cast<TArchiveReader*>(arg);
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * count), r->size - r->at));
  std::memcpy(buffer, r->data + r->at, n);
  r->at += static_cast<int64_t>(n);
  return n;
}

int SeekArchive(void* arg, curl_off_t offset, int origin) {
  auto* r = static_cast<TArchiveReader*>(arg);
  if (origin != SEEK_SET || offset < 0 || offset > r->size) return CURL_SEEKFUNC_FAIL;
  r->at = offset;
  return CURL_SEEKFUNC_OK;
}

size_t KeepReply(char* data, size_t size, size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

int SmallSendBuffer(void*, curl_socket_t fd, curlsocktype) {
  const int bytes = kHttpSendBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  return CURL_SOCKOPT_OK;
}

// The same fields in the same order, the archive as the file part.
void LibcurlUpload(benchmark::State& state, bool small_send_buffer) {
  const TUploadRequest r = Request();
  const std::string url = Url();
  const std::vector<std::pair<std::string, std::string>> before = {{"Subject", "Support [" + r.lang_code + "]"},
                                                                   {"Lang", r.lang_code},
                                                                   {"Product", r.product},
                                                                   {"Name", r.full_name},
                                                                   {"Email", r.email},
                                                                   {"RepVer", r.rep_ver},
                                                                   {"OS", r.os},
                                                                   {"CPU", r.cpu},
                                                                   {"RAM", r.ram}};
  TMemoryStream& archive = Archive();
  for (auto _ : state) {
    std::string reply;
    bool ok = false;
    const double s = Seconds([&] {
      CURL* e = curl_easy_init();
      curl_mime* form = curl_mime_init(e);
      for (const auto& [name, value] : before) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.c_str(), value.size());
      }
      TArchiveReader reader{reinterpret_cast<const char*>(archive.Memory()), kArchiveSize};
      curl_mimepart* file = curl_mime_addpart(form);
      curl_mime_name(file, "userfile");
      curl_mime_filename(file, "report.qelrep");
      curl_mime_type(file, "application/octet-stream");
      curl_mime_data_cb(file, kArchiveSize, &ReadArchive, &SeekArchive, nullptr, &reader);
      curl_mimepart* message = curl_mime_addpart(form);
      curl_mime_name(message, "Message");
      curl_mime_data(message, r.message.c_str(), r.message.size());
      curl_slist* headers = curl_slist_append(nullptr, "Expect:");
      curl_easy_setopt(e, CURLOPT_URL, url.c_str());
      curl_easy_setopt(e, CURLOPT_MIMEPOST, form);
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(e, CURLOPT_USERAGENT, kUploadUserAgent);
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &KeepReply);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
      if (small_send_buffer) curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &SmallSendBuffer);
      ok = curl_easy_perform(e) == CURLE_OK;
      curl_slist_free_all(headers);
      curl_mime_free(form);
      curl_easy_cleanup(e);
    });
    if (!ok || !IsUploadSuccess(reply) || Server().LastBodySize() < kArchiveSize) {
      state.SkipWithError("the upload did not succeed");
      return;
    }
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(state.iterations() * kArchiveSize);
}

void BM_LibcurlMime(benchmark::State& state) { LibcurlUpload(state, false); }
void BM_LibcurlMimeSendBuffer128K(benchmark::State& state) { LibcurlUpload(state, true); }

#define QEL_UPLOAD_BENCH(fn)          \
  BENCHMARK(fn)                       \
      ->UseManualTime()               \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(kRepetitions)     \
      ->Apply(qel::bench::TRatioReporter::AddSpread)
QEL_UPLOAD_BENCH(BM_ToolUpload);
QEL_UPLOAD_BENCH(BM_LibcurlMime);
QEL_UPLOAD_BENCH(BM_LibcurlMimeSendBuffer128K);

// The name Google Benchmark gives the aggregates of fn.
std::string RunName(const char* fn) {
  return std::string(fn) + "/iterations:1/repeats:" + std::to_string(kRepetitions) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!qel::bench::InitializeInterleaved(argc, argv)) return 1;
  qel::bench::TRatioReporter reporter(
      "wall time of a 10 MiB report, ours over in-process libcurl's to the same server (medians [quartiles])",
      qel::bench::TRatioReporter::Ratio::OursOverReference);
  reporter.AddPair(RunName("BM_ToolUpload"), RunName("BM_LibcurlMime"));
  reporter.AddPair(RunName("BM_ToolUpload"), RunName("BM_LibcurlMimeSendBuffer128K"));
  reporter.AddCpuPair(RunName("BM_ToolUpload"), RunName("BM_LibcurlMime"));
  reporter.AddCpuPair(RunName("BM_ToolUpload"), RunName("BM_LibcurlMimeSendBuffer128K"));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nThe processor time is the posting thread's (the server's thread is left out).\n");
  curl_global_cleanup();
  return 0;
}
