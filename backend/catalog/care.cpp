#include "care.h"

#include "cddetails.h"

#include "catalog.h"
#include "derivedtexts.h"
#include "error.h"
#include "nameorder.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

// ---- the file: check and backup ---------------------------------------------

namespace {

QString nativePath(const QString& fileName) {
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// SQLite's own findings, one per line, without the line naming the schema.
QStringList integrityFindings(Database& db, const QString& fileName, bool* onlyIndexes = nullptr) {
    QStringList problems;
    try {
        SmallCacheScope cache(db);
        for (Recordset rs = db.OpenRecordset(u"PRAGMA integrity_check"_s); !rs.EOF_();
             rs.MoveNext())
            for (const QString& line : rs.Fields(0).toString().split(u'\n', Qt::SkipEmptyParts))
                if (line != u"ok" && !line.startsWith(u"*** in database"))
                    problems << line.trimmed();
    } catch (const DbError& e) {
        // Some damage stops the check itself, after what it found so far.
        if (!e.isDamage())
            throw;
        problems << u"the check stopped at a page it cannot read (%1)"_s.arg(e.codeText());
    }
    if (problems.isEmpty())
        return {};
    const QString file = nativePath(fileName);
    QStringList findings;
    for (const QString& p : problems)
        findings << u"The catalogue \"%1\" is damaged: %2."_s.arg(file, p);
    // An index that disagrees with its table is rebuilt from the table, which
    // loses nothing; other damage needs the last good copy.
    const bool indexes = std::all_of(problems.cbegin(), problems.cend(),
                                     [](const QString& p) { return p.contains(u" index "_s); });
    if (onlyIndexes)
        *onlyIndexes = indexes;
    if (indexes)
        findings << u"An index disagrees with its table. To rebuild the indexes from the tables "
                    u"(no row changes):\n    %1"_s.arg(SqliteShellCommand(fileName, u"REINDEX"_s));
    else
        // The shell's .dump writes every row it can read and ends in a
        // ROLLBACK after an error; committing instead keeps those rows.
        findings << u"To copy the rows that can still be read into a new file (or else restore "
                    u"the catalogue from a backup):\n    %1 | sed '$s/^ROLLBACK; -- due to "
                    u"errors$/COMMIT;/' | sqlite3 %2"_s.arg(
                        SqliteShellCommand(fileName, u".dump"_s),
                        ShellWord(file + u"-recovered.mdb"_s));
    return findings;
}

// Links whose Song_ID or Album_ID names no row: the listing cannot show them.
// The links are read from their table, not through an index that may be the
// damage the integrity check reports.
QStringList linkFindings(Database& db, const QString& fileName) {
    struct Target {
        const char* column;
        const char* table;
        const char* what;
    };
    static const Target targets[] = {{"Song_ID", "Song", "song"}, {"Album_ID", "Album", "album"}};
    QStringList findings;
    for (const Target& t : targets) {
        const QString orphan =
            u"NOT EXISTS (SELECT 1 FROM %1 WHERE %1.%2 = Song_With_Album.%2)"_s.arg(
                QLatin1StringView(t.table), QLatin1StringView(t.column));
        qint64 count = 0;
        QStringList examples;
        for (Recordset rs =
                 db.OpenRecordset(u"SELECT %1 FROM Song_With_Album NOT INDEXED WHERE %2"_s.arg(
                     QLatin1StringView(t.column), orphan));
             !rs.EOF_(); rs.MoveNext()) {
            if (++count <= 5) {
                const QVariant id = rs.Fields(0);
                examples << (id.isNull() ? u"NULL"_s : id.toString());
            }
        }
        if (count == 0)
            continue;
        findings << u"The catalogue \"%1\" has %2 %3 no existing %4 (%5 %6%7), so no listing "
                    u"shows %8. To remove %8:\n    %9"_s.arg(
                        nativePath(fileName), QString::number(count),
                        count == 1 ? u"link that names"_s : u"links that name"_s,
                        QLatin1StringView(t.what), QLatin1StringView(t.column),
                        examples.join(u", "_s), count > 5 ? u", …"_s : QString(),
                        count == 1 ? u"it"_s : u"them"_s,
                        SqliteShellCommand(fileName,
                                           u"DELETE FROM Song_With_Album WHERE "_s + orphan));
    }
    return findings;
}

// A finding of the derived texts ("The search index ...") naming the file.
QString inCatalogue(const QString& fileName, QString finding) {
    if (!finding.isEmpty())
        finding[0] = finding[0].toLower();
    return u"In the catalogue \"%1\", "_s.arg(nativePath(fileName)) + finding;
}

// Details whose CD no song names: no window or listing shows them.
QStringList detailsFindings(const QString& fileName) {
    const QStringList orphans = OrphanedCdDetails();
    if (orphans.isEmpty())
        return {};
    QStringList names;
    for (const QString& name : orphans)
        names << u'"' + name + u'"';
    return {u"The catalogue \"%1\" keeps the details of %2 that no song names (%3), so no "
            u"listing shows them. To remove them:\n    %4"_s.arg(
                nativePath(fileName),
                orphans.size() == 1 ? u"a CD"_s : u"%1 CDs"_s.arg(orphans.size()),
                names.join(u", "_s),
                SqliteShellCommand(fileName, u"DELETE FROM CD_Details WHERE NOT EXISTS (SELECT 1 "
                                             u"FROM Song WHERE Song.CD_Location = "
                                             u"CD_Details.CD_Name)"_s))};
}

// Makes what was written to the file or folder at path durable.
bool syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

QStringList CheckCatalogFile(const QString& fileName, DBEngine::Access access,
                             bool* journalSwitched) {
    // The full check below reads every page: the open's quick check would
    // read them all once more first.
    try {
        OpenCatalogFileToCheck(fileName, access);
    } catch (const DbError& e) {
        if (!e.IsCorrupt())
            throw;
        // The open stops at the first fault; the full check lists them all,
        // and what can be read of the derived texts is verified too.
        Database db = DBEngine::OpenDatabase(fileName, access);
        QStringList findings = integrityFindings(db, fileName);
        if (findings.isEmpty())
            findings << e.message();
        for (const QString& f : VerifySearchIndex(db))
            findings << inCatalogue(fileName, f);
        return findings;
    }
    bool onlyIndexes = false, damaged = false;
    QStringList findings;
    std::vector<DerivedFinding> derived;
    {
        // Everything is verified before anything is reported or mended. The
        // parts are independent reads of the file and run at once: the
        // derived sets' parts on connections of their own, the pages and
        // the links here. The snapshot keeps them reading one state of the
        // file: while it holds its read, no other program can commit.
        ReadSnapshot snapshot(CatalogDb);
        DerivedCheck check(CatalogDb);
        const auto failures = DBEngine::RunConcurrently(check.parts(), [&] {
            // Each of these reads much of the file once, as every part does.
            SmallCacheScope cache(CatalogDb);
            findings = integrityFindings(CatalogDb, fileName, &onlyIndexes);
            damaged = !findings.isEmpty() && !onlyIndexes;
            try {
                findings += linkFindings(CatalogDb, fileName);
                findings += detailsFindings(fileName);
            } catch (const DbError&) {
                // Damage the integrity check has already reported can stop
                // the query.
                if (findings.isEmpty())
                    throw;
            }
        });
        derived = check.findings(failures);
    }
    for (DerivedFinding& f : derived)
        f.text = inCatalogue(fileName, f.text);
    if (damaged) {
        // Damage that the open's quick check refuses: nothing is written,
        // and the catalogue is not left open, as the program does not open
        // it.
        for (const DerivedFinding& f : derived)
            findings << f.text;
        CatalogDb.Close();
        return findings;
    }
    if (derived.empty())
        return findings;
    // What is derived from the tables is made anew where the file can be
    // written; the tables themselves are never changed.
    if (CatalogDb.IsReadOnly()) {
        bool switched = false;
        try {
            switched = OpenCatalogFileToCheck(fileName);
        } catch (const DbError&) {
            // Left read-only: the findings say so below.
        }
        if (journalSwitched)
            *journalSwitched = switched;
    }
    if (CatalogDb.IsReadOnly() ||
        !QFileInfo(QFileInfo(CatalogDb.FileName()).absolutePath()).isWritable()) {
        for (const DerivedFinding& f : derived)
            findings << f.text + u" Searches read every row until it is made anew: check or import "
                                 u"where the catalogue can be written."_s;
        return findings;
    }
    findings += MendDerivedTexts(CatalogDb, derived);
    return findings;
}

void BackupCatalog(const QString& destination) {
    if (!CatalogDb.IsOpen())
        throw Error(u"The catalogue is not open."_s);
    const QFileInfo dest(destination);
    const QString target = nativePath(destination);
    if (dest.exists() || dest.isSymLink())
        throw Error(u"Cannot back up the catalogue to \"%1\": that file already exists. Nothing "
                    u"was written; give the name of a new file."_s.arg(target));
    if (!QFileInfo(dest.absolutePath()).isDir())
        throw Error(u"Cannot back up the catalogue to \"%1\": the folder \"%2\" does not "
                    u"exist."_s.arg(target, QDir::toNativeSeparators(dest.absolutePath())));
    auto fail = [&](const QString& reason) {
        throw Error(u"Cannot back up the catalogue to \"%1\": %2 Nothing was left there."_s.arg(
            target, reason));
    };

    // The copy is written under a name of its own beside the destination and
    // takes the destination's name only when complete and on the disk.
    QTemporaryFile part(dest.absolutePath() + u"/plinkard-backup-XXXXXX.incomplete"_s);
    if (!part.open())
        fail(u"the folder cannot take a new file (%1)."_s.arg(part.errorString()));
    part.close();
    const QString partName = part.fileName();
    CatalogDb.Commit();

    // One statement, one read transaction: the copy is a single state of the
    // file, and a writer waits for its end rather than changing pages under it.
    try {
        CatalogDb.CopyTo(partName);
    } catch (const DbError& e) {
        fail(u"the catalogue could not be copied (%1)."_s.arg(e.message()));
    }

    // SQLite does not sync the file VACUUM INTO writes.
    QFile::setPermissions(partName, QFileInfo(CatalogDb.FileName()).permissions());
    if (!syncPath(partName, O_RDWR))
        fail(u"the copy could not be written to the disk (%1)."_s.arg(
            QString::fromLocal8Bit(strerror(errno))));
    // Never replaces a file that appeared meanwhile.
    if (!QFile::rename(partName, dest.absoluteFilePath()))
        fail(QFileInfo::exists(destination)
                 ? u"a file of that name appeared while the copy was written."_s
                 : u"the copy could not take its name."_s);
    part.setAutoRemove(false);
    // Until its folder is synced, the copy's name may not survive a power
    // cut: a copy that cannot be made durable is not left as a backup.
    if (!syncPath(dest.absolutePath(), O_RDONLY | O_DIRECTORY)) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        QFile::remove(dest.absoluteFilePath());
        fail(u"the folder could not be written to the disk (%1)."_s.arg(reason));
    }
}

} // namespace plinkard
