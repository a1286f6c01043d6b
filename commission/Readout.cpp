#include "commission/Readout.h"

#include "bus/Channels.h"
#include "encoder/Commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace commission {

const std::array<ParamInfo, kParamCount>& Params() {
    namespace c = encoder::cmd;
    static const std::array<ParamInfo, kParamCount> table{{
        {Param::Serial, "serial", c::ReadSerialNumber},
        {Param::SoftwareVersion, "software_version", c::ReadSoftwareVersion},
        {Param::OperatingTime, "operating_time", c::ReadOperatingTime},
        {Param::Steps, "steps", c::ReadSteps},
        {Param::Revolutions, "revolutions", c::ReadRevolutions},
        {Param::Direction, "direction", c::ReadComplement},
        {Param::Preset, "preset", c::ReadPreset},
        {Param::PresetFlag, "preset_flag", c::ReadPresetFlag},
        {Param::ZeroShift, "zero_shift", c::ReadZeroShift},
    }};
    return table;
}

const ParamInfo& Info(Param p) {
    return Params()[static_cast<size_t>(p)];
}

std::string FaultText(int fault) {
    if (fault == 1)
        return "parameter fault (1)";
    return "fault " + std::to_string(fault);
}

std::vector<uint32_t> ReadInWords(int first, int last) {
    const auto count = static_cast<uint16_t>((last - first + 1) * 2);
    std::vector<uint16_t> words(count, 0);
    bus::DtiRead(bus::DtiHandle, encoder::EncoderSlot(first), count, words.data());
    std::vector<uint32_t> in;
    in.reserve(words.size() / 2);
    for (size_t i = 0; i + 1 < words.size(); i += 2)
        in.push_back(encoder::InWordFromSlotWords(words[i], words[i + 1]));
    return in;
}

namespace {

void Pause() {
    // The input image changes once per bus cycle; polling faster only loads the board.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

} // namespace

std::vector<Reading> ReadEncoders(Bus& bus, const std::vector<int>& positions, const ReadOptions& options,
                                  const std::vector<Param>& which) {
    std::vector<Reading> readings;
    if (positions.empty())
        return readings;
    const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
    const int first = *lo, last = *hi;
    auto index = [first](int position) { return static_cast<size_t>(position - first); };

    std::vector<Param> params = which;
    if (params.empty())
        for (const auto& info : Params())
            params.push_back(info.param);

    for (int position : positions) {
        Reading r;
        r.position = position;
        readings.push_back(r);
    }

    // An encoder that does not answer the first request is not asked again: it is reported as
    // not answering, and the others need not wait for it request by request.
    std::vector<size_t> asked(readings.size());
    for (size_t k = 0; k < asked.size(); ++k)
        asked[k] = k;

    for (Param param : params) {
        if (asked.empty())
            break;
        const ParamInfo& info = Info(param);
        const std::string where = std::string("while reading ") + info.key;
        const std::vector<uint32_t> before = ReadInWords(first, last);
        for (size_t k : asked)
            encoder::SendCommandText(encoder::EncoderSlot(readings[k].position), info.request);

        // Per encoder asked: the word seen, since when, and whether it is taken.
        struct Watch {
            size_t reading = 0;
            uint32_t word = 0;
            int64_t since = 0;
            bool changed = false, done = false;
        };
        std::vector<Watch> watch;
        const int64_t start = NowMs();
        for (size_t k : asked)
            watch.push_back({k, before[index(readings[k].position)], start});
        size_t open = watch.size();
        while (open > 0) {
            Pause();
            bus.CheckEvery(where);
            const auto in = ReadInWords(first, last);
            const int64_t now = NowMs();
            const bool late = now - start >= options.answerTimeoutMs;
            for (Watch& w : watch) {
                if (w.done)
                    continue;
                Reading& r = readings[w.reading];
                const uint32_t word = in[index(r.position)];
                if (word != w.word) {
                    w.word = word;
                    w.since = now;
                    w.changed = true;
                }
                // A read-out shows bit 31; it is taken once unchanged for the settle time.
                // Without any change the answer may equal the word before (velocity mode
                // shows bit 31 too): after the time-out a steady read-out word still counts.
                const bool steady = now - w.since >= options.settleMs;
                if ((w.word & kInReadout) && steady && (w.changed || late)) {
                    r.values[static_cast<size_t>(param)] = w.word & kInValueMask;
                    r.answered = r.answered || w.changed;
                    r.fault = std::max(r.fault, FaultNumber(w.word));
                    r.lastIn = w.word;
                    w.done = true;
                    --open;
                } else if (late && now - start >= options.answerTimeoutMs + options.settleMs) {
                    r.lastIn = w.word;
                    r.fault = std::max(r.fault, FaultNumber(w.word));
                    w.done = true;
                    --open;
                }
            }
        }

        // Read out stop, then wait until every encoder that answered has left the read-out
        // (bit 31 clear in position mode) or its in word changed: the next request must not
        // go out in the same bus cycle as the stop.
        for (size_t k : asked)
            encoder::SendCommandText(encoder::EncoderSlot(readings[k].position), encoder::cmd::ReadOutStop);
        const int64_t stopStart = NowMs();
        for (;;) {
            Pause();
            const auto in = ReadInWords(first, last);
            bool left = true;
            for (const Watch& w : watch) {
                const uint32_t word = in[index(readings[w.reading].position)];
                if (w.changed && (word & kInReadout) && word == w.word)
                    left = false;
            }
            if (left || NowMs() - stopStart >= options.answerTimeoutMs)
                break;
        }

        std::vector<size_t> next;
        for (size_t k : asked)
            if (readings[k].answered)
                next.push_back(k);
        asked = std::move(next);
    }
    bus.Check("after the read-outs");
    return readings;
}

} // namespace commission
