// cds: every CD of the catalogue with its numbers of songs and albums, and
// the total size of its songs.

#include "command.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"
#include "rowformat.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

const QStringList& cdFieldNames() {
    static const QStringList names{u"cd"_s,       u"songs"_s,  u"albums"_s, u"size"_s,
                                   u"imported"_s, u"folder"_s, u"label"_s,  u"uuid"_s,
                                   u"capacity"_s, u"free"_s,   u"notes"_s,  u"location"_s};
    return names;
}

const QStringList& cdFieldTitles() {
    static const QStringList titles{u"CD"_s,       u"Songs"_s,  u"Albums"_s, u"File Size"_s,
                                    u"Imported"_s, u"Folder"_s, u"Label"_s,  u"UUID"_s,
                                    u"Capacity"_s, u"Free"_s,   u"Notes"_s,  u"Location"_s};
    return titles;
}

QVariant value(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}
QVariant value(const std::optional<qint64>& number) {
    return number ? QVariant(*number) : QVariant();
}

int runCds(const Command& c, const QStringList& args) {
    CommandLine line(c, {.rows = true, .fields = cdFieldNames()});
    if (auto status = line.parse(args))
        return *status;
    static const std::vector<int> plain{0, 1, 2, 3};
    static const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::vector<int> fields = line.fields(plain, all);

    line.openCatalog(CatalogUse::Read);
    std::vector<QVariantList> rows;
    for (const CdSummary& cd : ListCds()) {
        const CdDetails d = cd.details.value_or(CdDetails{});
        const QVariantList every{cd.name ? QVariant(*cd.name) : QVariant(),
                                 cd.songs,
                                 cd.albums,
                                 value(cd.fileSize),
                                 value(d.imported),
                                 value(d.folder),
                                 value(d.label),
                                 value(d.uuid),
                                 value(d.capacity),
                                 value(d.free),
                                 value(d.notes),
                                 value(d.location)};
        QVariantList row;
        for (const int field : fields)
            row << every.at(field);
        rows.push_back(std::move(row));
    }
    WriteRows(FieldTitles(cdFieldTitles(), fields), rows, line.format());
    return Done;
}

} // namespace

Command CdsCommand() {
    return {u"cds"_s, u"cds [--csv | --json] [--fields LIST] [--catalog FILE]"_s,
            u"Lists every CD name in the catalogue with its number of songs and the\n"
            u"number of albums linked to those songs, ordered by name (letter case\n"
            u"first ignored). Names are shown as stored: two that differ only in letter\n"
            u"case or trailing blanks are two CDs, each on its own line. An empty\n"
            u"catalogue lists nothing. File Size is the total of the sizes stored with\n"
            u"the CD's songs (import --sizes), in bytes; empty when none of them has one.\n\n"
            u"Each CD's details, as its last import or replace recorded them (empty, or null\n"
            u"in JSON, for a CD recorded before they were kept): Imported (when, UTC),\n"
            u"Folder (the folder imported; none when its songs came from more than one),\n"
            u"Label and UUID (of the volume that held it), Capacity and Free (that\n"
            u"volume's bytes then), and the Notes and Location that edit-cd sets. JSON\n"
            u"writes them all; TSV and CSV the first four columns unless --fields asks.\n\n"_s +
                CsvOptionHelp(u"CD, Songs, Albums, File Size"_s) + JsonOptionHelp() +
                FieldsOptionHelp(cdFieldNames()) + CatalogOptionHelp(),
            &runCds};
}

} // namespace plinkard::cli
