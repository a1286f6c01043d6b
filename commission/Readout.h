// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an encoder's parameters through its read-outs: the request word goes into the
// output slot, the answer is taken from the in word (in position mode on first sight, otherwise
// once it is stable), then "read out stop".
// All encoders of a run are asked at once, one request after the other.
#pragma once

#include "commission/Bus.h"
#include "encoder/Readout.h"
#include "ring/RingModel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace commission {

// The read-outs themselves live in encoder/ (encoder/Readout.h), shared with the windows.
using encoder::FaultNumber;
using encoder::Info;
using encoder::kInNotNormal;
using encoder::kInReadout;
using encoder::kInValueMask;
using encoder::kParamCount;
using encoder::Param;
using encoder::ParamInfo;
using encoder::Params;
using encoder::Reading;
using encoder::ReadInWords;
using encoder::ReadOptions;
using encoder::SendToEncoder;
using encoder::SettleMsFor;
using encoder::SlotAddress;

std::string FaultText(int fault); // "parameter fault (1)", "fault 7"

// What a scan learned about one encoder, in the terms the ring model and the windows describe
// an encoder in.
ring::ScanInfo ScanInfoOf(const Reading& reading);

// The counting direction as the read-out of the complement gives it: 0 "right", 1 "left",
// anything else as its number.
std::string DirectionName(uint32_t complement);

// Reads `which` (default: every parameter) from every encoder in `positions` (1..128).
// Throws BusError when the bus fails meanwhile.
std::vector<Reading> ReadEncoders(Bus& bus, const std::vector<int>& positions,
                                  const ReadOptions& options = {}, const std::vector<Param>& which = {});

} // namespace commission
