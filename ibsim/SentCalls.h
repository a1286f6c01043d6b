// SPDX-License-Identifier: GPL-3.0-or-later
// What a driver call handed the board, as `ibsim capture diff` and the replay compare it: node
// opens and closes, process data writes and mailbox messages, each as one line of text without
// its time, its handle and its result. Reads, receives and diagnostic reads send nothing: how
// many of them a run makes differs from run to run.
#pragma once

#include "capture/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ibsim {

// The name of a mailbox service: "ALARM_STOP_REQUEST", its confirmation (the request's code
// with bit 15 set) "ALARM_STOP_CONFIRMATION", another code "service 1234".
std::string ServiceName(uint16_t code);

// "DDI_DTI_WriteData address 04 length 4 [0800 04D2]"; nullopt for a call that sends nothing.
std::optional<std::string> SentText(const capture::Call& call);

} // namespace ibsim
