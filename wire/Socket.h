// Where the board's socket lives and the one way to reach it: connecting, and one request
// frame out with its one reply frame back. Used by the driver library, the board server
// (address and probe), the CLI and the test board starter.
#pragma once

#include "wire/Wire.h"

#include <cstdint>
#include <string>
#include <sys/un.h>
#include <vector>

namespace wire {

// IBSIM_SOCKET if set, else $XDG_RUNTIME_DIR/ibsim/board.sock, else /tmp/ibsim-<uid>/board.sock.
std::string DefaultSocketPath();

// Fills a Unix-domain address; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address);

// Connects to a board (blocking socket, close-on-exec); -1 when none answers.
// Every send and receive on it times out after timeoutMs.
int Connect(const std::string& path, int timeoutMs);

// Sends one request frame and reads its reply's payload, all within timeoutMs. False when the
// connection failed, timed out, was closed, or the reply announced more than maxPayload bytes;
// the caller then drops the connection.
bool Exchange(int fd, const Writer& request, std::vector<uint8_t>& reply, int timeoutMs,
              uint32_t maxPayload = kMaxPayload);

} // namespace wire
