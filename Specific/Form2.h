// The extended read-out window: fifteen read-out and maintenance requests to the current encoder.
#pragma once

#include <QWidget>

class QLineEdit;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // aktEnc and testOutWord are the main window's current-encoder field and out-word display.
    TForm2(QLineEdit* aktEnc, QLineEdit* testOutWord, QWidget* parent = nullptr);
    ~TForm2() override;
};
