// The save-file dialog of the log file, behind a seam tests can replace.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

struct SaveDialogRequest {
    QString defaultSuffix; // added after a dot to a name typed without extension
    QString proposedName;  // file name (with its folder) shown when the dialog opens
};

// Modal save dialog. The confirmed name (with the default suffix added where needed),
// or nullopt when the operator cancelled.
std::optional<QString> AskSaveFileName(QWidget* parent, const SaveDialogRequest& request);

// Tests answer the dialog themselves; an empty function restores the real dialog.
void SetSaveDialogForTest(std::function<std::optional<QString>(const SaveDialogRequest&)> answer);

} // namespace platform
