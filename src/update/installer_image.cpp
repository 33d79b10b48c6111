#include "update/installer_image.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>

#include "platform/file_io.h"

namespace tollivan::update {

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kPe32Plus = 0x20b;
// The certificate table is the fifth data directory; in a PE32+ optional header the
// directories begin at offset 112.
constexpr std::uint64_t kDirectoriesAt = 112;
constexpr std::uint32_t kSecurityDirectory = 4;

Status readExactly(int fd, std::uint64_t offset, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto n = platform::readAt(fd, into + done, size - done, offset + done);
    if (!n) return fail("installer: " + n.error().text());
    if (*n == 0) return fail("installer: the file ends inside its headers");
    done += *n;
  }
  return ok();
}

std::uint32_t little(const char* bytes, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

Status checkInstallerImage(int fd) {
  std::array<char, 64> dos{};
  if (Status read = readExactly(fd, 0, dos.data(), dos.size()); !read) return read;
  if (dos[0] != 'M' || dos[1] != 'Z') return fail("installer: not a Windows program (no MZ)");
  const std::uint64_t pe = little(dos.data() + 0x3c, 4);
  // The PE signature, the file header (20 bytes) and the optional header up to the end of the
  // certificate table's entry.
  const std::uint64_t need = 4 + 20 + kDirectoriesAt + (kSecurityDirectory + 1) * 8;
  if (pe > (std::uint64_t{1} << 20)) return fail("installer: not a Windows program (no PE header)");
  std::array<char, need> header{};
  if (Status read = readExactly(fd, pe, header.data(), header.size()); !read) return read;
  if (std::string_view(header.data(), 4) != std::string_view("PE\0\0", 4))
    return fail("installer: not a Windows program (no PE signature)");
  const std::uint32_t machine = little(header.data() + 4, 2);
  if (machine != kMachineAmd64)
    return fail(fmt::format("installer: not a 64-bit Windows program (machine {:#x})", machine));
  const char* optional = header.data() + 24;
  const std::uint32_t optionalSize = little(header.data() + 20, 2);
  if (little(optional, 2) != kPe32Plus || optionalSize < need - 24)
    return fail("installer: not a 64-bit Windows program (no PE32+ optional header)");
  if (little(optional + 108, 4) <= kSecurityDirectory)
    return fail("installer: carries no Authenticode signature");
  const char* security = optional + kDirectoriesAt + kSecurityDirectory * 8;
  // The entry gives a file offset (not an address) and a size.
  const std::uint64_t at = little(security, 4);
  const std::uint64_t length = little(security + 4, 4);
  if (at == 0 || length == 0) return fail("installer: carries no Authenticode signature");
  // The file's last byte is the table's last, read through the descriptor itself.
  char probe[2];
  auto last = platform::readAt(fd, probe, 2, at + length - 1);
  if (!last) return fail("installer: " + last.error().text());
  if (*last != 1)
    return fail(
        fmt::format("installer: the file does not end where its signature ends (byte {}): "
                    "cut short or added to",
                    at + length));
  return ok();
}

}  // namespace tollivan::update
