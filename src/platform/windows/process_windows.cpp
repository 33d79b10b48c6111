#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "platform/windows/proc_tree_windows.h"
#include "platform/windows/process_facts.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

using windows::UniqueHandle;

std::string lastErrorText() {
  return windows::systemErrorText(GetLastError());
}

// The read end of an output pipe. A read under way keeps the handle open even when another
// thread closes the pipe: closing it beneath a blocked read would free the handle's value for
// the next handle opened anywhere in the program, and the read would go on with a stranger's.
class HandlePipe final : public Pipe {
 public:
  explicit HandlePipe(UniqueHandle handle) : handle_(handle.release()) {}
  ~HandlePipe() override { close(); }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    HANDLE handle;
    {
      std::lock_guard lock(mu_);
      if (closed_) return fail("read: file already closed");
      ++readers_;
      handle = handle_;
    }
    DWORD count = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const bool read = ReadFile(handle, buffer, asked, &count, nullptr);
    const DWORD error = GetLastError();
    {
      std::lock_guard lock(mu_);
      --readers_;
      closeIfIdle();
    }
    // The writer's end closed: the end of the stream, as on any pipe.
    if (!read && error == ERROR_BROKEN_PIPE) return std::size_t{0};
    if (!read) return fail("read: " + windows::systemErrorText(error));
    return static_cast<std::size_t>(count);
  }

  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    closeIfIdle();
  }

 private:
  void closeIfIdle() {
    if (closed_ && readers_ == 0 && handle_ != nullptr) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

  std::mutex mu_;
  HANDLE handle_;        // guarded by mu_
  int readers_ = 0;      // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

Status statusOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return fail("wait: " + lastErrorText());
  if (code == 0) return ok();
  return fail(fmt::format("exit status {}", code));
}

class WindowsProcess final : public Process {
 public:
  // `killOnClose`: the job ends the tree when its last handle closes, so a released process
  // must first be let go of by the job.
  WindowsProcess(DWORD pid, UniqueHandle process, UniqueHandle job, bool killOnClose,
                 std::unique_ptr<HandlePipe> out, std::unique_ptr<HandlePipe> err)
      : pid_(pid),
        process_(std::move(process)),
        job_(std::move(job)),
        killOnClose_(killOnClose),
        out_(std::move(out)),
        err_(std::move(err)) {}

  // A server left running would keep its port: its owner has let go of it, so it is ended,
  // unless it was released to run on.
  ~WindowsProcess() override {
    bool waited;
    bool released;
    {
      std::lock_guard lock(mu_);
      waited = waitCalled_;
      released = released_;
    }
    if (released) {
      if (job_ && killOnClose_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits,
                                sizeof limits);
      }
    } else if (!waited) {
      killTree();
      (void)wait();
    }
  }

  int pid() const override { return static_cast<int>(pid_); }
  Pipe* out() override { return out_.get(); }
  Pipe* err() override { return err_.get(); }

  Status wait() override {
    if (!claimWait()) return fail("exec: Wait was already called");
    if (WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
      const std::string text = lastErrorText();
      std::lock_guard lock(mu_);
      ended_ = true;
      return fail("wait: " + text);
    }
    return collect();
  }

  std::optional<Status> waitUntilStopped(std::stop_token stop) override {
    if (!claimWait()) return fail("exec: Wait was already called");
    const UniqueHandle stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopped) return fail("wait: " + lastErrorText());
    std::stop_callback onStop(stop, [&stopped] { SetEvent(stopped.get()); });
    const HANDLE handles[2] = {process_.get(), stopped.get()};
    const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return collect();
    if (woken == WAIT_OBJECT_0 + 1) return std::nullopt;
    return fail("wait: " + lastErrorText());
  }

  void killTree() override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (job_) TerminateJobObject(job_.get(), 1);
    // A process taken up without its job: its tree is found by the parents' ids.
    if (!job_) windows::killProcessTree(pid_);
    TerminateProcess(process_.get(), 1);
  }

  // Windows has no request to end that a program without a window or a console of the
  // caller's receives, so the tree is ended by force at once, as taskkill /F would.
  void terminateTree(std::chrono::milliseconds) override {
    killTree();
    // The process is gone once the handle is signalled; its waiter collects it within moments.
    WaitForSingleObject(process_.get(), 1000);
    for (int i = 0; i < 50; ++i) {
      {
        std::lock_guard lock(mu_);
        if (ended_ || !waitCalled_) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void release() override {
    std::lock_guard lock(mu_);
    released_ = true;
  }

 private:
  bool claimWait() {
    std::lock_guard lock(mu_);
    if (waitCalled_) return false;
    waitCalled_ = true;
    return true;
  }

  Status collect() {
    std::lock_guard lock(mu_);
    ended_ = true;
    return statusOf(process_.get());
  }

  const DWORD pid_;
  const UniqueHandle process_;
  const UniqueHandle job_;
  const bool killOnClose_;
  std::unique_ptr<HandlePipe> out_;
  std::unique_ptr<HandlePipe> err_;
  std::mutex mu_;
  bool waitCalled_ = false;  // guarded by mu_
  bool ended_ = false;       // guarded by mu_
  bool released_ = false;    // guarded by mu_
};

// Handles the child inherits: made inheritable here, and named one by one to CreateProcess so
// that a child started at the same moment on another thread inherits none of them.
struct ChildHandles {
  UniqueHandle input;
  UniqueHandle output;
  UniqueHandle error;  // empty when it is the output's
  UniqueHandle outRead;
  UniqueHandle errRead;
};

SECURITY_ATTRIBUTES inheritable() {
  return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

Status makePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return fail("pipe: " + lastErrorText());
  readEnd.reset(read);
  writeEnd.reset(write);
  // Only the write end goes to the child; the read end is never inheritable, not even for a
  // moment in which another thread starts a program.
  if (!SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return fail("pipe: " + lastErrorText());
  }
  return ok();
}

Result<UniqueHandle> openNul(DWORD access) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  UniqueHandle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul) return fail("open NUL: " + lastErrorText());
  return nul;
}

// Appends to the file, made when missing. Others may read, rename and cut it meanwhile: the
// program follows the file and moves its read part aside while the child writes.
Result<UniqueHandle> openForAppending(const std::string& path) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  UniqueHandle file(CreateFileW(windows::widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(fmt::format("open {}: {}", path, lastErrorText()));
  return file;
}

Result<UniqueHandle> inheritableCopy(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

Result<ChildHandles> childHandles(const ProcessSpec& command) {
  ChildHandles handles;
  auto input = openNul(GENERIC_READ);
  if (!input) return input.error();
  handles.input = std::move(*input);
  switch (command.output) {
    case OutputMode::Separate: {
      if (auto made = makePipe(handles.outRead, handles.output); !made) return made.error();
      if (auto made = makePipe(handles.errRead, handles.error); !made) return made.error();
      break;
    }
    case OutputMode::Merged:
      if (auto made = makePipe(handles.outRead, handles.output); !made) return made.error();
      break;
    case OutputMode::Discard: {
      auto nul = openNul(GENERIC_WRITE);
      if (!nul) return nul.error();
      handles.output = std::move(*nul);
      break;
    }
    case OutputMode::Files: {
      auto out = openForAppending(command.stdoutFile);
      if (!out) return out.error();
      auto err = openForAppending(command.stderrFile);
      if (!err) return err.error();
      handles.output = std::move(*out);
      handles.error = std::move(*err);
      break;
    }
    case OutputMode::Inherit: {
      auto out = inheritableCopy(STD_OUTPUT_HANDLE);
      auto err = inheritableCopy(STD_ERROR_HANDLE);
      handles.output = std::move(*out);
      handles.error = std::move(*err);
      break;
    }
  }
  return handles;
}

// "KEY=VALUE\0" entries and a closing NUL, in the order of their names regardless of case, as
// CreateProcess expects the block.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::vector<std::wstring> wide;
  wide.reserve(entries.size());
  for (const std::string& entry : entries) wide.push_back(windows::widen(entry));
  auto nameOf = [](const std::wstring& entry) {
    // A leading '=' belongs to the name ("=C:=C:\dir").
    const auto equals = entry.find(L'=', 1);
    return std::wstring_view(entry).substr(0, equals);
  };
  std::stable_sort(wide.begin(), wide.end(), [&](const std::wstring& a, const std::wstring& b) {
    const auto x = nameOf(a);
    const auto y = nameOf(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : wide) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  if (wide.empty()) block += L'\0';
  return block;
}

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool isFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The program's file: a bare name from the PATH, a relative path from the child's working
// directory (as on Linux); a file without an extension is also tried with PATHEXT's.
Result<std::string> programFile(const ProcessSpec& command) {
  if (command.program.find_first_of("/\\") == std::string::npos) {
    auto found = lookPath(command.program, getEnv("PATH"));
    if (!found) {
      return fail(
          fmt::format("exec: \"{}\": executable file not found in %PATH%", command.program));
    }
    return *found;
  }
  std::filesystem::path path(windows::widen(command.program));
  if (path.is_relative() && !command.workingDir.empty()) {
    path = std::filesystem::path(windows::widen(command.workingDir)) / path;
  }
  const std::string given = windows::narrow(path.native());
  if (isFile(path)) return given;
  return lookPath(given, "").value_or(given);
}

Status checkWorkingDir(const std::string& dir) {
  if (dir.empty()) return ok();
  const DWORD attributes = GetFileAttributesW(windows::widen(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return fail(fmt::format("chdir {}: {}", dir, lastErrorText()));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return fail(fmt::format("chdir {}: {}", dir, windows::systemErrorText(ERROR_DIRECTORY)));
  }
  return ok();
}

// The list of handles a child may inherit, for STARTUPINFOEX.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
             UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ready_ = false;
};

// The job that holds the child and all it starts. Named after the child, so that a later run
// of the program finds the tree of a server it takes up; unnamed when the name is taken.
UniqueHandle makeJob(DWORD pid, std::uint64_t created, bool killOnClose) {
  UniqueHandle job(CreateJobObjectW(nullptr, windows::treeJobName(pid, created).c_str()));
  if (job && GetLastError() == ERROR_ALREADY_EXISTS) job.reset(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  if (killOnClose) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

}  // namespace

// The child starts suspended, so that it is in its job before it can start anything. One that
// is to outlive the program (ownSession) gets a job without the end-on-close limit, a process
// group of its own (a Ctrl+C of the program's console does not reach it), leaves a job the
// program itself may be in where that job allows it, and holds a handle to its own job, which
// keeps the job's name there for a later run of the program.
Result<std::unique_ptr<Process>> Process::start(const ProcessSpec& command) {
  auto path = programFile(command);
  if (!path) return path.error();
  // The system runs a batch file through cmd.exe, whose own rules would read the arguments
  // again: "never through a shell" holds here too.
  const std::wstring extension = std::filesystem::path(windows::widen(*path)).extension().native();
  if (sameIgnoringCase(extension, L".bat") || sameIgnoringCase(extension, L".cmd")) {
    return fail("fork/exec " + *path + ": a batch file is not started without cmd.exe");
  }
  if (auto usable = checkWorkingDir(command.workingDir); !usable) return usable.error();
  auto handles = childHandles(command);
  if (!handles) return handles.error();

  std::vector<HANDLE> inherited{handles->input.get()};
  for (const UniqueHandle* handle : {&handles->output, &handles->error}) {
    if (*handle) inherited.push_back(handle->get());
  }
  const InheritList inherit(inherited);
  if (!inherit.ready()) return fail("fork/exec " + *path + ": " + lastErrorText());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = inherit.get();
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles->input.get();
  startup.StartupInfo.hStdOutput = handles->output.get();
  startup.StartupInfo.hStdError = handles->error ? handles->error.get() : handles->output.get();
  if (command.hidden) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }

  std::wstring line = windows::widen(windows::commandLine(command.program, command.args));
  const std::wstring application = windows::widen(*path);
  const std::wstring workingDir = windows::widen(command.workingDir);
  std::wstring environment;
  if (command.env) environment = environmentBlock(*command.env);

  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (command.hidden) flags |= CREATE_NO_WINDOW;
  if (command.ownSession) flags |= CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  PROCESS_INFORMATION info{};
  auto create = [&] {
    return CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                          command.env ? environment.data() : nullptr,
                          workingDir.empty() ? nullptr : workingDir.c_str(), &startup.StartupInfo,
                          &info);
  };
  bool created = create();
  // The program's own job does not let its children leave it: the child stays in it too.
  if (!created && GetLastError() == ERROR_ACCESS_DENIED && (flags & CREATE_BREAKAWAY_FROM_JOB)) {
    flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
    created = create();
  }
  if (!created) return fail("fork/exec " + *path + ": " + lastErrorText());
  UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);

  const bool killOnClose = !command.ownSession;
  UniqueHandle job =
      makeJob(info.dwProcessId, windows::creationTime(process.get()).value_or(0), killOnClose);
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  if (job && command.ownSession) {
    HANDLE held = nullptr;
    DuplicateHandle(GetCurrentProcess(), job.get(), process.get(), &held, JOB_OBJECT_QUERY, FALSE,
                    0);
  }
  ResumeThread(thread.get());

  // The write ends now belong to the child alone; closing ours lets the reader see the end.
  auto pipeOf = [](UniqueHandle& readEnd) {
    return readEnd ? std::make_unique<HandlePipe>(std::move(readEnd)) : nullptr;
  };
  return std::make_unique<WindowsProcess>(info.dwProcessId, std::move(process), std::move(job),
                                          killOnClose, pipeOf(handles->outRead),
                                          pipeOf(handles->errRead));
}

Result<std::unique_ptr<Process>> Process::adopt(int pid, std::uint64_t startTicks) {
  if (pid <= 0) return fail(fmt::format("no process {}", pid));
  UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                  static_cast<DWORD>(pid)));
  // The handle pins the process: checked after it is open, the time proves it is the one
  // recorded.
  if (!process || !windows::isRunning(process.get()) ||
      windows::creationTime(process.get()) != startTicks) {
    return fail(fmt::format("process {} is no longer the one recorded", pid));
  }
  UniqueHandle job(windows::openTreeJob(static_cast<DWORD>(pid), startTicks,
                                        JOB_OBJECT_TERMINATE | JOB_OBJECT_QUERY));
  return std::unique_ptr<Process>(std::make_unique<WindowsProcess>(
      static_cast<DWORD>(pid), std::move(process), std::move(job), false, nullptr, nullptr));
}

std::optional<std::uint64_t> processStartTicks(int pid) {
  if (pid <= 0) return std::nullopt;
  const UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process || !windows::isRunning(process.get())) return std::nullopt;
  return windows::creationTime(process.get());
}

namespace {

// A name without an extension is tried with each of PATHEXT's (".COM;.EXE;.BAT;.CMD" when
// it is not set), as the command interpreter does.
std::optional<std::string> withExtension(const std::filesystem::path& candidate) {
  if (candidate.has_extension() && isFile(candidate)) return windows::narrow(candidate.native());
  std::string extensions = getEnv("PATHEXT");
  if (extensions.empty()) extensions = ".COM;.EXE;.BAT;.CMD";
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view extension = rest.substr(0, semicolon);
    if (!extension.empty()) {
      std::filesystem::path withIt = candidate;
      withIt += windows::widen(extension);
      if (isFile(withIt)) return windows::narrow(withIt.native());
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

}  // namespace

// Empty and relative entries are skipped: a supervisor should not run whatever happens to
// sit in its working directory.
std::optional<std::string> lookPath(const std::string& name, const std::string& path) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("/\\") != std::string::npos) {
    return withExtension(std::filesystem::path(windows::widen(name)));
  }
  std::string_view rest(path);
  while (true) {
    const auto semicolon = rest.find(';');
    const std::filesystem::path dir(windows::widen(rest.substr(0, semicolon)));
    if (dir.is_absolute()) {
      if (auto found = withExtension(dir / windows::widen(name))) return found;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semicolon + 1);
  }
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> result;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return result;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Entries of the drives' current directories ("=C:=C:\...") are the shell's, not ours.
    if (entry[0] != L'=') result.push_back(windows::narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return result;
}

}  // namespace tollivan::platform
