// Plinkard: a catalogue of MP3 files, kept in "mpeg3.mdb" in the current
// folder. Exit status: 0 after Exit or closing the main window, 1 when the
// catalogue cannot be opened (or its last writes cannot be committed).

#include "catalog.h"
#include "guard.h"
#include "mdiparent.h"
#include "qtprompts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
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
