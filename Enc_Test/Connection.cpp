// Start, Stop and Exit of the bus connection.
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

void TForm1::ConnectConnection() {}
void TForm1::ButtonStartClick() {}
void TForm1::ButtonStopClick() {}
void TForm1::ButtonExitClick() {}
int32_t TForm1::SendAlarmStop() { return 0; }
void TForm1::ShutdownConnection() {}
void TForm1::ExitProgram() {}
