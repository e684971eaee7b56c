#include "components/http_multi.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include "components/http_curl.h"
#include "components/http_transfer.h"

namespace qel {

using namespace http_internal;

namespace {

// Each thread's multi. Kept beyond its last transport, so that the next
// request to a host finds the connection the last one left.
struct ThreadMulti {
  std::shared_ptr<THttpMulti> multi;
  bool released_with_app = false;  // a post routine of the application will release it
};
thread_local ThreadMulti t_multi;

// Runs as the application object is destroyed, on its thread: the multi's
// notifiers and timer must go while the event dispatcher still stands.
void ReleaseApplicationThreadMulti() {
  t_multi.multi.reset();
  t_multi.released_with_app = false;
}

}  // namespace

std::shared_ptr<THttpMulti> THttpMulti::ForThisThread() {
  if (!t_multi.multi) t_multi.multi = std::make_shared<THttpMulti>();
  const QCoreApplication* app = QCoreApplication::instance();
  if (!t_multi.released_with_app && app && app->thread() == QThread::currentThread()) {
    qAddPostRoutine(&ReleaseApplicationThreadMulti);
    t_multi.released_with_app = true;
  }
  return t_multi.multi;
}

THttpMulti::THttpMulti() {
  GlobalInit();
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
  // Often enough for a progress display that moves with the line and a
  // time-out within a tenth of a second.
  watch_timer_.setInterval(100);
  QObject::connect(&watch_timer_, &QTimer::timeout, &context_, [this] { WatchBodies(); });
  Make();
}

THttpMulti::~THttpMulti() {
  for (THttpTransfer* t : std::vector<THttpTransfer*>(transfers_)) Remove(*t);
  Drop();
  for (CURL* e : spare_easy_) curl_easy_cleanup(e);
}

CURL* THttpMulti::TakeEasy() {
  if (spare_easy_.empty()) return curl_easy_init();
  CURL* e = spare_easy_.back();
  spare_easy_.pop_back();
  return e;
}

void THttpMulti::GiveBackEasy(CURL* easy) {
  if (!easy) return;
  // Enough for the transports a program has alive at once; more would only
  // keep their buffers.
  constexpr size_t kMostSpare = 4;
  if (spare_easy_.size() >= kMostSpare) {
    curl_easy_cleanup(easy);
    return;
  }
  // Drops every option, so nothing points at the transfer that goes.
  curl_easy_reset(easy);
  spare_easy_.push_back(easy);
}

void THttpMulti::Make() {
  multi_ = curl_multi_init();
  if (!multi_) return;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &THttpMulti::SocketCallback);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &THttpMulti::TimerCallback);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

void THttpMulti::Drop() {
  if (multi_) curl_multi_cleanup(multi_);  // closes the kept connections
  multi_ = nullptr;
  while (!sockets_.empty()) DropNotifiers(sockets_.begin()->first);
  timer_.stop();
  watch_timer_.stop();
}

void THttpMulti::Configure(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &THttpMulti::OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &THttpMulti::CloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

// libcurl keeps these hooks with the connection, which may outlive the easy
// handle that made it: they point at the multi, which outlives its connections.
curl_socket_t THttpMulti::OpenSocket(void* userp, curlsocktype, curl_sockaddr* address) {
  auto* m = static_cast<THttpMulti*>(userp);
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  m->open_[fd] = ++m->sockets_opened_;
  if (address->socktype == SOCK_STREAM) {
    const int bytes = kHttpSendBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);  // a hint: the kernel's own size otherwise
  }
  return fd;
}

int THttpMulti::CloseSocket(void* userp, curl_socket_t fd) {
  auto* m = static_cast<THttpMulti*>(userp);
  m->DropNotifiers(fd);  // before the number can name another socket
  m->open_.erase(fd);
  return ::close(fd);
}

TSocketId THttpMulti::SocketOf(curl_socket_t fd) const {
  const auto it = open_.find(fd);
  return it == open_.end() ? TSocketId{} : TSocketId{fd, it->second};
}

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

}  // namespace

TSocketId THttpMulti::ConnectionOf(int local_port, int peer_port) const {
  for (const auto& [fd, serial] : open_) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && PortOf(local) == local_port &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 && PortOf(peer) == peer_port)
      return {fd, serial};
  }
  return {};
}

void THttpMulti::CloseConnectionOf(const TSocketId& socket) {
  const auto it = open_.find(socket.fd);
  // libcurl watches the sockets of running transfers only.
  const auto watch = sockets_.find(socket.fd);
  const bool idle = watch == sockets_.end() || !watch->second.watched;
  if (it != open_.end() && it->second == socket.serial && idle) ::shutdown(socket.fd, SHUT_RDWR);
}

THttpTransfer* THttpMulti::TlsTransfer(void* ssl_ctx) const {
  const auto it = tls_.find(ssl_ctx);
  return it == tls_.end() ? nullptr : it->second;
}

void THttpMulti::SetTlsTransfer(void* ssl_ctx, THttpTransfer* t) { tls_[ssl_ctx] = t; }

void THttpMulti::ForgetTls(THttpTransfer& t) {
  for (auto it = tls_.begin(); it != tls_.end();) it = it->second == &t ? tls_.erase(it) : std::next(it);
}

bool THttpMulti::Add(THttpTransfer& t) {
  if (!multi_ || curl_multi_add_handle(multi_, t.Easy()) != CURLM_OK) return false;
  transfers_.push_back(&t);
  if (t.WatchesItself() && !watch_timer_.isActive()) watch_timer_.start();
  return true;
}

void THttpMulti::WatchBodies() {
  // A handler may end or start any transfer, or destroy its transport.
  const std::shared_ptr<THttpMulti> self = shared_from_this();
  bool any = false;
  for (THttpTransfer* t : std::vector<THttpTransfer*>(transfers_)) {
    if (std::find(transfers_.begin(), transfers_.end(), t) == transfers_.end() || !t->WatchesItself()) continue;
    any = true;
    t->Watch();
  }
  if (!any) watch_timer_.stop();
}

void THttpMulti::Remove(THttpTransfer& t) {
  const auto it = std::find(transfers_.begin(), transfers_.end(), &t);
  if (it == transfers_.end()) return;
  transfers_.erase(it);
  if (multi_) curl_multi_remove_handle(multi_, t.Easy());
}

void THttpMulti::MarkPending(THttpTransfer& t) {
  if (std::find(pending_.begin(), pending_.end(), &t) == pending_.end()) pending_.push_back(&t);
}

void THttpMulti::Forget(THttpTransfer& t) {
  Remove(t);
  ForgetTls(t);
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &t), pending_.end());
}

int THttpMulti::SocketCallback(CURL*, curl_socket_t fd, int what, void* userp, void*) {
  auto* m = static_cast<THttpMulti*>(userp);
  // The notifiers stay while the socket is open: the next request on a
  // connection kept alive watches it again without making new ones.
  const auto set = [m, fd](QSocketNotifier*& n, QSocketNotifier::Type type, bool want, int flag) {
    if (want && !n) {
      n = new QSocketNotifier(fd, type, &m->context_);
      QObject::connect(n, &QSocketNotifier::activated, &m->context_, [m, fd, flag] { m->Activated(fd, flag); });
    }
    if (n && want) n->setEnabled(true);  // one no longer wanted goes off once it fires
  };
  Sockets& s = m->sockets_[fd];
  const bool remove = what == CURL_POLL_REMOVE;
  s.want_read = !remove && (what & CURL_POLL_IN);
  s.want_write = !remove && (what & CURL_POLL_OUT);
  set(s.read, QSocketNotifier::Read, s.want_read, CURL_CSELECT_IN);
  set(s.write, QSocketNotifier::Write, s.want_write, CURL_CSELECT_OUT);
  s.watched = !remove;
  return 0;
}

void THttpMulti::Activated(curl_socket_t fd, int flag) {
  const auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  Sockets& s = it->second;
  if (flag == CURL_CSELECT_IN ? s.want_read : s.want_write) {
    Action(fd, flag);
    return;
  }
  QSocketNotifier* n = flag == CURL_CSELECT_IN ? s.read : s.write;
  if (n) n->setEnabled(false);
}

void THttpMulti::DropNotifiers(curl_socket_t fd) {
  const auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  for (QSocketNotifier* n : {it->second.read, it->second.write}) {
    if (!n) continue;
    // It may be the notifier whose signal is being delivered.
    n->setEnabled(false);
    n->deleteLater();
  }
  sockets_.erase(it);
}

int THttpMulti::TimerCallback(CURLM*, long timeout_ms, void* userp) {
  auto* m = static_cast<THttpMulti*>(userp);
  m->step_due_now_ = timeout_ms == 0;
  if (timeout_ms < 0) {
    m->timer_.stop();
  } else {
    m->timer_.start(static_cast<int>(std::min<long>(timeout_ms, 1 << 30)));
  }
  return 0;
}

void THttpMulti::RunDueStep() {
  if (!step_due_now_ || !timer_.isActive()) return;
  timer_.stop();
  Action(CURL_SOCKET_TIMEOUT, 0);
}

void THttpMulti::Action(curl_socket_t fd, int flags) {
  if (!multi_) return;
  // A handler may destroy the last transport that holds the multi.
  const std::shared_ptr<THttpMulti> self = shared_from_this();
  // A download that rested until its data were delivered asks for its next
  // step at once: a few such steps run here without a turn of the event
  // loop (which still gets its turn after them), so a fast download reads
  // on while its last buffer is still in the cache.
  constexpr int kStepsInARow = 4;
  for (int step = 1;; ++step) {
    step_due_now_ = false;
    int running = 0;
    curl_multi_socket_action(multi_, fd, flags, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (THttpTransfer* t : transfers_) {
        if (t->Easy() == msg->easy_handle) {
          t->Finished(msg->data.result);
          break;
        }
      }
    }
    // A handler may end or start any transfer, or destroy its transport.
    while (!pending_.empty()) {
      THttpTransfer* t = pending_.front();
      pending_.erase(pending_.begin());
      t->Drain();
    }
    if (step == kStepsInARow || !step_due_now_ || !timer_.isActive()) return;  // the timer runs the next one
    timer_.stop();
    fd = CURL_SOCKET_TIMEOUT;
    flags = 0;
  }
}

}  // namespace qel
