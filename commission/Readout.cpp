// SPDX-License-Identifier: GPL-3.0-or-later
#include "commission/Readout.h"

#include "i18n/Tr.h"

#include <chrono>
#include <thread>

namespace commission {

using i18n::Arg;
using i18n::TrNoop;

// What the encoder layer puts into a bus check's place, worded where the output is shown.
[[maybe_unused]] constexpr const char* kEncoderLayerTexts[] = {
    TrNoop("while reading %1"), TrNoop("software_version"), TrNoop("operating_time")};

std::string FaultText(int fault) {
    if (fault == 1)
        return TrNoop("parameter fault (1)");
    return Arg(TrNoop("fault %1"), {std::to_string(fault)});
}

ring::ScanInfo ScanInfoOf(const Reading& r) {
    return ring::ScanFromReadouts(r.get(Param::Serial), r.get(Param::Steps), r.get(Param::Revolutions),
                                  r.get(Param::Direction));
}

std::string DirectionName(uint32_t complement) {
    return complement == 0 ? TrNoop("right") : complement == 1 ? TrNoop("left") : std::to_string(complement);
}

std::vector<Reading> ReadEncoders(Bus& bus, const std::vector<int>& positions, const ReadOptions& options,
                                  const std::vector<Param>& which) {
    std::vector<Reading> readings;
    if (positions.empty())
        return readings;
    for (int position : positions) {
        Reading r;
        r.position = position;
        readings.push_back(r);
    }
    encoder::ReadHooks hooks;
    // The input image changes once per bus cycle; polling faster only loads the board.
    hooks.pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(500)); };
    hooks.check = [&bus](const std::string& where) { bus.checkEvery(where); };
    encoder::ReadEncoders(readings, hooks, options, which);
    bus.check(TrNoop("after the read-outs"));
    return readings;
}

} // namespace commission
