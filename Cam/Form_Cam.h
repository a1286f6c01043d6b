// The cam programming window: cam program, configuration, shift, start and end values per cam.
#pragma once

#include <QWidget>

class QLineEdit;

class TForm_Cam : public QWidget {
    Q_OBJECT

public:
    // aktEnc is the main window's current-encoder field.
    explicit TForm_Cam(QLineEdit* aktEnc, QWidget* parent = nullptr);
    ~TForm_Cam() override;
};
