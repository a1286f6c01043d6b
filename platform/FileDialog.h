// SPDX-License-Identifier: GPL-3.0-or-later
// The save-file dialogs of the windows, behind a seam that tests (or a program that cannot show
// a dialog) replace.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace platform {

struct SaveDialogRequest {
    QString defaultSuffix = {}; // added after a dot to a name typed without extension
    QString proposedName = {};  // file name (with or without its folder) shown when the dialog opens
    QString title = {};         // the dialog's own title; empty: the platform's default
    // File types offered, as "CSV (*.csv)", several separated by ";;"; empty: every file.
    QString filter = {};
    QString selectedFilter = {}; // the one of them selected when the dialog opens; empty: the first
    // Choosing an existing file asks first whether to replace it. Only the log mirror, which
    // takes an existing file as it is meant to, turns this off.
    bool confirmOverwrite = true;
    // Where the dialog remembers the folder last used (between runs): the dialog opens there and
    // keeps the folder of the name confirmed. Empty: the dialog opens in the working folder.
    QString folderKey = {};
};

// What the operator confirmed: the file's name and the file type selected with it.
struct SaveDialogAnswer {
    SaveDialogAnswer(QString name, QString chosenFilter = {})
        : fileName(std::move(name)), filter(std::move(chosenFilter)) {}
    QString fileName;
    QString filter; // empty from a presenter: the request's selected filter
};

// Modal save dialog. The confirmed name (with the default suffix added where needed),
// or nullopt when the operator cancelled.
std::optional<QString> AskSaveFileName(QWidget* parent, const SaveDialogRequest& request);
// The same, with the file type chosen: one of the request's filters, the selected one when the
// operator changed none.
std::optional<SaveDialogAnswer> AskSaveFile(QWidget* parent, const SaveDialogRequest& request);

// What answers a save dialog in place of the real one: the name chosen (and the file type), or
// nullopt for cancel.
using SaveDialogPresenter = std::function<std::optional<SaveDialogAnswer>(const SaveDialogRequest&)>;

// Installs the presenter of every later save dialog; an empty one brings the real dialog back.
// Returns the presenter installed before.
SaveDialogPresenter InstallSaveDialog(SaveDialogPresenter presenter);

// The folder the dialogs with `folderKey` open in: the one last confirmed there (kept between
// runs), else the working folder.
QString LastSaveFolder(const QString& folderKey);

} // namespace platform
