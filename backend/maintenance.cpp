#include "maintenance.h"

#include "catalog.h"
#include "error.h"
#include "nameorder.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

// ---- the file: check and backup ---------------------------------------------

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

void requireNameOrder() {
    if (!CatalogDb.IsOpen())
        throw Error(u"The catalogue is not open."_s);
    AddNameOrderFunction(CatalogDb.handle());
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
    // The links of other songs are looked for among the links of these
    // albums only: a set of every album some link names would be as large
    // as the link table.
    return u"Album_ID IN (%1) AND Album_ID NOT IN (SELECT Album_ID FROM Song_With_Album WHERE "
           u"Album_ID IN (%1) AND (Song_ID IS NULL OR NOT %2))"_s.arg(named, doomedSongs(set));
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

Removal removeInTransaction(const SongSet& set) {
    RequireWritableCatalog();
    Transaction transaction(CatalogDb);
    const Removal removed = removeRows(set);
    transaction.Commit();
    return removed;
}

SongSet cdSongs(const QString& cdName) {
    return {u"SELECT Song_ID FROM Song WHERE CD_Location = ?1"_s, {cdName}, {}};
}

} // namespace

std::vector<CdSummary> ListCds() {
    requireNameOrder();
    // Songs and albums are counted apart: a song with two links counts once,
    // and an album linked from several songs of the CD counts once.
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT c.CD, c.Songs, COALESCE(a.Albums, 0) FROM "
        u"(SELECT CD_Location AS CD, COUNT(*) AS Songs FROM Song GROUP BY CD_Location) AS c "
        u"LEFT JOIN (SELECT Song.CD_Location AS CD, COUNT(DISTINCT Album.Album_ID) AS Albums "
        u"FROM Song INNER JOIN Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID "
        u"INNER JOIN Album ON Album.Album_ID = Song_With_Album.Album_ID "
        u"GROUP BY Song.CD_Location) AS a ON a.CD IS c.CD "
        u"ORDER BY upper_name(c.CD), c.CD"_s);
    std::vector<CdSummary> cds;
    for (; !rs.EOF_(); rs.MoveNext())
        cds.push_back(
            {optionalText(rs.Fields(0)), rs.Fields(1).toLongLong(), rs.Fields(2).toLongLong()});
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
    transaction.Commit();
    return moved;
}

qint64 LastSongId() {
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT COALESCE(MAX(Song_ID), 0) FROM Song"_s);
    return rs.Fields(0).toLongLong();
}

Removal RemoveCdSongsUpTo(const QString& cdName, qint64 lastSongId) {
    return removeInTransaction(
        {u"SELECT Song_ID FROM Song WHERE CD_Location = ?1 AND Song_ID <= ?2"_s,
         {cdName, lastSongId},
         {}});
}

Removal RemoveWrittenRows(const QString& cdName, const std::vector<qint64>& songIds,
                          const std::vector<qint64>& albumIds) {
    RequireWritableCatalog();
    Transaction transaction(CatalogDb);
    // The ids go into temporary tables of the connection: a statement cannot
    // bind a list, and an import may have written a million of them.
    for (const char* table : {"Written_Song", "Written_Album"}) {
        CatalogDb.Execute(u"DROP TABLE IF EXISTS temp.%1"_s.arg(QLatin1StringView(table)));
        CatalogDb.Execute(
            u"CREATE TEMP TABLE %1 (Id INTEGER PRIMARY KEY)"_s.arg(QLatin1StringView(table)));
    }
    for (const qint64 id : songIds)
        CatalogDb.Execute(u"INSERT OR IGNORE INTO temp.Written_Song (Id) VALUES (?)"_s, {id});
    for (const qint64 id : albumIds)
        CatalogDb.Execute(u"INSERT OR IGNORE INTO temp.Written_Album (Id) VALUES (?)"_s, {id});
    // A song id that another program took after a failed insert of ours gave
    // it back is not taken for ours unless it has this CD name too.
    const Removal removed = removeRows({u"SELECT Song_ID FROM Song WHERE CD_Location = ?1 AND "
                                        u"Song_ID IN (SELECT Id FROM temp.Written_Song)"_s,
                                        {cdName},
                                        u"SELECT Id FROM temp.Written_Album"_s});
    CatalogDb.Execute(u"DROP TABLE temp.Written_Song"_s);
    CatalogDb.Execute(u"DROP TABLE temp.Written_Album"_s);
    transaction.Commit();
    return removed;
}

std::vector<DuplicateSong> FindDuplicates() {
    requireNameOrder();
    // One group per song and CD, keeping the first row stored for it; the
    // songs whose groups number more than one are on several CDs.
    Recordset rs = CatalogDb.OpenRecordset(
        u"SELECT Song.Artist, Song.Song_Name, Song.CD_Location FROM "
        u"(SELECT ArtistKey, TitleKey, CD, First_ID, "
        u"COUNT(*) OVER (PARTITION BY ArtistKey, TitleKey) AS CDs FROM "
        u"(SELECT upper_name(trim(COALESCE(Artist, ''))) AS ArtistKey, "
        u"upper_name(trim(COALESCE(Song_Name, ''))) AS TitleKey, CD_Location AS CD, "
        u"MIN(Song_ID) AS First_ID FROM Song GROUP BY 1, 2, 3)) AS g "
        u"INNER JOIN Song ON Song.Song_ID = g.First_ID WHERE g.CDs > 1 "
        u"ORDER BY g.ArtistKey, g.TitleKey, upper_name(g.CD), g.CD"_s);
    std::vector<DuplicateSong> lines;
    for (; !rs.EOF_(); rs.MoveNext())
        lines.push_back(
            {rs.Fields(0).toString(), rs.Fields(1).toString(), optionalText(rs.Fields(2))});
    return lines;
}

} // namespace plinkard
