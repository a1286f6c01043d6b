#include "Specific/Form2.h"

TForm2::TForm2(QLineEdit*, QLineEdit*, QWidget* parent) : QWidget(parent) {
    setObjectName("Form2");
    setWindowTitle("Form2");
    resize(225, 575);
}

TForm2::~TForm2() = default;
