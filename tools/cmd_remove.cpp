// remove: takes a CD's songs, their album links and its albums out of the
// catalogue.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runRemove(const Command& c, const QStringList& args) {
    const QCommandLineOption cdOption(u"cd"_s, {}, u"NAME"_s);
    CommandLine line(c, {.options = {cdOption, YesOption}});
    if (auto status = line.parse(args))
        return *status;
    if (!line.isSet(cdOption))
        return line.usageError(u"remove needs --cd NAME."_s);
    if (line.values(cdOption).size() > 1)
        return line.usageError(u"remove takes one --cd NAME."_s);
    if (!line.arguments().isEmpty())
        return line.usageError(u"unexpected argument \"%1\"."_s.arg(line.arguments().first()));
    const QString cdName = line.value(cdOption);

    line.openCatalog(CatalogUse::Write);
    const Removal planned = CountCdRemoval(cdName);
    const QString file = QDir::toNativeSeparators(CatalogDb.FileName());
    if (!line.confirmed(u"Removing the CD \"%1\" takes %2 out of the catalogue \"%3\"."_s.arg(
                            cdName, RemovalText(planned), file),
                        u"Remove the CD \"%1\"?"_s.arg(cdName)))
        return Failed;
    const Removal removed = RemoveCd(cdName);
    writeOut(u"Removed the CD \"%1\": %2.\n"_s.arg(cdName, RemovalText(removed)));
    return Done;
}

} // namespace

Command RemoveCommand() {
    return {u"remove"_s, u"remove --cd NAME [--yes] [--catalog FILE]"_s,
            u"Removes the songs stored under the CD name NAME, exactly as stored (letter\n"
            u"case and blanks count), their links to albums, and the albums that no\n"
            u"other song is linked to. Album rows that were never linked to a song (from\n"
            u"empty folders) belong to no CD and stay. The CD's details (cds) go too.\n"
            u"Says what it will remove and asks on a terminal; otherwise it needs --yes.\n"
            u"It removes everything or, when anything fails, nothing.\n\n"
            u"  --cd NAME        the CD to remove\n"_s +
                YesOptionHelp() + CatalogOptionHelp(),
            &runRemove};
}

} // namespace plinkard::cli
