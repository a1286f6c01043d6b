// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialog of a CSV recording, the encoder monitor's and the ring window's: the file and
// the spelling of its cells, offered as two file types. The type confirmed last is selected the
// next time, in either window and in later runs: which one fits is a matter of the spreadsheet
// on the technician's PC, not of the window.
#pragma once

#include "platform/FileDialog.h"
#include "ring/CsvRow.h"

#include <QString>
#include <optional>

class QWidget;

namespace monitor {

struct CsvFileChoice {
    QString path;
    ring::CsvFormat format = ring::CsvFormat::Comma;
};

// The dialog's file type of a format, in the language of the windows.
QString CsvFilter(ring::CsvFormat format);
// The format selected when the dialog opens: the one confirmed last.
ring::CsvFormat RememberedCsvFormat();

// Asks with the request's title, proposed name and folder; the file types are set here. The
// format confirmed is remembered; nullopt when the operator cancelled.
std::optional<CsvFileChoice> AskCsvFile(QWidget* parent, platform::SaveDialogRequest request);

} // namespace monitor
