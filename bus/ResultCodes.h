// The tool's own result codes: what the board access functions return where the driver was
// not asked or its answer could not be taken over. They sit apart from every driver's codes
// (0 = success; a driver returns its own non-zero codes, passed on unchanged).
#pragma once

#include <cstdint>

namespace bus {

// A wait that ran out after its last receive took a message of another code: without it such
// a wait would read as a positive confirmation.
constexpr int32_t kConfirmationTimeout = 0x7F01;
// A receive whose parameter count does not fit a MailboxMessage.
constexpr int32_t kReceiveCountTooLarge = 0x7F02;
// A send whose parameter count does not fit a MailboxMessage; nothing is sent.
constexpr int32_t kSendCountTooLarge = 0x7F03;
// A transfer of more than kTransferWords words; the driver is not called.
constexpr int32_t kTransferTooLong = 0x7F04;

} // namespace bus
