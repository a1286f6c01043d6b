#include "platform/Fields.h"

#include "platform/Convert.h"
#include "platform/Format.h"

#include <QLineEdit>

namespace platform {

int32_t FieldNumber(const QLineEdit* field) {
    return StrToInt(field->text().toStdString());
}

int32_t FieldHexNumber(const QLineEdit* field) {
    return StrToInt("$" + field->text().toStdString());
}

QString Hex4Text(uint32_t value) {
    return QString::fromStdString(FormatHex4(value));
}

QString Hex8Text(uint32_t value) {
    return QString::fromStdString(FormatHex8(value));
}

} // namespace platform
