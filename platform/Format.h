// Fixed-width upper-case hexadecimal, as log lines and displays show numbers.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The low 16 bits as exactly four digits, no prefix: 0 -> "0000", 0xA228 -> "A228".
std::string FormatHex4(uint32_t value);
// All 32 bits as exactly eight digits, no prefix.
std::string FormatHex8(uint32_t value);

} // namespace platform
