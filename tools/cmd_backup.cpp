// backup: a consistent copy of the catalogue in a new file.

#include "command.h"

#include "care.h"
#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runBackup(const Command& c, const QStringList& args) {
    CommandLine line(c, {});
    if (auto status = line.parse(args))
        return *status;
    const QStringList files = line.arguments();
    if (files.size() != 1)
        return line.usageError(u"backup takes one DEST."_s);
    line.openCatalog(CatalogUse::Read);
    BackupCatalog(files.first());
    writeOut(u"Copied the catalogue %1 to %2.\n"_s.arg(
        QDir::toNativeSeparators(CatalogDb.FileName()),
        QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath())));
    return Done;
}

} // namespace

Command BackupCommand() {
    return {u"backup"_s, u"backup DEST [--catalog FILE]"_s,
            u"Copies the catalogue to the new file DEST: one consistent state of it, safe\n"
            u"while the windows or another import have it open (they wait for the copy).\n"
            u"The copy is a complete catalogue file of its own. An existing DEST is never\n"
            u"overwritten, and a copy that fails leaves nothing at DEST.\n\n"_s +
                CatalogOptionHelp(),
            &runBackup};
}

} // namespace plinkard::cli
