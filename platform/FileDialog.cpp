// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileDialog.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace platform {

namespace {
SaveDialogPresenter& Presenter() {
    static SaveDialogPresenter presenter;
    return presenter;
}

void RememberChosenFolder(const QString& folderKey, const QString& fileName) {
    if (!folderKey.isEmpty())
        RememberFolder(folderKey, fileName);
}

// A name typed without extension gets the default suffix; a name with any dot in its last
// component is kept as typed.
QString WithDefaultSuffix(const QString& name, const QString& suffix) {
    if (suffix.isEmpty() || QFileInfo(name).fileName().contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + suffix;
}

// The filter a dialog selects or returns: the one asked for, else the first offered.
QString ChosenFilter(const QString& chosen, const SaveDialogRequest& request) {
    if (!chosen.isEmpty())
        return chosen;
    if (!request.selectedFilter.isEmpty())
        return request.selectedFilter;
    return request.filter.section(QStringLiteral(";;"), 0, 0);
}

std::optional<SaveDialogAnswer> RunDialog(QWidget* parent, const SaveDialogRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    if (!request.filter.isEmpty()) {
        dialog.setNameFilter(request.filter);
        if (!request.selectedFilter.isEmpty())
            dialog.selectNameFilter(request.selectedFilter);
    }
    // The log mirror: choosing an existing file means mirroring into it, with no question that
    // Enter would answer with No and leave mirroring off.
    if (!request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(LastSaveFolder(request.folderKey));
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return SaveDialogAnswer(files.first(),
                            request.filter.isEmpty() ? QString() : dialog.selectedNameFilter());
}
} // namespace

std::optional<SaveDialogAnswer> AskSaveFile(QWidget* parent, const SaveDialogRequest& request) {
    std::optional<SaveDialogAnswer> answer = Presenter() ? Presenter()(request) : RunDialog(parent, request);
    if (!answer || answer->fileName.isEmpty())
        return std::nullopt;
    answer->fileName = WithDefaultSuffix(answer->fileName, request.defaultSuffix);
    answer->filter = ChosenFilter(answer->filter, request);
    RememberChosenFolder(request.folderKey, answer->fileName);
    return answer;
}

std::optional<QString> AskSaveFileName(QWidget* parent, const SaveDialogRequest& request) {
    std::optional<SaveDialogAnswer> answer = AskSaveFile(parent, request);
    if (!answer)
        return std::nullopt;
    return answer->fileName;
}

SaveDialogPresenter InstallSaveDialog(SaveDialogPresenter presenter) {
    return std::exchange(Presenter(), std::move(presenter));
}

QString LastSaveFolder(const QString& folderKey) {
    const QString folder = folderKey.isEmpty() ? QString() : LastFolder(folderKey);
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

} // namespace platform
