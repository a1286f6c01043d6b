#include "sim/Ring.h"

namespace sim {

RingConfig DemoRing() {
    RingConfig ring;
    ring.baudKbit = 500;
    for (int i = 0; i < 4; ++i) {
        EncoderConfig e;
        e.serial = 3011001u + static_cast<uint32_t>(i);
        e.softwareVersion = 0x0213;
        e.steps = 8192;
        e.revolutions = 4096;
        e.rpm = i == 0 ? 3.0 : 0.0;
        e.operatingHours = 1200u + 300u * static_cast<uint32_t>(i);
        ring.encoders.push_back(e);
    }
    return ring;
}

double CycleTimeUs(const RingConfig& ring) {
    const double devices = static_cast<double>(ring.encoders.size());
    const double bytes = 4.0 * devices;
    const double bitTimeUs = ring.baudKbit == 2000 ? 0.5 : 2.0;
    return 200.0 + (13.0 * (6.0 + bytes) + 1.5 * devices) * bitTimeUs;
}

} // namespace sim
