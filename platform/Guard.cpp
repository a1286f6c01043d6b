#include "platform/Guard.h"

#include "platform/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace platform {

namespace {
std::function<void(const QString&)>& Recorder() {
    static std::function<void(const QString&)> recorder;
    return recorder;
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
    } catch (const std::exception& e) {
        // Conversion and I/O errors alike: the box shows the exception's own text.
        message = QString::fromUtf8(e.what());
    }
    // Shown outside the catch: the box runs an event loop of its own.
    ShowErrorBox(message);
    return false;
}

} // namespace platform
