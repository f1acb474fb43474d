// locate: where a CD's folder is reachable now.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cddetails.h"
#include "cliio.h"
#include "volumes.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runLocate(const Command& c, const QStringList& args) {
    const QCommandLineOption cdOption(u"cd"_s, {}, u"NAME"_s);
    CommandLine line(c, {.options = {cdOption}});
    if (auto status = line.parse(args))
        return *status;
    if (!line.isSet(cdOption))
        return line.usageError(u"locate needs --cd NAME."_s);
    if (line.values(cdOption).size() > 1)
        return line.usageError(u"locate takes one --cd NAME."_s);
    if (!line.arguments().isEmpty())
        return line.usageError(u"unexpected argument \"%1\"."_s.arg(line.arguments().first()));
    const QString cdName = line.value(cdOption);

    line.openCatalog(CatalogUse::Read);
    RequireCd(cdName);
    const Reach reach = ReachCd(ReadCdDetails(cdName), cdName);
    if (!reach.folder)
        return failure(reach.why);
    writeOut(QDir::toNativeSeparators(*reach.folder) + u'\n');
    return Done;
}

} // namespace

Command LocateCommand() {
    return {u"locate"_s, u"locate --cd NAME [--catalog FILE]"_s,
            u"Prints the folder of the CD NAME as it is reachable now: the folder it was\n"
            u"imported from, where that is on the same volume (the same file-system UUID,\n"
            u"or without one the same label), or the same place on that volume mounted\n"
            u"somewhere else now. A volume with neither is found where the folder is.\n"
            u"Exit status 1 when the CD is not reachable now (the message names the\n"
            u"volume to insert), when its songs came from more than one folder, and for\n"
            u"a CD recorded before the program kept its folder.\n\n"
            u"  --cd NAME        the CD to locate\n"_s +
                CatalogOptionHelp(),
            &runLocate};
}

} // namespace plinkard::cli
