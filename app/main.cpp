// Program entry: the application title, the three windows, the message loop.
#include "Cam/Form_Cam.h"
#include "Enc_Test/Form1.h"
#include "Specific/Form2.h"
#include "monitor/EncoderMonitor.h"
#include "platform/Application.h"
#include "ui_Form1.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Interbus-Encoder Testprogramm Win-NT"));

    TForm1 form1;
    // The side windows live until the program ends; their buttons only show and hide them.
    auto* form2 = new TForm2(form1.UiForm()->Akt_Enc, form1.UiForm()->TestOutWord);
    auto* formCam = new TForm_Cam(form1.UiForm()->Akt_Enc);
    form1.SetSideWindows(form2, formCam);
    // The encoder monitor follows the status poll; it opens from the in-word box.
    auto* encoderMonitor = new monitor::EncoderMonitor;
    encoderMonitor->InstallEntryPoints(&form1, form1.UiForm()->GroupBox4, form1.UiForm()->DispInWord);
    QObject::connect(&form1, &TForm1::InWordPolled, encoderMonitor, &monitor::EncoderMonitor::Polled);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        form1.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form1.size(), screen->availableGeometry()));
    form1.show();

    const int result = app.exec();
    delete encoderMonitor;
    delete formCam;
    delete form2;
    return result;
}
