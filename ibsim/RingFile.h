// Reading a ring description (TOML) into a RingConfig.
#pragma once

#include "sim/Ring.h"

#include <stdexcept>
#include <string>

namespace ibsim {

struct RingFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr size_t kMaxRingFileBytes = 1024 * 1024; // 256 encoders take some 60 KiB

// Throws RingFileError with the place and reason of the first problem.
sim::RingConfig ParseRing(const std::string& text, const std::string& source = "ring");
// Reads a regular file of at most kMaxRingFileBytes (no FIFO, no device).
sim::RingConfig LoadRing(const std::string& path);

} // namespace ibsim
