#include "monitor/CsvRecorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace monitor {

using profile::FieldsText;
using profile::Number;
using profile::StatusBitNames;

std::string Hex8(uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

std::string CsvRecorder::Quote(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string s = "\"";
    for (char c : text) {
        if (c == '"')
            s += '"';
        s += c;
    }
    return s + "\"";
}

std::string CsvRecorder::Header() {
    return "Zeit,Encoder,Eingangswort,Modus,Fehlernummer,Fehlername,Statusbits,Position,Umdrehungen,Schritte,"
           "Schritte/s,U/min,Auslesen,Auslesewert,Felder,Befehlswörter";
}

std::string CsvRecorder::Row(std::string_view time, int32_t encoderNumber, const profile::Decoded& d,
                             const profile::Profile& p, std::string_view written) {
    std::string s;
    auto add = [&s](std::string_view field) {
        if (!s.empty())
            s += ',';
        s += Quote(field);
    };
    add(time);
    add(std::to_string(encoderNumber));
    add(Hex8(d.word));
    add(d.mode ? d.mode->label : std::string());
    add(std::to_string(d.fault));
    add(p.faultName(d.fault));
    add(StatusBitNames(d, p));
    add(d.hasPosition ? std::to_string(d.position) : std::string());
    add(d.hasPosition && d.stepsPerRevolution > 0 ? std::to_string(d.revolutions()) : std::string());
    add(d.hasPosition && d.stepsPerRevolution > 0 ? std::to_string(d.stepsInRevolution()) : std::string());
    add(d.hasSpeed ? Number(d.stepsPerSecond, 1) : std::string());
    add(d.hasSpeed ? Number(d.rpm, 3) : std::string());
    add(d.hasReadout ? std::string(d.readoutName) : std::string());
    add(d.hasReadout ? std::to_string(d.readoutValue) : std::string());
    add(FieldsText(d));
    add(written);
    return s;
}

CsvRecorder::~CsvRecorder() {
    stop();
}

bool CsvRecorder::start(const std::string& path, std::string& error) {
    stop();
    failed_ = false;
    rows_ = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // The byte order mark lets spreadsheets read the file as UTF-8 (umlauts in names).
    const std::string head = "\xEF\xBB\xBF" + Header() + "\r\n";
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fflush(f) != 0) {
        error = path + ": " + std::strerror(errno);
        std::fclose(f);
        return false;
    }
    file_ = f;
    path_ = path;
    return true;
}

void CsvRecorder::stop() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void CsvRecorder::row(std::string_view time, int32_t encoderNumber, const profile::Decoded& d,
                      const profile::Profile& p, std::string_view written) {
    if (!file_)
        return;
    const std::string line = Row(time, encoderNumber, d, p, written) + "\r\n";
    // Flushed row by row: what was written is with the operating system, so a kill loses nothing
    // that was recorded; fifty small writes a second cost next to nothing.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
        failed_ = true;
        stop();
        return;
    }
    ++rows_;
}

} // namespace monitor
