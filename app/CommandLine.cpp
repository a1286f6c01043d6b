// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

const QCommandLineOption kLanguageOption(QStringLiteral("language"),
                                         QStringLiteral("The windows' language: de (the default) or en; "
                                                        "remembered for the next runs."),
                                         QStringLiteral("de|en"));

void Describe(QCommandLineParser& parser) {
    QCoreApplication::setApplicationVersion(QStringLiteral(ENC_TEST_VERSION));
    parser.setApplicationDescription(QStringLiteral(
        "Tests and parametrizes absolute rotary encoders on an INTERBUS ring.\n"
        "The board is reached through the driver library; without a board, "
        "`ibsim serve` starts a simulated one.\n"
        "Documents: enc_test(1), /usr/share/doc/enc-test/README.md and the folder docs/ beside it\n"
        "(encoder-profiles.md: the profile format; capture.md: the black box's files)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kLanguageOption);
}

std::optional<translations::Language> LanguageOf(const QCommandLineParser& parser) {
    if (!parser.isSet(kLanguageOption))
        return std::nullopt;
    const QString code = parser.value(kLanguageOption);
    const auto language = translations::LanguageFromCode(code);
    if (!language) {
        std::fprintf(stderr, "enc_test: --language takes de or en, not '%s'\n",
                     code.toLocal8Bit().constData());
        std::exit(1);
    }
    return language;
}

} // namespace

void AnswerHelpAndVersion(int argc, char** argv) {
    // A core application of its own, gone before the windows' one is created: it needs no
    // display, so --help answers also where no window could be shown.
    int coreArgc = argc;
    QCoreApplication core(coreArgc, argv);
    QCommandLineParser parser;
    Describe(parser);
    // Only looked at here; options of Qt's own are still in the arguments and are judged once
    // the windows' application has taken them out.
    (void)parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    (void)LanguageOf(parser);
}

Options ReadOptions() {
    QCommandLineParser parser;
    Describe(parser);
    parser.process(QCoreApplication::arguments());
    return {LanguageOf(parser)};
}

} // namespace app
