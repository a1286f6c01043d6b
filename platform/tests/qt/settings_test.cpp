// SPDX-License-Identifier: GPL-3.0-or-later
// The settings home: one file for the tool whatever program runs, the last folder of a dialog
// remembered while it exists, and damaged values read as their defaults.
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path());
    }
    QString File() const { return home_.filePath(QStringLiteral("enc-test/enc_test.conf")); }
    QTemporaryDir home_;
};

TEST_F(SettingsTest, OneFileOfTheToolWhateverTheProgramIsCalled) {
    platform::Settings().setValue("language", "en");
    EXPECT_TRUE(QFile::exists(File())) << File().toStdString();
    EXPECT_EQ(platform::Settings().value("language").toString(), "en");
}

TEST_F(SettingsTest, TheLastFolderOfADialogIsRememberedWhileItExists) {
    EXPECT_EQ(platform::LastFolder("monitor/csv"), QString());
    QTemporaryDir folder;
    platform::RememberFolder("monitor/csv", folder.filePath("encoder1.csv"));
    EXPECT_EQ(platform::LastFolder("monitor/csv"), QDir(folder.path()).absolutePath());
    EXPECT_EQ(platform::LastFolder("monitor/png"), QString()) << "each dialog has its own";
    folder.remove();
    EXPECT_EQ(platform::LastFolder("monitor/csv"), QString()) << "a folder that is gone is not proposed";
}

// A choice among fixed values: the one remembered; none, or one the tool does not know (a newer
// version's, a hand edit), reads as the first.
TEST_F(SettingsTest, AChoiceReadsAsTheFirstUnlessAKnownOneIsRemembered) {
    const QStringList formats{"comma", "semicolon"};
    EXPECT_EQ(platform::RememberedChoice("csv/format", formats), "comma");
    platform::RememberChoice("csv/format", "semicolon");
    EXPECT_EQ(platform::RememberedChoice("csv/format", formats), "semicolon");
    platform::RememberChoice("csv/format", "tab");
    EXPECT_EQ(platform::RememberedChoice("csv/format", formats), "comma");
}

TEST_F(SettingsTest, AFileThatIsNotSettingsReadsAsDefaults) {
    QDir().mkpath(home_.filePath("enc-test"));
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x00\xff[[[ not = an ini\n=\n[folders]\nmonitor%2Fcsv=\x01\n", 45);
    file.close();
    EXPECT_EQ(platform::LastFolder("monitor/csv"), QString());
    EXPECT_EQ(platform::Settings().value("language", "de").toString(), "de");
}

} // namespace
