// SPDX-License-Identifier: GPL-3.0-or-later
#include "ibsim/CaptureCommands.h"

#include "ibsim/SentCalls.h"

#include "capture/CaptureFile.h"
#include "profile/Decoder.h"
#include "profile/Profile.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace ibsim {

namespace {

using capture::Call;
using capture::Function;
using json = nlohmann::json;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Hex4(uint32_t value) {
    return Format("%04X", value & 0xFFFFu);
}

uint16_t Word(const std::string& bytes, std::size_t i) {
    return static_cast<uint16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                 static_cast<unsigned char>(bytes[2 * i + 1]));
}

uint32_t Word32(const std::string& bytes, std::size_t i) {
    return (static_cast<uint32_t>(Word(bytes, 2 * i)) << 16) | Word(bytes, 2 * i + 1);
}

// Reads captures through one profile, naming each encoder's command words in the state the
// words before them left it in.
class Decoder {
public:
    explicit Decoder(const profile::Profile& profile) : profile_(profile) {}

    // One decoded call as JSON; the text line is built from the same fields.
    json decode(const Call& call, std::int64_t startNs) {
        json j;
        j["t_ms"] = static_cast<double>(call.monotonicNs - startNs) / 1e6;
        j["function"] = capture::FunctionName(call.function);
        j["handle"] = call.handle;
        j["result"] = Hex4(static_cast<uint32_t>(call.result));
        switch (call.function) {
        case Function::DevOpenNode:
            j["node"] = call.nodeName;
            j["access_mode"] = call.accessMode;
            break;
        case Function::DtiReadData:
        case Function::DtiWriteData: {
            j["length"] = call.record[0];
            j["address"] = call.record[1];
            j["encoder"] = call.record[1] / 4 + 1;
            j["words"] = capture::WordsText(call.data);
            if (call.function == Function::DtiWriteData) {
                json names = json::array();
                for (std::size_t i = 0; i < call.data.size() / 4; ++i) {
                    const int encoder = call.record[1] / 4 + 1 + static_cast<int>(i);
                    names.push_back(trackerOf(encoder).written(Word32(call.data, i)));
                }
                j["commands"] = names;
            }
            break;
        }
        case Function::MxiSndMessage:
        case Function::MxiRcvMessage:
            j["length"] = call.record[1];
            j["words"] = capture::WordsText(call.data);
            if (call.data.size() >= 4) {
                const uint16_t code = Word(call.data, 0);
                j["service"] = ServiceName(code);
                json parameters = json::array();
                for (std::size_t k = 2; k < call.data.size() / 2; ++k)
                    parameters.push_back(Hex4(Word(call.data, k)));
                j["parameters"] = parameters;
            }
            break;
        case Function::GetIBSDiagnostic:
            if (call.result == 0) {
                j["status"] = Hex4(call.status);
                j["parameter"] = Hex4(call.parameter);
            }
            break;
        case Function::DevCloseNode:
        case Function::FileHeader:
            break;
        }
        return j;
    }

private:
    profile::Tracker& trackerOf(int encoder) {
        auto found = trackers_.find(encoder);
        if (found == trackers_.end())
            found = trackers_.emplace(encoder, profile::Tracker(profile_)).first;
        return found->second;
    }

    const profile::Profile& profile_;
    std::map<int, profile::Tracker> trackers_;
};

std::string Line(const json& j) {
    std::string line = Format("%.3f %s", j["t_ms"].get<double>(), j["function"].get<std::string>().c_str());
    if (j.contains("node")) {
        line += " " + j["node"].get<std::string>() + Format(" mode %d", j["access_mode"].get<int>()) +
                Format(": handle %d", j["handle"].get<int>());
    } else {
        line += Format(" handle %d", j["handle"].get<int>());
    }
    if (j.contains("address"))
        line += Format(" address %02X (encoder %d)", j["address"].get<int>(), j["encoder"].get<int>());
    if (j.contains("service"))
        line += " " + j["service"].get<std::string>();
    if (j.contains("status"))
        line +=
            " status " + j["status"].get<std::string>() + " parameter " + j["parameter"].get<std::string>();
    if (j.contains("words") && !j["words"].get<std::string>().empty())
        line += " [" + j["words"].get<std::string>() + "]";
    if (j.contains("commands"))
        for (const auto& name : j["commands"])
            if (!name.get<std::string>().empty())
                line += " " + name.get<std::string>();
    return line + " -> " + j["result"].get<std::string>();
}

json HeaderJson(const capture::FileHeader& header) {
    return {{"format_version", header.formatVersion},
            {"wall_clock_ns", header.wallClockNs},
            {"monotonic_ns", header.monotonicNs},
            {"program", header.program},
            {"note", header.note}};
}

int Show(const std::string& path, bool asJson) {
    const capture::Capture capture = capture::ReadCaptureFile(path);
    Decoder decoder(profile::Profile::Default());
    const json header = HeaderJson(capture.header);
    if (asJson) {
        std::printf("%s\n", json{{"header", header}}.dump().c_str());
    } else {
        const time_t seconds = static_cast<time_t>(capture.header.wallClockNs / 1'000'000'000);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&seconds));
        std::printf("# %s, %s, %s, format %u, %zu calls\n", capture.header.program.c_str(),
                    capture.header.note.c_str(), when, capture.header.formatVersion, capture.calls.size());
    }
    for (const Call& call : capture.calls) {
        const json j = decoder.decode(call, capture.header.monotonicNs);
        std::printf("%s\n", asJson ? j.dump().c_str() : Line(j).c_str());
    }
    return 0;
}

struct SentCall {
    std::string text;
    const Call* call;
};

std::vector<SentCall> SentCalls(const capture::Capture& capture) {
    std::vector<SentCall> sent;
    for (const Call& call : capture.calls)
        if (auto text = SentText(call))
            sent.push_back({*text, &call});
    return sent;
}

int Diff(const std::string& pathA, const std::string& pathB) {
    const capture::Capture a = capture::ReadCaptureFile(pathA);
    const capture::Capture b = capture::ReadCaptureFile(pathB);
    const std::vector<SentCall> sentA = SentCalls(a);
    const std::vector<SentCall> sentB = SentCalls(b);
    std::size_t i = 0;
    while (i < sentA.size() && i < sentB.size() && sentA[i].text == sentB[i].text)
        ++i;
    if (i == sentA.size() && i == sentB.size()) {
        std::printf("same: %zu calls sent in each\n", sentA.size());
        return 0;
    }
    std::printf("first difference at sent call %zu (%zu sent in A, %zu in B):\n", i + 1, sentA.size(),
                sentB.size());
    auto side = [i](const char* name, const std::vector<SentCall>& sent, const capture::Capture& capture) {
        if (i < sent.size())
            std::printf("%s %.3f %s\n", name,
                        static_cast<double>(sent[i].call->monotonicNs - capture.header.monotonicNs) / 1e6,
                        sent[i].text.c_str());
        else
            std::printf("%s (no more calls)\n", name);
    };
    side("A", sentA, a);
    side("B", sentB, b);
    return 1;
}

} // namespace

CaptureCommand AddCaptureCommand(CLI::App& app) {
    struct Args {
        std::string file, other;
        bool asJson = false;
    };
    auto a = std::make_shared<Args>();
    auto* c = app.add_subcommand("capture", "read capture files of enc_test and enc_commission");
    auto* show = c->add_subcommand("show", "every driver call of FILE decoded, one line per call");
    show->add_option("FILE", a->file, "capture file")->required();
    show->add_flag("--json", a->asJson, "one JSON object per line: the file header, then each call");
    auto* diff = c->add_subcommand("diff", "the first difference in what A and B sent, times ignored "
                                           "(exit 1 when there is one)");
    diff->add_option("A", a->file, "capture file")->required();
    diff->add_option("B", a->other, "capture file")->required();
    c->require_subcommand(1);
    return {c, [a, show]() {
                try {
                    return show->parsed() ? Show(a->file, a->asJson) : Diff(a->file, a->other);
                } catch (const capture::CaptureError& e) {
                    std::fprintf(stderr, "ibsim: %s\n", e.what());
                    return 2;
                }
            }};
}

} // namespace ibsim
