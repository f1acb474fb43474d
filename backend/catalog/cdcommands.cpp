#include "cdcommands.h"

#include "catalog.h"
#include "cddetails.h"
#include "derivedtexts.h"
#include "error.h"
#include "nameorder.h"
#include "prompts.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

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
// Brings the derived texts up to what a committed change logged, in steps
// of their own: a set that cannot be applied is made anew and said so, and
// the change is kept whatever happens there (its rows stay logged, and
// searches take logged rows as candidates).
void applyCommitted() {
    for (const QString& note : UpdateSearchIndex(CatalogDb))
        MsgBox(note);
}

Removal commitRemoval(Transaction& transaction, const Removal& removed) {
    transaction.Commit();
    applyCommitted();
    return removed;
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
    // The albums are counted from the songs in CD order, each song's links
    // found by their song (CROSS JOIN keeps that order): the index on
    // CD_Location then gives the songs and their groups without reading a
    // song's row or sorting, where starting from the links would look up
    // every song and sort by CD.
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT c.CD, c.Songs, COALESCE(a.Albums, 0), c.Bytes FROM "
        u"(SELECT CD_Location AS CD, COUNT(*) AS Songs, SUM(CASE WHEN typeof(File_size) = "
        u"'integer' THEN File_size END) AS Bytes FROM Song GROUP BY CD_Location) AS c "
        u"LEFT JOIN (SELECT Song.CD_Location AS CD, COUNT(DISTINCT Album.Album_ID) AS Albums "
        u"FROM Song CROSS JOIN Song_With_Album ON Song_With_Album.Song_ID = Song.Song_ID "
        u"CROSS JOIN Album ON Album.Album_ID = Song_With_Album.Album_ID "
        u"GROUP BY Song.CD_Location) AS a ON a.CD IS c.CD "
        u"ORDER BY upper_name(c.CD), c.CD"_s);
    std::vector<CdSummary> cds;
    for (; !rs.EOF_(); rs.MoveNext())
        cds.push_back({optionalText(rs.Fields(0)), rs.Fields(1).toLongLong(),
                       rs.Fields(2).toLongLong(), rs.Integer(3)});
    rs.Close();
    std::map<QString, CdDetails> details;
    for (CdDetails& d : ReadAllCdDetails())
        details.emplace(d.cd, std::move(d)); // the first row of a name, as ReadCdDetails
    for (CdSummary& cd : cds)
        if (const auto found = cd.name ? details.find(*cd.name) : details.end();
            found != details.end())
            cd.details = found->second;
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

Removal RemoveSongRows(const QString& songIds, const QVariantList& params,
                       const QString& extraAlbumIds) {
    return removeRows({songIds, params, extraAlbumIds});
}

Removal RemoveCd(const QString& cdName) {
    RequireWritableCatalog();
    Transaction transaction(CatalogDb);
    const Removal removed = removeRows(cdSongs(cdName));
    if (removed.songs == 0) // nothing was written either
        failNoSuchCd(cdName);
    RemoveCdDetails(cdName);
    return commitRemoval(transaction, removed);
}

qint64 RenameCd(const QString& from, const QString& to, QString* detailsNote) {
    if (to.isEmpty())
        throw Error(u"The new CD name is empty; give the CD a name."_s);
    RequireWritableCatalog();
    if (from == to) {
        RequireCd(from);
        return 0;
    }
    Transaction transaction(CatalogDb);
    const bool merge = CountCdSongs(to) > 0;
    CatalogDb.Execute(u"UPDATE Song SET CD_Location = ? WHERE CD_Location = ?"_s, {to, from});
    const qint64 moved = CatalogDb.Changes();
    if (moved == 0)
        failNoSuchCd(from);
    const QString note = MoveCdDetails(from, to, merge);
    if (detailsNote)
        *detailsNote = note;
    transaction.Commit();
    applyCommitted();
    return moved;
}

// ---- replacing a CD ---------------------------------------------------------

namespace {

const char* const StagingTableSql[] = {
    ("CREATE TEMP TABLE Staged_Song (Song_ID INTEGER PRIMARY KEY, Song_Name TEXT, Artist TEXT, "
     "CD_Location TEXT, File_size INTEGER, Path TEXT)"),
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

StagingScope::StagingScope() {
    CreateStagingTables();
}

StagingScope::~StagingScope() {
    try {
        DropStagingTables();
        CatalogDb.Commit();
    } catch (const Error&) {
    }
}

qint64 CountStagedSongs() {
    return CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM temp.Staged_Song"_s)
        .Fields(0)
        .toLongLong();
}

Replacement SwapInStagedRows(const QString& cdName, const std::optional<CdOrigin>& origin) {
    RequireWritableCatalog();
    // The triggers are off for the whole swap: the rows the removal takes
    // are logged for the search index and the loose texts before they go,
    // the rows written after it in bulk, and all are indexed before the
    // commit. Made before the transaction, so that a failure undoes the
    // transaction first and the logging of its end never runs inside it.
    BulkWrites bulk(CatalogDb);
    Transaction transaction(CatalogDb);
    Replacement done;
    const SongSet set = cdSongs(cdName);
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
    CatalogDb.Execute(u"INSERT INTO main.Song (Song_Name, Artist, CD_Location, File_size, Path) "
                      u"SELECT Song_Name, Artist, CD_Location, File_size, Path FROM "
                      u"temp.Staged_Song ORDER BY Song_ID"_s);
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

    if (origin)
        RecordCdImport(cdName, *origin, true);
    bulk.LogInserted();
    transaction.Commit();
    bulk.End();
    applyCommitted();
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

// ---- replacing a CD: the walk, the refusals, the swap -----------------------

namespace {

QString songs(qint64 n) {
    return n == 1 ? u"1 song"_s : u"%1 songs"_s.arg(n);
}

} // namespace

ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, const StageWalk& walk,
                         const ConfirmFewerSongs& confirm, const std::optional<CdOrigin>& origin) {
    RequireWritableCatalog();
    const auto notReplaced = [&](const Error& e) {
        return Error(u"%1 The CD \"%2\" was not replaced: its songs stay as they were."_s.arg(
            e.message(), cdName));
    };
    const StagingScope staging;
    CurrentAlbum = QString();
    try {
        walk(StagingTables());
    } catch (const ScanStopped&) {
        throw;
    } catch (const Error& e) {
        throw notReplaced(e);
    }

    const qint64 staged = CountStagedSongs();
    const qint64 current = CountCdSongs(cdName);
    const QString shownFolder = QDir::toNativeSeparators(folder);
    if (staged == 0)
        throw Error(u"The folder \"%1\" holds no song that could be imported, so the CD \"%2\" "
                    u"was not replaced: its %3 stay as they were. If the folder is a drive, is "
                    u"its disc in? To take the CD out of the catalogue, remove it instead."_s.arg(
                        shownFolder, cdName, songs(current)));
    if (staged * 2 < current) {
        const QString what =
            u"The folder \"%1\" holds %2, fewer than half of the %3 the CD \"%4\" has now."_s.arg(
                shownFolder, songs(staged), songs(current), cdName);
        const QString question =
            u"Replace the songs of the CD \"%1\" with the %2 of the folder?"_s.arg(cdName,
                                                                                   songs(staged));
        const bool yes = confirm ? confirm(what, question)
                                 : Question(what + u"\n\n"_s + question, u"Yes"_s, u"No"_s,
                                            Prompts::Default::Reject);
        if (!yes)
            return {};
    }
    try {
        return {true, SwapInStagedRows(cdName, origin)};
    } catch (const Error& e) {
        throw notReplaced(e);
    }
}

} // namespace plinkard
