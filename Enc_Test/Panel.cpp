#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

void TForm1::ConnectPanel() {}

bool TForm1::DispOutWordKeyPress(QChar&) { return true; }
