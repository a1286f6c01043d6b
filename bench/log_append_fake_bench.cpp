// Cost of one output-log append: with 1 000 and with 100 000 lines in the memo (no file copy),
// their ratio, and with the file copy on at about 190 000 characters, where every append
// rewrites the whole file.
#include "Enc_Test/Form1.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "ui_Form1.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

const QString kLine = QStringLiteral("22.12.2026   05:12:49     Parametrierung Encoder 12 ....");

// Mean time of one append, microseconds, over `count` appends.
double MeanAppendMicros(TForm1& form, int count) {
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        form.AppendLog(kLine);
    const auto end = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::micro>(end - start).count() / count;
}

void Fill(TForm1& form, int lines) {
    for (int i = 0; i < lines; ++i)
        form.AppendLog(kLine);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);

    double small = 0, large = 0;
    {
        TForm1 form;
        form.Timer1.stop();
        form.show();
        Fill(form, 1000);
        small = MeanAppendMicros(form, 500);
    }
    {
        TForm1 form;
        form.Timer1.stop();
        form.show();
        Fill(form, 100000);
        large = MeanAppendMicros(form, 500);
    }
    std::printf("log_append_1000_lines %.2f us\n", small);
    std::printf("log_append_100000_lines %.2f us\n", large);
    std::printf("log_append_ratio_100000_to_1000 %.2f ratio\n", large / small);

    {
        QTemporaryDir dir;
        TForm1 form;
        form.Timer1.stop();
        form.show();
        const QString path = dir.filePath("log.txt");
        platform::SetSaveDialogForTest([&](const platform::SaveDialogRequest&) { return path; });
        while (form.LogFileLength < 187000) // the 100 appends then pass 190 000
            form.AppendLog(kLine);
        form.UiForm()->CheckBox10->click();
        const double mirrored = MeanAppendMicros(form, 100);
        std::printf("log_append_mirrored_at_%lld_chars %.2f us\n", static_cast<long long>(form.LogFileLength),
                    mirrored);
    }
    return 0;
}
