// Plinkard: a catalogue of MP3 files, kept in "mpeg3.mdb" in the current
// folder. Exit status: 0 after Exit or closing the main window, or after
// --help or --version; 1 when there is no display, when there is no
// catalogue and none is created, when the catalogue cannot be opened, or
// when its last writes cannot be committed; 2 on a usage error.

#include "catalog.h"
#include "guard.h"
#include "mdiparent.h"
#include "qtprompts.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

// Answers --help and --version, and refuses anything else the program does
// not take. Qt's own options (-platform, -style, ...) are taken out of the
// arguments by QApplication before this. Returns the exit status when the
// program is to end here.
std::optional<int> HandleCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Keeps a catalogue of an MP3 collection in \"mpeg3.mdb\" in the current folder.\n"
        u"Qt's standard options (-platform, -style, ...) are understood as well."_s);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s},
                                  u"Displays help on commandline options."_s);
    parser.addOption(help);
    const QCommandLineOption version(QStringList{u"v"_s, u"version"_s},
                                     u"Displays version information."_s);
    parser.addOption(version);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "plinkard: %s\nTry 'plinkard --help'.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "plinkard: unexpected argument \"%s\".\nTry 'plinkard --help'.\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::fputs(qPrintable(plinkard::VersionText(u"plinkard"_s)), stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    // Without a display Qt gives up with an abort, so QApplication is made
    // only with one; --help and --version answer either way.
    const bool display = HasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(u"plinkard"_s);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(plinkard::Version));
    if (std::optional<int> status = HandleCommandLine(QCoreApplication::arguments()))
        return *status;
    if (!display) {
        std::fprintf(stderr, "plinkard: no display found (DISPLAY is not set); Plinkard is a "
                             "desktop program and needs one.\n");
        return 1;
    }
    // The desktop matches the windows to the launcher by this id.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(plinkard::DesktopId));

    plinkard::QtPrompts prompts;
    plinkard::SetPrompts(&prompts);

    int status = 1;
    if (std::unique_ptr<plinkard::MDIParent> mainWindow = plinkard::StartUp()) {
        status = QApplication::exec();
    }
    // Closing the main window leaves the catalogue open; its pending writes
    // are committed as it closes here.
    if (!plinkard::Guard([] { plinkard::CatalogDb.Close(); }))
        status = 1;
    plinkard::SetPrompts(nullptr);
    return status;
}
