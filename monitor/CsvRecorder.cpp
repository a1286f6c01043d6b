// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/CsvRecorder.h"

#include "platform/Convert.h"

namespace monitor {

namespace {
platform::WriteRules CsvRules() {
    platform::WriteRules rules;
    rules.what = "CSV recording";
    rules.replaceExisting = true; // the save dialog has asked before an existing file is chosen
    return rules;
}
} // namespace

CsvRecorder::~CsvRecorder() {
    stop();
}

bool CsvRecorder::start(const std::string& path, std::string& error, ring::CsvFormat format) {
    stop();
    format_ = format;
    failed_ = false;
    error_.clear();
    rows_ = 0;
    try {
        platform::AppendingFile file(path, CsvRules());
        // The byte order mark lets spreadsheets read the file as UTF-8 (umlauts in names).
        file.append("\xEF\xBB\xBF" + Header(format_) + "\r\n");
        file_.emplace(std::move(file));
    } catch (const platform::IoError& e) {
        error = e.what();
        return false;
    }
    path_ = path;
    return true;
}

void CsvRecorder::stop() {
    if (!file_)
        return;
    try {
        file_->close();
    } catch (const platform::IoError& e) {
        // Every row was written; only putting them on the disk failed. Said, not thrown.
        if (error_.empty())
            error_ = e.what();
    }
    file_.reset();
}

void CsvRecorder::row(std::string_view time, int32_t encoderNumber, const profile::Decoded& d,
                      const profile::Profile& p, std::string_view written) {
    if (!file_)
        return;
    // One write per row, straight to the operating system: a kill loses nothing that was
    // recorded; fifty small writes a second cost next to nothing.
    try {
        file_->append(ring::CsvRow(time, encoderNumber, d, p, written, format_) + "\r\n");
    } catch (const platform::IoError& e) {
        failed_ = true;
        error_ = e.what();
        file_.reset(); // the writer has cut the file back to the last whole row
        return;
    }
    ++rows_;
}

} // namespace monitor
