#include "platform/windows/edge_window.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/split_command_line.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the temporary folder, gone with the object.
class TempDir {
 public:
  explicit TempDir(const char* what) {
    path_ = fs::temp_directory_path() /
            (std::string("tollivan-") + what + "-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file).put('\n');
}

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Waits for `done`; the limit only keeps a broken build from hanging.
template <class Fn>
bool eventually(Fn done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(EdgeWindow, EdgeReadsBackThePageItsProfileAndItsQuietFlags) {
  const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string address = "http://127.0.0.1:49731/#code=0123abcd";
  for (const std::string profile :
       {"C:\\Users\\teacher\\AppData\\Local\\tollivan\\state\\edge-profile",
        "C:\\Users\\교사 PC\\AppData\\Local\\tollivan\\state\\edge-profile",
        "C:\\Users\\a \"b\"\\trailing\\"}) {
    const std::vector<std::string> expected = {edge,
                                               "--app=" + address,
                                               "--user-data-dir=" + profile,
                                               "--window-size=1024,768",
                                               "--no-first-run",
                                               "--no-default-browser-check"};
    EXPECT_EQ(splitCommandLine(edgeCommandLine(edge, address, profile)), expected) << profile;
  }
}

TEST(EdgeWindow, EdgeIsFoundByItsRegistrationThenInTheProgramFolders) {
  const TempDir dir("edge-lookup");
  const std::wstring key = L"Software\\TollivanTest\\App Paths " +
                           std::to_wstring(GetCurrentProcessId()) + L"\\msedge.exe";
  const auto registered = dir.path() / L"registered" / L"msedge.exe";
  const auto x86 = dir.path() / L"Program Files (x86)";
  const auto x64 = dir.path() / L"Program Files";
  const auto installed = [](const fs::path& folder) {
    return folder / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe";
  };
  const EdgePlaces places{
      .registrations = {{HKEY_CURRENT_USER, key}},
      .programFolders = {"", narrow(x86.native()), narrow(x64.native())},
  };
  auto setRegistration = [&](const std::wstring& value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };

  EXPECT_EQ(findEdge(places), std::nullopt);
  touch(installed(x64));
  EXPECT_EQ(findEdge(places), narrow(installed(x64).native()));
  touch(installed(x86));
  EXPECT_EQ(findEdge(places), narrow(installed(x86).native()));
  // A registration that names no file is passed over.
  setRegistration(registered.native());
  EXPECT_EQ(findEdge(places), narrow(installed(x86).native()));
  touch(registered);
  setRegistration(L"\"" + registered.native() + L"\"");
  EXPECT_EQ(findEdge(places), narrow(registered.native()));

  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TollivanTest");
}

// The test child stands in for Edge: it records each start beside itself and shows a window
// until it is closed.
TEST(EdgeWindow, ShowStartsEdgeOnceRaisesItsWindowAfterwardsAndCloseEndsIt) {
  const TempDir dir("edge-window");
  const fs::path edge = dir.path() / L"msedge.exe";
  fs::copy_file(fs::path(widen(testChildPath())), edge);
  const fs::path starts = dir.path() / L"edge-starts.txt";
  const std::string profile = narrow((dir.path() / L"profile").native());
  // Each start's address holds a code of its own.
  std::vector<std::string> given;
  const EdgeAppWindow::Address address = [&given]() -> Result<std::string> {
    given.push_back("http://127.0.0.1:9/#code=" + std::to_string(given.size()));
    return given.back();
  };
  auto startedWith = [&](std::size_t start) {
    const std::vector<std::string> line = splitCommandLine(lines(starts).at(start));
    return std::vector<std::string>(line.begin() + 1, line.end());
  };

  EdgeAppWindow window(narrow(edge.native()), address, profile);
  ASSERT_TRUE(window.show());
  ASSERT_TRUE(eventually([&] { return lines(starts).size() == 1 && !window.windows().empty(); }));
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(startedWith(0), edgeAppArguments(given[0], profile));

  // The window is open: it is raised, and no second Edge starts on a new address.
  ASSERT_TRUE(window.show());
  EXPECT_EQ(window.windows().size(), 1u);
  EXPECT_EQ(given.size(), 1u);

  window.close(std::chrono::seconds(20));
  EXPECT_TRUE(window.windows().empty());
  EXPECT_EQ(lines(starts).size(), 2u) << "the stand-in was ended, not closed";
  EXPECT_EQ(lines(starts).back(), "closed");

  // Closed by the user, the window opens again with the next show, on a new address: the
  // first one's code is spent.
  ASSERT_TRUE(window.show());
  ASSERT_TRUE(eventually([&] { return lines(starts).size() == 3; }));
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(startedWith(2), edgeAppArguments(given[1], profile));
  window.close(std::chrono::seconds(20));

  // An address that cannot be made starts nothing.
  EdgeAppWindow failing(
      narrow(edge.native()), []() -> Result<std::string> { return fail("no code"); }, profile);
  EXPECT_FALSE(failing.show());
  EXPECT_TRUE(failing.windows().empty());
}

}  // namespace
}  // namespace tollivan::platform::windows
