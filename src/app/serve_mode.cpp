#include "app/serve_mode.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include "app/event_context.h"
#include "bridge/event_stream.h"
#include "bridge/loopback_server.h"
#include "common/random.h"
#include "platform/app_dirs.h"
#include "platform/file_write.h"
#include "platform/instance_lock.h"
#include "platform/termination.h"

namespace tollivan {

int runServeMode(App& app, const bridge::OperationTable& operations, int port) {
  // One --serve run per user: a second start shows the first one's address and leaves it,
  // and its server, alone.
  const std::string& stateDir = app.stateDir();
  const std::string addressFile = (std::filesystem::path(stateDir) / "serve-address").string();
  std::unique_ptr<platform::InstanceLock> instance;
  if (platform::makePrivateDirectory(stateDir)) {
    instance = platform::InstanceLock::tryAcquire(
        (std::filesystem::path(stateDir) / "serve.lock").string());
    if (!instance) {
      auto address = readWholeFile(addressFile);
      if (address && !address->empty()) {
        std::cout << "tollivan: already running; open " << *address << std::endl;
      } else {
        std::cout << "tollivan: already running" << std::endl;
      }
      return 0;
    }
  }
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

  // Closed before the event stream and the server it points into go.
  auto context = std::make_shared<EventContext>(EventContext::Hooks{
      .deliver = [&events](const std::string& event) { events.publish(event); },
      .quit = [&server] { server.stop(); },
  });
  app.startup(context);
  // The token travels in the fragment: it never reaches a server log or a Referer.
  const std::string address = "http://127.0.0.1:" + std::to_string(*bound) + "/#token=" + *token;
  if (instance) (void)writeFileAtomically(addressFile, address, 0600);
  std::cout << "tollivan: open " << address << std::endl;
  server.run();
  {
    std::lock_guard hold(stopper->lock);
    stopper->server = nullptr;
  }
  // Nothing may publish into the event stream once it is gone.
  app.shutdown();
  context->close();
  // The backend server, Redis, MinIO and the database run on; the next start takes the
  // server up again.
  return 0;
}

}  // namespace tollivan
