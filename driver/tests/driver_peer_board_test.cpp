// The driver library against peers that misbehave: a board that trickles its reply, and a
// process that forks while it holds the connection.
#include "bus/ibddi.h"
#include "testsupport/BoardProcess.h"
#include "wire/Codes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A board stand-in on a socket of its own: takes one connection, reads one request and answers
// an open with a good reply, one byte every `gap`.
class TricklingBoard {
public:
    explicit TricklingBoard(std::chrono::milliseconds gap) {
        char tmpl[] = "/tmp/ibddi-peer-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/board.sock";
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 4) != 0)
            throw std::runtime_error("cannot listen at " + path_);
        setenv("IBSIM_SOCKET", path_.c_str(), 1);
        thread_ = std::thread([this, gap] {
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0)
                return;
            uint8_t request[256];
            (void)recv(fd, request, sizeof request, 0);
            // length 8, result 0, handle 1
            const uint8_t reply[] = {8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
            for (uint8_t b : reply) {
                if (stop_ || send(fd, &b, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(gap);
            }
            close(fd);
        });
    }
    ~TricklingBoard() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
        fs::remove_all(dir_);
        unsetenv("IBSIM_SOCKET");
    }

private:
    std::string dir_, path_;
    int listen_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

TEST(DriverPeer, ATricklingReplyCannotHoldACallPastItsTimeOut) {
    TricklingBoard board(std::chrono::milliseconds(150)); // 12 bytes: 1.8 s in all
    int32_t handle = 0;
    const auto start = Clock::now();
    const int32_t r = DDI_DevOpenNode("IBB1N1_M", DDI_RW, &handle);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(r, wire::kErrBoardGone);
    EXPECT_EQ(handle, 0);
    EXPECT_LT(took.count(), 1500) << "the documented limit is 1 s per call";
}

} // namespace
