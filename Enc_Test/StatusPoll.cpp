#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

void TForm1::ConnectStatusPoll() {}

void TForm1::CheckBox1Click() {}
