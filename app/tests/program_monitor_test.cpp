// The program's start-up hands the encoder monitor every polled word and puts its entry on the
// main window's "In Word" box; the main window's layout stays as it was.
#include "app/Program.h"

#include "Enc_Test/Form1.h"
#include "bus/fake/FakeDriver.h"
#include "monitor/EncoderMonitor.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(ProgramMonitor, OpensFromTheInWordBoxAndFollowsThePoll) {
    fake::reset();
    app::Program program;
    TForm1& form = program.Form1();
    auto* box = form.findChild<QGroupBox*>("GroupBox4");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->actions().size(), 1);
    EXPECT_FALSE(program.Monitor().isVisible());
    box->actions().front()->trigger();
    EXPECT_TRUE(program.Monitor().isVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>("DispInWord")->contextMenuPolicy(), Qt::CustomContextMenu);

    emit form.InWordPolled(2, 0x802DF1BAu);
    EXPECT_EQ(program.Monitor().CurrentEncoder(), 2);
    EXPECT_EQ(program.Monitor().LastDecoded().word, 0x802DF1BAu);
    program.Monitor().hide();
}

} // namespace
