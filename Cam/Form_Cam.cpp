#include "Cam/Form_Cam.h"

TForm_Cam::TForm_Cam(QLineEdit*, QWidget* parent) : QWidget(parent) {
    setObjectName("Form_Cam");
    setWindowTitle("Nocken");
    resize(222, 568);
}

TForm_Cam::~TForm_Cam() = default;
