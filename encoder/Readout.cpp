// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/Readout.h"

#include "bus/Channels.h"
#include "encoder/Commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace encoder {

const std::array<ParamInfo, kParamCount>& Params() {
    namespace c = cmd;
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

int64_t ReadoutNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int SettleMsFor(int encoders) {
    // One summation frame: 6 bytes of frame and 4 of data per encoder, 13 bits per byte, 1.5
    // bits per device, 2 us per bit, and some 200 us between cycles.
    const double cycleUs = 200.0 + (13.0 * (6.0 + 4.0 * encoders) + 1.5 * encoders) * 2.0;
    return std::max(8, static_cast<int>(std::ceil(cycleUs / 1000.0)));
}

uint16_t SlotAddress(int position) {
    return static_cast<uint16_t>((position - 1) * 4);
}

void SendToEncoder(int position, uint32_t word) {
    // The word's halves in slot order, as the windows' senders lay them out.
    CommandBuffer buffer;
    buffer.Load(word);
    const std::array<uint16_t, 2> words = buffer.slotWords();
    (void)bus::DtiWrite(bus::DtiHandle, SlotAddress(position), 2, words.data());
}

void SendToEncoders(std::vector<EncoderWord> words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const EncoderWord& a, const EncoderWord& b) { return a.position < b.position; });
    std::vector<uint16_t> run;
    size_t first = 0;
    while (first < words.size()) {
        // A position named twice keeps its last word, as two writes would leave it.
        run.clear();
        size_t end = first;
        int next = words[first].position;
        while (end < words.size() && words[end].position <= next) {
            CommandBuffer buffer;
            buffer.Load(words[end].word);
            const std::array<uint16_t, 2> halves = buffer.slotWords();
            if (words[end].position == next) {
                run.insert(run.end(), halves.begin(), halves.end());
                ++next;
            } else {
                std::copy(halves.begin(), halves.end(), run.end() - 2);
            }
            ++end;
        }
        (void)bus::DtiWrite(bus::DtiHandle, SlotAddress(words[first].position),
                            static_cast<uint16_t>(run.size()), run.data());
        first = end;
    }
}

std::vector<uint32_t> ReadInWords(int first, int last) {
    const auto count = static_cast<uint16_t>((last - first + 1) * 2);
    std::vector<uint16_t> words(count, 0);
    bus::DtiRead(bus::DtiHandle, SlotAddress(first), count, words.data());
    std::vector<uint32_t> in;
    in.reserve(words.size() / 2);
    for (size_t i = 0; i + 1 < words.size(); i += 2)
        in.push_back(InWordFromSlotWords(words[i], words[i + 1]));
    return in;
}

namespace {

// One encoder asked for one parameter: the word seen, since when, and whether it is taken.
// `plain`: the word before the request had bit 31 clear (position mode), so the first word
// that shows bit 31 is the answer.
struct Watch {
    size_t reading = 0;
    uint32_t word = 0;
    int64_t since = 0;
    bool plain = false, changed = false, done = false;
};

// The read-outs of one run over the slots first..last.
class ReadOuts {
public:
    ReadOuts(const ReadHooks& hooks, std::vector<Reading>& readings, const ReadOptions& options)
        : hooks_(hooks), readings_(readings), options_(options) {
        const auto [lo, hi] =
            std::minmax_element(readings.begin(), readings.end(),
                                [](const Reading& a, const Reading& b) { return a.position < b.position; });
        first_ = lo->position;
        last_ = hi->position;
    }

    // Sends the request of `param` to the encoders `asked` and takes their answers: each once
    // it has stood unchanged for the settle time, or what stands after the time-out.
    std::vector<Watch> ask(Param param, const std::vector<size_t>& asked) {
        const ParamInfo& info = Info(param);
        if (hooks_.starting)
            hooks_.starting(param);
        const std::string where = std::string("while reading ") + info.key;
        const std::vector<uint32_t> before = ReadInWords(first_, last_);
        sendAll(asked, ConstantWord(info.request));

        std::vector<Watch> watch;
        const int64_t start = ReadoutNowMs();
        for (size_t k : asked) {
            const uint32_t was = before[index(readings_[k].position)];
            watch.push_back({k, was, start, (was & kInReadout) == 0});
        }
        size_t open = watch.size();
        while (open > 0) {
            hooks_.pause();
            hooks_.check(where);
            const auto in = ReadInWords(first_, last_);
            const int64_t now = ReadoutNowMs();
            for (Watch& w : watch)
                if (!w.done && take(w, in[index(readings_[w.reading].position)], param, start, now))
                    --open;
        }
        return watch;
    }

    // Read out stop, then wait until every encoder that answered has left the read-out (bit
    // 31 clear in position mode) or its in word changed: the next request must not go out in
    // the same bus cycle as the stop.
    void stop(const std::vector<size_t>& asked, const std::vector<Watch>& watch) {
        sendAll(asked, ConstantWord(cmd::ReadOutStop));
        const int64_t stopStart = ReadoutNowMs();
        for (;;) {
            hooks_.pause();
            const auto in = ReadInWords(first_, last_);
            bool left = true;
            for (const Watch& w : watch) {
                const uint32_t word = in[index(readings_[w.reading].position)];
                if (w.changed && (word & kInReadout) && word == w.word)
                    left = false;
            }
            if (left || ReadoutNowMs() - stopStart >= options_.answerTimeoutMs)
                break;
        }
    }

private:
    size_t index(int position) const { return static_cast<size_t>(position - first_); }

    // One word to every encoder asked, in as few writes as their positions allow: written one
    // by one, the last request would leave the board a round trip per encoder after the first.
    void sendAll(const std::vector<size_t>& asked, uint32_t word) {
        std::vector<EncoderWord> words;
        words.reserve(asked.size());
        for (size_t k : asked)
            words.push_back({readings_[k].position, word});
        SendToEncoders(std::move(words));
    }

    // Looks at one encoder's in word; true once its answer is taken or given up.
    bool take(Watch& w, uint32_t word, Param param, int64_t start, int64_t now) {
        Reading& r = readings_[w.reading];
        const bool late = now - start >= options_.answerTimeoutMs;
        if (word != w.word) {
            w.word = word;
            w.since = now;
            w.changed = true;
        }
        // A read-out shows bit 31. An encoder in position mode shows it only for a read-out,
        // and the process image hands over an encoder's whole word from one bus cycle, so its
        // answer is taken on first sight: the stop then goes out with the very next cycle.
        // Where the word showed bit 31 already (velocity or cam mode, a self test), a changed
        // word may still be the old mode's: the answer is taken once it has stood unchanged for
        // the settle time, and one equal to the word before only after the time-out.
        const bool steady = now - w.since >= options_.settleMs;
        if ((w.word & kInReadout) && ((w.plain && w.changed) || (steady && (w.changed || late)))) {
            r.values[static_cast<size_t>(param)] = w.word & kInValueMask;
            r.answered = r.answered || w.changed;
        } else if (!(late && now - start >= options_.answerTimeoutMs + options_.settleMs)) {
            return false;
        }
        r.fault = std::max(r.fault, FaultNumber(w.word));
        r.lastIn = w.word;
        r.readMs[static_cast<size_t>(param)] = now - start;
        w.done = true;
        return true;
    }

    const ReadHooks& hooks_;
    std::vector<Reading>& readings_;
    const ReadOptions& options_;
    int first_ = 0, last_ = 0;
};

} // namespace

void ReadEncoders(std::vector<Reading>& readings, const ReadHooks& hooks, const ReadOptions& options,
                  const std::vector<Param>& which) {
    if (readings.empty())
        return;
    std::vector<Param> params = which;
    if (params.empty())
        for (const auto& info : Params())
            params.push_back(info.param);

    // An encoder that does not answer the first request is not asked again: it is reported as
    // not answering, and the others need not wait for it request by request.
    std::vector<size_t> asked(readings.size());
    for (size_t k = 0; k < asked.size(); ++k)
        asked[k] = k;

    ReadOuts readOuts(hooks, readings, options);
    for (Param param : params) {
        if (asked.empty())
            break;
        const auto watch = readOuts.ask(param, asked);
        readOuts.stop(asked, watch);
        std::vector<size_t> next;
        for (size_t k : asked)
            if (readings[k].answered)
                next.push_back(k);
        asked = std::move(next);
    }
}

} // namespace encoder
