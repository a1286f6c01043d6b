#include "platform/Guard.h"

#include "platform/Application.h"
#include "platform/Convert.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace platform {

namespace {
std::function<void(const QString&)>& Recorder() {
    static std::function<void(const QString&)> recorder;
    return recorder;
}

// Returns the text of the error box for the exception in flight.
QString CurrentErrorText() {
    try {
        throw;
    } catch (const ConversionError& e) {
        return QString::fromUtf8(e.what());
    } catch (const IoError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

void ShowErrorBox(const QString& message) {
    if (Recorder()) {
        Recorder()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), Application::Title(), message);
}

void SetErrorBoxRecorderForTest(std::function<void(const QString&)> recorder) {
    Recorder() = std::move(recorder);
}

bool Guarded(const std::function<void()>& f) {
    QString message;
    try {
        f();
        return true;
    } catch (const std::exception&) {
        message = CurrentErrorText();
    }
    // Shown outside the catch: the box runs an event loop of its own.
    ShowErrorBox(message);
    return false;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {
QString& TitleText() {
    static QString title;
    return title;
}
} // namespace

void Application::SetTitle(const QString& title) {
    TitleText() = title;
}

QString Application::Title() {
    return TitleText().isEmpty() ? QGuiApplication::applicationDisplayName() : TitleText();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception&) {
        message = CurrentErrorText();
    }
    ShowErrorBox(message);
    return false;
}

} // namespace platform
