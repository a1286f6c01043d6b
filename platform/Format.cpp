#include "platform/Format.h"

namespace platform {

namespace {

// Upper-case hex digits, most significant first, zero-padded to `digits`. Written out rather
// than through printf: the status poll formats a word fifty times a second, and the small loop
// is far less code to bring back into the caches each time than the printf machinery.
std::string Hex(uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = kDigits[value & 0xFu];
    return text;
}

} // namespace

std::string FormatHex4(uint32_t value) {
    return Hex(value & 0xFFFFu, 4);
}

std::string FormatHex8(uint32_t value) {
    return Hex(value, 8);
}

} // namespace platform
