#pragma once
// THttpClientBase: the library's HTTP and HTTPS client socket, the HTTP
// transport with what the download client needs on top: one start operation
// for GET and POST in blocking or asynchronous mode, a send buffer for POST
// data, tolerance of the "ICY" status line of streaming servers, a last-send
// time stamp, a check of the peer certificate after the handshake, and
// logging of TLS events and failures into a log group its owner hands it
// (nothing is logged while none is set).
//
// Thread rules: as the transport's: create, use and destroy on one thread
// with a Qt event loop (the GUI thread); every event arrives on it.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "log/log_interfaces.h"
#include "components/http_transport.h"
#include "rtl/memory_stream.h"
#include "rtl/string_list.h"

namespace qel {

class THttpClientBase : public THttpTransport {
 public:
  // A client with no-cache on, relocations followed, request version "1.1",
  // peer verification on, an owned memory stream as the send stream and its
  // own handlers on the TLS, state-change and exception events.
  THttpClientBase();
  ~THttpClientBase() override;

  // The body the next POST sends (when not empty it replaces what the send
  // stream holds).
  std::string Data;
  // Host name + upper-case SHA-1 of certificates accepted without the check
  // after the handshake.
  TStringList AcceptableHosts;

  // The mode of the current request: true for asynchronous.
  bool Async() const { return async_; }
  // The system tick count when the last request hop was sent; 0 before.
  uint32_t LastSendTick() const { return last_send_tick_; }

  // The log group, null unless set: the "socket" child made in the group
  // handed to SetLog.
  std::shared_ptr<ILogGroup> Log() const { return log_; }
  // With a group, makes a seeded child group named "socket" in it and logs
  // there; a null group changes nothing.
  void SetLog(const std::shared_ptr<ILogGroup>& group);

  // Starts a GET or POST of URL (POST sends a_data when it is not empty,
  // else what the send stream holds), asynchronously when a_async, else
  // blocking until request-done. An open request is aborted first, with a
  // warning. False, with the reason logged, when nothing was started (any
  // other method, a URL that cannot be requested, a failure on the way).
  bool Start(THttpRequest h_request, const std::string& a_data, bool a_async);
  // Ends the current request (in blocking mode the kept connection is closed
  // first); true, or false with the exception logged.
  bool Stop();

  // Adds text as an event of kind to Log; true when logged.
  bool LogMsg(Tlog_kind kind, std::string_view text);
  // Adds the exception with the context text to Log; true when logged.
  bool LogException(std::string_view context, const std::exception& e);

 protected:
  void HeaderLineStep(const std::string& line) override;
  void SendRequestStep() override;
  void CookieStep(const std::string& cookie) override;

 private:
  bool PrepareASync();
  void DoStateChange(THttpState state);
  void DoSslVerifyPeer(const THttpVerifyInfo& info);
  void DoSslHandshakeDone(const THttpHandshakeInfo& info);

  std::shared_ptr<ILogGroup> log_;
  std::shared_ptr<TMemoryStream> send_stream_;
  bool async_ = true;
  uint32_t last_send_tick_ = 0;
};

}  // namespace qel
