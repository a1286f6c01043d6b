// A resolution preset against a running simulated board through the real driver library, in
// real time: the words each encoder of the range receives, with the waits between them, and
// the resolution the encoders hold afterwards.
#include "Enc_Test/Form1.h"
#include "ui_Form1.h"

#include "bus/Channels.h"
#include "platform/Guard.h"
#include "testsupport/BoardProcess.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

class PresetsBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus::MxiHandle = bus::DtiHandle = 0;
        platform::SetErrorBoxRecorderForTest([this](const QString& m) { errorBoxes << m; });
        board = std::make_unique<testsupport::BoardProcess>();
        form = std::make_unique<TForm1>();
        ui = form->UiForm();
        ui->ButtonStart->click();
        ASSERT_FALSE(ui->ButtonStart->isEnabled()) << ui->Output->toPlainText().toStdString();
    }
    void TearDown() override {
        form->ShutdownConnection();
        form.reset();
        board.reset();
        platform::SetErrorBoxRecorderForTest({});
        bus::MxiHandle = bus::DtiHandle = 0;
    }

    static uint32_t Hex(const json& j) {
        return static_cast<uint32_t>(std::stoul(j.get<std::string>(), nullptr, 16));
    }

    std::vector<std::pair<uint32_t, uint32_t>> Writes(int n) const {
        std::vector<std::pair<uint32_t, uint32_t>> writes; // (t_ms, word)
        const json w = json::parse(board->ctl({"writes", std::to_string(n), "--json"}));
        for (const json& e : w.at("writes"))
            writes.emplace_back(e.at("t_ms").get<uint32_t>(), Hex(e.at("word")));
        return writes;
    }

    std::unique_ptr<testsupport::BoardProcess> board;
    std::unique_ptr<TForm1> form;
    Ui::Form1* ui = nullptr;
    QStringList errorBoxes;
};

TEST_F(PresetsBoardTest, EighteenBitReachesEveryEncoderOfTheRange) {
    ui->First_Enc->setText("2");
    ui->Last_Enc->setText("3");
    ui->Button4->click();
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join("; ").toStdString();

    const uint32_t words[] = {0x0200003Fu, 0x04000001u, 0x06000003u, 0x0A000000u, 0x80000000u};
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        const auto writes = Writes(n);
        ASSERT_EQ(writes.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(writes[i].second, words[i]) << "word " << i;
            if (i > 0) {
                EXPECT_GE(writes[i].first - writes[i - 1].first, 195u) << "word " << i;
            }
        }
    }
    // The second encoder starts only after the first one's take-over wait.
    const auto second = Writes(2), third = Writes(3);
    if (second.size() == 5 && third.size() == 5) {
        EXPECT_GE(third[0].first - second[4].first, 3995u);
    }
    EXPECT_TRUE(Writes(1).empty());
    EXPECT_TRUE(Writes(4).empty());

    const json status = json::parse(board->ctl({"status", "--json"}));
    for (int n : {2, 3}) {
        const json& e = status.at("encoders").at(static_cast<size_t>(n - 1));
        EXPECT_EQ(e.at("steps").get<uint32_t>(), 63u) << e.dump();
        EXPECT_EQ(e.at("revolutions").get<uint32_t>(), 1u) << e.dump();
        EXPECT_EQ(e.at("direction").get<std::string>(), "right") << e.dump();
        EXPECT_EQ(e.at("fault").get<int>(), 0) << e.dump();
    }

    const QStringList lines = ui->Output->toPlainText().split('\n', Qt::SkipEmptyParts);
    QStringList tails;
    for (const QString& line : lines)
        if (line.contains("Parametrierung"))
            tails << line.mid(TForm1::Stamp().size());
    EXPECT_EQ(tails,
              (QStringList{"     Parametrierung Encoder 2 ....", "     Parametrierung Encoder 2 beendet",
                           "     Parametrierung Encoder 3 ....", "     Parametrierung Encoder 3 beendet"}));
}

} // namespace
