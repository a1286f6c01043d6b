// SPDX-License-Identifier: GPL-3.0-or-later
// Reading encoders' parameters through their read-outs: the request word goes into the output
// slot, the answer is taken from the in word (in position mode on first sight, otherwise once
// it is stable), then "read out stop". All encoders of a run are asked at once, one request
// after the other.
//
// Shared by the command line and the windows: the caller says how to pause between two looks
// at the in words (a sleep, or a pumped wait that keeps the windows alive) and how to check the
// bus meanwhile (a check may throw; what was read until then stays in the readings).
#pragma once

#include "encoder/CommandWord.h"
#include "encoder/InWord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace encoder {

// The parameters a scan reads, in the order it reads them.
enum class Param {
    Serial,
    SoftwareVersion,
    OperatingTime,
    Steps,
    Revolutions,
    Direction,
    Preset,
    PresetFlag,
    ZeroShift
};
constexpr int kParamCount = 9;

struct ParamInfo {
    Param param;
    const char* key; // name in reports, snapshots and plans
    CommandText request;
};
const std::array<ParamInfo, kParamCount>& Params();
const ParamInfo& Info(Param p);

// One encoder's answers. Direction reads as the complement: 0 right, 1 left.
struct Reading {
    int position = 0;
    bool answered = false; // at least one read-out changed its in word
    int fault = 0;         // fault number in the in word during the read-outs (0 = none)
    std::array<std::optional<uint32_t>, kParamCount> values{};
    // Per parameter: ms from its request to the answer taken, or to giving up on it.
    std::array<int64_t, kParamCount> readMs{};
    uint32_t lastIn = 0;

    std::optional<uint32_t> get(Param p) const { return values[static_cast<size_t>(p)]; }
};

// A settle time longer than one bus cycle of a ring of `encoders` encoders at 500 kbit/s, ms:
// 8 up to 64 encoders (a cycle of about 7.2 ms), 15 for 128 (about 14.1 ms).
int SettleMsFor(int encoders);

struct ReadOptions {
    // Where the in word showed bit 31 before the request (velocity or cam mode), the answer
    // counts once the word has shown it unchanged this long, ms: longer than the bus cycle of
    // the ring (SettleMsFor). In position mode the first word with bit 31 is the answer.
    int settleMs = 8;
    // Longest wait for an answer, and for the in word to leave the read-out after the stop, ms.
    int answerTimeoutMs = 200;
};

// How a run waits and watches the bus.
struct ReadHooks {
    std::function<void()> pause;                   // between two looks at the in words
    std::function<void(const std::string&)> check; // "while reading serial", ...; may throw
    std::function<void(Param)> starting;           // each parameter before its request (optional)
};

// Reads `which` (default: every parameter) from every encoder in `readings` (their positions
// set, 1..128). A check that throws ends the run; the readings keep what was read until then.
void ReadEncoders(std::vector<Reading>& readings, const ReadHooks& hooks, const ReadOptions& options = {},
                  const std::vector<Param>& which = {});

// The byte address of an encoder's slot in the process image, 16 bits wide: encoders 1..128
// at 0..508 (the windows' 8-bit slot numbers, EncoderSlot, reach only 64 encoders).
uint16_t SlotAddress(int position);
// Writes one command word into the output slot of the encoder at `position` (1..128); the
// write's result is not looked at, as the windows' senders do not look at it.
void SendToEncoder(int position, uint32_t word);

// A command word for the encoder at `position`.
struct EncoderWord {
    int position = 0;
    uint32_t word = 0;
};
// Writes each word into its encoder's output slot, with one write per run of neighbouring
// positions: the words of a run reach the board together and go out with the same bus cycle,
// as the same writes one by one within that cycle would. Results are not looked at (as with
// SendToEncoder).
void SendToEncoders(std::vector<EncoderWord> words);

// The in words of the slots first..last (one read), in host order.
std::vector<uint32_t> ReadInWords(int first, int last);

// Milliseconds on a monotonic clock.
int64_t ReadoutNowMs();

} // namespace encoder
