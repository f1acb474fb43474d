// Plinkard: a catalogue of MP3 files, kept in "mpeg3.mdb" in the current
// folder. Exit status: 0 after Exit or closing the main window, 1 when there
// is no display, when the catalogue cannot be opened, or when its last writes
// cannot be committed.

#include "catalog.h"
#include "guard.h"
#include "mdiparent.h"
#include "qtprompts.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt gives up with an abort; say so and end instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "plinkard: no display found (DISPLAY is not set); Plinkard is a "
                             "desktop program and needs one.\n");
        return 1;
    }
#endif
    QApplication app(argc, argv);
    plinkard::QtPrompts prompts;
    plinkard::SetPrompts(&prompts);

    int status = 1;
    if (std::unique_ptr<plinkard::MDIParent> mainWindow = plinkard::StartUp())
        status = QApplication::exec();
    // Closing the main window leaves the catalogue open; its pending writes
    // are committed as it closes here.
    if (!plinkard::Guard([] { plinkard::CatalogDb.Close(); }))
        status = 1;
    plinkard::SetPrompts(nullptr);
    return status;
}
