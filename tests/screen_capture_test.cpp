// The real program takes the picture of a virtual X screen, or of a Wayland desktop through
// a stand-in of its portal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/base64.h"
#include "platform/file_write.h"
#include "private_bus.h"
#include "support/screen_capture.h"
#include "test_locations.h"
#include "test_support.h"
#include "virtual_display.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::BusService;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::VirtualDisplay;

constexpr std::string_view kPrefix = "data:image/png;base64,";

// Reads four bytes, most significant first: 00 00 03 20 gives 3 * 256 + 32 = 800. The cast keeps
// bytes from 0x80 up from being sign-extended. The caller must make sure that at + 4 lies within
// the text.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A default-constructed directory_iterator is the end iterator. A directory that does not exist
// throws instead of counting as empty.
bool isEmptyDir(const std::filesystem::path& dir) {
  return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

TEST(ScreenCapture, ThePrimaryScreenComesBackAsAPngDataUrlAndNoFileStays) {
  VirtualDisplay display("800x600x24");
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  ScopedEnv x("DISPLAY", display.name());
  // Both signs of a Wayland session are overridden, so a run from a Wayland desktop still takes
  // the X path.
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  ScopedEnv session("XDG_SESSION_TYPE", "x11");
  TempDir tmp;

  auto url = support::captureScreenshot(test_locations::program, tmp.path().string());
  ASSERT_TRUE(url) << url.error().text();
  ASSERT_TRUE(url->starts_with(kPrefix));
  EXPECT_EQ(url->find_first_of("\r\n"), std::string::npos);
  auto png = decodeBase64(std::string_view(*url).substr(kPrefix.size()));
  ASSERT_TRUE(png);
  // The 8-byte signature, the chunk's length and type, then width and height at 4 bytes each make
  // 24 bytes, so the reads at offsets 12, 16 and 20 stay inside.
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(bigEndian(*png, 16), 800u);
  EXPECT_EQ(bigEndian(*png, 20), 600u);
  EXPECT_TRUE(isEmptyDir(tmp.path()));
}

TEST(ScreenCapture, WithoutADisplayItFailsSayingWhyAndLeavesNoFile) {
  ScopedEnv x("DISPLAY", "");
  ScopedEnv wayland("WAYLAND_DISPLAY", "");
  ScopedEnv session("XDG_SESSION_TYPE", "x11");
  TempDir tmp;
  auto url = support::captureScreenshot(test_locations::program, tmp.path().string());
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().text().starts_with(
      "screen capture error: exit status 1, stderr: cannot open the X display"))
      << url.error().text();
  EXPECT_TRUE(isEmptyDir(tmp.path()));

  // Here the capture program cannot even be started, so there is no stderr from it and only the
  // common opening of the message is checked.
  auto missing =
      support::captureScreenshot((tmp.path() / "no-such-program").string(), tmp.path().string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("screen capture error: "))
      << missing.error().text();
}

TEST(ScreenCapture, ThePictureGoesThroughAPrivateDirectoryThatIsRemovedAfterwards) {
  TempDir tmp;
  TempDir tools;
  // A stand-in for the capture child: it notes the modes it finds and writes a tiny picture.
  const fs::path capture = tools.path() / "capture";
  const fs::path record = tools.path() / "modes";
  // "$2" is the path the child must write to. stat can report a mode for it only if the file
  // already exists, so the caller has to create it beforehand. Streaming an fs::path adds double
  // quotes, which the shell takes as one word. The temporary stream closes at the end of the
  // statement, before the script is run.
  std::ofstream(capture) << "#!/bin/sh\nstat -c '%a' \"$(dirname \"$2\")\" \"$2\" > " << record
                         << "\nprintf 'picture' > \"$2\"\n";
  fs::permissions(capture, fs::perms::owner_all);

  auto url = support::captureScreenshot(capture.string(), tmp.path().string());
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(*url, std::string(kPrefix) + encodeBase64("picture"));
  // The directory, then the file.
  EXPECT_EQ(readWholeFile(record.string()).value_or(""), "700\n600\n");
  EXPECT_TRUE(isEmptyDir(tmp.path()));
}

// A Wayland session with its screenshot portal on a bus of the test's own. An X display
// works as well: a capture of it would be XWayland's black screen on a real desktop, so it
// must never be what is sent.
class WaylandCapture : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the tests may rely on a
  // working display and bus.
  void SetUp() override {
    if (!testing_support::dbusmockAvailable()) GTEST_SKIP() << "python3-dbusmock is missing";
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  }

  // The portal runs for as long as the caller keeps the returned object. Readiness is checked with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<BusService> startPortal(int response, const fs::path& picture) {
    auto portal = std::make_unique<BusService>(
        bus,
        std::vector<std::string>{
            (fs::path(test_locations::fixturesDir) / "fake_screenshot_portal.py").string(),
            std::to_string(response), picture.string(), saved.path().string()},
        "org.freedesktop.portal.Desktop");
    EXPECT_TRUE(portal->ready()) << portal->output();
    return portal;
  }

  // The display and bus addresses are set only for the duration of the call. The session type is
  // left to each test, since that is what the tests vary.
  Result<std::string> capture() {
    ScopedEnv x("DISPLAY", display.name());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    return support::captureScreenshot(test_locations::program, tmp.path().string());
  }

  const fs::path picture =
      fs::path(test_locations::fixturesDir) / "../../assets/icon/hicolor/16x16/tollivan.png";
  VirtualDisplay display{"800x600x24"};
  PrivateBus bus;
  TempDir tmp;
  // Where the portal saves its pictures.
  TempDir saved;
};

TEST_F(WaylandCapture, ThePortalsPictureIsSentAndItsSavedFileRemoved) {
  const auto png = readWholeFile(picture.string());
  ASSERT_TRUE(png) << png.error().text();
  auto portal = startPortal(0, picture);
  // Either sign of a Wayland session is enough.
  for (const auto& [variable, value] :
       {std::pair{"XDG_SESSION_TYPE", "wayland"}, std::pair{"WAYLAND_DISPLAY", "wayland-0"}}) {
    // Both variables are cleared first and then one is set, so each round has exactly one sign of
    // Wayland, whatever the desktop running the test exports.
    SCOPED_TRACE(variable);
    ScopedEnv type("XDG_SESSION_TYPE", "");
    ScopedEnv wayland("WAYLAND_DISPLAY", "");
    ScopedEnv sign(variable, value);
    auto url = capture();
    ASSERT_TRUE(url) << url.error().text();
    // Equal bytes show where the picture came from: the portal hands out a 16x16 icon, while the X
    // display, which also works, is 800x600.
    EXPECT_EQ(*url, std::string(kPrefix) + encodeBase64(*png));
    EXPECT_TRUE(isEmptyDir(saved.path()));
    EXPECT_TRUE(isEmptyDir(tmp.path()));
  }
}

TEST_F(WaylandCapture, WithoutThePortalsPictureNothingIsSent) {
  ScopedEnv type("XDG_SESSION_TYPE", "wayland");
  const fs::path text = saved.path() / "notes.txt";
  std::ofstream(text) << "not a picture\n";
  struct Case {
    const char* what;
    std::optional<int> response;  // nullopt: no portal on the bus
    fs::path picture;
    std::string said;
  };
  // In the first case nothing owns the portal's name on the bus. The next two differ only in the
  // response code, and the last reports success but points at a text file.
  const Case cases[] = {
      {"no portal", std::nullopt, picture, "the portal refused the request: "},
      {"cancelled", 1, picture, "the picture was cancelled on the desktop (response 1)"},
      {"failed", 2, picture, "the desktop took no picture (response 2)"},
      {"not a picture", 0, text, " is not a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop, so one case's portal is gone before the next one claims the same
    // bus name.
    std::unique_ptr<BusService> portal;
    if (c.response) portal = startPortal(*c.response, c.picture);
    auto url = capture();
    ASSERT_FALSE(url);
    const std::string error = url.error().text();
    // The X display is usable throughout, so this error also shows that a failed portal request
    // does not fall back to capturing X.
    EXPECT_TRUE(
        error.starts_with("screen capture error: exit status 1, stderr: cannot take the "
                          "picture through the desktop portal: "))
        << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // Only the capture's own directory is checked, because the test itself put notes.txt into
    // `saved`.
    EXPECT_TRUE(isEmptyDir(tmp.path()));
  }
}

}  // namespace
}  // namespace tollivan
