// SPDX-License-Identifier: GPL-3.0-or-later
// A capture replayed into the simulated board: the board answers the client's driver calls from
// what was recorded, so that a session from the field can be watched again in the lab.
//
// - Process data reads and diagnostic reads are answered as they were at the same moment of the
//   recorded session. The capture's clock starts at the first node open; each write or send of
//   the client that matches the capture sets it to that call's time in the capture, and it never
//   runs past the next recorded write or send that has not come yet: the encoders answer a
//   command after it was written, however long the operator took to give it. Between two writes
//   or sends a read sees only what was read between the same two in the capture (the first of
//   those before its time comes); what the capture never read, the model answers.
// - A mailbox send is answered with the confirmations recorded after it, each once the time it
//   took in the capture has passed since the send, and the receive errors recorded meanwhile.
// - The client's node opens and closes, writes and sends are compared in order with those of the
//   capture (SentCalls.h: times, handles and results aside). The first one that differs is kept
//   and told to the listener; from then on the model answers everything. A client that goes on
//   past the capture's last write or send is not a difference: the model answers it as well.
// - A capture that starts inside a session (the black box keeps its last minutes) holds no node
//   open before its first write or send: the client's own start, its node opens and mailbox sends
//   before the capture's first write or send comes, is answered by the model and not compared.
//
// The model (the board as ibsim runs it) serves every call as well, so that it stands where the
// client believes the board to be when the replay leaves the capture; a call the model refuses
// (a handle the client does not hold, a failure set by `ibsim fail`) is refused. Plain C++: no
// file, no socket, no clock; the caller passes the time.
#pragma once

#include "capture/Record.h"
#include "sim/Board.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ibsim {

// Where the client stands against the capture.
enum class ReplayState {
    Waiting,   // no node opened, nothing written or sent yet
    Replaying, // every write and send so far as recorded
    Differs,   // a write or send differed; the model answers
    Ended,     // the client went on past the capture's last write or send; the model answers
};
const char* ReplayStateName(ReplayState state); // "waiting", "replaying", "differs", "ended"

// The call where the client left the capture.
struct ReplayDeparture {
    std::size_t record = 0;   // in the file, counted as Wireshark counts frames (the file header is 1)
    std::size_t sentCall = 0; // 1 for the capture's first write or send
    double tMs = 0;           // the recorded call's time after the capture's first node open, ms
    std::optional<std::string> recorded; // nothing when the capture had no more
    std::string came;
};

class Replay {
public:
    // `file` names the capture in what the replay says. The model must outlive the replay.
    Replay(sim::Board& model, capture::FileHeader header, std::vector<capture::Call> calls, std::string file);

    int32_t open(sim::ClientId client, std::string_view name, int32_t accessMode, int32_t& handle,
                 sim::Micros now);
    int32_t close(sim::ClientId client, int32_t handle, sim::Micros now);
    int32_t dtiRead(sim::ClientId client, int32_t handle, uint16_t length, uint16_t address, uint8_t* dest,
                    sim::Micros now);
    int32_t dtiWrite(sim::ClientId client, int32_t handle, uint16_t length, uint16_t address,
                     const uint8_t* src, sim::Micros now);
    int32_t mxiSend(sim::ClientId client, int32_t handle, uint16_t length, const uint8_t* wire,
                    sim::Micros now);
    int32_t mxiReceive(sim::ClientId client, int32_t handle, uint16_t capacity, std::vector<uint8_t>& wire,
                       sim::Micros now);
    int32_t diagnostic(sim::ClientId client, int32_t handle, uint16_t& statusRegister, uint16_t& parameter,
                       sim::Micros now);

    ReplayState state() const { return state_; }
    std::size_t sentCalls() const { return sent_.size(); }
    std::size_t matched() const { return matched_; }
    // Set once the client left the capture (Differs, Ended).
    const std::optional<ReplayDeparture>& departure() const { return departure_; }
    const std::string& file() const { return file_; }
    const capture::FileHeader& header() const { return header_; }
    std::size_t records() const { return calls_.size() + 1; }

    // Where the replay stands in one line: "replay of F (enc_test 0.1, bus fault, 812 records,
    // 57 sent calls): replaying, 12 of 57 sent calls as recorded".
    std::string summary() const;

    // Called once, when the client leaves the capture.
    void setDepartureListener(std::function<void(const Replay&)> listener) {
        listener_ = std::move(listener);
    }

private:
    struct Source; // the recorded read that answers a byte

    // A write or send (or node open or close) of the client: compared with the capture. The
    // recorded result when it matched; nothing when the model answers it.
    std::optional<int32_t> sent(const capture::Call& call, sim::Micros now);
    bool answering() const { return state_ == ReplayState::Replaying || state_ == ReplayState::Waiting; }
    // The capture's time that answers a read at `now`, ns on the capture's clock.
    std::int64_t captureTime(sim::Micros now) const;
    // Records [first, end) lie between the last matched write or send and the next.
    std::size_t stretchBegin() const;
    std::size_t stretchEnd() const;
    // The best recorded call among `records` (indices into calls_, in order) for a read at `t`.
    std::optional<Source> best(const std::vector<std::size_t>& records, std::int64_t t) const;
    int32_t answerRead(uint16_t length, uint16_t address, uint8_t* dest, sim::Micros now) const;
    int32_t answerReceive(uint16_t capacity, std::vector<uint8_t>& wire, sim::Micros now);

    sim::Board& model_;
    std::string file_;
    capture::FileHeader header_;
    std::vector<capture::Call> calls_;
    std::vector<std::size_t> sent_; // indices of the writes and sends (node opens and closes too)
    bool leadIn_ = false;           // the capture starts inside a session

    struct ReadKey {
        uint16_t address = 0, length = 0;
        std::vector<std::size_t> records;
    };
    std::vector<ReadKey> reads_;
    std::vector<std::size_t> diagnostics_;
    // Per write or send: the receives recorded after it, up to the next send (empty for the others).
    std::vector<std::vector<std::size_t>> receives_;

    ReplayState state_ = ReplayState::Waiting;
    std::size_t matched_ = 0;
    std::int64_t originNs_ = 0; // the capture's first node open (or first call)
    bool clockRunning_ = false;
    std::int64_t anchorCaptureNs_ = 0, anchorLiveNs_ = 0;
    // The mailbox send whose confirmations the client is receiving.
    std::optional<std::size_t> send_;
    std::int64_t sendLiveNs_ = 0;
    std::size_t received_ = 0; // of the send's receives, how many are behind
    std::optional<ReplayDeparture> departure_;
    std::function<void(const Replay&)> listener_;
};

} // namespace ibsim
