// check: the whole catalogue file checked, every finding on standard output.

#include "command.h"

#include "care.h"
#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"
#include "derivedtexts.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// "1 song", "2 songs": the rows of a table.
QString counted(const QString& table, const QString& one, const QString& many) {
    const qint64 n =
        CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM %1"_s.arg(table)).Fields(0).toLongLong();
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : many);
}

int runCheck(const Command& c, const QStringList& args) {
    CommandLine line(c, {.catalogArgument = true});
    if (auto status = line.parse(args))
        return *status;
    const QString file = line.catalogFile();

    // Read-only: a check that finds nothing to mend leaves the file as it
    // was; derived texts found wrong are made anew where it can be written
    // (said in their finding), which is a finding all the same.
    bool switched = false;
    const QStringList findings = CheckCatalogFile(file, DBEngine::Access::ReadOnly, &switched);
    if (switched)
        NoteJournalSwitched();
    for (const QString& finding : findings)
        writeOut(finding + u'\n');
    if (!findings.isEmpty())
        return Failed;
    writeOut(u"ok: the catalogue \"%1\" is sound (%2, %3, %4; %5).\n"_s.arg(
        QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()),
        counted(u"Song"_s, u"song"_s, u"songs"_s), counted(u"Album"_s, u"album"_s, u"albums"_s),
        counted(u"Song_With_Album"_s, u"link"_s, u"links"_s),
        SearchIndexIsCurrent(CatalogDb)
            ? u"the search index matches them"_s
            : u"no search index yet: searches read every row until the next import"_s));
    return Done;
}

} // namespace

Command CheckCommand() {
    return {u"check"_s, u"check [FILE]"_s,
            u"Checks the catalogue FILE (default mpeg3.mdb in the current folder, or\n"
            u"--catalog FILE) whole: every page and every index of the file, and that\n"
            u"every link between a song and an album names an existing song and album,\n"
            u"and that the search index holds exactly the songs' and albums' texts.\n"
            u"Each finding is one line on standard output, with what to do about it;\n"
            u"a sound catalogue gives one line starting with \"ok:\". Nothing is written,\n"
            u"except that a search index or loose search texts found not to match the\n"
            u"catalogue are made anew where the file can be written (said in their\n"
            u"finding). Exit status 0 when nothing was found, 1 for any finding, mended\n"
            u"or not, or when the check could not run, 2 for bad usage.\n"_s,
            &runCheck};
}

} // namespace plinkard::cli
