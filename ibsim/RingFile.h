// Reading a ring description (TOML) into a RingConfig.
#pragma once

#include "sim/Ring.h"

#include <stdexcept>
#include <string>

namespace ibsim {

struct RingFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws RingFileError with the place and reason of the first problem.
sim::RingConfig ParseRing(const std::string& text, const std::string& source = "ring");
sim::RingConfig LoadRing(const std::string& path);

} // namespace ibsim
