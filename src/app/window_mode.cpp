#include "app/window_mode.h"

#include <iostream>
#include <memory>
#include <thread>

#include "app/event_context.h"
#include "bridge/assets.h"
#include "bridge/call_answer.h"
#include "bridge/event_stream.h"
#include "bridge/loopback_server.h"
#include "common/ico.h"
#include "common/random.h"
#include "platform/desktop_shell.h"
#include "platform/environment.h"

namespace tollivan {

namespace {

// The tray's picture: the 64-pixel frame of the program's icon.
std::string trayIcon() {
  const bridge::Asset* ico = bridge::findAsset("/tollivan.ico");
  if (ico == nullptr) return "";
  for (const IcoFrame& frame : readIcoFrames(ico->data)) {
    if (frame.size == 64) return std::string(frame.png.data(), frame.png.size());
  }
  return "";
}

}  // namespace

int runWindowMode(App& app, const bridge::OperationTable& operations, const WindowOptions& options,
                  int argc, char** argv) {
  // TOLLIVAN_BRIDGE_TRACE=1 names each call on standard error, so that a test outside the
  // program can follow the page's calls.
  const bool trace = platform::getEnv("TOLLIVAN_BRIDGE_TRACE") == "1";
  platform::DesktopShellSetup setup;
  setup.page = options.page;
  setup.automation = options.automation;
  setup.loadFailedText = "대시보드 화면을 불러오지 못했습니다.";
  setup.reloadLabel = "다시 불러오기";
  setup.findPageFile = [](std::string_view path) -> std::optional<platform::PageFile> {
    const bridge::Asset* asset = bridge::findAsset(path);
    if (asset == nullptr) return std::nullopt;
    return platform::PageFile{asset->mimeType, asset->data};
  };
  setup.answerCall = [&operations, trace](const std::string& request) {
    if (trace) {
      const Json parsed = Json::parse(request, nullptr, /*allow_exceptions=*/false);
      std::cerr << "bridge: " << (parsed.is_object() ? parsed.value("method", "?") : "?")
                << std::endl;
    }
    return bridge::answerCallText(operations, request);
  };
  // Links, mail addresses and new windows go to OpenExternalURL as if the page had asked:
  // the dashboard, its lock and its timers stay in the window.
  setup.openOutside = [answer = setup.answerCall](const std::string& url) {
    (void)answer(encodeJson(
        Json{{"id", nullptr}, {"method", "OpenExternalURL"}, {"args", Json::array({url})}}));
  };
  // A shell whose window is a browser outside the program (Edge on Windows) has the page and
  // the bridge served on loopback, as --serve does, by a thread of its own; the page's events
  // then go to the event stream. Set before `started`, gone after `stopping`.
  struct Loopback {
    bridge::EventStream events;
    std::unique_ptr<bridge::LoopbackServer> server;
    int port = 0;
    std::jthread thread;
  };
  std::unique_ptr<Loopback> loopback;
  setup.servePageOnLoopback = [&operations, &loopback]() -> Status {
    Result<std::string> token = randHex(32);
    if (!token) return token.error();
    auto served = std::make_unique<Loopback>();
    served->server = std::make_unique<bridge::LoopbackServer>(operations, served->events, *token);
    Result<int> bound = served->server->bind(0);
    if (!bound) return bound.error();
    served->port = *bound;
    served->thread = std::jthread([server = served->server.get()] { server->run(); });
    loopback = std::move(served);
    return ok();
  };
  // The browser's command line is readable by the user's other programs, so it carries a
  // code that buys the token once, not the token: by the time another program reads it, the
  // page has spent it. It travels in the fragment, which never reaches a server log or a
  // Referer.
  setup.loopbackPageAddress = [&loopback]() -> Result<std::string> {
    if (!loopback) return fail("the page is not served on loopback");
    Result<std::string> code = randHex(32);
    if (!code) return code.error();
    const std::string address =
        "http://127.0.0.1:" + std::to_string(loopback->port) + "/#code=" + *code;
    loopback->server->offerCode(std::move(*code));
    return address;
  };
  // The context and the quitting thread end before the window they use does: the shell
  // calls `stopping` while its window still exists.
  std::shared_ptr<EventContext> context;
  std::jthread quitter;
  setup.started = [&app, &context, &loopback](platform::DesktopShell& shell) {
    bridge::EventStream* stream = loopback ? &loopback->events : nullptr;
    context = std::make_shared<EventContext>(EventContext::Hooks{
        .deliver =
            [&shell, stream](const std::string& event) {
              if (stream != nullptr) {
                stream->publish(event);
              } else {
                shell.deliver(event);
              }
            },
        .showWindow = [&shell] { shell.show(); },
        .quit = [&shell] { shell.quit(); },
        .chooseDirectory = [&shell](const std::string& title) { return shell.chooseFolder(title); },
    });
    app.attach(context, "");
  };
  // The server left running by an earlier run, the start at login and the update checks
  // wait for the page's first load rather than compete with it for the processor.
  setup.settled = [&app] { app.startBackgroundTasks(); };
  setup.stopping = [&app, &context, &quitter, &loopback] {
    if (quitter.joinable()) quitter.join();
    // The page's calls under way finish before the program's work ends.
    if (loopback) {
      loopback->server->stop();
      loopback->thread.join();
    }
    app.shutdown();
    if (context) context->close();
  };
  setup.trayId = "narveli-tollivan";
  setup.trayIconPng = trayIcon();
  setup.trayTitle = "narveli";
  setup.trayDescription = "narveli 서버 대시보드";
  setup.trayItems = {
      {"대시보드 열기", "숨겨진 대시보드 화면을 엽니다",
       [](platform::DesktopShell& shell) { shell.show(); }},
      {"완전 종료", "대시보드와 서버를 완전히 종료합니다",
       [&app, &quitter](platform::DesktopShell& shell) {
         if (quitter.joinable()) return;
         // The stop waits for processes and takes at least 300 ms: off the main thread, so
         // the window stays responsive, and the program ends once the server is gone.
         quitter = std::jthread([&app, &shell] {
           (void)app.supervisor().StopServer();
           shell.quit();
         });
       }},
  };
  setup.instanceId = "narveli-tollivan-unique-id";
  return platform::runDesktopShell(setup, argc, argv);
}

}  // namespace tollivan
