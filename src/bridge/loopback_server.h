#pragma once

#include <memory>
#include <string>

#include "bridge/event_stream.h"
#include "bridge/operation_table.h"
#include "common/error.h"

namespace httplib {
class Server;
}

namespace tollivan::bridge {

// The answer body for a POST /bridge/call body that passed the token check; apart from the
// server so that the fuzz targets reach it without sockets.
std::string answerCallBody(const OperationTable& operations, const std::string& body);

// Serves the page and the bridge over HTTP on 127.0.0.1 only, for browsers and tests:
//   GET /...                 the page's files (no token)
//   POST /bridge/call        a call object; needs "Authorization: Bearer <token>"
//   GET /bridge/events       server-sent events; needs "?token=<token>"
// Requests whose Host or Origin is not this loopback address are refused, so that no
// web site the machine visits can reach the bridge through the browser.
class LoopbackServer {
 public:
  LoopbackServer(const OperationTable& operations, EventStream& events, std::string token);
  ~LoopbackServer();

  // Binds 127.0.0.1:`port` (0 picks a free port) and returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); returns at once if not bound.
  void run();
  void stop();

 private:
  bool hostAllowed(const std::string& host, const std::string& origin) const;

  const OperationTable& operations_;
  EventStream& events_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace tollivan::bridge
