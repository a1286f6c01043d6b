// SPDX-License-Identifier: GPL-3.0-or-later
// Recording of polled in words to a CSV file: one row per poll, UTF-8 with a header row.
//
// The file is written by platform's safe writer (no planted link followed, no FIFO or device
// opened, an existing file replaced only as the operator confirmed). Rows are only ever
// appended, each with one write: a killed program loses no row it had written, and a row that
// does not fit (a full disk) is cut off again, so the file always ends with a whole row.
#pragma once

#include "platform/SafeWrite.h"
#include "profile/Decoder.h"
#include "ring/CsvRow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace monitor {

class CsvRecorder {
public:
    CsvRecorder() = default;
    ~CsvRecorder();
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    // Creates (or replaces) the file and writes the header, every row then in `format`. false
    // with the reason on failure.
    bool start(const std::string& path, std::string& error, ring::CsvFormat format = ring::CsvFormat::Comma);
    void stop();
    bool active() const { return file_.has_value(); }
    ring::CsvFormat format() const { return format_; }
    const std::string& path() const { return path_; }
    uint64_t rows() const { return rows_; }
    // true after a write failed (disk full, file gone): the recording has stopped, the file ends
    // with the last whole row, and error() says why.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // One poll: time stamp (ISO 8601 with ms), encoder number, the decoded word, the profile
    // that names its status bits, and the command words written since the last row
    // ("encoder:HEX name; ...").
    void row(std::string_view time, int32_t encoderNumber, const profile::Decoded& d,
             const profile::Profile& p, std::string_view written);

    // The columns and the quoting are the ring model's (ring/CsvRow.h).
    static std::string Header(ring::CsvFormat format = ring::CsvFormat::Comma) {
        return ring::CsvHeader(format);
    }
    static std::string Quote(std::string_view text, ring::CsvFormat format = ring::CsvFormat::Comma) {
        return ring::CsvQuote(text, format);
    }

private:
    std::optional<platform::AppendingFile> file_;
    std::string path_;
    std::string error_;
    uint64_t rows_ = 0;
    ring::CsvFormat format_ = ring::CsvFormat::Comma;
    bool failed_ = false;
};

} // namespace monitor
