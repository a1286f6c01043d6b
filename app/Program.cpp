// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Program.h"

#include "Cam/Form_Cam.h"
#include "Enc_Test/Form1.h"
#include "Specific/Form2.h"
#include "monitor/BlackBoxSaving.h"
#include "monitor/EncoderMonitor.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "platform/Settings.h"
#include "ringview/RingWindow.h"
#include "wire/Codes.h"
#include "wire/Socket.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends with a fatal message when it cannot open a display (and warns about the display
// before): one line of our own says what is wrong and what to do instead.
void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            std::fprintf(stderr, "enc_test: no display (DISPLAY is not set); run it under a virtual display, "
                                 "e.g. xvfb-run -a enc_test\n");
        else
            std::fprintf(stderr,
                         "enc_test: cannot open the display %s; run it under a virtual display, "
                         "e.g. xvfb-run -a enc_test\n",
                         display);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return; // the platform's complaints about the display: the one line says it
    if (previousHandler != nullptr)
        previousHandler(type, context, message);
}

// Set while the event loop may run: a lost display ends the program from inside Qt, and the
// bus is then stopped on the way out.
TForm1* runningForm = nullptr;

void StopBusOnExit() {
    if (runningForm == nullptr)
        return;
    TForm1* form = runningForm;
    runningForm = nullptr;
    // No box can be shown without the display: a failure of the log file goes to stderr.
    static platform::ErrorBoxToFunction toStandardError([](const QString& message) {
        std::fprintf(stderr, "enc_test: %s\n", message.toLocal8Bit().constData());
    });
    platform::InstallErrorBoxPresenter(&toStandardError);
    platform::Guarded([form] { form->ShutdownConnection(); });
}

} // namespace

void NoteNoBoard(int32_t code, std::FILE* out) {
    if (code != wire::kErrNoBoard)
        return;
    // The log line stays as it is; a technician who started the tool from a menu finds here
    // where the driver looked and how to get a board.
    std::fprintf(out,
                 "enc_test: no board answers at %s (IBSIM_SOCKET, else $XDG_RUNTIME_DIR/ibsim/board.sock, "
                 "else /tmp/ibsim-<uid>/board.sock); `ibsim serve` starts a simulated one\n",
                 wire::DefaultSocketPath().c_str());
    std::fflush(out);
}

void ExitWhenNoDisplay() {
    previousHandler = qInstallMessageHandler(StartMessages);
}

void DisplayOpened() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

QString ApplicationTitle() {
    return QCoreApplication::translate("Program", "Interbus-Encoder Testprogramm Win-NT");
}

Program::Program(translations::Language language) : catalogs_(language) {
    // The title of the main window and of the error boxes. It is not the application's display
    // name, which the platform would append to every window's title.
    platform::Application::SetTitle(ApplicationTitle());
    form1_ = std::make_unique<TForm1>();
    // The side windows live until the program ends; their buttons only show and hide them.
    form2_ = std::make_unique<TForm2>(form1_->EncoderNumberField(), form1_->TestOutWordField());
    formCam_ = std::make_unique<TForm_Cam>(form1_->EncoderNumberField());
    form1_->SetSideWindows(form2_.get(), formCam_.get());
    // The encoder monitor follows the status poll; it opens from the in-word box.
    monitor_ = std::make_unique<monitor::EncoderMonitor>(nullptr, language == translations::Language::English
                                                                      ? profile::Language::English
                                                                      : profile::Language::German);
    monitor_->restoreSettings(platform::Settings());
    monitor_->installEntryPoints(form1_.get(), form1_->InWordBox(), form1_->InWordField());
    QObject::connect(form1_.get(), &TForm1::InWordPolled, monitor_.get(), &monitor::EncoderMonitor::polled);
    // The ring window reads every encoder itself; it opens beside the monitor and from it.
    TForm1* form = form1_.get();
    ring_ = std::make_unique<ringview::RingWindow>(
        form->EncoderNumberField(),
        [form] {
            return ringview::BusStatus{form->StatusRegister, form->DiagnosticParameter};
        },
        nullptr,
        language == translations::Language::English ? profile::Language::English : profile::Language::German);
    ring_->restoreSettings(platform::Settings());
    ring_->installEntryPoints(form, form->InWordBox(), form->InWordField());
    ring_->installShortcut(monitor_.get());
    ring_->alignReadsWith(&form->Timer1);
    QObject::connect(monitor_.get(), &monitor::EncoderMonitor::ringRequested, ring_.get(),
                     &ringview::RingWindow::showRing);
    QObject::connect(form1_.get(), &TForm1::OpenFailed, [](int32_t code) { NoteNoBoard(code, stderr); });
    // Every driver call is in the black box; this saves it on demand and after a fault.
    blackBox_ = std::make_unique<monitor::BlackBoxSaving>(QStringLiteral("enc_test " ENC_TEST_VERSION));
    blackBox_->installEntryPoints(form1_.get(), form1_->InWordBox());
    monitor_->attachBlackBox(blackBox_.get());
    ring_->attachBlackBox(blackBox_.get());

    // A termination signal ends the tool the way Exit does: the running bus gets its alarm
    // stop, with its log lines, before the program ends.
    // The shutdown decides on the status register the poll kept, which can be older than the
    // bus: a signal taken right after the start sequence (whose waits run no poll) would find
    // RUN not yet seen and leave the bus running. One poll first reads what the board says now.
    signals_ = std::make_unique<TerminationSignals>([this](int) {
        platform::Guarded([this] { form1_->Timer1Timer(); });
        platform::Guarded([this] { form1_->ExitProgram(); });
    });
    runningForm = form1_.get();
    static const bool registered = std::atexit(StopBusOnExit) == 0;
    (void)registered;
}

Program::~Program() {
    runningForm = nullptr;
    signals_.reset();
    {
        platform::Settings settings;
        monitor_->saveSettings(settings);
        ring_->saveSettings(settings);
    }
    form1_->SetSideWindows(nullptr, nullptr);
    ring_.reset();
    monitor_.reset();
    blackBox_.reset();
    formCam_.reset();
    form2_.reset();
}

void Program::show() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form1_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form1_->size(),
                                                screen->availableGeometry()));
    form1_->show();
}

int Program::exitStatus(int loopResult) const {
    return signals_->received() != 0 ? 128 + signals_->received() : loopResult;
}

} // namespace app
