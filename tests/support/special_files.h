#pragma once
// Special files for the tests of code that takes names from outside: a FIFO
// with a watchdog, and a listening UNIX socket.
//
// FifoWatch makes a FIFO and watches the code under test: a reader that
// still waits on it after the time limit is woken (the watchdog opens the
// other end, so the wait ends) and the watch reports that it had to, so a
// fault fails the test instead of hanging it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace qel::test {

class FifoWatch {
 public:
  explicit FifoWatch(std::string path, std::chrono::milliseconds limit = std::chrono::seconds(5))
      : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
      woke_ = true;
      // Both ends, again and again, until the code under test gives up its wait.
      while (!done_) {
        lock.unlock();
        for (int mode : {O_WRONLY, O_RDONLY}) {
          const int fd = ::open(path_.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
        lock.lock();
        cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
      }
    });
  }
  ~FifoWatch() { Stop(); }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool Made() const { return made_; }
  const std::string& Path() const { return path_; }
  // Ends the watch; true when the watchdog had to wake a waiting reader.
  bool Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    return woke_;
  }

 private:
  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool woke_ = false;
  std::thread watchdog_;
};

// A UNIX socket bound at path (listening); closed with the object.
class SocketFile {
 public:
  explicit SocketFile(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    made_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
  }
  ~SocketFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  bool Made() const { return made_; }

 private:
  int fd_ = -1;
  bool made_ = false;
};

}  // namespace qel::test
