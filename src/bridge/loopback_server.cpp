#include "bridge/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <thread>

#include "bridge/assets.h"
#include "bridge/call_answer.h"
#include "bridge/connection_stream.h"
#include "bridge/json.h"
#include "crypto/secure_memory.h"
#include "platform/loopback_socket.h"

namespace tollivan::bridge {

namespace loopback_socket = platform::loopback_socket;

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// The request being answered on this thread's connection: the checks tell the connection
// that its headers are in, and whether it must close once the answer is out (a refused
// request's body is never read, so nothing after it can be parsed).
struct Turn {
  std::function<void()> arrived;
  bool closeAfterAnswer = false;
};
thread_local Turn* currentTurn = nullptr;

HandlerResponse refuse(Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain");
  res.set_header("Connection", "close");
  if (currentTurn != nullptr) currentTurn->closeAfterAnswer = true;
  return HandlerResponse::Handled;
}

bool sameSecret(const std::string& given, const std::string& expected) {
  return crypto::equalInConstantTime(given, expected);
}

// What a request's headers say of its body.
enum class Body { Absent, Empty, Sized, Chunked, TooLarge, Unreadable };

Body declaredBody(const Request& req) {
  if (req.has_header("Transfer-Encoding")) {
    const std::string coding = req.get_header_value("Transfer-Encoding");
    const bool chunked = std::ranges::equal(coding, std::string_view("chunked"), {},
                                            [](unsigned char c) { return std::tolower(c); });
    return chunked ? Body::Chunked : Body::Unreadable;
  }
  if (!req.has_header("Content-Length")) return Body::Absent;
  const std::string text = req.get_header_value("Content-Length");
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (text.empty() || error == std::errc::result_out_of_range) {
    return text.empty() ? Body::Unreadable : Body::TooLarge;
  }
  if (error != std::errc() || end != text.data() + text.size()) return Body::Unreadable;
  if (length == 0) return Body::Empty;
  return length > LoopbackServer::kMaxBodyBytes ? Body::TooLarge : Body::Sized;
}

// A connection replayed from a buffer: it ends where the buffer does.
class MemoryChannel final : public ByteChannel {
 public:
  explicit MemoryChannel(std::string_view incoming) : incoming_(incoming) {}

  long receive(char* data, std::size_t size, Clock::time_point) override {
    const std::size_t n = std::min(size, incoming_.size());
    incoming_.copy(data, n);
    incoming_.remove_prefix(n);
    return static_cast<long>(n);
  }
  bool send(const char* data, std::size_t size, Clock::time_point) override {
    written_.append(data, size);
    return true;
  }
  bool readable(Clock::time_point) override { return true; }
  bool writable(Clock::time_point) override { return true; }
  void remoteAddress(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void localAddress(std::string& ip, int& port) const override { remoteAddress(ip, port); }
  int handle() const override { return -1; }

  std::string& written() { return written_; }

 private:
  std::string_view incoming_;
  std::string written_;
};

}  // namespace

// The HTTP library parses and routes; the server owns the sockets and hands the library
// one connection at a time, on a stream of its own.
class LoopbackServer::Http final : public httplib::Server {
 public:
  // Answers the connection's next request; false when the connection is over.
  bool answerOne(httplib::Stream& stream, bool& closeRequested) {
    return process_request(stream, /*close_connection=*/false, closeRequested, nullptr);
  }
  // The library ends event streams once its listening socket is gone.
  void listening(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
  std::chrono::milliseconds readTimeout() const {
    return std::chrono::seconds(read_timeout_sec_) +
           std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::microseconds(read_timeout_usec_));
  }
  std::chrono::milliseconds writeTimeout() const {
    return std::chrono::seconds(write_timeout_sec_) +
           std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::microseconds(write_timeout_usec_));
  }
};

LoopbackServer::LoopbackServer(const OperationTable& operations, EventStream& events,
                               std::string token)
    : operations_(operations),
      events_(events),
      token_(std::move(token)),
      http_(std::make_unique<Http>()) {
  http_->listening(false);

  // Runs once a request's headers are in, before the library reads any of its body.
  auto check = [this](const Request& req, Response& res) {
    if (currentTurn != nullptr) currentTurn->arrived();
    if (!hostAllowed(req.get_header_value("Host"), req.get_header_value("Origin"))) {
      return refuse(res, 403, "forbidden");
    }
    if (req.path == "/bridge/call") {
      const std::string bearer = "Bearer ";
      const std::string auth = req.get_header_value("Authorization");
      if (!auth.starts_with(bearer) || !sameSecret(auth.substr(bearer.size()), token_)) {
        return refuse(res, 401, "unauthorized");
      }
    }
    if (req.path == "/bridge/events" && !sameSecret(req.get_param_value("token"), token_)) {
      return refuse(res, 401, "unauthorized");
    }
    const bool call = req.method == "POST" && req.path == "/bridge/call";
    // The code itself is checked by the exchange's handler: a client asking to continue
    // passes these checks twice, and only one of them may spend it.
    const bool exchange = req.method == "POST" && req.path == "/bridge/exchange";
    // The library reads the body of any other method to its end, however long.
    if (!call && !exchange && req.method != "GET" && req.method != "HEAD") {
      return refuse(res, 405, "method not allowed");
    }
    switch (declaredBody(req)) {
      case Body::Unreadable:
        return refuse(res, 400, "bad request");
      case Body::TooLarge:
        return refuse(res, 413, "payload too large");
      case Body::Absent:
        // Without a length the library would read a POST's body until the peer closes.
        if (call || exchange) return refuse(res, 411, "length required");
        break;
      case Body::Sized:
      case Body::Chunked:
        if (!call) return refuse(res, 413, "payload too large");
        break;
      case Body::Empty:
        break;
    }
    return HandlerResponse::Unhandled;
  };
  http_->set_pre_routing_handler(check);
  // A client that asks before it sends its body (Expect: 100-continue) gets the same checks.
  http_->set_expect_100_continue_handler([check](const Request& req, Response& res) {
    return check(req, res) == HandlerResponse::Handled ? res.status : 100;
  });

  http_->Post("/bridge/call",
              [this](const Request&, Response& res, const httplib::ContentReader& read) {
                std::string body;
                bool tooLarge = false;
                // A chunked body has no length up front: it is cut off where it outgrows the limit.
                const bool whole = read([&](const char* data, std::size_t size) {
                  if (body.size() + size > kMaxBodyBytes) {
                    tooLarge = true;
                    return false;
                  }
                  body.append(data, size);
                  return true;
                });
                if (tooLarge) {
                  refuse(res, 413, "payload too large");
                  return;
                }
                if (!whole) {
                  refuse(res, 400, "bad request");
                  return;
                }
                res.set_header("Cache-Control", "no-store");
                res.set_content(answerCallText(operations_, body), "application/json");
              });

  http_->Post("/bridge/exchange", [this](const Request& req, Response& res) {
    if (!spendCode(req.get_header_value(kCodeHeader))) {
      refuse(res, 401, "unauthorized");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(encodeJson(Json{{"token", token_}}), "application/json");
  });

  http_->Get("/bridge/events", [this](const Request&, Response& res) {
    auto subscriber = events_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber](std::size_t, httplib::DataSink& sink) {
          const auto batch = subscriber->next(std::chrono::seconds(15));
          if (subscriber->closed()) return false;
          std::string chunk;
          // A comment line keeps idle connections from being timed out on the way.
          if (batch.empty()) chunk = ": keep-alive\n\n";
          for (const auto& event : batch) chunk.append("data: ").append(event).append("\n\n");
          return sink.write(chunk.data(), chunk.size());
        },
        [subscriber](bool) { subscriber->close(); });
  });

  http_->Get(R"(/.*)", [](const Request& req, Response& res) {
    const Asset* asset = findAsset(req.path);
    if (asset == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(asset->data.data(), asset->data.size(), std::string(asset->mimeType));
  });
}

LoopbackServer::~LoopbackServer() {
  stop();
  std::lock_guard lock(mu_);
  // Bound but never run: run() closes the listener otherwise.
  if (listener_ >= 0) loopback_socket::closeSocket(listener_);
  listener_ = -1;
}

Result<int> LoopbackServer::bind(int port) {
  auto listener = loopback_socket::listenOnLoopback(port);
  if (!listener) return listener.error();
  std::lock_guard lock(mu_);
  listener_ = listener->handle;
  port_ = listener->port;
  return port_;
}

void LoopbackServer::run() {
  int listener = -1;
  {
    std::lock_guard lock(mu_);
    if (listener_ < 0 || stopping_) return;
    listener = listener_;
  }
  http_->listening(true);
  for (;;) {
    const int handle = loopback_socket::acceptConnection(listener);
    if (handle == loopback_socket::kRetry) {
      // Out of descriptors, say: give the open connections a moment to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (handle < 0) break;
    const auto id = connections_.admit(handle, loopback_socket::shutdownSocket);
    if (!id) {
      loopback_socket::closeSocket(handle);
      continue;
    }
    try {
      std::thread([this, id = *id, handle] { serveSocket(id, handle); }).detach();
    } catch (const std::system_error&) {
      connections_.leave(*id, loopback_socket::closeSocket);
    }
  }
  connections_.waitUntilEmpty();
  std::lock_guard lock(mu_);
  loopback_socket::closeSocket(listener_);
  listener_ = -1;
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    if (listener_ >= 0) loopback_socket::shutdownSocket(listener_);
  }
  http_->listening(false);
  events_.closeAll();
  // A call being answered still gets its answer out; nothing more is read.
  connections_.closeAll(loopback_socket::stopReading);
}

void LoopbackServer::offerCode(std::string code) {
  std::lock_guard lock(mu_);
  crypto::wipe(code_.data(), code_.size());
  code_ = std::move(code);
}

bool LoopbackServer::spendCode(const std::string& given) {
  std::lock_guard lock(mu_);
  if (code_.empty() || !sameSecret(given, code_)) return false;
  crypto::wipe(code_.data(), code_.size());
  code_.clear();
  return true;
}

void LoopbackServer::serveSocket(ConnectionTable::Id id, int handle) {
  bool refused = false;
  {
    auto channel = loopback_socket::socketChannel(handle);
    ConnectionStream stream(*channel, http_->readTimeout(), http_->writeTimeout());
    refused = serveConnection(
        stream, [&] { connections_.awaitingHeaders(id); },
        [&] { connections_.headersArrived(id); });
  }
  if (!refused) {
    connections_.leave(id, loopback_socket::closeSocket);
    return;
  }
  // A refused sender still gets to read its status; meanwhile a newcomer may take its place
  // like a connection still waiting for its headers, so refusals cannot crowd out the page.
  connections_.awaitingHeaders(id);
  loopback_socket::finishRefusal(handle, kRefusalReadTime);
  connections_.leave(id, loopback_socket::closeSocket);
}

bool LoopbackServer::serveConnection(ConnectionStream& stream,
                                     const std::function<void()>& awaiting,
                                     const std::function<void()>& arrived) {
  for (;;) {
    awaiting();
    stream.awaitHeaders(ConnectionStream::Clock::now() + kHeaderTime);
    Turn turn{.arrived = [&] {
      stream.headersArrived();
      arrived();
    }};
    currentTurn = &turn;
    bool closeRequested = false;
    const bool answered = http_->answerOne(stream, closeRequested);
    currentTurn = nullptr;
    // A request the checks never saw was malformed: what follows it cannot be trusted.
    if (!answered || closeRequested || turn.closeAfterAnswer || !stream.headersComplete()) {
      return turn.closeAfterAnswer;
    }
  }
}

LoopbackServer::Replay LoopbackServer::replayConnection(std::string_view incoming) {
  MemoryChannel channel(incoming);
  ConnectionStream stream(channel, http_->readTimeout(), http_->writeTimeout());
  serveConnection(
      stream, [] {}, [] {});
  return Replay{.answered = std::move(channel.written()), .consumed = stream.consumed()};
}

bool LoopbackServer::hostAllowed(const std::string& host, const std::string& origin) const {
  const std::string port = std::to_string(port_);
  const bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
  const bool originOk = origin.empty() || origin == "http://127.0.0.1:" + port ||
                        origin == "http://localhost:" + port;
  return hostOk && originOk;
}

}  // namespace tollivan::bridge
