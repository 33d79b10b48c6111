#pragma once

#include <chrono>
#include <memory>

#include "common/error.h"
#include "platform/byte_channel.h"

// The loopback server's sockets: what the bridge asks of the OS.
namespace tollivan::platform::loopback_socket {

struct Listener {
  int handle = -1;
  int port = 0;
};

// A socket listening on 127.0.0.1:`port` (0 picks a free port).
Result<Listener> listenOnLoopback(int port);

// The next connection's socket; kRetry after a passing failure (out of descriptors, a
// connection reset before it was taken), kShutDown once the listener was shut down.
inline constexpr int kRetry = -2;
inline constexpr int kShutDown = -1;
int acceptConnection(int listener);

// Wakes whoever waits on the socket: reads see its end, writes fail.
void shutdownSocket(int handle);
// Lets reads see the end while a pending answer can still be written.
void stopReading(int handle);
void closeSocket(int handle);

// For a connection whose request was refused while its sender may still be sending the
// body: ends what this side sends after the answer and waits, reading nothing more, until
// the sender hangs up, the socket is shut down, or `within` has passed; the socket is then
// ready to close. Closing at once on unread bytes resets the connection, and a sender still
// writing would see the reset instead of the answer. Reading the rest away instead would
// let the kernel grow its buffers and take in far more of a body nobody wants.
void finishRefusal(int handle, std::chrono::milliseconds within);

std::unique_ptr<ByteChannel> socketChannel(int handle);

}  // namespace tollivan::platform::loopback_socket
