#include "maintenance.h"

#include "catalog.h"
#include "error.h"
#include "nameorder.h"
#include "schema.h"
#include "searchindex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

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
                    u"shows %8. To remove %8:\n    %9"_s.arg(nativePath(fileName))
                        .arg(count)
                        .arg(count == 1 ? u"link that names"_s : u"links that name"_s)
                        .arg(QLatin1StringView(t.what), QLatin1StringView(t.column),
                             examples.join(u", "_s), count > 5 ? u", …"_s : QString(),
                             count == 1 ? u"it"_s : u"them"_s,
                             SqliteShellCommand(fileName,
                                                u"DELETE FROM Song_With_Album WHERE "_s + orphan));
    }
    return findings;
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

QStringList CheckCatalogFile(const QString& fileName, DBEngine::Access access) {
    // The full check below reads every page: the open's quick check would
    // read them all once more first.
    try {
        OpenCatalogFileToCheck(fileName, access);
    } catch (const DbError& e) {
        if (e.primaryCode() != SQLITE_CORRUPT)
            throw;
        // The open stops at the first fault; the full check lists them all.
        Database db = DBEngine::OpenDatabase(fileName, access);
        QStringList findings = integrityFindings(db, fileName);
        return findings.isEmpty() ? QStringList{e.message()} : findings;
    }
    bool onlyIndexes = false;
    QStringList findings = integrityFindings(CatalogDb, fileName, &onlyIndexes);
    if (!findings.isEmpty() && !onlyIndexes) {
        // Damage that the open's quick check refuses: the catalogue is not
        // left open, as the program does not open it.
        CatalogDb.Close();
        return findings;
    }
    try {
        findings += linkFindings(CatalogDb, fileName);
    } catch (const DbError&) {
        // Damage the integrity check has already reported can stop the query.
        if (findings.isEmpty())
            throw;
    }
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

// ---- CDs: list, remove, rename, duplicates ----------------------------------

namespace {

std::optional<QString> optionalText(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

[[noreturn]] void failNoSuchCd(const QString& cdName) {
    throw Error(u"No CD named \"%1\" in the catalogue \"%2\"."_s.arg(
        cdName, QDir::toNativeSeparators(CatalogDb.FileName())));
}

void requireOpenCatalog() {
    if (!CatalogDb.IsOpen())
        throw Error(u"The catalogue is not open."_s);
}

// The songs a removal takes away, as a query of their Song_IDs with its
// bound values (numbered, as each statement below names them more than
// once), and the album rows it takes away beside those that only these songs
// named (empty when none).
struct SongSet {
    QString songIds;
    QVariantList params;
    QString extraAlbumIds;
};

// The conditions of one removal, one home for counting and removing alike:
// an album goes when one of the songs or the extra set names it, and no link
// of another song (or of no song) names it.
QString doomedSongs(const SongSet& set) {
    return u"Song_ID IN (%1)"_s.arg(set.songIds);
}

QString doomedAlbums(const SongSet& set) {
    QString named = u"SELECT Album_ID FROM Song_With_Album WHERE %1"_s.arg(doomedSongs(set));
    if (!set.extraAlbumIds.isEmpty())
        named += u" UNION SELECT * FROM (%1)"_s.arg(set.extraAlbumIds);
    // For each of these albums, the first link of another song (or of no
    // song) keeps it: an album that many songs name is kept after one
    // lookup, where a list of the links of every such album would hold
    // all of them. The condition is on Album's own rows.
    return u"Album_ID IN (%1) AND NOT EXISTS (SELECT 1 FROM Song_With_Album AS o WHERE "
           u"o.Album_ID = Album.Album_ID AND (o.Song_ID IS NULL OR NOT o.%2))"_s.arg(
               named, doomedSongs(set));
}

Removal countRemoval(const SongSet& set) {
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT (SELECT COUNT(*) FROM Song WHERE %1), "
        u"(SELECT COUNT(*) FROM Song_With_Album WHERE %1), "
        u"(SELECT COUNT(*) FROM Album WHERE %2)"_s.arg(doomedSongs(set), doomedAlbums(set)),
        set.params);
    return {rs.Fields(0).toLongLong(), rs.Fields(1).toLongLong(), rs.Fields(2).toLongLong()};
}

// Albums first, while the links still tell which songs named them; the
// caller holds the transaction.
Removal removeRows(const SongSet& set) {
    Removal removed;
    CatalogDb.Execute(u"DELETE FROM Album WHERE %1"_s.arg(doomedAlbums(set)), set.params);
    removed.albums = CatalogDb.Changes();
    CatalogDb.Execute(u"DELETE FROM Song_With_Album WHERE %1"_s.arg(doomedSongs(set)), set.params);
    removed.links = CatalogDb.Changes();
    CatalogDb.Execute(u"DELETE FROM Song WHERE %1"_s.arg(doomedSongs(set)), set.params);
    removed.songs = CatalogDb.Changes();
    return removed;
}

// Commits a removal, with what it changed applied to the search index in
// the same transaction.
Removal commitRemoval(Transaction& transaction, const Removal& removed) {
    ApplySearchIndexChanges(CatalogDb);
    transaction.Commit();
    return removed;
}

Removal removeInTransaction(const SongSet& set) {
    RequireWritableCatalog();
    Transaction transaction(CatalogDb);
    return commitRemoval(transaction, removeRows(set));
}

SongSet cdSongs(const QString& cdName) {
    return {u"SELECT Song_ID FROM Song WHERE CD_Location = ?1"_s, {cdName}, {}};
}

} // namespace

std::vector<CdSummary> ListCds() {
    requireOpenCatalog();
    SmallCacheScope cache(CatalogDb);
    // Songs and albums are counted apart: a song with two links counts once,
    // and an album linked from several songs of the CD counts once. Sizes
    // that another program stored as text or a fraction are not added up.
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT c.CD, c.Songs, COALESCE(a.Albums, 0), c.Bytes FROM "
        u"(SELECT CD_Location AS CD, COUNT(*) AS Songs, SUM(CASE WHEN typeof(File_size) = "
        u"'integer' THEN File_size END) AS Bytes FROM Song GROUP BY CD_Location) AS c "
        u"LEFT JOIN (SELECT Song.CD_Location AS CD, COUNT(DISTINCT Album.Album_ID) AS Albums "
        u"FROM Song INNER JOIN Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID "
        u"INNER JOIN Album ON Album.Album_ID = Song_With_Album.Album_ID "
        u"GROUP BY Song.CD_Location) AS a ON a.CD IS c.CD "
        u"ORDER BY upper_name(c.CD), c.CD"_s);
    std::vector<CdSummary> cds;
    for (; !rs.EOF_(); rs.MoveNext())
        cds.push_back({optionalText(rs.Fields(0)), rs.Fields(1).toLongLong(),
                       rs.Fields(2).toLongLong(), rs.Integer(3)});
    return cds;
}

qint64 CountCdSongs(const QString& cdName) {
    Recordset rs =
        CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM Song WHERE CD_Location = ?"_s, {cdName});
    return rs.Fields(0).toLongLong();
}

qint64 RequireCd(const QString& cdName) {
    const qint64 songs = CountCdSongs(cdName);
    if (songs == 0)
        failNoSuchCd(cdName);
    return songs;
}

qint64 CountSongs() {
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT count(*) FROM Song"_s);
    return rs.Fields(0).toLongLong();
}

QString Counted(qint64 n, const QString& one, const QString& many) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : many);
}

QString RemovalText(const Removal& r) {
    return u"%1, %2 and %3"_s.arg(Counted(r.songs, u"song"_s, u"songs"_s),
                                  Counted(r.links, u"album link"_s, u"album links"_s),
                                  Counted(r.albums, u"album"_s, u"albums"_s));
}

Removal CountCdRemoval(const QString& cdName) {
    const Removal removal = countRemoval(cdSongs(cdName));
    if (removal.songs == 0)
        failNoSuchCd(cdName);
    return removal;
}

Removal RemoveCd(const QString& cdName) {
    const Removal removed = removeInTransaction(cdSongs(cdName));
    if (removed.songs == 0) // nothing was written either
        failNoSuchCd(cdName);
    return removed;
}

qint64 RenameCd(const QString& from, const QString& to) {
    if (to.isEmpty())
        throw Error(u"The new CD name is empty; give the CD a name."_s);
    RequireWritableCatalog();
    if (from == to) {
        RequireCd(from);
        return 0;
    }
    Transaction transaction(CatalogDb);
    CatalogDb.Execute(u"UPDATE Song SET CD_Location = ? WHERE CD_Location = ?"_s, {to, from});
    const qint64 moved = CatalogDb.Changes();
    if (moved == 0)
        failNoSuchCd(from);
    ApplySearchIndexChanges(CatalogDb);
    transaction.Commit();
    return moved;
}

// ---- replacing a CD ---------------------------------------------------------

namespace {

const char* const StagingTableSql[] = {
    ("CREATE TEMP TABLE Staged_Song (Song_ID INTEGER PRIMARY KEY, Song_Name TEXT, Artist TEXT, "
     "CD_Location TEXT, File_size INTEGER)"),
    "CREATE TEMP TABLE Staged_Album (Album_ID INTEGER PRIMARY KEY, Album_Name TEXT)",
    // The link's album is looked up by name once per song.
    "CREATE INDEX temp.Staged_Album_Name ON Staged_Album (Album_Name)",
    "CREATE TEMP TABLE Staged_Link (Song_ID INTEGER, Album_ID INTEGER)",
};

} // namespace

ImportTables StagingTables() {
    return {u"temp.Staged_Song"_s, u"temp.Staged_Album"_s, u"temp.Staged_Link"_s};
}

void CreateStagingTables() {
    DropStagingTables();
    for (const char* sql : StagingTableSql)
        CatalogDb.Execute(QString::fromLatin1(sql));
}

void DropStagingTables() {
    for (const char* table : {"Staged_Link", "Staged_Album", "Staged_Song"})
        CatalogDb.Execute(u"DROP TABLE IF EXISTS temp.%1"_s.arg(QLatin1StringView(table)));
}

qint64 CountStagedSongs() {
    return CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM temp.Staged_Song"_s)
        .Fields(0)
        .toLongLong();
}

Replacement SwapInStagedRows(const QString& cdName) {
    RequireWritableCatalog();
    Transaction transaction(CatalogDb);
    Replacement done;
    // The triggers are off for the whole swap: the rows the removal takes
    // are logged for the search index and the loose texts before they go,
    // the rows written after it in bulk, and all are indexed before the
    // commit.
    const SongSet set = cdSongs(cdName);
    BulkWrites bulk(CatalogDb);
    bulk.LogRows(u"SELECT Song_ID FROM Song WHERE %1"_s.arg(doomedSongs(set)), set.params,
                 u"SELECT Album_ID FROM Album WHERE %1"_s.arg(doomedAlbums(set)), set.params);
    done.removed = removeRows(set);

    // The album rows in the order the walk wrote them, one statement each,
    // as the walk writes them: one the catalogue refuses (a name already
    // there, with unique album names) is left out, as the walk leaves it
    // out, and takes no row id. A failure of the catalogue itself ends it.
    for (Recordset staged = CatalogDb.OpenRecordset(
             u"SELECT Album_Name FROM temp.Staged_Album ORDER BY Album_ID"_s);
         !staged.EOF_(); staged.MoveNext()) {
        try {
            CatalogDb.Execute(u"INSERT INTO main.Album (Album_Name) VALUES (?)"_s,
                              {staged.Fields(0)});
            done.albums += CatalogDb.Changes();
        } catch (const DbError& e) {
            if (e.isCatalogFailure())
                throw;
        }
    }

    // The songs in order, in one statement: each takes the next row id, so
    // the n rows hold the n ids up to the last one.
    CatalogDb.Execute(u"INSERT INTO main.Song (Song_Name, Artist, CD_Location, File_size) SELECT "
                      u"Song_Name, Artist, CD_Location, File_size FROM temp.Staged_Song ORDER BY "
                      u"Song_ID"_s);
    done.songs = CatalogDb.Changes();
    const qint64 firstId = CatalogDb.LastInsertId() - done.songs + 1;
    if (done.songs > 0 &&
        CatalogDb
                .OpenRecordset(u"SELECT COUNT(*) FROM main.Song WHERE Song_ID BETWEEN ? AND ? AND "
                               u"CD_Location = ?"_s,
                               {firstId, firstId + done.songs - 1, cdName})
                .Fields(0)
                .toLongLong() != done.songs)
        throw Error(
            u"The new songs of the CD \"%1\" did not take consecutive row ids in the "
            u"catalogue \"%2\"."_s.arg(cdName, QDir::toNativeSeparators(CatalogDb.FileName())));

    // Each link names the first album row of its name, as the walk's link
    // does; every such album was written above, or was there already.
    const QString stagedLinks =
        u"temp.Staged_Link AS l INNER JOIN temp.Staged_Album AS a ON a.Album_ID = l.Album_ID"_s;
    if (Recordset missing = CatalogDb.OpenRecordset(
            u"SELECT a.Album_Name FROM %1 WHERE NOT EXISTS (SELECT 1 FROM main.Album WHERE "
            u"Album.Album_Name = a.Album_Name) LIMIT 1"_s.arg(stagedLinks));
        !missing.EOF_())
        throw Error(u"The catalogue \"%1\" refused the album \"%2\", which new songs of the CD "
                    u"\"%3\" are linked to."_s.arg(QDir::toNativeSeparators(CatalogDb.FileName()),
                                                   missing.Fields(0).toString(), cdName));
    CatalogDb.Execute(
        u"INSERT INTO main.Song_With_Album (Song_ID, Album_ID) SELECT ? + s.Rank, (SELECT "
        u"Album_ID FROM main.Album WHERE Album.Album_Name = a.Album_Name LIMIT 1) FROM %1 "
        u"INNER JOIN (SELECT Song_ID, row_number() OVER (ORDER BY Song_ID) - 1 AS Rank FROM "
        u"temp.Staged_Song) AS s ON s.Song_ID = l.Song_ID ORDER BY l.rowid"_s.arg(stagedLinks),
        {firstId});
    done.links = CatalogDb.Changes();

    bulk.LogInserted();
    commitRemoval(transaction, {done.removed.songs + done.songs, 0, done.removed.albums});
    return done;
}

void ForEachDuplicate(const std::function<void(const DuplicateSong&)>& each, Matching matching) {
    requireOpenCatalog();
    SmallCacheScope cache(CatalogDb);
    // One grouping of every song by artist, title and CD, in that order, so
    // a song's CDs come together and no song is held longer than its group.
    // The bare columns beside MIN() are those of the row with the lowest
    // Song_ID: the first stored for the song on that CD. The keys are
    // computed once a song in the inner query, which LIMIT keeps from being
    // merged into the grouping (that would compute them again for each
    // group from the texts). Loose keys are the loose folds.
    const QString key = matching == Matching::Loose ? u"loose_fold(trim(COALESCE(%1, '')))"_s
                                                    : u"upper_name(trim(COALESCE(%1, '')))"_s;
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT ArtistKey, TitleKey, MIN(Song_ID), Artist, Song_Name, CD_Location FROM "
        u"(SELECT %1 AS ArtistKey, %2 AS TitleKey, Song_ID, Artist, Song_Name, "
        u"CD_Location FROM Song LIMIT -1) "
        u"GROUP BY ArtistKey, TitleKey, CD_Location ORDER BY ArtistKey, TitleKey, CD_Location"_s
            .arg(key.arg(u"Artist"_s), key.arg(u"Song_Name"_s)));
    QByteArray artistKey, titleKey;
    std::vector<DuplicateSong> song; // the CDs of one song
    auto endSong = [&] {
        if (song.size() > 1) {
            // The rows come in the CD names' byte order; a name without
            // value first, as in the name order.
            std::stable_sort(song.begin(), song.end(), [](const auto& a, const auto& b) {
                if (!a.cd || !b.cd)
                    return !a.cd && b.cd;
                return CompareNames(*a.cd, *b.cd) < 0;
            });
            for (const DuplicateSong& line : song)
                each(line);
        }
        song.clear();
    };
    for (; !rs.EOF_(); rs.MoveNext()) {
        // Neither key of a text is ever NULL.
        const QByteArrayView artist = rs.StoredText(0).value_or(QByteArrayView());
        const QByteArrayView title = rs.StoredText(1).value_or(QByteArrayView());
        if (artist != artistKey || title != titleKey) {
            endSong();
            artistKey = artist.toByteArray();
            titleKey = title.toByteArray();
        }
        song.push_back({rs.Text(3), rs.Text(4), optionalText(rs.Fields(5))});
    }
    endSong();
}

std::vector<DuplicateSong> FindDuplicates(Matching matching) {
    std::vector<DuplicateSong> lines;
    ForEachDuplicate([&](const DuplicateSong& line) { lines.push_back(line); }, matching);
    return lines;
}

} // namespace plinkard
