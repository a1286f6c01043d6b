// Program entry: the application title, the three windows, the message loop.
#include "Cam/Form_Cam.h"
#include "Enc_Test/Form1.h"
#include "Specific/Form2.h"
#include "platform/Application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Interbus-Encoder Testprogramm Win-NT"));

    TForm1 form1;
    // The side windows live until the program ends; their buttons only show and hide them.
    auto* form2 = new TForm2(form1.EncoderNumberField(), form1.TestOutWordField());
    auto* formCam = new TForm_Cam(form1.EncoderNumberField());
    form1.SetSideWindows(form2, formCam);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        form1.setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form1.size(), screen->availableGeometry()));
    form1.show();

    const int result = app.exec();
    delete formCam;
    delete form2;
    return result;
}
