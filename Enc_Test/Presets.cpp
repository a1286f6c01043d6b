// The six resolution presets: each parametrizes every encoder from First_Enc to Last_Enc
// with the same five words, differing only in the steps word.
//
// A run keeps all its state on the stack: the pumped waits let any other handler run,
// a second preset run included, which then runs whole before this one goes on.
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

#include "encoder/CommandWord.h"
#include "encoder/Commands.h"
#include "platform/Convert.h"
#include "platform/Guard.h"
#include "platform/PumpedWait.h"

#include <QPushButton>

namespace {

constexpr int32_t kParameterWaitMs = 200; // after each parameter word, ms
constexpr int32_t kTakeOverWaitMs =
    4000; // after the release, while the encoder takes the parameters over, ms

} // namespace

void TForm1::ConnectPresets() {
    platform::ConnectGuarded(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    platform::ConnectGuarded(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    platform::ConnectGuarded(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    platform::ConnectGuarded(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    platform::ConnectGuarded(ui->Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    platform::ConnectGuarded(ui->Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
}

void TForm1::Button3Click() {
    RunPreset(encoder::cmd::Steps16Bit);
}
void TForm1::Button4Click() {
    RunPreset(encoder::cmd::Steps18Bit);
}
void TForm1::Button5Click() {
    RunPreset(encoder::cmd::Steps24Bit);
}
void TForm1::Button6Click() {
    RunPreset(encoder::cmd::Steps25Bit);
}
void TForm1::Button9Click() {
    RunPreset(encoder::cmd::Steps25Bit);
} // "L24" sends the same words as "25 Bit"
void TForm1::Button10Click() {
    RunPreset(encoder::cmd::StepsL25);
}

void TForm1::RunPreset(encoder::CommandText stepsWord) {
    // Range numbers are 8 bit: "300" is 44, "-1" is 255. First_Enc is converted first.
    const auto first = static_cast<uint8_t>(platform::StrToInt(ui->First_Enc->text().toStdString()));
    const auto last = static_cast<uint8_t>(platform::StrToInt(ui->Last_Enc->text().toStdString()));
    if (last < first)
        return;

    // last - first + 1 in 8 bits, where 0 stands for 256 passes (first 0, last 255).
    const auto count8 = static_cast<uint8_t>(last - first + 1);
    const int passes = count8 == 0 ? 256 : count8;
    uint8_t number = first;
    for (int pass = 0; pass < passes; ++pass) {
        AppendLog(Stamp() + "     Parametrierung Encoder " + QString::number(number) + " ....");
        const uint8_t slot = encoder::EncoderSlot(number);
        encoder::SendCommandText(slot, stepsWord);
        platform::PumpedWait(kParameterWaitMs);
        encoder::SendCommandText(slot, encoder::cmd::Revolutions1);
        platform::PumpedWait(kParameterWaitMs);
        encoder::SendCommandText(slot, encoder::cmd::DirectionRight);
        platform::PumpedWait(kParameterWaitMs);
        encoder::SendCommandText(slot, encoder::cmd::ZeroShift);
        platform::PumpedWait(kParameterWaitMs);
        encoder::SendCommandText(slot, encoder::cmd::Release);
        platform::PumpedWait(kTakeOverWaitMs);
        AppendLog(Stamp() + "     Parametrierung Encoder " + QString::number(number) + " beendet");
        number = static_cast<uint8_t>(number + 1);
    }
}
