// SPDX-License-Identifier: GPL-3.0-or-later
// The save dialogs: the default suffix, cancel, the real dialog's set-up, the question before
// replacing a file (not for the log mirror) and the folder last used.
#include "platform/FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The log mirror's request: an existing file is taken without a question.
const platform::SaveDialogRequest kRequest{
    .defaultSuffix = "txt", .proposedName = "autotest", .confirmOverwrite = false};

class SaveDialog : public ::testing::Test {
protected:
    void TearDown() override { platform::InstallSaveDialog({}); }
};

TEST_F(SaveDialog, NameTypedWithoutExtensionGetsTheDefaultSuffix) {
    const struct {
        std::optional<QString> answer;
        std::optional<QString> result;
    } cases[] = {
        {"log", "log.txt"},
        {"/tmp/x/log", "/tmp/x/log.txt"},
        {"/tmp/my.dir/log", "/tmp/my.dir/log.txt"},
        {"log.txt", "log.txt"},
        {"log.csv", "log.csv"},
        {"log.", "log."},
        {std::nullopt, std::nullopt}, // cancelled
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("<cancel>").toStdString());
        platform::SaveDialogRequest seen;
        platform::InstallSaveDialog([&](const platform::SaveDialogRequest& r) {
            seen = r;
            return c.answer;
        });
        EXPECT_EQ(platform::AskSaveFileName(nullptr, kRequest), c.result);
        EXPECT_EQ(seen.defaultSuffix, "txt");
        EXPECT_EQ(seen.proposedName, "autotest");
    }
}

// Answers the real dialog once it is open: accept with `name` typed, or reject.
void AnswerDialog(std::optional<QString> name, QFileDialog::AcceptMode* mode, QString* folder) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        *mode = dialog->acceptMode();
        *folder = dialog->directory().absolutePath();
        if (!name) {
            dialog->reject();
            return;
        }
        dialog->selectFile(*name);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, with its checks
    });
}

TEST_F(SaveDialog, RealDialogSavesInTheWorkingFolderAndCancelGivesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString folder;
    AnswerDialog(QString("mylog"), &mode, &folder);
    const auto name = platform::AskSaveFileName(nullptr, kRequest);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_EQ(QDir(folder), QDir(dir.path()));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(QFileInfo(*name).fileName(), "mylog.txt");
    EXPECT_EQ(QFileInfo(*name).absoluteDir(), QDir(dir.path()));

    AnswerDialog(std::nullopt, &mode, &folder);
    EXPECT_EQ(platform::AskSaveFileName(nullptr, kRequest), std::nullopt);

    QDir::setCurrent(before);
}

// Enter on an existing file: the log mirror takes it without a question; every other dialog asks
// first, and No leaves the dialog open (closed here in the end) with nothing chosen.
TEST_F(SaveDialog, EnterOnAnExistingFileAsksFirstExceptForTheLogMirror) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("autotest.txt");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\r\n");
    }
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "asking dialog" : "log mirror");
        // Presses Enter in the dialog once it is open; a second timer answers (and counts) any
        // question, which opens inside the first timer's handler; the dialog is closed in the end
        // whatever happened.
        int questions = 0;
        bool enterPressed = false;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            if (enterPressed) {
                dialog->reject();
                return;
            }
            enterPressed = true;
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        });
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++questions;
                box->reject();
            }
        });
        boxes.start(20);
        watcher.start(20);
        const auto name = platform::AskSaveFileName(
            nullptr, {.defaultSuffix = "txt", .proposedName = existing, .confirmOverwrite = confirm});
        watcher.stop();
        boxes.stop();

        EXPECT_TRUE(enterPressed);
        EXPECT_EQ(questions, confirm ? 1 : 0);
        if (confirm) {
            EXPECT_EQ(name, std::nullopt);
        } else {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(QFileInfo(*name).absoluteFilePath(), QFileInfo(existing).absoluteFilePath());
        }
    }
}

// Several file types: the real dialog opens with the one asked for selected and tells the one
// confirmed; a presenter that names none, and a dialog without a selection asked for, give the
// selected or the first.
TEST_F(SaveDialog, FileTypeSelectedAndChosen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::SaveDialogRequest request{.defaultSuffix = "csv",
                                        .proposedName = dir.filePath("rec.csv"),
                                        .filter = "Komma (*.csv);;Semikolon (*.csv)",
                                        .selectedFilter = "Semikolon (*.csv)"};
    QString selectedOnOpen;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        selectedOnOpen = dialog->selectedNameFilter();
        dialog->selectNameFilter("Komma (*.csv)");
        static_cast<QDialog*>(dialog)->accept();
    });
    auto answer = platform::AskSaveFile(nullptr, request);
    EXPECT_EQ(selectedOnOpen, "Semikolon (*.csv)");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->filter, "Komma (*.csv)");

    platform::InstallSaveDialog([](const platform::SaveDialogRequest&) { return QString("x"); });
    answer = platform::AskSaveFile(nullptr, request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->fileName, "x.csv");
    EXPECT_EQ(answer->filter, "Semikolon (*.csv)");
    request.selectedFilter.clear();
    EXPECT_EQ(platform::AskSaveFile(nullptr, request)->filter, "Komma (*.csv)");
}

// A dialog with a folder key shows its title and filter and opens where the last name confirmed
// under that key was, also for names given by an installed presenter; other keys and the log
// mirror keep to the working folder.
TEST_F(SaveDialog, OwnTitleAndFilterAndTheFolderLastUsed) {
    QTemporaryDir work, chosen;
    ASSERT_TRUE(work.isValid() && chosen.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const platform::SaveDialogRequest csv{.defaultSuffix = "csv",
                                          .proposedName = "rec.csv",
                                          .title = "CSV-Aufzeichnung speichern",
                                          .filter = "CSV (*.csv)",
                                          .folderKey = "filedialog_test"};
    platform::InstallSaveDialog([&](const platform::SaveDialogRequest&) { return chosen.filePath("rec"); });
    EXPECT_EQ(platform::AskSaveFileName(nullptr, csv), chosen.filePath("rec.csv"));
    platform::InstallSaveDialog({});

    QString title, folder;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_EQ(platform::AskSaveFileName(nullptr, csv), std::nullopt);
    EXPECT_EQ(title, "CSV-Aufzeichnung speichern");
    EXPECT_EQ(filters, QStringList{"CSV (*.csv)"});
    EXPECT_EQ(QDir(folder), QDir(chosen.path()));
    EXPECT_EQ(QDir(platform::LastSaveFolder("filedialog_test_other")), QDir(work.path()));
    EXPECT_EQ(QDir(platform::LastSaveFolder({})), QDir(work.path()));

    QDir::setCurrent(before);
}

} // namespace
