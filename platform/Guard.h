// The central catch of the windows: a conversion or I/O error raised in an event handler
// ends that handler and is shown in one modal error box. No exception may pass through Qt.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <utility>

namespace platform {

// Shows the standard modal error box (or hands the text to the test recorder).
void ShowErrorBox(const QString& message);

// Tests replace the box: the recorder gets the message instead of a window being shown.
// An empty function restores the real box.
void SetErrorBoxRecorderForTest(std::function<void(const QString&)> recorder);

// Runs f; a ConversionError or IoError it raises becomes one error box and f's rest is skipped.
// Returns true when f ran to its end.
bool Guarded(const std::function<void()>& f);

// Connects a Qt signal to a member handler through Guarded.
template <class Sender, class Signal, class Receiver, class Handler>
void ConnectGuarded(Sender* sender, Signal signal, Receiver* receiver, Handler handler) {
    QObject::connect(sender, signal, receiver,
                     [receiver, handler] { Guarded([&] { (receiver->*handler)(); }); });
}

} // namespace platform
