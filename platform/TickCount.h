// The 32-bit millisecond tick count: milliseconds since an arbitrary start, wrapping to 0.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetTickCount();

// Shifts the count, so a test can start just below the wrap of 2^32 (0 = no shift).
void SetTickCountOffsetForTest(uint32_t offset);

// Sets the offset so that the count reads `now` at this moment, e.g. 0xFFFFFFFF - 100 to
// cross the wrap 100 ms later. SetTickCountOffsetForTest(0) undoes it.
void SetTickCountForTest(uint32_t now);

} // namespace platform
