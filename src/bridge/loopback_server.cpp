#include "bridge/loopback_server.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include "bridge/assets.h"

namespace tollivan::bridge {

namespace {

// Requests run on a pool of their own threads: a page holds one event stream open for
// good, and a slow call (an installation takes minutes) must never delay a status poll.
constexpr std::size_t kRequestThreads = 64;

bool sameSecret(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() &&
         CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

std::string answerCallBody(const OperationTable& operations, const std::string& body) {
  const Json request = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  const Json answer = request.is_discarded()
                          ? Json{{"id", nullptr}, {"ok", false}, {"error", "a call must be JSON"}}
                          : operations.call(request);
  return encodeJson(answer);
}

LoopbackServer::LoopbackServer(const OperationTable& operations, EventStream& events,
                               std::string token)
    : operations_(operations),
      events_(events),
      token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  // Only SO_REUSEADDR: with SO_REUSEPORT another local program could bind the same port
  // and receive a share of the page's requests, token included.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!hostAllowed(req.get_header_value("Host"), req.get_header_value("Origin"))) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post("/bridge/call", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string bearer = "Bearer ";
    const std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with(bearer) || !sameSecret(auth.substr(bearer.size()), token_)) {
      res.status = 401;
      res.set_content("unauthorized", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(answerCallBody(operations_, req.body), "application/json");
  });

  server_->Get("/bridge/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!sameSecret(req.get_param_value("token"), token_)) {
      res.status = 401;
      res.set_content("unauthorized", "text/plain");
      return;
    }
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

  server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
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
}

Result<int> LoopbackServer::bind(int port) {
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail("listen 127.0.0.1:" + std::to_string(port) + ": cannot bind");
  port_ = bound;
  return bound;
}

void LoopbackServer::run() {
  if (port_ > 0) server_->listen_after_bind();
}

void LoopbackServer::stop() {
  events_.closeAll();
  server_->stop();
}

bool LoopbackServer::hostAllowed(const std::string& host, const std::string& origin) const {
  const std::string port = std::to_string(port_);
  const bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
  const bool originOk = origin.empty() || origin == "http://127.0.0.1:" + port ||
                        origin == "http://localhost:" + port;
  return hostOk && originOk;
}

}  // namespace tollivan::bridge
