// SPDX-License-Identifier: GPL-3.0-or-later
// Model of the controller board: the two driver nodes, the firmware (READY, ACTIVE, RUN) with its
// mailbox and confirmation delays, the diagnostic registers with injected faults, the output and
// input process images, and the ring of encoders. Time is passed in with every call.
//
// The bus cycle is not run: each call first works out what the cycles completed up to that
// moment have delivered (outputs to the encoders, their answers into the input image), so an
// idle board costs nothing.
//
// Board.cpp holds the nodes, the firmware with its mailbox and the diagnostic registers;
// ProcessImage.cpp the process images, the recorded writes and the bus cycle.
#pragma once

#include "sim/Encoder.h"
#include "sim/Ring.h"
#include "wire/Codes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using ClientId = uint64_t;

// Diagnostic status register bits.
namespace status {
constexpr uint16_t USER_FAIL = 0x0001;
constexpr uint16_t PER_FAIL = 0x0002;
constexpr uint16_t BUS_FAIL = 0x0004;
constexpr uint16_t CTRL_FAIL = 0x0008;
constexpr uint16_t DETECT = 0x0010;
constexpr uint16_t RUN = 0x0020;
constexpr uint16_t ACTIVE = 0x0040;
constexpr uint16_t READY = 0x0080;
constexpr uint16_t WARN = 0x2000;
} // namespace status

// Firmware service codes the board knows.
namespace services {
constexpr uint16_t ALARM_STOP_REQUEST = 0x1303;
constexpr uint16_t CREATE_CONFIGURATION_REQUEST = 0x0710;
constexpr uint16_t START_DATA_TRANSFER_REQUEST = 0x0701;
constexpr uint16_t S_READ_VALUE_REQ = 0x0351;
} // namespace services
// Service code from its name ("START_DATA_TRANSFER_REQUEST"); nullopt when unknown.
std::optional<uint16_t> ServiceCode(std::string_view name);

constexpr int32_t kMailboxHandle = 1;                      // IBB1N1_M
constexpr int32_t kDataHandle = 2;                         // IBB1N1_D
constexpr uint16_t kImageBytes = wire::kProcessImageBytes; // size of each process image
// The controller's images are larger than what the bus carries; every slot of the largest ring
// lies within them (encoder 128's at byte 508).
static_assert(kMaxEncoders * kSlotBytes == kMaxProcessDataBytes && kMaxProcessDataBytes <= kImageBytes);
constexpr uint16_t kMaxTransferBytes = 1024;
constexpr size_t kMaxWaitingRequests = 16;
constexpr size_t kMaxRecordedWrites = 10000; // per encoder; the oldest go first

enum class FaultKind { Bus, Peripheral, User, Controller, Warning, Detect };
std::optional<FaultKind> FaultKindFromName(std::string_view name);

// Driver calls that can be made to fail on purpose.
enum class Call { OpenMailbox, OpenData, Close, Send, Receive, Read, Write, Diagnostic };
std::optional<Call> CallFromName(std::string_view name);

struct RecordedWrite {
    Micros t;
    uint32_t word; // the whole slot after the write
};

// How the next confirmation of a service goes wrong.
struct ConfirmOverride {
    enum Kind { Negative, Late, Missing } kind = Negative;
    uint16_t code = 0;   // Negative: the result code
    uint32_t lateMs = 0; // Late: the delay
};

class Board {
public:
    // Throws std::invalid_argument for a ring of more than kMaxEncoders encoders.
    explicit Board(RingConfig ring);

    // Driver calls. `client` tells connections apart; a node is open for one client at a time.
    int32_t open(ClientId client, std::string_view name, int32_t accessMode, int32_t& handle, Micros now);
    int32_t close(ClientId client, int32_t handle, Micros now);
    int32_t dtiRead(ClientId client, int32_t handle, uint16_t length, uint16_t address, uint8_t* dest,
                    Micros now);
    int32_t dtiWrite(ClientId client, int32_t handle, uint16_t length, uint16_t address, const uint8_t* src,
                     Micros now);
    // wire: code, count, parameters, each most significant byte first; length = its bytes.
    int32_t mxiSend(ClientId client, int32_t handle, uint16_t length, const uint8_t* wire, Micros now);
    // capacity: the receive buffer's size; on success `wire` holds one message.
    int32_t mxiReceive(ClientId client, int32_t handle, uint16_t capacity, std::vector<uint8_t>& wire,
                       Micros now);
    int32_t diagnostic(ClientId client, int32_t handle, uint16_t& statusRegister, uint16_t& parameter,
                       Micros now);
    // A client went away: its nodes are closed; the firmware state stays as it is.
    void disconnect(ClientId client);

    // Operator's controls.
    void injectFault(FaultKind kind, uint16_t parameter, bool keepRun, Micros now);
    void clearFaults(Micros now);
    bool injectEncoderFault(int encoder, int number, Micros now); // encoder 1..n
    bool turn(int encoder, double rpm, Micros now);
    bool setPosition(int encoder, uint32_t steps, Micros now);
    void failCall(Call call, int32_t code, bool once);
    void clearFailures();
    void overrideConfirmation(uint16_t service, ConfirmOverride how);
    void clearConfirmationOverrides();
    void setConfirmDelays(uint32_t confirmMs, uint32_t createMs);

    // Read-outs (each brings the model up to `now` first).
    uint16_t statusRegister(Micros now);
    uint16_t parameterRegister(Micros now);
    const char* stateName(Micros now);
    double cycleUs() const { return cycleUs_; }
    const RingConfig& ring() const { return ring_; }
    int encoderCount() const { return static_cast<int>(encoders_.size()); }
    const Encoder& encoder(int n) const { return encoders_.at(static_cast<size_t>(n - 1)); }
    uint32_t inSlot(int n, Micros now); // what the input image holds for encoder n
    uint32_t outSlot(int n) const;      // what the output image holds for encoder n
    const std::deque<RecordedWrite>& writes(int n) const { return writes_.at(static_cast<size_t>(n - 1)); }
    void clearWrites();

    // Brings firmware and ring up to `now`: due services are carried out and confirmed,
    // completed bus cycles deliver their data.
    void advance(Micros now);
    // For a client that got its confirmations from elsewhere (a replayed capture): every
    // request still waiting is carried out now, and every confirmation not yet received is
    // dropped, so that the next one the client receives is that of its next request.
    void settleMailbox(Micros now);

private:
    struct Waiting {
        Micros due;
        uint16_t code;
        std::vector<uint16_t> parameters;
        bool confirm = true;   // false: the confirmation goes missing
        uint16_t negative = 0; // non-zero: refuse with this result
    };
    struct Failure {
        int32_t code;
        bool once;
    };
    struct PendingWrite {
        Micros t;
        int slot;
        uint32_t word;
    };

    std::optional<int32_t> failure(Call call);
    int32_t checkHandle(ClientId client, int32_t handle) const;
    std::optional<int32_t> refusal(Call call, ClientId client, int32_t handle, int32_t channel, Micros now);
    void carryOut(const Waiting& request);
    void runCycles(Micros now);
    void startRun(Micros now);
    void stopRun(Micros now);
    uint32_t imageWord(const std::array<uint8_t, kImageBytes>& image, int slot) const;

    RingConfig ring_;
    std::vector<Encoder> encoders_;
    std::vector<std::deque<RecordedWrite>> writes_;
    double cycleUs_;
    Micros lastNow_ = 0;

    // Nodes: owner per node (0 = closed).
    ClientId owner_[2] = {0, 0};

    // Firmware.
    bool configured_ = false, run_ = false;
    uint16_t injected_ = 0;      // injected fault bits
    uint16_t parameter_ = 0;     // diagnostic parameter register
    bool missingDevice_ = false; // bus fault found at the start of data transfer
    uint16_t missingParameter_ = 0;
    uint32_t confirmDelayMs_, createDelayMs_;
    std::vector<Waiting> waiting_;
    std::deque<std::vector<uint16_t>> mailbox_; // confirmations ready to be received
    std::map<uint16_t, ConfirmOverride> overrides_;
    std::map<Call, Failure> failures_;

    // Process data.
    std::array<uint8_t, kImageBytes> out_{}, in_{};
    Micros runStart_ = 0;
    uint64_t cyclesDone_ = 0; // completed cycles since runStart_
    std::deque<PendingWrite> pendingWrites_;
};

} // namespace sim
