// SPDX-License-Identifier: GPL-3.0-or-later
// DispInWord under a fast-changing input word: its text is the newest word after every poll,
// and what the window shows catches up with it within 100 ms, also while words keep coming.
// What is on screen is read back from the window's backing store, not rendered afresh.
#include "Form1Fixture.h"

#include "bus/fake/FakeDriver.h"
#include "encoder/CommandWord.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kMaxLagMs = 100; // longest the screen may show an older word than the field holds

class InWordDisplayTest : public Form1Fixture {
protected:
    void SetUp() override {
        fake::reset();
        Form1Fixture::SetUp();
        form->Timer1.stop(); // the tests run the poll themselves
        ASSERT_EQ(bus::OpenHandles(1, 1, bus::MxiHandle, bus::DtiHandle), 0);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // One poll that reads `word` from encoder 1's slot.
    void PollWith(uint32_t word) {
        fake::driver().setInputWord(encoder::EncoderSlot(1), word);
        form->Timer1Timer();
    }

    // The field as the window last painted it.
    QImage OnScreen() const {
        const QRect r(ui->DispInWord->mapTo(form.get(), QPoint(0, 0)), ui->DispInWord->size());
        return QGuiApplication::primaryScreen()
            ->grabWindow(form->winId(), r.x(), r.y(), r.width(), r.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The field as it paints its present text.
    QImage Rendered() const { return ui->DispInWord->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(InWordDisplayTest, TextIsTheNewestWordAfterEveryPoll) {
    // Back to back, faster than any repaint: changing, repeated, back to an earlier word,
    // then a failed read, which keeps the word.
    const struct {
        uint32_t word;
        bool readFails;
        const char* shown;
    } polls[] = {
        {0x12345678, false, "12345678"}, {0x12345679, false, "12345679"}, {0x1234567A, false, "1234567A"},
        {0x1234567A, false, "1234567A"}, {0x12345678, false, "12345678"}, {0xA0FEDCBA, true, "12345678"},
        {0xA0FEDCBA, false, "A0FEDCBA"}, {0x00000000, false, "00000000"},
    };
    for (const auto& p : polls) {
        if (p.readFails)
            fake::driver().failOnce["DDI_DTI_ReadData"].push_back(0x0A0F);
        PollWith(p.word);
        EXPECT_EQ(ui->DispInWord->text(), QString(p.shown)) << "after the poll of " << std::hex << p.word;
    }
}

TEST_F(InWordDisplayTest, ScreenIsNeverMoreThan100msBehindAndCatchesUp) {
    // The lag is counted in the time the event loop ran (the waits between polls): a paint can
    // only happen there, and a loaded machine that holds the test up between two waits (while it
    // grabs the screen) must not count as the field's lag.
    struct Shown {
        qint64 setAtLoopMs;
        QImage image;
    };
    std::vector<Shown> words;
    qint64 loopMs = 0;
    QElapsedTimer clock;
    clock.start();
    // 30 polls at the poll's cadence, a new word in each; after each, what is on screen must
    // be the newest word or one that was replaced less than kMaxLagMs ago.
    for (uint32_t i = 0; i < 30; ++i) {
        PollWith(0x40000000u + i * 0x111u);
        words.push_back({loopMs, Rendered()});
        const qint64 waitStart = clock.elapsed();
        QTest::qWait(20);
        loopMs += clock.elapsed() - waitStart;
        const QImage screen = OnScreen();
        size_t shown = words.size();
        for (size_t j = words.size(); j-- > 0;)
            if (words[j].image == screen) {
                shown = j;
                break;
            }
        ASSERT_LT(shown, words.size()) << "the screen shows none of the words set, poll " << i;
        if (shown + 1 < words.size()) {
            EXPECT_LE(loopMs - words[shown + 1].setAtLoopMs, kMaxLagMs)
                << "poll " << i << " shows the word of poll " << shown;
        }
    }
    // No more polls: the last word reaches the screen within kMaxLagMs of being set.
    const qint64 left = std::max<qint64>(0, kMaxLagMs - (loopMs - words.back().setAtLoopMs));
    EXPECT_TRUE(WaitFor([&] { return OnScreen() == words.back().image; }, static_cast<int>(left)));
}

TEST_F(InWordDisplayTest, WindowRepaintWhileAChangeWaitsKeepsTheLastPaintedWord) {
    PollWith(0x10000000); // painted at once
    const QImage painted = Rendered();
    PollWith(0x10000001); // waits for its paint
    form->repaint();
    EXPECT_EQ(OnScreen(), painted);
    EXPECT_TRUE(WaitFor([&] { return OnScreen() == Rendered(); }, kMaxLagMs));
}

TEST_F(InWordDisplayTest, FocusedFieldShowsEveryChangeAtOnce) {
    for (uint32_t i = 0; i < 3; ++i)
        PollWith(0x10000000u + i); // the later two wait for their paint
    ui->DispInWord->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(OnScreen(), Rendered()) << "the focus paints what waits";

    QTest::keyClick(ui->DispInWord, Qt::Key_End);
    QTest::keyClicks(ui->DispInWord, "AB");
    QCoreApplication::processEvents();
    EXPECT_EQ(ui->DispInWord->text(), QString("10000002AB"));
    EXPECT_EQ(OnScreen(), Rendered()) << "typing echoes at once";

    PollWith(0x20000000);
    QCoreApplication::processEvents();
    EXPECT_EQ(OnScreen(), Rendered()) << "a poll while focused paints at once";
}

} // namespace
