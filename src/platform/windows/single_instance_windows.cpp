#include <windows.h>

#include <sddl.h>

#include <memory>
#include <thread>

#include "platform/single_instance.h"
#include "platform/windows/instance_pipe.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

// The lock is a named mutex of the user's login session, Local\<id>; the instance holding it
// also listens on a named pipe that only this user can open, on this machine. A second start
// finds the mutex taken, writes "show" into the pipe and leaves. The mutex goes with the
// process that holds it, however it ends, so a killed instance leaves nothing behind.

namespace tollivan::platform {

namespace {

using windows::UniqueHandle;

std::wstring userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  const UniqueHandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto buffer = std::make_unique<char[]>(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return L"";
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return L"";
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Waits for an overlapped operation on `handle` to finish, or for `stop`. False when it was
// stopped or failed; the operation is then cancelled and over.
bool finish(HANDLE handle, OVERLAPPED& operation, HANDLE stop, DWORD& transferred) {
  const HANDLE events[2] = {operation.hEvent, stop};
  // A client that connects and never writes would hold the only pipe: it gets two seconds.
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, 2000);
  if (woken != WAIT_OBJECT_0) CancelIoEx(handle, &operation);
  const bool done = GetOverlappedResult(handle, &operation, &transferred, TRUE);
  return woken == WAIT_OBJECT_0 && done;
}

class PipeInstance final : public SingleInstance {
 public:
  PipeInstance(UniqueHandle mutex, UniqueHandle pipe, std::function<void()> onSecondStart)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        onSecondStart_(std::move(onSecondStart)) {
    if (pipe_ && stop_) listener_ = std::thread([this] { serve(); });
  }
  ~PipeInstance() override {
    if (stop_) SetEvent(stop_.get());
    if (listener_.joinable()) listener_.join();
  }

 private:
  void serve() {
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return;
    for (;;) {
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      OVERLAPPED operation{};
      operation.hEvent = event.get();
      ResetEvent(event.get());
      DWORD transferred = 0;
      bool connected = ConnectNamedPipe(pipe_.get(), &operation);
      if (!connected) {
        const DWORD error = GetLastError();
        // ERROR_NO_DATA: the client came, wrote and left before the wait began; what it
        // wrote is still there to read.
        if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
          connected = true;
        } else if (error == ERROR_IO_PENDING) {
          connected = finish(pipe_.get(), operation, stop_.get(), transferred);
          if (!connected && WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
          // Waiting for a client is no reason to give up: only a stop ends the wait.
          if (!connected) continue;
        } else {
          return;
        }
      }
      if (connected) {
        char buffer[16] = {};
        operation = {};
        operation.hEvent = event.get();
        ResetEvent(event.get());
        DWORD read = 0;
        const bool done = ReadFile(pipe_.get(), buffer, sizeof buffer - 1, &read, &operation) ||
                          (GetLastError() == ERROR_IO_PENDING &&
                           finish(pipe_.get(), operation, stop_.get(), read));
        if (done && read >= 4 && std::string_view(buffer, 4) == "show") onSecondStart_();
      }
      DisconnectNamedPipe(pipe_.get());
    }
  }

  UniqueHandle mutex_;
  UniqueHandle pipe_;
  UniqueHandle stop_;
  std::function<void()> onSecondStart_;
  std::thread listener_;
};

UniqueHandle makePipe(const std::wstring& name) {
  if (name.empty()) return UniqueHandle();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          windows::instancePipeSecurity().c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return UniqueHandle();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // The first instance of the name, or none: a pipe someone else made first is not ours.
  UniqueHandle pipe(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64, 0,
      &attributes));
  LocalFree(descriptor);
  return pipe;
}

// Asks the running instance to show itself. It may hold the mutex a moment before its pipe
// is there, and serves one start at a time: both are waited out for a few seconds.
void askRunningInstance(const std::wstring& name) {
  if (name.empty()) return;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const UniqueHandle pipe(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      // This start has the foreground (the user just started it): the running instance may
      // bring its window to the front.
      ULONG running = 0;
      if (GetNamedPipeServerProcessId(pipe.get(), &running)) AllowSetForegroundWindow(running);
      DWORD written = 0;
      WriteFile(pipe.get(), "show\n", 5, &written, nullptr);
      return;
    }
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 2000);
    } else {
      Sleep(100);
    }
  }
}

}  // namespace

namespace windows {

std::wstring instancePipeName(const std::string& id) {
  const std::wstring sid = userSid();
  if (sid.empty()) return L"";
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + widen(id) + L"-" + sid + L"-" + std::to_wstring(session);
}

std::wstring instancePipeSecurity() {
  // Protected (no inherited entries), one entry: full access for the user's SID.
  return L"D:P(A;;GA;;;" + userSid() + L")";
}

}  // namespace windows

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& id,
                                                        std::function<void()> onSecondStart) {
  const std::wstring mutexName = L"Local\\" + windows::widen(id);
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  // No lock can be had: run rather than refuse to start.
  if (!mutex) return std::make_unique<SingleInstance>();
  const bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
  const std::wstring pipeName = windows::instancePipeName(id);
  if (taken) {
    askRunningInstance(pipeName);
    return nullptr;
  }
  return std::make_unique<PipeInstance>(std::move(mutex), makePipe(pipeName),
                                        std::move(onSecondStart));
}

}  // namespace tollivan::platform
