// Posting a 10 MiB report over loopback: the tool's upload (the form's text
// parts written around the archive, then the blocking post with its work
// events letting messages run)
// against curl -F posting the same fields and the same archive file to the
// same server, in the same run. The server is a plain sink on 127.0.0.1 that
// reads each request whole and answers "send_success".
//
// curl is timed twice: the wall time of the whole process (what a user of
// curl waits for) and curl's own transfer time (-w %{time_total}), which
// leaves out its start-up. After the benchmarks a summary prints the best
// time of each and the ratios.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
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
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/common_units.h"
#include "rtl/memory_stream.h"
#include "support_tool/report_upload.h"

extern char** environ;

namespace {

using namespace qel;
namespace fs = std::filesystem;

constexpr int64_t kArchiveSize = 10 * 1024 * 1024;

std::map<std::string, double> g_best;  // seconds, best iteration

void Record(const std::string& name, double seconds) {
  auto it = g_best.find(name);
  if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
}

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

fs::path ArchiveFile() {
  static const fs::path file = [] {
    const char* env = std::getenv("QEL_BENCH_DIR");
    const fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
    std::string dir = (base / "qel-bench-upload-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    const fs::path path = fs::path(dir) / "report.qelrep";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Archive().Memory()), kArchiveSize);
    return path;
  }();
  return file;
}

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
    Record("tool upload", s);
  }
  state.SetBytesProcessed(state.iterations() * kArchiveSize);
}

// curl -F with the same fields in the same order and the archive as the file part.
bool RunCurl(double& transfer_seconds) {
  const TUploadRequest r = Request();
  const std::string url = "http://127.0.0.1:" + std::to_string(Server().Port()) + kUploadPath;
  std::vector<std::string> args = {"curl", "-sS", "-o", "/dev/null", "-w", "%{time_total}", "-H", "Expect:"};
  // Field values of -F are taken literally with "--form-string".
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"Subject", "Support [" + r.lang_code + "]"},
                                                        {"Lang", r.lang_code},
                                                        {"Product", r.product},
                                                        {"Name", r.full_name},
                                                        {"Email", r.email},
                                                        {"RepVer", r.rep_ver},
                                                        {"OS", r.os},
                                                        {"CPU", r.cpu},
                                                        {"RAM", r.ram}}) {
    args.push_back("--form-string");
    args.push_back(name + "=" + value);
  }
  args.push_back("-F");
  args.push_back("userfile=@" + ArchiveFile().string() + ";filename=report.qelrep;type=application/octet-stream");
  args.push_back("--form-string");
  args.push_back("Message=" + r.message);
  args.push_back(url);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return false;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  transfer_seconds = std::atof(text.c_str());
  return true;
}

void BM_CurlForm(benchmark::State& state) {
  ArchiveFile();
  for (auto _ : state) {
    double transfer = 0;
    bool ok = false;
    const double s = Seconds([&] { ok = RunCurl(transfer); });
    if (!ok) {
      state.SkipWithError("curl did not run");
      return;
    }
    state.SetIterationTime(s);
    Record("curl -F (process)", s);
    Record("curl -F (transfer)", transfer);
  }
  state.SetBytesProcessed(state.iterations() * kArchiveSize);
}

BENCHMARK(BM_ToolUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurlForm)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  qel::TUnitsScope units(qel::CommonUnits());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best.count("tool upload") && g_best.count("curl -F (process)")) {
    const double tool = g_best["tool upload"];
    std::printf("\nbest times for a 10 MiB report over loopback:\n");
    for (const auto& [name, s] : g_best) std::printf("  %-20s %8.2f ms\n", name.c_str(), s * 1000);
    std::printf("  tool / curl -F (process):  %.2f\n", tool / g_best["curl -F (process)"]);
    std::printf("  tool / curl -F (transfer): %.2f\n", tool / g_best["curl -F (transfer)"]);
  }
  if (!ArchiveFile().empty()) fs::remove_all(ArchiveFile().parent_path());
  return 0;
}
