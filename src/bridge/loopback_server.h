#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/connection_table.h"
#include "bridge/event_stream.h"
#include "bridge/operation_table.h"
#include "common/error.h"

namespace tollivan::bridge {

class ConnectionStream;

// Serves the page and the bridge over HTTP on 127.0.0.1 only, for browsers and tests:
//   GET /...                 the page's files (no token)
//   POST /bridge/call        a call object; needs "Authorization: Bearer <token>"
//   GET /bridge/events       server-sent events; needs "?token=<token>"
//   POST /bridge/exchange    answers {"token": <token>} once for the code offered last, in
//                            header kCodeHeader; no body
// Requests whose Host or Origin is not this loopback address are refused, so that no
// web site the machine visits can reach the bridge through the browser.
//
// Every local program can connect, token or not, so no connection may cost much: the
// address, the token and the body's size are checked before a byte of the body is read,
// and a refusal closes the connection; a body is at most kMaxBodyBytes; a request's
// headers must arrive within kHeaderTime; at most kMaxConnections are open at once.
class LoopbackServer {
 public:
  static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
  static constexpr std::size_t kMaxConnections = 32;
  static constexpr std::chrono::seconds kHeaderTime{5};
  // How long a refused request's sender has to read its answer before the connection closes.
  static constexpr std::chrono::seconds kRefusalReadTime{1};

  LoopbackServer(const OperationTable& operations, EventStream& events, std::string token);
  ~LoopbackServer();

  // Binds 127.0.0.1:`port` (0 picks a free port) and returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); returns at once if not bound. Returns once every connection is
  // over.
  void run();
  // Ends serving from any thread, a request's own included; does not wait.
  void stop();

  // Lets the page trade `code` for the token once, so that an address which others can read
  // (a browser's command line) need not hold the token. The code is spent by its exchange;
  // a newer code replaces one not yet spent.
  void offerCode(std::string code);
  static constexpr const char* kCodeHeader = "X-Bridge-Code";

  // What a connection was answered, and how many of its bytes the server read.
  struct Replay {
    std::string answered;
    std::size_t consumed = 0;
  };
  // Serves `incoming` as the bytes of one connection, without a socket, the way run()
  // serves a socket's: for the fuzz targets.
  Replay replayConnection(std::string_view incoming);

 private:
  class Http;

  void serveSocket(ConnectionTable::Id id, int handle);
  // Whether the connection ended on a refused request.
  bool serveConnection(ConnectionStream& stream, const std::function<void()>& awaiting,
                       const std::function<void()>& arrived);
  bool hostAllowed(const std::string& host, const std::string& origin) const;
  // Whether `given` is the code on offer; a match spends it.
  bool spendCode(const std::string& given);

  const OperationTable& operations_;
  EventStream& events_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<Http> http_;
  ConnectionTable connections_{kMaxConnections};
  std::mutex mu_;
  int listener_ = -1;      // guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  std::string code_;       // guarded by mu_; empty when none is on offer
};

}  // namespace tollivan::bridge
