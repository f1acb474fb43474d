// duplicates: the songs kept on more than one CD.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runDuplicates(const Command& c, const QStringList& args) {
    CommandLine line(c, {.options = {LooseOption}, .rows = true});
    if (auto status = line.parse(args))
        return *status;

    line.openCatalog(CatalogUse::Read);
    HeldRows rows({u"Artist"_s, u"Song"_s, u"CD"_s}, line.format());
    ForEachDuplicate(
        [&](const DuplicateSong& song) {
            rows.Add({song.artist, song.song, song.cd ? QVariant(*song.cd) : QVariant()});
        },
        line.isSet(LooseOption) ? Matching::Loose : Matching::Plain);
    rows.Write();
    return Done;
}

} // namespace

Command DuplicatesCommand() {
    return {u"duplicates"_s, u"duplicates [--loose] [--csv | --json] [--catalog FILE]"_s,
            u"Lists the songs found on more than one CD: the same artist and title,\n"
            u"ignoring letter case and blanks at either end, under different CD names.\n"
            u"One line per song and CD (Artist, Song, CD, as first stored on that CD),\n"
            u"the lines of one song together, ordered by artist, then title. When no song\n"
            u"is on two CDs, nothing is printed and the exit status is 0.\n\n"_s +
                LooseOptionHelp() + CsvOptionHelp(u"Artist, Song, CD"_s) + JsonOptionHelp() +
                CatalogOptionHelp(),
            &runDuplicates};
}

} // namespace plinkard::cli
