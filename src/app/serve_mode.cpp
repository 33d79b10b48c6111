#include "app/serve_mode.h"

#include <iostream>
#include <memory>
#include <mutex>

#include "app/event_context.h"
#include "bridge/event_stream.h"
#include "bridge/loopback_server.h"
#include "common/random.h"
#include "platform/termination.h"

namespace tollivan {

int runServeMode(App& app, const bridge::OperationTable& operations, int port) {
  Result<std::string> token = randHex(32);
  if (!token) {
    std::cerr << "Error: " << token.error().text() << std::endl;
    return 1;
  }
  bridge::EventStream events;
  bridge::LoopbackServer server(operations, events, *token);
  Result<int> bound = server.bind(port);
  if (!bound) {
    std::cerr << "Error: " << bound.error().text() << std::endl;
    return 1;
  }
  // The request may come on its own thread after the server below is gone (a signal also
  // ends the accept loop on the main thread): it reaches the server only while it exists.
  struct Stopper {
    std::mutex lock;
    bridge::LoopbackServer* server = nullptr;
  };
  auto stopper = std::make_shared<Stopper>();
  stopper->server = &server;
  platform::onTerminationRequest([stopper] {
    std::lock_guard hold(stopper->lock);
    if (stopper->server != nullptr) stopper->server->stop();
  });

  app.startup(std::make_shared<EventContext>(EventContext::Hooks{
      .deliver = [&events](const std::string& event) { events.publish(event); },
      .quit = [&server] { server.stop(); },
  }));
  // The token travels in the fragment: it never reaches a server log or a Referer.
  std::cout << "tollivan: open http://127.0.0.1:" << *bound << "/#token=" << *token << std::endl;
  server.run();
  {
    std::lock_guard hold(stopper->lock);
    stopper->server = nullptr;
  }
  // Ending the program ends the server it started; Redis, MinIO and the database stay.
  (void)app.supervisor().StopServer();
  return 0;
}

}  // namespace tollivan
