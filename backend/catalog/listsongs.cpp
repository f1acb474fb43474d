#include "listsongs.h"

#include "catalog.h"
#include "likepattern.h"
#include "looseindex.h"
#include "prompts.h"
#include "schema.h"
#include "searchindex.h"

#include <QHash>

#include <array>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace plinkard {

namespace {

// Ends a run of appends on every path out of the listing, so a view takes
// the items added before a failure too.
class AppendRun {
public:
    explicit AppendRun(ResultList& list) : m_list(list) { m_list.BeginAppend(); }
    ~AppendRun() { m_list.EndAppend(); }
    AppendRun(const AppendRun&) = delete;
    AppendRun& operator=(const AppendRun&) = delete;

private:
    ResultList& m_list;
};

// A listing's query. Its rows come in the order of key, the expression a
// chunked read continues after; keyColumn is the result column holding it.
struct Listing {
    QString select;
    QString flatSelect; // the same rows, for a statement that names the key
    QStringList conditions;
    QVariantList params;
    QString key, keyColumn;
    bool ordered = false;    // ORDER BY key even when read whole
    bool candidates = false; // restricted to the search index's candidates
    bool bySong = false;     // every song in song order: links read beside it
    SearchCandidates index;  // which, when restricted
};

// The table name that chooses the listing of one CD (ListCdSongs).
const QString CdTable = QStringLiteral("CD");

// The condition that a column matches the bound pattern.
QString matchCondition(const QString& column, Matching matching) {
    if (matching == Matching::Loose)
        return QStringLiteral("loose_like(?, %1)").arg(column);
    return QStringLiteral("(((%1) Like ?))").arg(column);
}

Listing chooseStatement(const QString& field, const QString& table, const QString& searchText,
                        bool chunked, Matching matching) {
    // The engine's any-characters wildcard around the text: the rows whose
    // value contains it. The text is bound, so none of its characters can
    // change the statement; its pattern characters keep their meaning.
    const QString pattern = u'*' + searchText + u'*';
    // An earlier version's file opened read-only has no paths.
    const QString path = HasSongPath(CatalogDb) ? QStringLiteral("Song.Path AS Listing_Path")
                                                : QStringLiteral("NULL AS Listing_Path");
    Listing l;
    QString column;
    if (table == u"Song") {
        static const QStringList searchable = {
            QStringLiteral("Artist"), QStringLiteral("Song_Name"), QStringLiteral("CD_Location")};
        if (!searchable.contains(field))
            throw Error(QStringLiteral("Songs cannot be searched by \"%1\": only by Artist, "
                                       "Song_Name or CD_Location.")
                            .arg(field));
        l.select = QStringLiteral("SELECT *, %1 FROM Song").arg(path);
        l.key = QStringLiteral("Song.Song_ID");
        l.keyColumn = QStringLiteral("Song_ID");
        column = field;
        l.conditions << matchCondition(QStringLiteral("Song.") + field, matching);
    } else if (table == u"Album") {
        // The scan reads the links in row order. Read by chunks or through
        // the candidates, the same join is written flat, so the link's row
        // id can be named, and put in that order.
        l.select =
            QStringLiteral(
                "SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
                "Album.Album_Name, Song.File_size, %1 FROM Album INNER JOIN (Song INNER JOIN "
                "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON Album.Album_ID = "
                "Song_With_Album.Album_ID")
                .arg(path);
        l.flatSelect =
            QStringLiteral(
                "SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
                "Album.Album_Name, Song.File_size, %1, Song_With_Album.rowid AS Listing_Key FROM "
                "Song_With_Album INNER JOIN Album ON Album.Album_ID = Song_With_Album.Album_ID "
                "INNER JOIN Song ON Song.Song_ID = Song_With_Album.Song_ID")
                .arg(path);
        l.key = QStringLiteral("Song_With_Album.rowid");
        l.keyColumn = QStringLiteral("Listing_Key");
        column = QStringLiteral("Album_Name");
        l.conditions << matchCondition(QStringLiteral("Album.Album_Name"), matching);
    } else if (table == CdTable) {
        // One CD's songs: its name compared exactly, a null text standing
        // for the songs stored without one.
        l.select = QStringLiteral("SELECT *, %1 FROM Song").arg(path);
        l.key = QStringLiteral("Song.Song_ID");
        l.keyColumn = QStringLiteral("Song_ID");
        l.conditions << QStringLiteral("(Song.CD_Location IS ?)");
        l.params << (searchText.isNull() ? QVariant() : QVariant(searchText));
        return l;
    } else {
        l.select = QStringLiteral("SELECT *, %1 FROM Song").arg(path);
        l.key = QStringLiteral("Song.Song_ID");
        l.keyColumn = QStringLiteral("Song_ID");
        l.ordered = true;
        l.bySong = true;
        return l;
    }
    CheckSearchText(searchText, matching);
    l.params << pattern;
    l.ordered = !l.flatSelect.isEmpty() && chunked;
    const auto candidates = matching == Matching::Loose
                                ? FindLooseCandidates(CatalogDb, column, pattern)
                                : FindSearchCandidates(CatalogDb, column, pattern);
    if (candidates) {
        // Placeholders in text order: the candidates' come first. Read in
        // chunks, each chunk's candidates are read first and bound as a JSON
        // array (by the caller), so that the index is asked once a chunk.
        l.conditions.prepend(
            chunked ? QStringLiteral("%1 IN (SELECT value FROM json_each(?))").arg(l.key)
                    : QStringLiteral("%1 IN (%2)").arg(l.key, candidates->rowIds));
        l.params.prepend(chunked ? QVariant() : candidates->match);
        l.candidates = true;
        l.index = *candidates;
        l.ordered = !l.flatSelect.isEmpty();
    }
    if (l.ordered)
        l.select = l.flatSelect;
    return l;
}

int column(const Recordset& rs, const QString& name) {
    for (int i = 0; i < rs.FieldCount(); ++i)
        if (rs.FieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw Error(QStringLiteral("The listing has no column \"%1\".").arg(name));
}

// Appends the text of a column in UTF-8: as stored where that is valid
// UTF-8 (decoded and encoded again it would read the same), the encoding
// of the text Recordset::Text gives otherwise.
void appendUtf8(QByteArray& out, const Recordset& rs, int index) {
    const std::optional<QByteArrayView> stored = rs.StoredText(index);
    if (stored && stored->isValidUtf8())
        out += *stored;
    else
        out += rs.Text(index).toUtf8();
}

} // namespace

const std::array<SearchChoice, SearchChoiceCount>& SearchChoices() {
    static const std::array<SearchChoice, SearchChoiceCount> choices = {{
        {QStringLiteral("Artist"), QStringLiteral("artist"), QStringLiteral("Artist"),
         QStringLiteral("Song")},
        {QStringLiteral("Song"), QStringLiteral("song"), QStringLiteral("Song_Name"),
         QStringLiteral("Song")},
        {QStringLiteral("Album"), QStringLiteral("album"), QStringLiteral("Album_Name"),
         QStringLiteral("Album")},
        {QStringLiteral("CD"), QStringLiteral("cd"), QStringLiteral("CD_Location"),
         QStringLiteral("Song")},
    }};
    return choices;
}

QString AlbumText(const QString& albumName) {
    // Everything after the first "]", the blank that usually follows it
    // included; the whole name when it has none.
    return albumName.mid(albumName.indexOf(u']') + 1);
}

void CheckSearchText(const QString& searchText, Matching matching) {
    try {
        LikePattern(u'*' + searchText + u'*', matching);
    } catch (const Error&) {
        // The wildcards around it add no fault of their own (a "*" can only
        // fall into a "[" left open), so the text alone fails for the same
        // reason, and its message shows what was typed.
        LikePattern(searchText, matching);
        throw;
    }
}

void ListSongs(ResultList& window, const QString& caption, const QString& searchText,
               const QString& field, const QString& table, qint64 chunkRows, Matching matching) {
    if (!caption.isEmpty())
        window.SetCaption(caption);

    const bool chunked = chunkRows > 0;
    const Listing listing = chooseStatement(field, table, searchText, chunked, matching);

    // The statement for the rows after the key `after` (chunked) or for all.
    // Through the candidates a chunk holds only its own candidates instead,
    // chunkIds, so that each statement reads only its own chunk of them.
    auto statement = [&](qint64 after, const QString& chunkIds, QVariantList& params) {
        QStringList conditions = listing.conditions;
        params = listing.params;
        if (chunked) {
            if (listing.candidates)
                params[0] = chunkIds;
            conditions << listing.key + QStringLiteral(" > ?");
            params << after;
        }
        QString sql = listing.select;
        if (!conditions.isEmpty())
            sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        if (chunked) {
            sql += QStringLiteral(" ORDER BY ") + listing.key + QStringLiteral(" LIMIT ?");
            params << (listing.candidates ? std::numeric_limits<qint64>::max() : chunkRows);
        } else if (listing.ordered) {
            sql += QStringLiteral(" ORDER BY ") + listing.key;
        }
        if (listing.bySong)
            return sql;
        // Each row carries the album of the song's first link row, the one
        // the engine delivers first for that song.
        return QStringLiteral(
                   "SELECT q.*, (SELECT Song_With_Album.Album_ID FROM Song_With_Album WHERE "
                   "Song_With_Album.Song_ID = q.Song_ID LIMIT 1) AS Listing_Link_Album "
                   "FROM (%1) AS q")
            .arg(sql);
    };

    // Album texts by album id, each album read once. A link to a missing
    // album row shows like no link.
    QHash<qlonglong, QString> albumTexts;
    const QString noAlbum = QStringLiteral(" ");
    auto albumText = [&](const QVariant& albumId) {
        if (albumId.isNull())
            return noAlbum;
        const qlonglong id = albumId.toLongLong();
        auto it = albumTexts.constFind(id);
        if (it == albumTexts.constEnd()) {
            Recordset album = CatalogDb.OpenRecordset(
                QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = ?"), {id});
            it = albumTexts.insert(id, (album.BOF() && album.EOF_())
                                           ? noAlbum
                                           : AlbumText(album.Fields(0).toString()));
        }
        return *it;
    };

    // A list that takes UTF-8 gets each text as stored where it is valid
    // UTF-8 (decoded and encoded again it would read the same), and the
    // encoding of the text it would otherwise get where not: the rows'
    // texts, one after another in utf8Texts, each row's five ending at its
    // utf8Ends.
    const bool utf8 = window.TakesUtf8();
    QByteArray utf8Texts;
    QHash<qlonglong, QByteArray> albumUtf8;
    auto appendAlbumUtf8 = [&](const QVariant& albumId) {
        if (albumId.isNull()) {
            utf8Texts += noAlbum.toUtf8();
            return;
        }
        auto it = albumUtf8.constFind(albumId.toLongLong());
        if (it == albumUtf8.constEnd())
            it = albumUtf8.insert(albumId.toLongLong(), albumText(albumId).toUtf8());
        utf8Texts += *it;
    };

    struct Row {
        QString artist, song, album, cd, size, path;
        bool hasSize = false;
        bool hasPath = false;
        std::array<qsizetype, 6> utf8Ends{};
    };
    std::vector<Row> chunk;
    int count = 0;
    qsizetype utf8Delivered = 0; // where the next row's texts start in utf8Texts
    auto deliver = [&](const Row& r) {
        ++count;
        if (utf8) {
            std::array<QByteArrayView, 6> cells;
            for (size_t c = 0; c < cells.size(); ++c) {
                cells[c] =
                    QByteArrayView(utf8Texts).sliced(utf8Delivered, r.utf8Ends[c] - utf8Delivered);
                utf8Delivered = r.utf8Ends[c];
            }
            if (!r.hasPath)
                cells[5] = QByteArrayView();
            window.AddRowUtf8(cells);
            if (!chunked) { // a chunk's texts go once the whole chunk is delivered
                utf8Texts.resize(0);
                utf8Delivered = 0;
            }
            return;
        }
        const int item = window.ListItemsAdd(r.artist);
        window.SetSubItem(item, 1, r.song);
        window.SetSubItem(item, 2, r.album);
        window.SetSubItem(item, 3, r.cd);
        if (r.hasSize)
            window.SetSubItem(item, 4, r.size);
        if (r.hasPath)
            window.SetSubItem(item, 5, r.path);
    };

    // By pointer: GCC 12 warns, wrongly, that an optional one may be used
    // uninitialized.
    std::unique_ptr<AppendRun> run;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
        qint64 upper = unbounded;
        QString chunkIds;
        if (chunked && listing.candidates) {
            // The chunk's candidates, up to a chunk of them, as a JSON array;
            // a full chunk ends at the key of its last one.
            Recordset ids = CatalogDb.OpenRecordset(listing.index.rowIdsAfter,
                                                    {listing.index.match, after, chunkRows});
            QStringList keys;
            for (; !ids.EOF_(); ids.MoveNext())
                keys << ids.Fields(0).toString();
            ids.Close();
            chunkIds = u'[' + keys.join(u',') + u']';
            if (keys.size() == chunkRows)
                upper = keys.last().toLongLong();
        }
        QVariantList params;
        const QString sql = statement(after, chunkIds, params);
        Recordset rs = CatalogDb.OpenRecordset(sql, params);
        qint64 rows = 0;
        if (!(rs.BOF() && rs.EOF_())) {
            const int songName = column(rs, QStringLiteral("Song_Name"));
            const int artist = column(rs, QStringLiteral("Artist"));
            const int cdLocation = column(rs, QStringLiteral("CD_Location"));
            const int fileSize = column(rs, QStringLiteral("File_size"));
            const int path = column(rs, QStringLiteral("Listing_Path"));
            const int link = listing.bySong ? -1 : column(rs, QStringLiteral("Listing_Link_Album"));
            const int key = chunked || listing.bySong ? column(rs, listing.keyColumn) : -1;
            // Songs in song order: their links are read in the same order
            // while the songs' statement is open, one pass for both instead
            // of a lookup per song; a song's first link row is the first
            // of its links met.
            Recordset links;
            if (listing.bySong)
                links = CatalogDb.OpenRecordset(
                    QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album WHERE Song_ID "
                                   ">= ? ORDER BY Song_ID, rowid"),
                    {rs.Fields(key)});
            auto linkAlbum = [&](qint64 id) {
                if (link >= 0)
                    return rs.Fields(link);
                // Links whose song is not a whole number match no song.
                while (!links.EOF_()) {
                    const std::optional<qint64> linked = links.Integer(0);
                    if (linked && *linked >= id) {
                        if (*linked == id)
                            return links.Fields(1);
                        break;
                    }
                    links.MoveNext();
                }
                return QVariant();
            };
            if (!run)
                run = std::make_unique<AppendRun>(window);
            rs.MoveFirst();
            // The row's five texts in UTF-8, for a list that takes them.
            auto readUtf8 = [&](Row& r, const QVariant& albumId) {
                auto appendText = [&](int index) { appendUtf8(utf8Texts, rs, index); };
                appendText(artist);
                r.utf8Ends[0] = utf8Texts.size();
                appendText(songName);
                r.utf8Ends[1] = utf8Texts.size();
                appendAlbumUtf8(albumId);
                r.utf8Ends[2] = utf8Texts.size();
                appendText(cdLocation);
                r.utf8Ends[3] = utf8Texts.size();
                const QVariant size = rs.Fields(fileSize);
                if (size.typeId() == QMetaType::LongLong)
                    utf8Texts += QByteArray::number(size.toLongLong());
                else if (!size.isNull())
                    utf8Texts += size.toString().toUtf8();
                r.utf8Ends[4] = utf8Texts.size();
                r.hasPath = !rs.Fields(path).isNull();
                if (r.hasPath)
                    appendText(path);
                r.utf8Ends[5] = utf8Texts.size();
            };
            while (!rs.EOF_()) {
                Row r;
                // The key is a row id: always a whole number.
                const qint64 songKey = key >= 0 ? rs.Integer(key).value_or(0) : 0;
                if (utf8) {
                    readUtf8(r, linkAlbum(songKey));
                } else {
                    r.artist = rs.Text(artist);
                    r.song = rs.Text(songName);
                    r.album = albumText(linkAlbum(songKey));
                    r.cd = rs.Text(cdLocation);
                    const QVariant size = rs.Fields(fileSize);
                    r.hasSize = !size.isNull();
                    if (r.hasSize)
                        r.size = size.toString();
                    const QVariant songPath = rs.Fields(path);
                    r.hasPath = !songPath.isNull();
                    if (r.hasPath)
                        r.path = songPath.toString();
                }
                if (chunked) {
                    after = songKey;
                    chunk.push_back(std::move(r));
                } else {
                    deliver(r);
                }
                ++rows;
                rs.MoveNext();
            }
        }
        rs.Close();
        // The statement has ended: the rows reach the window with no lock
        // held.
        for (const Row& r : chunk)
            deliver(r);
        chunk.clear();
        utf8Texts.resize(0);
        utf8Delivered = 0;
        if (!chunked)
            break;
        if (listing.candidates) {
            if (upper == unbounded)
                break;
            after = upper; // candidates up to it that did not match are passed
        } else if (rows < chunkRows) {
            break;
        }
    }
    if (count == 0) {
        run.reset();
        MsgBox(QStringLiteral("Not Matches Found!"));
        return;
    }

    if (!caption.isEmpty())
        window.SetCaption(caption + QStringLiteral(" -- ") + QString::number(count) +
                          QStringLiteral(" Entries"));
}

void ListCdSongs(ResultList& window, const QString& caption, const std::optional<QString>& cdName) {
    // An empty name is a name; only nullopt stands for none.
    const QString text = !cdName ? QString() : cdName->isNull() ? QStringLiteral("") : *cdName;
    ListSongs(window, caption, text, QStringLiteral("CD_Location"), CdTable);
}

} // namespace plinkard
