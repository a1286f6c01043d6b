// The tool's three windows as its program entry builds them, for benchmarks that run the
// tool in a child process.
#pragma once

#include "Cam/Form_Cam.h"
#include "Enc_Test/Form1.h"
#include "Specific/Form2.h"
#include "ui_Form1.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <memory>

namespace bench {

struct ToolWindows {
    TForm1 form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm_Cam> formCam;

    ToolWindows() {
        qApp->setApplicationDisplayName(QStringLiteral("Interbus-Encoder Testprogramm Win-NT"));
        form2 = std::make_unique<TForm2>(form1.UiForm()->Akt_Enc, form1.UiForm()->TestOutWord);
        formCam = std::make_unique<TForm_Cam>(form1.UiForm()->Akt_Enc);
        form1.SetSideWindows(form2.get(), formCam.get());
        if (QScreen* screen = QGuiApplication::primaryScreen())
            form1.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form1.size(),
                                                  screen->availableGeometry()));
        form1.show();
    }
    // The bus started with the Start button; false (and the log on stderr) when it did not start.
    bool Start() {
        form1.UiForm()->ButtonStart->click();
        if (!form1.UiForm()->ButtonStart->isEnabled())
            return true;
        std::fprintf(stderr, "bus did not start:\n%s\n", qPrintable(form1.UiForm()->Output->toPlainText()));
        return false;
    }
    ~ToolWindows() {
        form1.Timer1.stop();
        form1.ShutdownConnection();
    }
};

} // namespace bench
