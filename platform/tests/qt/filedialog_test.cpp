// The save dialog of the log file: the default suffix, cancel, and the real dialog's set-up.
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

const platform::SaveDialogRequest kRequest{"txt", "autotest"};

class SaveDialog : public ::testing::Test {
protected:
    void TearDown() override { platform::SetSaveDialogForTest({}); }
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
        platform::SetSaveDialogForTest([&](const platform::SaveDialogRequest& r) {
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

TEST_F(SaveDialog, EnterOnAnExistingFileAcceptsItWithoutAQuestion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("autotest.txt");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\r\n");
    }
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
    const auto name = platform::AskSaveFileName(nullptr, {"txt", existing});
    watcher.stop();
    boxes.stop();

    EXPECT_TRUE(enterPressed);
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(QFileInfo(*name).absoluteFilePath(), QFileInfo(existing).absoluteFilePath());
}

} // namespace
