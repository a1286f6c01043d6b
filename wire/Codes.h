// Result codes of the driver library and of the simulated board, in one place.
// Driver error codes are what the seven driver functions return; firmware result codes travel
// in word 2 of a negative confirmation. docs/board.md lists them with their meaning.
#pragma once

#include <cstdint>

namespace wire {

// Size of each process image (output and input), bytes: the board's, and the fake driver's.
constexpr uint16_t kProcessImageBytes = 4096;

// Driver error codes (0 = success).
constexpr int32_t kErrNoBoard = 0x0A01;       // no board answers at the socket (open only)
constexpr int32_t kErrBoardGone = 0x0A02;     // no connection, connection lost, time-out or bad reply
constexpr int32_t kErrInvalidHandle = 0x0A03; // handle unknown, closed, or opened by another client
constexpr int32_t kErrUnknownNode = 0x0A04;   // node name not one of the board's
constexpr int32_t kErrNodeBusy = 0x0A05;      // node open by another client
constexpr int32_t kErrAccessMode = 0x0A06;    // access mode not 1, 2 or 3
constexpr int32_t kErrNullArgument = 0x0A07;  // null name, handle variable, record or buffer
constexpr int32_t kErrBadLength = 0x0A08;     // length 0, odd, or above 1024 bytes (512 words)
constexpr int32_t kErrAddressRange = 0x0A09;  // address + length beyond the process image
constexpr int32_t kErrWrongChannel =
    0x0A0A; // data call on the mailbox node, or mailbox call on the data node
constexpr int32_t kErrMailboxEmpty = 0x0A0B;     // receive: no message waiting
constexpr int32_t kErrMessageTooLong = 0x0A0C;   // receive: message longer than the buffer; it stays queued
constexpr int32_t kErrBadMessage = 0x0A0D;       // send: length below 4 or not 2 x (count + 2)
constexpr int32_t kErrMailboxFull = 0x0A0E;      // send: 16 requests already waiting for their confirmation
constexpr int32_t kErrMalformedRequest = 0x0A0F; // board: request frame not understood

// Firmware result codes in negative confirmations.
constexpr uint16_t kResNoConfiguration =
    0x0B01;                                     // START_DATA_TRANSFER_REQUEST without an active configuration
constexpr uint16_t kResUnknownService = 0x0B02; // service not supported by this firmware
constexpr uint16_t kResBadParameter = 0x0B03;   // parameter count or value not accepted
constexpr uint16_t kResBusFault = 0x0B04;       // START_DATA_TRANSFER_REQUEST found a bus fault
constexpr uint16_t kResRunning = 0x0B05;        // CREATE_CONFIGURATION_REQUEST while data transfer runs

} // namespace wire
