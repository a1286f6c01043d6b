// An operator's field as a number, and numbers as the fixed-width hexadecimal the windows show.
#pragma once

#include <QString>
#include <cstdint>

class QLineEdit;

namespace platform {

// The field's text as it stands: decimal, or hexadecimal after "$". Throws ConversionError.
int32_t FieldNumber(const QLineEdit* field);
// A field typed as hexadecimal digits: "$" is put in front of its text. Throws ConversionError.
int32_t FieldHexNumber(const QLineEdit* field);

// FormatHex4 and FormatHex8 as text for a field or a log line.
QString Hex4Text(uint32_t value);
QString Hex8Text(uint32_t value);

} // namespace platform
