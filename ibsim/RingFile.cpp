#include "ibsim/RingFile.h"

#include <fstream>
#include <sstream>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace ibsim {

namespace {
template <typename T> T Field(const toml::table& t, const char* key, T fallback, const std::string& where) {
    const toml::node* node = t.get(key);
    if (!node)
        return fallback;
    if constexpr (std::is_same_v<T, bool>) {
        if (auto v = node->value<bool>())
            return *v;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (auto v = node->value<double>())
            return static_cast<T>(*v);
    } else {
        if (auto v = node->value<int64_t>(); v && *v >= 0 && static_cast<uint64_t>(*v) <= 0xFFFFFFFFull)
            return static_cast<T>(*v);
    }
    throw RingFileError(where + ": '" + key + "' has a wrong type or value");
}
} // namespace

sim::RingConfig ParseRing(const std::string& text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        std::ostringstream s;
        s << source << ":" << e.source().begin.line << ": " << e.description();
        throw RingFileError(s.str());
    }
    sim::RingConfig ring;
    ring.baudKbit = Field<unsigned>(root, "baud_kbit", 500, source);
    if (ring.baudKbit != 500 && ring.baudKbit != 2000)
        throw RingFileError(source + ": baud_kbit must be 500 or 2000");
    ring.confirmDelayMs = Field<uint32_t>(root, "confirm_delay_ms", ring.confirmDelayMs, source);
    ring.createDelayMs = Field<uint32_t>(root, "create_delay_ms", ring.createDelayMs, source);
    const toml::array* list = root["encoder"].as_array();
    if (!list)
        throw RingFileError(source + ": no [[encoder]] entries");
    int n = 0;
    for (const auto& item : *list) {
        ++n;
        const std::string where = source + ": encoder " + std::to_string(n);
        const toml::table* t = item.as_table();
        if (!t)
            throw RingFileError(where + " is not a table");
        sim::EncoderConfig e;
        e.serial = Field<uint32_t>(*t, "serial", 3011000u + static_cast<uint32_t>(n), where);
        e.softwareVersion = Field<uint32_t>(*t, "software_version", e.softwareVersion, where);
        e.steps = Field<uint32_t>(*t, "steps", e.steps, where);
        e.revolutions = Field<uint32_t>(*t, "revolutions", e.revolutions, where);
        e.rpm = Field<double>(*t, "rpm", 0.0, where);
        e.present = Field<bool>(*t, "present", true, where);
        e.makerPreset = Field<uint32_t>(*t, "maker_preset", 0, where);
        e.operatingHours = Field<uint32_t>(*t, "operating_hours", 0, where);
        if (e.steps == 0 || e.revolutions == 0 || static_cast<uint64_t>(e.steps) * e.revolutions > (1u << 25))
            throw RingFileError(where + ": steps x revolutions must be 1 to 33554432");
        ring.encoders.push_back(e);
    }
    if (ring.encoders.empty() || ring.encoders.size() > static_cast<size_t>(sim::kMaxEncoders))
        throw RingFileError(source + ": a ring holds 1 to 256 encoders");
    return ring;
}

sim::RingConfig LoadRing(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw RingFileError("cannot read ring file " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return ParseRing(s.str(), path);
}

} // namespace ibsim
