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
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const auto start = std::chrono::steady_clock::now();
    auto now = [&] {
        return static_cast<sim::Micros>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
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
        if (fds[0].revents & POLLIN) {
            while (true) {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                clients[fd];
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            auto it = clients.find(fd);
            if (it == clients.end())
                continue;
            Client& c = it->second;
            bool drop = false;
            if (fds[i].revents & POLLIN) {
                const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
                if (n > 0) {
                    c.in.insert(c.in.end(), buf.begin(), buf.begin() + n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    drop = true;
                }
            } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                drop = true;
            }
            // Serve every complete frame.
            size_t pos = 0;
            while (!drop && !c.closing && c.in.size() - pos >= 4) {
                const uint8_t* p = c.in.data() + pos;
                const uint32_t len = wire::PayloadLength(p);
                if (len > wire::kMaxPayload) { // cannot find the next frame: answer and hang up
                    wire::Writer w;
                    w.i32(wire::kErrMalformedRequest);
                    auto f = w.frame();
                    c.out.insert(c.out.end(), f.begin(), f.end());
                    c.closing = true;
                    break;
                }
                if (c.in.size() - pos - 4 < len)
                    break;
                wire::Writer w;
                auto reply = service.handle(static_cast<sim::ClientId>(fd) + 1, p + 4, len, now());
                w.bytes(reply.data(), reply.size());
                auto f = w.frame();
                c.out.insert(c.out.end(), f.begin(), f.end());
                pos += 4 + len;
            }
            c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
            if (!drop && !c.out.empty()) {
                const ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    c.out.erase(c.out.begin(), c.out.begin() + n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    drop = true;
            }
            // A client that sends without reading its replies is dropped rather than buffered.
            if (c.out.size() > 4 * 1024 * 1024 || (c.closing && c.out.empty()))
                drop = true;
            if (drop) {
                service.disconnect(static_cast<sim::ClientId>(fd) + 1);
                ::close(fd);
                clients.erase(it);
            }
        }
    }
    for (auto& [fd, c] : clients) {
        service.disconnect(static_cast<sim::ClientId>(fd) + 1);
        ::close(fd);
    }
    ::close(listenFd);
    unlink(path.c_str());
    return 0;
}

} // namespace ibsim
