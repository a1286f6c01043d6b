// SPDX-License-Identifier: GPL-3.0-or-later
// The text of polled in words as CSV rows: the columns the recordings of polls share, in the two
// spellings a recording is written in.
#pragma once

#include "profile/Decoder.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ring {

class RingModel;

// How a recording spells its cells. Comma: ',' between cells and '.' as the decimal point, the
// form scripts read. Semicolon: ';' between cells and ',' as the decimal point, the form a
// spreadsheet with German settings opens as numbers. Integers, hex words, time stamps and the
// header are the same in both.
enum class CsvFormat { Comma, Semicolon };

char CsvSeparator(CsvFormat format);

// The header row, without the line end.
std::string CsvHeader(CsvFormat format = CsvFormat::Comma);
// One poll: time stamp (ISO 8601 with ms), encoder number, the decoded word, the profile that
// names its status bits, and the command words written since the row before
// ("encoder:HEX name; ..."). Without the line end. Texts from the profile cannot become
// formulas: every cell is neutralised, then quoted.
std::string CsvRow(std::string_view time, int32_t encoderNumber, const profile::Decoded& d,
                   const profile::Profile& p, std::string_view written, CsvFormat format = CsvFormat::Comma);

// The ring window's recording: a time column, then one column group per encoder 1 to `count`
// (in word, mode, position, rpm, fault number, status bits, whether it answered). Without the
// line end.
std::string CsvRingHeader(int count, CsvFormat format = CsvFormat::Comma);
std::string CsvRingRow(std::string_view time, const RingModel& model, int count,
                       CsvFormat format = CsvFormat::Comma);

// One field, quoted where it holds the format's separator, a quote or a line end.
std::string CsvQuote(std::string_view text, CsvFormat format = CsvFormat::Comma);
// A field a spreadsheet would take as a formula (it begins with '=', '+', '-' or '@' and is not
// a number) with a single quote before it, so that it is shown as text; others as they are.
std::string CsvNeutralise(std::string_view text);
// A number with `decimals` places in the format's decimal point, whatever the process's locale.
std::string CsvDecimal(double value, int decimals, CsvFormat format = CsvFormat::Comma);

} // namespace ring
