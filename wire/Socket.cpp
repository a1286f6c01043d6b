#include "wire/Socket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace wire {

std::string DefaultSocketPath() {
    if (const char* s = std::getenv("IBSIM_SOCKET"); s && *s)
        return s;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/ibsim/board.sock";
    return "/tmp/ibsim-" + std::to_string(getuid()) + "/board.sock";
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int Connect(const std::string& path, int timeoutMs) {
    sockaddr_un address;
    if (!SocketAddress(path, address))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The socket's own time-outs bound each send and receive; the deadline bounds the whole exchange.
bool Exchange(int fd, const Writer& request, std::vector<uint8_t>& reply, int timeoutMs,
              uint32_t maxPayload) {
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
    const std::vector<uint8_t> frame = request.frame();
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR) || late())
            return false;
    }
    uint8_t head[kLengthBytes];
    size_t got = 0;
    size_t need = kLengthBytes;
    reply.clear();
    while (got < need) {
        uint8_t* dest = got < kLengthBytes ? head + got : reply.data() + (got - kLengthBytes);
        const size_t want = got < kLengthBytes ? kLengthBytes - got : need - got;
        const ssize_t n = recv(fd, dest, want, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            if (got == kLengthBytes && need == kLengthBytes) {
                const uint32_t length = PayloadLength(head);
                if (length > maxPayload)
                    return false;
                reply.resize(length);
                need = kLengthBytes + length;
            }
        } else if (!(n < 0 && errno == EINTR) || late()) {
            return false; // closed by the board, time-out (EAGAIN) or an error
        }
    }
    return true;
}

} // namespace wire
