#include "ibsim/Server.h"

#include "wire/Codes.h"
#include "wire/Socket.h"
#include "wire/Wire.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ibsim {

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct Client {
    std::vector<uint8_t> in, out;
    bool closing = false; // close once `out` is sent
};

// A client that sends without reading its replies is dropped rather than buffered beyond this.
constexpr size_t kMaxUnsentBytes = 4 * 1024 * 1024;

sim::ClientId IdOf(int fd) {
    return static_cast<sim::ClientId>(fd) + 1;
}

// Board time: microseconds since the server started.
class Clock {
public:
    sim::Micros now() const {
        return static_cast<sim::Micros>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
                .count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Takes every waiting connection.
void Accept(int listenFd, std::map<int, Client>& clients) {
    while (true) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        clients[fd];
    }
}

// Appends what the client sent; false when it hung up or its connection failed.
bool Read(int fd, short revents, Client& c, std::vector<uint8_t>& buf) {
    if (revents & POLLIN) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buf.begin(), buf.begin() + n);
            return true;
        }
        return !(n == 0 || (errno != EAGAIN && errno != EINTR));
    }
    return !(revents & (POLLHUP | POLLERR | POLLNVAL));
}

void Queue(Client& c, const wire::Writer& reply) {
    const auto f = reply.frame();
    c.out.insert(c.out.end(), f.begin(), f.end());
}

// Serves every complete frame the client has sent, queueing one reply each. A length that
// cannot be right leaves no way to find the next frame: it is answered and the client closed.
void Answer(Service& service, int fd, Client& c, const Clock& clock) {
    size_t pos = 0;
    while (!c.closing && c.in.size() - pos >= wire::kLengthBytes) {
        const uint8_t* p = c.in.data() + pos;
        const uint32_t len = wire::PayloadLength(p);
        if (len > wire::kMaxPayload) {
            Queue(c, wire::Writer().i32(wire::kErrMalformedRequest));
            c.closing = true;
            break;
        }
        if (c.in.size() - pos - wire::kLengthBytes < len)
            break;
        const auto reply = service.handle(IdOf(fd), p + wire::kLengthBytes, len, clock.now());
        Queue(c, wire::Writer().bytes(reply.data(), reply.size()));
        pos += wire::kLengthBytes + len;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
}

// Sends what the socket takes of the queued replies; false when the client is to be dropped.
bool Write(int fd, Client& c) {
    if (!c.out.empty()) {
        const ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0)
            c.out.erase(c.out.begin(), c.out.begin() + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    return c.out.size() <= kMaxUnsentBytes && !(c.closing && c.out.empty());
}
} // namespace

int Listen(const std::string& path, bool defaultFolder, std::string& error) {
    sockaddr_un addr;
    if (!wire::SocketAddress(path, addr)) {
        error = "socket path too long: " + path;
        return -1;
    }
    const std::string folder = Folder(path);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (mkdir(folder.c_str(), 0700) != 0 || stat(folder.c_str(), &st) != 0) {
            error = "cannot create folder " + folder + ": " + std::strerror(errno);
            return -1;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
        return -1;
    }
    if (st.st_uid != getuid()) {
        error = "folder " + folder + " belongs to another user; refusing to use it";
        return -1;
    }
    if (defaultFolder && (st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        error = "cannot restrict folder " + folder + " to its owner";
        return -1;
    }
    // A socket file left behind by a board that died is replaced; a live board is not.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        const int probe = wire::Connect(path, 200);
        if (probe >= 0) {
            ::close(probe);
            error = "a board already runs at " + path;
            return -1;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const mode_t old = umask(0177);
    const int b = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (b != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int Serve(Service& service, int listenFd, const std::string& path, pid_t parent) {
    InstallSignalHandlers();
    const Clock clock;
    std::map<int, Client> clients;
    std::vector<pollfd> fds;
    std::vector<uint8_t> buf(64 * 1024);

    while (!g_stop) {
        fds.clear();
        fds.push_back({listenFd, POLLIN, 0});
        for (auto& [fd, c] : clients)
            fds.push_back(
                {fd, static_cast<short>((c.closing ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT)), 0});
        // With a parent to watch, wake twice a second to see whether it is still there.
        const int r = poll(fds.data(), fds.size(), parent > 0 ? 500 : -1);
        if (parent > 0 && getppid() != parent)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN)
            Accept(listenFd, clients);
        for (size_t i = 1; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = clients.find(fd);
            if (it == clients.end())
                continue;
            Client& c = it->second;
            bool keep = Read(fd, fds[i].revents, c, buf);
            if (keep) {
                Answer(service, fd, c, clock);
                keep = Write(fd, c);
            }
            if (!keep) {
                service.disconnect(IdOf(fd));
                ::close(fd);
                clients.erase(it);
            }
        }
    }
    for (auto& [fd, c] : clients) {
        service.disconnect(IdOf(fd));
        ::close(fd);
    }
    ::close(listenFd);
    unlink(path.c_str());
    return 0;
}

} // namespace ibsim
