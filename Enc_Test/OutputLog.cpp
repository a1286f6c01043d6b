// The output log and its file copy.
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

void TForm1::ConnectOutputLog() {}
void TForm1::AppendLog(const QString& line) { ui->Output->appendPlainText(line); }
QString TForm1::Stamp() { return {}; }
void TForm1::CheckBox10Click() {}
void TForm1::OutputChange() {}
