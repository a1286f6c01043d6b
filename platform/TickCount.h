// The 32-bit millisecond tick count: milliseconds since an arbitrary start, wrapping to 0.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetTickCount();

// Shifts the count, so a test can start just below the wrap of 2^32 (0 = no shift).
void SetTickCountOffsetForTest(uint32_t offset);

} // namespace platform
