// cds: every CD of the catalogue with its numbers of songs and albums, and
// the total size of its songs.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runCds(const Command& c, const QStringList& args) {
    CommandLine line(c, {.rows = true});
    if (auto status = line.parse(args))
        return *status;

    line.openCatalog(CatalogUse::Read);
    std::vector<QVariantList> rows;
    for (const CdSummary& cd : ListCds())
        rows.push_back({cd.name ? QVariant(*cd.name) : QVariant(), cd.songs, cd.albums,
                        cd.fileSize ? QVariant(*cd.fileSize) : QVariant()});
    WriteRows({u"CD"_s, u"Songs"_s, u"Albums"_s, u"File Size"_s}, rows, line.format());
    return Done;
}

} // namespace

Command CdsCommand() {
    return {u"cds"_s, u"cds [--csv | --json] [--catalog FILE]"_s,
            u"Lists every CD name in the catalogue with its number of songs and the\n"
            u"number of albums linked to those songs, ordered by name (letter case\n"
            u"first ignored). Names are shown as stored: two that differ only in letter\n"
            u"case or trailing blanks are two CDs, each on its own line. An empty\n"
            u"catalogue lists nothing. File Size is the total of the sizes stored with\n"
            u"the CD's songs (import --sizes), in bytes; empty when none of them has one.\n\n"_s +
                CsvOptionHelp(u"CD, Songs, Albums, File Size"_s) + JsonOptionHelp() +
                CatalogOptionHelp(),
            &runCds};
}

} // namespace plinkard::cli
