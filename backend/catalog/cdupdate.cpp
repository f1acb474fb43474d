#include "cdupdate.h"

#include "catalog.h"
#include "cddetails.h"
#include "derivedtexts.h"
#include "error.h"
#include "prompts.h"
#include "schema.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>
#include <deque>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// One song of the CD as stored, with the album of its first link (the
// one the listing shows).
struct CdRow {
    qint64 id = 0;
    std::optional<QString> path;
    SongTexts texts;
    std::optional<qint64> albumId;
    std::optional<qint64> fileSize;
};

// One song the walk staged.
struct StagedRow {
    QString path;
    SongTexts texts;
    std::optional<qint64> fileSize;
};

// Appends a column's value as stored to what is fingerprinted, with its
// type, so that no two different rows read the same: texts as their bytes,
// not decoded.
void feed(QByteArray& out, const Recordset& rs, int column) {
    const auto number = [&out](qint64 n) {
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
    };
    if (const std::optional<QByteArrayView> text = rs.StoredText(column)) {
        out += 'T';
        number(text->size());
        out += *text;
    } else if (const std::optional<qint64> n = rs.Integer(column)) {
        out += 'I';
        number(*n);
    } else {
        const QVariant other = rs.Fields(column);
        if (other.isNull()) {
            out += 'N';
        } else {
            const QByteArray utf8 = other.toString().toUtf8();
            out += 'O';
            number(utf8.size());
            out += utf8;
        }
    }
}

std::optional<QString> optionalText(const Recordset& rs, int column) {
    if (!rs.StoredText(column) && rs.Fields(column).isNull())
        return std::nullopt;
    return rs.Text(column);
}

// The CD's songs in Song_ID order, and, when asked for, a fingerprint of
// every value of them and of their links that an update reads or keeps.
// One row per song and link, in the order the listing finds a song's first
// link; a song without links has one row with none (its link's Song_ID
// NULL, so that no link and a link without an album read apart).
std::vector<CdRow> readCdRows(const QString& cdName, QByteArray* fingerprint) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray bytes;
    std::vector<CdRow> rows;
    for (Recordset rs = CatalogDb.OpenRecordset(
             // A file of an earlier version opened only to read (a dry run)
             // may lack the column: its rows have no path.
             u"SELECT s.Song_ID, s.Artist, s.Song_Name, %1, s.File_size, l.Song_ID, l.Album_ID, "
             u"a.Album_Name FROM Song AS s LEFT JOIN Song_With_Album AS l ON l.Song_ID = "
             u"s.Song_ID LEFT JOIN Album AS a ON a.Album_ID = l.Album_ID WHERE s.CD_Location = ? "
             u"ORDER BY s.Song_ID, l.rowid"_s.arg(HasSongPath(CatalogDb) ? u"s.Path"_s : u"NULL"_s),
             {cdName});
         !rs.EOF_(); rs.MoveNext()) {
        const qint64 id = rs.Integer(0).value_or(0);
        const bool first = rows.empty() || rows.back().id != id;
        if (fingerprint) {
            bytes.truncate(0); // its buffer kept
            // A song's own values once, then each of its links; marked,
            // so that no two different sets of rows read the same.
            bytes += first ? 'S' : 'L';
            for (int i = first ? 0 : 5; i < 8; ++i)
                feed(bytes, rs, i);
            hash.addData(bytes);
        }
        if (first) {
            CdRow row;
            row.id = id;
            row.texts.artist = rs.Text(1);
            row.texts.song = rs.Text(2);
            row.path = optionalText(rs, 3);
            row.fileSize = rs.Integer(4);
            rows.push_back(std::move(row));
        }
        CdRow& row = rows.back();
        if (const std::optional<qint64> album = rs.Integer(6); album && !row.albumId) {
            row.albumId = album;
            row.texts.album = optionalText(rs, 7);
        }
    }
    if (fingerprint)
        *fingerprint = hash.result();
    return rows;
}

// The folder of a path below the folder imported: "" for a song of that
// folder itself.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString songs(qint64 n) {
    return Counted(n, u"song"_s, u"songs"_s);
}

QString catalogName() {
    return QDir::toNativeSeparators(CatalogDb.FileName());
}

} // namespace

QString CdChangeName(CdChangeKind kind) {
    switch (kind) {
    case CdChangeKind::Added:
        return u"added"_s;
    case CdChangeKind::Gone:
        return u"gone"_s;
    case CdChangeKind::Changed:
        break;
    }
    return u"changed"_s;
}

qint64 CdUpdate::Count(CdChangeKind kind) const {
    return std::count_if(changes.begin(), changes.end(),
                         [&](const CdChange& c) { return c.kind == kind; });
}

QString CdUpdate::Summary() const {
    return u"%1 added, %2 gone, %3 changed, %4 unchanged"_s.arg(Count(CdChangeKind::Added))
        .arg(Count(CdChangeKind::Gone))
        .arg(Count(CdChangeKind::Changed))
        .arg(unchanged);
}

CdUpdate PreviewCdUpdate(const QString& cdName, const QString& folder, const StageWalk& walk,
                         const std::optional<CdOrigin>& origin, bool forApplying) {
    CdUpdate update;
    update.cdName = cdName;
    update.folder = folder;
    update.origin = origin;
    CurrentAlbum = QString();
    // The walk's songs kept as it finds them: no row is written for them.
    std::vector<StagedRow> staged;
    ImportTables tables;
    tables.recorded = [&staged](const RecordedSong& song) {
        staged.push_back(
            {song.path.value_or(QString()), {song.artist, song.title, song.album}, song.fileSize});
    };
    try {
        walk(tables);
    } catch (const ScanStopped&) {
        throw;
    } catch (const Error& e) {
        throw Error(u"%1 The CD \"%2\" was not updated: its songs stay as they were."_s.arg(
            e.message(), cdName));
    }
    const std::vector<CdRow> rows = readCdRows(cdName, forApplying ? &update.fingerprint : nullptr);
    update.songsBefore = qint64(rows.size());
    if (staged.empty() && rows.empty())
        throw Error(u"The folder \"%1\" holds no song that could be imported, so nothing was "
                    u"written for the CD \"%2\". If the folder is a drive, is its disc in?"_s.arg(
                        QDir::toNativeSeparators(folder), cdName));
    if (staged.empty())
        throw Error(u"The folder \"%1\" holds no song that could be imported, so the CD \"%2\" "
                    u"was not updated: its %3 stay as they were. If the folder is a drive, is "
                    u"its disc in? To take the CD out of the catalogue, remove it instead."_s.arg(
                        QDir::toNativeSeparators(folder), cdName, songs(update.songsBefore)));

    // Files by path, each paired with one row at most. A CD imported from
    // the folder holds its rows in the walk's order, so each row's file is
    // looked for right after the last one's first, and the paths are hashed
    // only when that misses (a walk stages each path once).
    QHash<QString, qsizetype> byPath;
    const auto fileOf = [&](const QString& path, size_t next) {
        if (next < staged.size() && staged[next].path == path)
            return qsizetype(next);
        if (byPath.isEmpty())
            for (qsizetype i = 0; i < qsizetype(staged.size()); ++i)
                byPath.insert(staged[size_t(i)].path, i);
        return byPath.value(path, -1);
    };
    std::vector<bool> taken(staged.size(), false);
    std::vector<qsizetype> pairedWith(rows.size(), -1);
    size_t next = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].path)
            continue;
        const qsizetype file = fileOf(*rows[r].path, next);
        if (file < 0)
            continue;
        next = size_t(file) + 1;
        if (!taken[size_t(file)]) {
            taken[size_t(file)] = true;
            pairedWith[r] = file;
        }
    }
    // Rows without a path: by their texts, with the files left, in order.
    using Key = std::tuple<QString, QString, bool, QString>;
    const auto key = [](const SongTexts& t) {
        return Key{t.artist, t.song, t.album.has_value(), t.album.value_or(QString())};
    };
    std::map<Key, std::deque<qsizetype>> byTexts;
    for (qsizetype i = 0; i < qsizetype(staged.size()); ++i)
        if (!taken[size_t(i)])
            byTexts[key(staged[size_t(i)].texts)].push_back(i);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].path)
            continue;
        const auto files = byTexts.find(key(rows[r].texts));
        if (files == byTexts.end() || files->second.empty())
            continue;
        const qsizetype file = files->second.front();
        files->second.pop_front();
        taken[size_t(file)] = true;
        pairedWith[r] = file;
        update.pathsFound.emplace_back(rows[r].id, staged[size_t(file)].path);
    }

    // What each row becomes, and the album row of each folder the CD keeps
    // or loses: a song added to a folder of the CD is linked to it. A
    // folder's rows mostly come one after the other: the last folder seen is
    // not looked up again.
    QString lastPlace;
    for (size_t r = 0; r < rows.size(); ++r) {
        const CdRow& row = rows[r];
        const StagedRow* file = pairedWith[r] < 0 ? nullptr : &staged[size_t(pairedWith[r])];
        const std::optional<QString>& path = file ? std::optional<QString>(file->path) : row.path;
        if (path && row.albumId && row.texts.album) {
            const QStringView whole(*path);
            const QStringView place = whole.left(std::max<qsizetype>(whole.lastIndexOf(u'/'), 0));
            if (!place.isEmpty() && *row.texts.album == place.mid(place.lastIndexOf(u'/') + 1) &&
                place != lastPlace) {
                lastPlace = place.toString();
                if (!update.folderAlbums.contains(lastPlace))
                    update.folderAlbums.insert(lastPlace, *row.albumId);
            }
        }
        if (!file) {
            update.changes.push_back(
                {CdChangeKind::Gone, row.path, row.texts, {}, row.id, std::nullopt});
        } else if (row.texts == file->texts) {
            ++update.unchanged;
            if (file->fileSize && file->fileSize != row.fileSize)
                update.sizes.emplace_back(row.id, *file->fileSize);
        } else {
            update.changes.push_back({CdChangeKind::Changed, file->path, file->texts, row.texts,
                                      row.id, file->fileSize});
        }
    }
    for (size_t i = 0; i < staged.size(); ++i)
        if (!taken[i])
            update.changes.push_back(
                {CdChangeKind::Added, staged[i].path, staged[i].texts, {}, 0, staged[i].fileSize});
    std::stable_sort(update.changes.begin(), update.changes.end(),
                     [](const CdChange& a, const CdChange& b) {
                         if (a.path.has_value() != b.path.has_value())
                             return a.path.has_value();
                         if (a.path && *a.path != *b.path)
                             return *a.path < *b.path;
                         return int(a.kind == CdChangeKind::Gone ? 0 : 1) <
                                int(b.kind == CdChangeKind::Gone ? 0 : 1);
                     });
    return update;
}

namespace {

// The album row that songs of folder with album name are linked to: the
// CD's own for that folder, else one written for it (where the catalogue
// refuses it, a name already there with unique album names, the first of
// that name), remembered for the folder's other songs.
qint64 folderAlbum(QHash<QString, qint64>& albums, const QString& folder, const QString& name,
                   CdUpdateOutcome& done) {
    if (const auto it = albums.constFind(folder); it != albums.cend())
        return *it;
    qint64 id = 0;
    try {
        id = CatalogDb.InsertRow(u"INSERT INTO Album (Album_Name) VALUES (?)"_s, {name});
        ++done.albumsAdded;
    } catch (const DbError& e) {
        if (e.isCatalogFailure())
            throw;
        Recordset first = CatalogDb.OpenRecordset(
            u"SELECT Album_ID FROM Album WHERE Album_Name = ? LIMIT 1"_s, {name});
        if (first.EOF_())
            throw Error(u"The catalogue \"%1\" refused the album \"%2\": %3"_s.arg(
                catalogName(), name, e.message()));
        id = first.Fields(0).toLongLong();
    }
    albums.insert(folder, id);
    return id;
}

void link(qint64 songId, const CdChange& change, QHash<QString, qint64>& albums,
          CdUpdateOutcome& done) {
    if (!change.texts.album || !change.path)
        return;
    CatalogDb.Execute(
        u"INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (?, ?)"_s,
        {songId, folderAlbum(albums, folderOf(*change.path), *change.texts.album, done)});
}

QVariant value(const std::optional<qint64>& n) {
    return n ? QVariant(*n) : QVariant();
}

const char* const UpdateTables[] = {"Update_Gone", "Update_Old_Album"};

void dropUpdateTables() {
    for (const char* table : UpdateTables)
        CatalogDb.Execute(u"DROP TABLE IF EXISTS temp.%1"_s.arg(QLatin1StringView(table)));
}

} // namespace

CdUpdateOutcome ApplyCdUpdate(const CdUpdate& update, const ConfirmFewerSongs& confirm) {
    RequireWritableCatalog();
    if (update.fingerprint.isEmpty())
        throw Error(u"The update of the CD \"%1\" was previewed only to be shown, so it cannot "
                    u"be applied: preview it again to apply it."_s.arg(update.cdName));
    const qint64 gone = update.Count(CdChangeKind::Gone);
    if (gone * 2 > update.songsBefore) {
        const QString what =
            u"Updating the CD \"%1\" from the folder \"%2\" would remove %3 of its %4."_s.arg(
                update.cdName, QDir::toNativeSeparators(update.folder), QString::number(gone),
                songs(update.songsBefore));
        const QString question = u"Update the CD \"%1\" all the same?"_s.arg(update.cdName);
        const bool yes = confirm ? confirm(what, question)
                                 : Question(what + u"\n\n"_s + question, u"Yes"_s, u"No"_s,
                                            Prompts::Default::Reject);
        if (!yes)
            return {};
    }
    CdUpdateOutcome done;
    done.applied = true;
    try {
        Transaction transaction(CatalogDb);
        QByteArray now;
        readCdRows(update.cdName, &now);
        if (now != update.fingerprint)
            throw Error(u"The songs of the CD \"%1\" in the catalogue \"%2\" changed since the "
                        u"update was previewed."_s.arg(update.cdName, catalogName()));
        dropUpdateTables();
        CatalogDb.Execute(u"CREATE TEMP TABLE Update_Gone (Song_ID INTEGER PRIMARY KEY)"_s);
        CatalogDb.Execute(u"CREATE TEMP TABLE Update_Old_Album (Album_ID INTEGER)"_s);

        QHash<QString, qint64> albums = update.folderAlbums;
        for (const CdChange& change : update.changes) {
            switch (change.kind) {
            case CdChangeKind::Gone:
                CatalogDb.Execute(u"INSERT INTO temp.Update_Gone (Song_ID) VALUES (?)"_s,
                                  {change.songId});
                break;
            case CdChangeKind::Changed:
                CatalogDb.Execute(u"UPDATE Song SET Artist = ?1, Song_Name = ?2, File_size = "
                                  u"COALESCE(?3, File_size) WHERE Song_ID = ?4"_s,
                                  {change.texts.artist, change.texts.song, value(change.fileSize),
                                   change.songId});
                if (change.texts.album != change.was.album) {
                    CatalogDb.Execute(u"INSERT INTO temp.Update_Old_Album (Album_ID) SELECT "
                                      u"Album_ID FROM Song_With_Album WHERE Song_ID = ?"_s,
                                      {change.songId});
                    CatalogDb.Execute(u"DELETE FROM Song_With_Album WHERE Song_ID = ?"_s,
                                      {change.songId});
                    link(change.songId, change, albums, done);
                }
                break;
            case CdChangeKind::Added:
                link(CatalogDb.InsertRow(
                         u"INSERT INTO Song (Song_Name, Artist, CD_Location, File_size, Path) "
                         u"VALUES (?, ?, ?, ?, ?)"_s,
                         {change.texts.song, change.texts.artist, update.cdName,
                          value(change.fileSize), change.path.value_or(QString())}),
                     change, albums, done);
                break;
            }
        }
        for (const auto& [id, path] : update.pathsFound)
            CatalogDb.Execute(u"UPDATE Song SET Path = ? WHERE Song_ID = ?"_s, {path, id});
        for (const auto& [id, size] : update.sizes)
            CatalogDb.Execute(u"UPDATE Song SET File_size = ? WHERE Song_ID = ?"_s, {size, id});
        // Last, so that an album a gone song leaves to an added one stays.
        done.albumsRemoved = RemoveSongRows(u"SELECT Song_ID FROM temp.Update_Gone"_s, {},
                                            u"SELECT Album_ID FROM temp.Update_Old_Album"_s)
                                 .albums;
        dropUpdateTables();
        if (update.origin)
            RecordCdImport(update.cdName, *update.origin, true);
        ApplySearchIndexChanges(CatalogDb);
        transaction.Commit();
    } catch (const ScanStopped&) {
        throw;
    } catch (const Error& e) {
        throw Error(u"%1 The CD \"%2\" was not updated: its songs stay as they were."_s.arg(
            e.message(), update.cdName));
    }
    return done;
}

} // namespace plinkard
