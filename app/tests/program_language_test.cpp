// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' languages. German, the default, shows every control's text exactly as the
// windows always have (pinned in data/german_texts.txt) and Qt's own texts in German; the
// English choice translates the windows' texts and leaves every log line as it is. Which
// language runs is the one given, else the one remembered, else German.
#include "app/LanguageChoice.h"
#include "app/Program.h"

#include "Cam/Form_Cam.h"
#include "Enc_Test/Form1.h"
#include "Enc_Test/tests/Form1Fixture.h"
#include "Specific/Form2.h"
#include "bus/Channels.h"
#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"
#include "monitor/CsvSaveDialog.h"
#include "monitor/EncoderMonitor.h"
#include "platform/Application.h"
#include "platform/Settings.h"
#include "ringview/RingTable.h"
#include "ringview/RingWindow.h"
#include "ui_Form1.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using translations::Language;

// One line per control text a person reads: "window/control.property=text", in the order of
// the window's object tree.
QStringList TextsOf(QWidget* window) {
    QStringList texts;
    const QString prefix = window->objectName() + QLatin1Char('/');
    auto add = [&](const QObject* o, const char* property, const QString& text) {
        texts << prefix + o->objectName() + QLatin1Char('.') + QLatin1String(property) + QLatin1Char('=') +
                     text;
    };
    add(window, "windowTitle", window->windowTitle());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, "text", b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            add(w, "text", l->text());
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            add(w, "text", e->text());
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            add(w, "plainText", m->toPlainText());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, "title", g->title());
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, "item", c->itemText(i));
        if (auto* t = qobject_cast<QTableWidget*>(w))
            for (int i = 0; i < t->columnCount(); ++i)
                add(w, "column", t->horizontalHeaderItem(i)->text());
    }
    return texts;
}

// The three windows and the title of the program (and of its error boxes).
QStringList TextsOf(const app::Program& program) {
    QStringList texts;
    for (QWidget* w : {static_cast<QWidget*>(&program.form1()), static_cast<QWidget*>(&program.form2()),
                       static_cast<QWidget*>(&program.formCam())})
        texts << TextsOf(w);
    texts << QStringLiteral("title=") + platform::Application::Title();
    return texts;
}

QStringList PinnedGermanTexts() {
    QFile file(QStringLiteral(GERMAN_TEXTS_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << GERMAN_TEXTS_FILE;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The first standard context-menu entry of a line edit: Qt's own text.
QString FirstContextEntry(QLineEdit* edit) {
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    return menu->actions().front()->text();
}

TEST(Languages, GermanShowsEveryTextAsTheWindowsAlwaysHaveAndQtsOwnTextsInGerman) {
    fake::reset();
    app::Program program;
    program.form1().Timer1.stop();
    const QStringList actual = TextsOf(program);
    const QStringList pinned = PinnedGermanTexts();
    EXPECT_EQ(actual.size(), pinned.size());
    for (qsizetype i = 0; i < std::min(actual.size(), pinned.size()); ++i)
        EXPECT_EQ(actual[i].toStdString(), pinned[i].toStdString());
    EXPECT_EQ(
        FirstContextEntry(program.form1().UiForm()->Edit1).section(QLatin1Char('\t'), 0, 0).toStdString(),
        "&Rückgängig")
        << "Qt's German catalogue (qtbase_de.qm from qt6-translations-l10n) is not installed";
}

TEST(Languages, EnglishTranslatesTheWindowsAndQtSpeaksEnglish) {
    fake::reset();
    app::Program program(Language::English);
    program.form1().Timer1.stop();
    const QStringList english = TextsOf(program);
    const QStringList german = PinnedGermanTexts();
    ASSERT_EQ(english.size(), german.size());
    // A sample of each window; every German word is gone.
    const QStringList expected = {
        QStringLiteral("Form1/Form1.windowTitle=Interbus Encoder Test Program Win-NT"),
        QStringLiteral("Form1/RB_Umdrehung.text=Resolution: number of revolutions"),
        QStringLiteral("Form1/B_Freig.text=&Release"),
        QStringLiteral("Form1/CheckBox10.text=Log to file"),
        QStringLiteral("Form2/RadioButton1.text=Read serial number"),
        QStringLiteral("Form_Cam/Form_Cam.windowTitle=Cam"),
        QStringLiteral("Form_Cam/Label3.text=Start value:"),
        QStringLiteral("title=Interbus Encoder Test Program Win-NT"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(english.contains(line)) << line.toStdString();
    for (const QString& line : english) {
        for (const char* word : {"ä", "ö", "ü", "ß", "auslesen", "Nocken", "Parametrierung", "Erweitert"})
            EXPECT_FALSE(line.contains(QString::fromUtf8(word))) << line.toStdString();
    }
    // What is not a text of the windows (field contents, control names) stays as it is.
    for (qsizetype i = 0; i < german.size(); ++i) {
        if (german[i].contains(QLatin1String("Edit")) && german[i].contains(QLatin1String(".text="))) {
            EXPECT_EQ(english[i].toStdString(), german[i].toStdString());
        }
    }
    EXPECT_EQ(
        FirstContextEntry(program.form1().UiForm()->Edit1).section(QLatin1Char('\t'), 0, 0).toStdString(),
        "&Undo");
}

// The ring window in English: its controls, its table's columns and cells, what it says about
// the bus and the scan, and its entry in the in-word box's menu.
TEST(Languages, EnglishLeavesNoGermanTextInTheRingWindow) {
    fake::reset();
    app::Program program(Language::English);
    program.form1().Timer1.stop();
    ringview::RingWindow& ring = program.ringWindow();
    QStringList english = TextsOf(&ring);
    const ringview::RingTable* table = ring.table();
    for (int c = 0; c < table->columnCount(); ++c) {
        english << QStringLiteral("column=") + table->headerData(c, Qt::Horizontal).toString();
        english << QStringLiteral("cell=") + table->data(table->index(0, c)).toString();
    }
    // Rows that have been read: the profile's names of mode, fault and status bits in English.
    ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
    fake::driver().setInputWord(encoder::EncoderSlot(1), 100000);      // position mode
    fake::driver().setInputWord(encoder::EncoderSlot(2), 0x42000000u); // fault 1
    ring.readAll();
    ring.refresh();
    for (int row : {0, 1})
        for (int c = 0; c < table->columnCount(); ++c)
            english << QStringLiteral("read=") + table->data(table->index(row, c)).toString();
    bus::CloseHandles(bus::MxiHandle, bus::DtiHandle);
    bus::MxiHandle = bus::DtiHandle = 0;
    ring.refresh();
    ring.scanRing(); // refused: the bus does not run
    english << QStringLiteral("message=") + ring.message();
    ring.chooseEncoder(100);
    english << QStringLiteral("message=") + ring.message();
    ring.setChartEncoders(QStringLiteral("1 2 3 4 5 6 7 8 9"));
    english << QStringLiteral("message=") + ring.message();
    english << QStringLiteral("bus=") + ring.busText();
    english << QStringLiteral("menu=") + ringview::RingWindow::MenuText();
    for (ring::CsvFormat format : {ring::CsvFormat::Comma, ring::CsvFormat::Semicolon})
        english << QStringLiteral("file type=") + monitor::CsvFilter(format); // the recording's dialog

    for (const QString& line :
         {QStringLiteral("RingWindow/RingWindow.windowTitle=Ring"),
          QStringLiteral("RingWindow/scanButton.text=&Scan ring"), QStringLiteral("column=Serial number"),
          QStringLiteral("cell=not read"), QStringLiteral("read=Position mode"), QStringLiteral("read=Fault"),
          QStringLiteral("read=Parameter error"), QStringLiteral("read=not in normal operation"),
          QStringLiteral("message=Cannot scan the ring: the bus must be running (Start in "
                         "the main window)."),
          QStringLiteral("bus=not connected (Start in the main window)"),
          QStringLiteral("file type=CSV, semicolon and decimal comma (*.csv)")})
        EXPECT_TRUE(english.contains(line)) << line.toStdString();
    for (const QString& line : english) {
        for (const char* word :
             {"ä", "ö", "ü", "ß", "einlesen", "Verlauf", "Zeitraum", "Meldung", "Aufzeichnung", "Schritte",
              "Drehzahl", "Fehler", "nicht", "Encoder im", "gewählt", "höchstens"})
            EXPECT_FALSE(line.contains(QString::fromUtf8(word))) << line.toStdString();
    }
}

// The black box in English: its entry in the in-word box's menu with its shortcut, the
// monitor's button, and what a save and a failed save say in the monitor's and the ring
// window's status lines.
TEST(Languages, EnglishNamesTheBlackBoxInTheMenuTheMonitorAndTheStatusLines) {
    fake::reset();
    QTemporaryDir state;
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    {
        app::Program program(Language::English);
        program.form1().Timer1.stop();
        auto* box = program.form1().findChild<QGroupBox*>(QStringLiteral("GroupBox4"));
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->actions().size(), 3);
        const QAction* entry = box->actions()[2];
        EXPECT_EQ(entry->text().toStdString(), "Save black box");
        EXPECT_EQ(entry->shortcut().toString(QKeySequence::NativeText).toStdString(), "Ctrl+B");

        monitor::EncoderMonitor& monitor = program.encoderMonitor();
        monitor.showMonitor();
        auto* button = monitor.findChild<QPushButton*>(QStringLiteral("blackBoxButton"));
        auto* line = monitor.findChild<QLabel*>(QStringLiteral("blackBoxLabel"));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(button->text().toStdString(), "Save black box");
        auto saved = [&] {
            const QString before = line->text();
            button->click();
            EXPECT_TRUE(WaitFor([&] { return line->text() != before; }, 5000));
            EXPECT_EQ(program.ringWindow().message(), line->text());
            return line->text().toStdString();
        };
        const std::string done = saved();
        EXPECT_EQ(done.rfind("Black box saved: " + state.path().toStdString() + "/enc-test/captures/", 0), 0u)
            << done;
        // A file where the folder of captures should be.
        ASSERT_TRUE(QDir(state.path()).rename(QStringLiteral("enc-test"), QStringLiteral("moved")));
        QFile blocker(state.path() + QStringLiteral("/enc-test"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::string failed = saved();
        EXPECT_EQ(failed.rfind("Black box not saved, it stays in memory: Capture folder ", 0), 0u) << failed;
        for (const std::string& text :
             {done, failed, entry->text().toStdString(), button->text().toStdString()})
            for (const char* word : {"ä", "ö", "ü", "ß", "gespeichert", "speichern", "Speicher", "nicht"})
                EXPECT_EQ(text.find(word), std::string::npos) << text;
        monitor.hide();
    }
    qputenv("XDG_STATE_HOME", oldState);
}

// The log is the record: the same lines, byte for byte, in either language.
TEST(Languages, LogLinesStayAsTheyAreInEnglish) {
    for (Language language : {Language::German, Language::English}) {
        SCOPED_TRACE(translations::CodeOf(language).toStdString());
        fake::reset();
        fake::driver().failAlways["DDI_DevOpenNode"] = 0x0A05;
        app::Program program(language);
        program.form1().Timer1.stop();
        program.form1().UiForm()->ButtonStart->click();
        EXPECT_EQ(program.form1().UiForm()->Output->toPlainText().toStdString(),
                  "Interbus-Encoder Testprogramm: Start\nOpenHandles failed ! Error-Code: 0A05");
    }
}

TEST(LanguageChoice, TheGivenLanguageIsRememberedAndGermanIsTheDefault) {
    platform::Settings().clear();
    const struct {
        std::optional<Language> given;
        Language expected;
    } runs[] = {
        {std::nullopt, Language::German},  {Language::English, Language::English},
        {std::nullopt, Language::English}, {Language::German, Language::German},
        {std::nullopt, Language::German},
    };
    int run = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(run++);
        EXPECT_EQ(app::ChooseLanguage(r.given), r.expected);
    }
    platform::Settings().setValue("language", "fr"); // edited by hand, or by a later version
    EXPECT_EQ(app::ChooseLanguage(std::nullopt), Language::German);
    platform::Settings().clear();
}

} // namespace
