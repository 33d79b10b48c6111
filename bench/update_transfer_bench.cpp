// The self-update's two heavy steps on a 512 MB installer: hashing it (computeSHA256 against
// sha256sum on the same file, in the same run) and downloading it from a loopback server
// (the growth of this process's peak resident memory while the file streams to disk).
// Aim: hashing at least 0.9x sha256sum; memory growth under 16 MB.
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "update/transfer.h"

namespace fs = std::filesystem;
using namespace tollivan;

namespace {

// 536,870,912 bytes, which still fits a 32-bit unsigned; the file is written as 512 blocks of 1
// MiB.
constexpr std::size_t kSize = 512u << 20;

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The kernel reports a high-water mark, in KiB on Linux. It never falls, so the difference of two
// readings shows only growth beyond the earlier peak.
long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("tollivan-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "installer.deb";
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The enclosing block closes the stream, so the whole file is flushed before anything hashes
    // it.
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kSize; written += block.size()) {
      // Marks each block with its number, so neighbouring blocks differ. The byte wraps: block 256
      // starts with 0 again.
      block[0] = static_cast<char>(written >> 20);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }

  // Both read the file once first, so that neither pays for the disk alone.
  platform::ProcessSpec sha256sum;
  sha256sum.program = "sha256sum";
  sha256sum.args = {file.string()};
  std::string ignored;
  (void)platform::runAndCollect(sha256sum, ignored);
  // Start values far above any real time, so the first round replaces them. The best of three
  // rounds is kept, which damps noise from other load.
  double ours = 1e9, theirs = 1e9;
  std::string ourDigest, theirDigest;
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    auto digest = update::computeSHA256(file.string());
    ours = std::min(ours, seconds(std::chrono::steady_clock::now() - t0));
    if (!digest) return std::fprintf(stderr, "%s\n", digest.error().text().c_str()), 1;
    ourDigest = *digest;
    t0 = std::chrono::steady_clock::now();
    std::string out;
    // This time includes starting the sha256sum process, not just its hashing.
    if (!platform::runAndCollect(sha256sum, out)) return 1;
    theirs = std::min(theirs, seconds(std::chrono::steady_clock::now() - t0));
    // sha256sum prints the digest first, as 64 hex digits for 32 bytes, and then the file name.
    theirDigest = out.substr(0, 64);
  }
  const double mb = static_cast<double>(kSize) / (1 << 20);
  std::printf("computeSHA256  %8.1f MB/s\n", mb / ours);
  std::printf("sha256sum      %8.1f MB/s  (baseline)\n", mb / theirs);
  std::printf("ratio          %8.2f     (aim >= 0.90)  digests %s\n", theirs / ours,
              ourDigest == theirDigest ? "agree" : "DIFFER");

  // The download: a loopback server streams the file in 1 MB pieces.
  httplib::Server server;
  server.Get("/installer.deb", [&](const httplib::Request&, httplib::Response& res) {
    // The provider runs after this handler has returned, so it shares ownership of the stream.
    // Each request opens its own and so has its own read position.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(kSize, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               // The library calls again with a higher offset until kSize bytes
                               // are sent. Capping each piece at 1 MiB matters because the
                               // server's memory counts in this process's peak too.
                               std::vector<char> piece(std::min<size_t>(length, 1 << 20));
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                               sink.write(piece.data(), static_cast<size_t>(in->gcount()));
                               return true;
                             });
  });
  // Binding before the thread starts makes the port known in time for the URL below.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // Read after the hashing rounds, so their peak is already included and is not charged to the
  // download.
  const long before = peakRssKb();
  const auto t0 = std::chrono::steady_clock::now();
  Status done = update::downloadFile("http://127.0.0.1:" + std::to_string(port) + "/installer.deb",
                                     (dir / "downloaded.deb").string());
  const double took = seconds(std::chrono::steady_clock::now() - t0);
  const long after = peakRssKb();
  // stop() makes listen_after_bind return, without which join would wait forever. Both come before
  // the check of the result, because destroying a thread that is still joinable ends the program.
  server.stop();
  serving.join();
  if (!done) return std::fprintf(stderr, "%s\n", done.error().text().c_str()), 1;
  std::printf("download       %8.1f MB/s  %zu bytes\n", mb / took,
              static_cast<std::size_t>(fs::file_size(dir / "downloaded.deb")));
  std::printf("peak RSS       %8.1f MB before, %.1f MB after: growth %.1f MB (aim < 16 MB)\n",
              before / 1024.0, after / 1024.0, (after - before) / 1024.0);
  fs::remove_all(dir);
  return 0;
}
