#include "profile/Profile.h"

#include <charconv>
#include <fstream>
#include <initializer_list>
#include <sstream>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace profile {

namespace {

std::string ErrorText(const std::string& file, int line, const std::string& key, const std::string& message) {
    std::string s = file;
    if (line > 0)
        s += ":" + std::to_string(line);
    s += ": ";
    if (!key.empty())
        s += key + ": ";
    return s + message;
}

constexpr ModeKind kKinds[] = {ModeKind::Position,   ModeKind::Velocity, ModeKind::Readout, ModeKind::Cam,
                               ModeKind::TakingOver, ModeKind::Fault,    ModeKind::Test};

// Reads one profile: every error names the file, the line of the offending node and its key.
class Reader {
public:
    Reader(const std::string& source, Profile& p) : source_(source), p_(p) {}

    [[noreturn]] void Fail(const toml::node* node, const std::string& key, const std::string& message) const {
        const int line = node ? static_cast<int>(node->source().begin.line) : 0;
        throw ProfileError(source_, line, key, message);
    }

    void OnlyKeys(const toml::table& t, const std::string& where,
                  std::initializer_list<std::string_view> keys) const {
        for (const auto& [k, v] : t) {
            bool known = false;
            for (std::string_view allowed : keys)
                known = known || k.str() == allowed;
            if (!known)
                Fail(&v, Join(where, std::string(k.str())), "unknown key");
        }
    }

    static std::string Join(const std::string& where, const std::string& key) {
        return where.empty() ? key : where + "." + key;
    }

    std::string String(const toml::table& t, const std::string& where, const char* key, bool required,
                       std::string fallback = {}) const {
        const toml::node* n = t.get(key);
        if (!n) {
            if (required)
                Fail(&t, Join(where, key), "missing");
            return fallback;
        }
        if (auto v = n->value<std::string>())
            return *v;
        Fail(n, Join(where, key), "must be a text");
    }

    bool Bool(const toml::table& t, const std::string& where, const char* key) const {
        const toml::node* n = t.get(key);
        if (!n)
            return false;
        if (auto v = n->value_exact<bool>())
            return *v;
        Fail(n, Join(where, key), "must be true or false");
    }

    double Number(const toml::table& t, const std::string& where, const char* key, double fallback) const {
        const toml::node* n = t.get(key);
        if (!n)
            return fallback;
        if (auto v = n->value<double>())
            return *v;
        Fail(n, Join(where, key), "must be a number");
    }

    uint32_t Word(const toml::table& t, const std::string& where, const char* key, bool required,
                  uint32_t fallback) const {
        const toml::node* n = t.get(key);
        if (!n) {
            if (required)
                Fail(&t, Join(where, key), "missing");
            return fallback;
        }
        if (auto v = n->value_exact<int64_t>(); v && *v >= 0 && *v <= 0xFFFFFFFFll)
            return static_cast<uint32_t>(*v);
        Fail(n, Join(where, key), "must be a 32-bit word (0 to 0xFFFFFFFF)");
    }

    int Bit(const toml::node* n, const std::string& key) const {
        auto v = n->value_exact<int64_t>();
        if (!v)
            Fail(n, key, "must be a bit number");
        if (*v < 0 || *v > 31)
            Fail(n, key, "bit " + std::to_string(*v) + " is beyond 31");
        return static_cast<int>(*v);
    }

    // "high-low", "bit" or a bit number.
    BitRange Bits(const toml::table& t, const std::string& where, const char* key) const {
        const std::string full = Join(where, key);
        const toml::node* n = t.get(key);
        if (!n)
            Fail(&t, full, "missing");
        if (n->is_integer()) {
            const int b = Bit(n, full);
            return {b, b};
        }
        auto text = n->value<std::string>();
        if (!text)
            Fail(n, full, "must be a bit range such as \"24-0\"");
        const std::string& s = *text;
        const size_t dash = s.find('-');
        auto number = [&](std::string_view part) {
            int value = -1;
            const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
            if (ec != std::errc() || end != part.data() + part.size() || part.empty())
                Fail(n, full, "\"" + s + "\" is not a bit range such as \"24-0\"");
            if (value > 31)
                Fail(n, full, "bit range \"" + s + "\" goes beyond bit 31");
            return value;
        };
        const std::string_view sv(s);
        BitRange r;
        if (dash == std::string::npos) {
            r.high = r.low = number(sv);
        } else {
            r.high = number(sv.substr(0, dash));
            r.low = number(sv.substr(dash + 1));
        }
        if (r.high < r.low)
            Fail(n, full, "bit range \"" + s + "\" must name the high bit first");
        return r;
    }

    ModeKind Kind(const toml::table& t, const std::string& where, const char* key) const {
        const toml::node* n = t.get(key);
        if (!n)
            return ModeKind::Unknown;
        auto v = n->value<std::string>();
        if (v) {
            for (ModeKind k : kKinds)
                if (*v == ModeKindName(k))
                    return k;
        }
        Fail(n, Join(where, key),
             "unknown mode \"" + (v ? *v : std::string("?")) +
                 "\" (known: position, velocity, readout, cam, taking_over, fault, test)");
    }

    int Parameter(const toml::node* n, const std::string& key) const {
        auto v = n->value<std::string>();
        if (!v)
            Fail(n, key, "must name a parameter");
        const int index = p_.parameterIndex(*v);
        if (index < 0)
            Fail(n, key, "unknown parameter \"" + *v + "\" (not in [parameters])");
        return index;
    }

    int OptionalParameter(const toml::table& t, const std::string& where, const char* key) const {
        const toml::node* n = t.get(key);
        return n ? Parameter(n, Join(where, key)) : -1;
    }

    const toml::array* Array(const toml::table& t, const char* key) const {
        const toml::node* n = t.get(key);
        if (!n)
            return nullptr;
        if (const toml::array* a = n->as_array())
            return a;
        Fail(n, key, "must be a list");
    }

    const toml::table& TableOf(const toml::node& n, const std::string& key) const {
        if (const toml::table* t = n.as_table())
            return *t;
        Fail(&n, key, "must be a table");
    }

    uint32_t BitList(const toml::table& t, const std::string& where, const char* key) const {
        const toml::node* n = t.get(key);
        if (!n)
            return 0;
        const toml::array* a = n->as_array();
        if (!a)
            Fail(n, Join(where, key), "must be a list of bit numbers");
        uint32_t mask = 0;
        for (const toml::node& b : *a)
            mask |= 1u << Bit(&b, Join(where, key));
        return mask;
    }

    void Read(const toml::table& root) {
        OnlyKeys(root, "", {"name", "description", "parameters", "status", "fault", "mode", "command"});
        p_.name = String(root, "", "name", true);
        p_.description = String(root, "", "description", false);

        if (const toml::node* n = root.get("parameters")) {
            const toml::table& t = TableOf(*n, "parameters");
            for (const auto& [k, v] : t) {
                auto value = v.value<double>();
                if (!value || *value <= 0)
                    Fail(&v, "parameters." + std::string(k.str()), "must be a number above 0");
                p_.parameterNames.emplace_back(k.str());
                p_.parameterDefaults.push_back(*value);
            }
        }

        if (const toml::array* list = Array(root, "status")) {
            int i = 0;
            for (const toml::node& item : *list) {
                const std::string where = "status[" + std::to_string(i++) + "]";
                const toml::table& t = TableOf(item, where);
                OnlyKeys(t, where, {"bit", "name"});
                const toml::node* b = t.get("bit");
                if (!b)
                    Fail(&t, where + ".bit", "missing");
                p_.statusBits.push_back({Bit(b, where + ".bit"), String(t, where, "name", true)});
            }
        }

        if (const toml::node* n = root.get("fault")) {
            const toml::table& t = TableOf(*n, "fault");
            OnlyKeys(t, "fault", {"bits", "unnamed", "names"});
            p_.hasFault = true;
            p_.faultBits = Bits(t, "fault", "bits");
            p_.faultUnnamed = String(t, "fault", "unnamed", false, "{}");
            if (const toml::node* names = t.get("names")) {
                for (const auto& [k, v] : TableOf(*names, "fault.names")) {
                    const std::string key = "fault.names." + std::string(k.str());
                    uint32_t number = 0;
                    const std::string_view ks = k.str();
                    const auto [end, ec] = std::from_chars(ks.data(), ks.data() + ks.size(), number);
                    if (ec != std::errc() || end != ks.data() + ks.size())
                        Fail(&v, key, "a fault number must be a decimal number");
                    auto name = v.value<std::string>();
                    if (!name)
                        Fail(&v, key, "must be a text");
                    p_.faultNames[number] = *name;
                }
            }
        }

        const toml::array* modes = Array(root, "mode");
        if (!modes || modes->empty())
            Fail(&root, "mode", "no [[mode]] entries");
        int mi = 0;
        for (const toml::node& item : *modes)
            ReadMode(item, "mode[" + std::to_string(mi++) + "]");

        if (const toml::array* commands = Array(root, "command")) {
            int ci = 0;
            for (const toml::node& item : *commands)
                ReadCommand(item, "command[" + std::to_string(ci++) + "]");
        }
    }

    void ReadMode(const toml::node& item, const std::string& where) {
        const toml::table& t = TableOf(item, where);
        OnlyKeys(t, where, {"name", "label", "set", "clear", "fault", "context", "field"});
        ModeDef m;
        if (!t.get("name"))
            Fail(&t, where + ".name", "missing");
        m.kind = Kind(t, where, "name");
        m.label = String(t, where, "label", false, ModeKindName(m.kind));
        m.setMask = BitList(t, where, "set");
        m.clearMask = BitList(t, where, "clear");
        if (m.setMask & m.clearMask)
            Fail(t.get("clear"), where + ".clear", "a bit cannot be both set and clear");
        if (t.get("fault"))
            m.fault = Bool(t, where, "fault") ? 1 : 0;
        m.context = Kind(t, where, "context");
        if (const toml::array* fields = Array(t, "field")) {
            int fi = 0;
            uint32_t used = 0;
            for (const toml::node& f : *fields) {
                const std::string fw = where + ".field[" + std::to_string(fi++) + "]";
                FieldDef def = ReadField(f, fw);
                const uint32_t mask = def.bits.mask();
                if (used & mask)
                    Fail(&f, fw + ".bits", "field \"" + def.name + "\" overlaps another field of this mode");
                if (p_.hasFault && (p_.faultBits.mask() & mask))
                    Fail(&f, fw + ".bits", "field \"" + def.name + "\" overlaps the fault number bits");
                for (const StatusBitDef& s : p_.statusBits)
                    if (mask & (1u << s.bit))
                        Fail(&f, fw + ".bits",
                             "field \"" + def.name + "\" overlaps status bit " + std::to_string(s.bit));
                used |= mask;
                m.fields.push_back(std::move(def));
            }
        }
        p_.modes.push_back(std::move(m));
    }

    FieldDef ReadField(const toml::node& item, const std::string& where) const {
        const toml::table& t = TableOf(item, where);
        OnlyKeys(t, where,
                 {"name", "bits", "signed", "unit", "role", "scale", "divide_by", "scaled_unit",
                  "per_revolution", "wraps_at"});
        FieldDef f;
        f.name = String(t, where, "name", true);
        f.bits = Bits(t, where, "bits");
        f.isSigned = Bool(t, where, "signed");
        f.unit = String(t, where, "unit", false);
        f.scale = Number(t, where, "scale", 1.0);
        f.divideBy = OptionalParameter(t, where, "divide_by");
        f.scaledUnit = String(t, where, "scaled_unit", false);
        f.perRevolution = OptionalParameter(t, where, "per_revolution");
        if (const toml::node* n = t.get("role")) {
            const auto v = n->value<std::string>();
            const std::string role = v ? *v : "";
            if (role == "position")
                f.role = FieldRole::Position;
            else if (role == "speed")
                f.role = FieldRole::Speed;
            else if (role == "value")
                f.role = FieldRole::Value;
            else if (role == "outputs")
                f.role = FieldRole::Outputs;
            else
                Fail(n, where + ".role",
                     "unknown role \"" + role + "\" (known: position, speed, value, outputs)");
        }
        if (const toml::node* n = t.get("wraps_at")) {
            const toml::array* a = n->as_array();
            if (!a)
                Fail(n, where + ".wraps_at", "must be a list of parameters");
            for (const toml::node& e : *a)
                f.wrapsAt.push_back(Parameter(&e, where + ".wraps_at"));
        }
        return f;
    }

    void ReadCommand(const toml::node& item, const std::string& where) {
        const toml::table& t = TableOf(item, where);
        OnlyKeys(t, where,
                 {"name", "value", "mask", "operand", "index", "in_mode", "mode", "collected", "release",
                  "readout", "ends_readout", "learn"});
        CommandDef c;
        c.name = String(t, where, "name", true);
        c.value = Word(t, where, "value", true, 0);
        c.mask = Word(t, where, "mask", false, 0xFFFFFFFFu);
        if (c.value & ~c.mask)
            Fail(t.get("value"), where + ".value", "has bits outside its mask");
        if (t.get("operand")) {
            c.hasOperand = true;
            c.operand = Bits(t, where, "operand");
        }
        if (t.get("index")) {
            c.hasIndex = true;
            c.index = Bits(t, where, "index");
        }
        c.inMode = Kind(t, where, "in_mode");
        c.mode = Kind(t, where, "mode");
        if (c.mode != ModeKind::Unknown && c.mode != ModeKind::Position && c.mode != ModeKind::Velocity &&
            c.mode != ModeKind::Cam)
            Fail(t.get("mode"), where + ".mode", "a command can set the position, velocity or cam mode only");
        c.collected = Bool(t, where, "collected");
        c.release = Bool(t, where, "release");
        c.readout = String(t, where, "readout", false);
        c.endsReadout = Bool(t, where, "ends_readout");
        c.learn = OptionalParameter(t, where, "learn");
        p_.commands.push_back(std::move(c));
    }

private:
    const std::string& source_;
    Profile& p_;
};

} // namespace

const char* ModeKindName(ModeKind kind) {
    switch (kind) {
    case ModeKind::Position:
        return "position";
    case ModeKind::Velocity:
        return "velocity";
    case ModeKind::Readout:
        return "readout";
    case ModeKind::Cam:
        return "cam";
    case ModeKind::TakingOver:
        return "taking_over";
    case ModeKind::Fault:
        return "fault";
    case ModeKind::Test:
        return "test";
    case ModeKind::Unknown:
        break;
    }
    return "unknown";
}

ProfileError::ProfileError(std::string file, int line, std::string key, const std::string& message)
    : std::runtime_error(ErrorText(file, line, key, message)), file_(std::move(file)), line_(line),
      key_(std::move(key)) {}

Profile Profile::Parse(std::string_view text, const std::string& source) {
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw ProfileError(source, static_cast<int>(e.source().begin.line), "", std::string(e.description()));
    }
    Profile p;
    p.source = source;
    Reader(source, p).Read(root);
    return p;
}

Profile Profile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ProfileError(path, 0, "", "cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

const Profile& Profile::Default() {
    static const Profile p = Parse(DefaultText(), "k3.toml (built in)");
    return p;
}

int Profile::parameterIndex(std::string_view n) const {
    for (size_t i = 0; i < parameterNames.size(); ++i)
        if (parameterNames[i] == n)
            return static_cast<int>(i);
    return -1;
}

std::string Profile::faultName(uint32_t n) const {
    if (n == 0)
        return {};
    if (auto it = faultNames.find(n); it != faultNames.end())
        return it->second;
    std::string s = faultUnnamed;
    if (const size_t at = s.find("{}"); at != std::string::npos)
        s.replace(at, 2, std::to_string(n));
    return s;
}

const CommandDef* Profile::findCommand(uint32_t word, ModeKind current) const {
    for (const CommandDef& c : commands)
        if ((word & c.mask) == c.value && (c.inMode == ModeKind::Unknown || c.inMode == current))
            return &c;
    return nullptr;
}

} // namespace profile
