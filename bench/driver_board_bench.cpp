// Driver and board: round trip of one DDI_DTI_ReadData, and the board's CPU while a client
// polls its status every 20 ms. Prints "name value unit" lines.
#include "bus/ibddi.h"
#include "testsupport/BoardProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of a process, seconds.
double CpuSeconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) // fields 3 .. 13
        fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Service(int32_t mxi, std::vector<uint16_t> words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    MxiTransferRecord send{0, static_cast<uint16_t>(b.size()), 0, b.data()};
    DDI_MXI_SndMessage(mxi, &send);
    uint8_t buf[1024];
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        MxiTransferRecord rec{0, 1024, 0, buf};
        if (DDI_MXI_RcvMessage(mxi, &rec) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main() {
    testsupport::BoardProcess board;
    int32_t mxi = 0, dti = 0;
    if (DDI_DevOpenNode("IBB1N1_M", DDI_RW, &mxi) || DDI_DevOpenNode("IBB1N1_D", DDI_RW, &dti)) {
        std::fprintf(stderr, "cannot open the nodes\n");
        return 1;
    }
    Service(mxi, {0x1303, 0});
    Service(mxi, {0x0710, 1, 1});
    Service(mxi, {0x0701, 0});

    uint8_t bytes[4];
    DtiTransferRecord rec{4, 0, 0, bytes};
    for (int i = 0; i < 1000; ++i)
        DDI_DTI_ReadData(dti, &rec);
    std::vector<double> us;
    const int rounds = 20000;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        DDI_DTI_ReadData(dti, &rec);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("dti_read_round_trip_median %.2f us\n", us[us.size() / 2]);
    std::printf("dti_read_round_trip_p99 %.2f us\n", us[us.size() * 99 / 100]);

    // Status poll of the tool: diagnostic registers and one in word every 20 ms, for 5 s.
    const double cpu0 = CpuSeconds(board.pid());
    const auto start = Clock::now();
    auto next = start;
    DiagnosticRecord d;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        GetIBSDiagnostic(mxi, &d);
        DDI_DTI_ReadData(dti, &rec);
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(board.pid()) - cpu0;
    std::printf("board_cpu_while_polling_20ms %.3f percent_of_core\n", 100.0 * cpu / wall);
    DDI_DevCloseNode(mxi);
    DDI_DevCloseNode(dti);
    return 0;
}
