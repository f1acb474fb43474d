// rename-cd: gives a CD's songs another CD name.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runRenameCd(const Command& c, const QStringList& args) {
    CommandLine line(c, {.options = {YesOption}});
    if (auto status = line.parse(args))
        return *status;
    const QStringList names = line.arguments();
    if (names.size() != 2)
        return line.usageError(u"rename-cd takes OLD and NEW."_s);
    const QString& from = names.at(0);
    const QString& to = names.at(1);
    if (to.isEmpty())
        return line.usageError(u"the new CD name is empty."_s);

    line.openCatalog(CatalogUse::Write);
    const qint64 moving = RequireCd(from);
    if (from == to) {
        writeOut(u"The CD \"%1\" already has that name; nothing was changed.\n"_s.arg(from));
        return Done;
    }
    const qint64 there = CountCdSongs(to);
    if (there > 0 &&
        !line.confirmed(u"The CD \"%1\" already exists with %2 in the catalogue \"%3\": renaming "
                        u"\"%4\" (%5) to it merges the two into one CD."_s.arg(
                            to, counted(there, u"song"_s, u"songs"_s),
                            QDir::toNativeSeparators(CatalogDb.FileName()), from,
                            counted(moving, u"song"_s, u"songs"_s)),
                        u"Merge \"%1\" into \"%2\"?"_s.arg(from, to)))
        return Failed;
    QString detailsNote;
    const qint64 moved = RenameCd(from, to, &detailsNote);
    if (there > 0)
        writeOut(u"Merged the CD \"%1\" into \"%2\": %3 moved, \"%2\" now has %4.\n"_s.arg(
            from, to, counted(moved, u"song"_s, u"songs"_s),
            counted(CountCdSongs(to), u"song"_s, u"songs"_s)));
    else
        writeOut(u"Renamed the CD \"%1\" to \"%2\": %3 moved.\n"_s.arg(
            from, to, counted(moved, u"song"_s, u"songs"_s)));
    if (!detailsNote.isEmpty())
        writeOut(detailsNote + u'\n');
    return Done;
}

} // namespace

Command RenameCdCommand() {
    return {u"rename-cd"_s, u"rename-cd OLD NEW [--yes] [--catalog FILE]"_s,
            u"Gives every song stored under the CD name OLD the CD name NEW (names\n"
            u"exactly as stored; NEW may not be empty). When a CD named NEW already\n"
            u"exists, the two become one CD, which cannot be told apart again: this is\n"
            u"asked on a terminal, and otherwise needs --yes. The CD's details (cds) go\n"
            u"with it; a merge keeps those of NEW, and says so.\n\n"_s +
                YesOptionHelp() + CatalogOptionHelp(),
            &runRenameCd};
}

} // namespace plinkard::cli
