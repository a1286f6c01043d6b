#include "platform/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
std::function<std::optional<QString>(const SaveDialogRequest&)>& TestAnswer() {
    static std::function<std::optional<QString>(const SaveDialogRequest&)> answer;
    return answer;
}

// A name typed without extension gets the default suffix; a name with any dot in its last
// component is kept as typed.
QString WithDefaultSuffix(const QString& name, const QString& suffix) {
    if (suffix.isEmpty() || QFileInfo(name).fileName().contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + suffix;
}

std::optional<QString> RunDialog(QWidget* parent, const SaveDialogRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Choosing an existing file means mirroring into it: no question that Enter would
    // answer with No and leave mirroring off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QDir::currentPath());
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}
} // namespace

std::optional<QString> AskSaveFileName(QWidget* parent, const SaveDialogRequest& request) {
    std::optional<QString> name = TestAnswer() ? TestAnswer()(request) : RunDialog(parent, request);
    if (!name || name->isEmpty())
        return std::nullopt;
    return WithDefaultSuffix(*name, request.defaultSuffix);
}

void SetSaveDialogForTest(std::function<std::optional<QString>(const SaveDialogRequest&)> answer) {
    TestAnswer() = std::move(answer);
}

} // namespace platform
