#include "listsongs.h"

#include "catalog.h"
#include "derivedtexts.h"
#include "likepattern.h"
#include "prompts.h"
#include "rowspool.h"
#include "schema.h"

#include <QHash>

#include <array>
#include <charconv>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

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

// Which rows a listing shows, in which order: a query over the catalogue's
// tables whose rows carry every column of Song (by those names), read in
// order of orderBy where it is given, else as the engine delivers them.
struct Query {
    QString select;
    QStringList conditions;
    QVariantList params;
    QString orderBy;
    bool everySong = false; // every song in song order: Song alone
};

// The table name that chooses the listing of one CD (ListCdSongs).
const QString CdTable = QStringLiteral("CD");

// The condition that a column matches the bound pattern.
QString matchCondition(const QString& column, Matching matching) {
    if (matching == Matching::Loose)
        return u"loose_like(?, "_s + column + u')';
    return u"((("_s + column + u") Like ?))"_s;
}

// The Path of Song as a listing reads it: an earlier version's file opened
// read-only has none.
QString PathColumn() {
    return HasSongPath(CatalogDb) ? QStringLiteral("Song.Path AS Listing_Path")
                                  : QStringLiteral("NULL AS Listing_Path");
}

Query chooseQuery(const QString& field, const QString& table, const QString& searchText,
                  Matching matching) {
    // The engine's any-characters wildcard around the text: the rows whose
    // value contains it. The text is bound, so none of its characters can
    // change the statement; its pattern characters keep their meaning.
    const QString pattern = u'*' + searchText + u'*';
    const QString path = PathColumn();
    const QString songs = QStringLiteral("SELECT *, %1 FROM Song").arg(path);
    Query q;
    QString column, key;
    if (table == u"Song") {
        static const QStringList searchable = {
            QStringLiteral("Artist"), QStringLiteral("Song_Name"), QStringLiteral("CD_Location")};
        if (!searchable.contains(field))
            throw Error(QStringLiteral("Songs cannot be searched by \"%1\": only by Artist, "
                                       "Song_Name or CD_Location.")
                            .arg(field));
        q.select = songs;
        key = QStringLiteral("Song.Song_ID");
        column = field;
        q.conditions << matchCondition(u"Song."_s + field, matching);
    } else if (table == u"Album") {
        // The scan reads the links in row order.
        q.select =
            QStringLiteral(
                "SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
                "Album.Album_Name, Song.File_size, %1 FROM Album INNER JOIN (Song INNER JOIN "
                "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON Album.Album_ID = "
                "Song_With_Album.Album_ID")
                .arg(path);
        key = QStringLiteral("Song_With_Album.rowid");
        column = QStringLiteral("Album_Name");
        q.conditions << matchCondition(QStringLiteral("Album.Album_Name"), matching);
    } else if (table == CdTable) {
        // One CD's songs: its name compared exactly, a null text standing
        // for the songs stored without one.
        q.select = songs;
        q.conditions << QStringLiteral("(Song.CD_Location IS ?)");
        q.params << (searchText.isNull() ? QVariant() : QVariant(searchText));
        return q;
    } else {
        q.select = songs;
        q.orderBy = QStringLiteral("Song.Song_ID");
        q.everySong = true;
        return q;
    }
    CheckSearchText(searchText, matching);
    q.params << pattern;
    const auto candidates = matching == Matching::Loose
                                ? FindLooseCandidates(CatalogDb, column, pattern)
                                : FindSearchCandidates(CatalogDb, column, pattern);
    if (candidates) {
        // Through the candidates the join is written flat, so the link's
        // row id can be named, and put in the scan's order.
        if (table == u"Album")
            q.select =
                QStringLiteral(
                    "SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
                    "Album.Album_Name, Song.File_size, %1 FROM Song_With_Album INNER JOIN Album ON "
                    "Album.Album_ID = Song_With_Album.Album_ID INNER JOIN Song ON Song.Song_ID = "
                    "Song_With_Album.Song_ID")
                    .arg(path);
        // Placeholders in text order: the candidates' come first.
        q.conditions.prepend(key + u" IN ("_s + candidates->rowIds + u')');
        q.params.prepend(candidates->match);
        if (table == u"Album")
            q.orderBy = key;
    }
    return q;
}

// The values of a listing's row, as the listing reads them, in the order
// the query gives them: the song's texts and size as stored, and the album
// of the song's first link row (the one the engine delivers first for that
// song) with whether there is such an album (a link to a missing album row
// shows like no link). One list, so that a column added here reaches the
// spool a stream reads (ListSongs) and every statement at once.
struct OutputColumn {
    const char* name;
    const char* value; // over the query's row q and its album a
};
constexpr std::array<OutputColumn, 7> OutputColumns = {{
    {"Artist", "q.Artist"},
    {"Song_Name", "q.Song_Name"},
    {"Album_Name", "a.Album_Name"},
    {"CD_Location", "q.CD_Location"},
    {"File_size", "q.File_size"},
    {"Album_Found", "a.Album_ID IS NOT NULL"},
    {"Listing_Path", "q.Listing_Path"},
}};
enum Output { Artist, SongName, AlbumName, CdLocation, FileSize, AlbumFound, SongPath };

// The statement giving the listing's output values, row by row.
QString outputStatement(const Query& q) {
    QString inner = q.select;
    if (!q.conditions.isEmpty())
        inner += u" WHERE "_s + q.conditions.join(QStringLiteral(" AND "));
    if (!q.orderBy.isEmpty())
        inner += u" ORDER BY "_s + q.orderBy;
    QStringList values;
    for (const OutputColumn& c : OutputColumns)
        values << QLatin1StringView(c.value) + u" AS "_s + QLatin1StringView(c.name);
    return u"SELECT "_s + values.join(u", "_s) + u" FROM ("_s + inner +
           u") AS q LEFT JOIN Album AS a ON a.Album_ID = (SELECT Song_With_Album.Album_ID FROM "_s
           u"Song_With_Album WHERE Song_With_Album.Song_ID = q.Song_ID LIMIT 1)"_s;
}

// The text of a column in UTF-8: as stored where that is valid UTF-8
// (decoded and encoded again it would read the same), else the encoding of
// the text Recordset::Text gives, kept in converted.
template <class Row> QByteArrayView utf8Text(const Row& rs, int index, QByteArray& converted) {
    const std::optional<QByteArrayView> stored = rs.StoredText(index);
    if (stored && stored->isValidUtf8())
        return *stored;
    converted = rs.Text(index).toUtf8();
    return converted;
}

// The text shown for a song without an album.
const QString NoAlbum = QStringLiteral(" ");
constexpr QByteArrayView NoAlbumUtf8(" ");

// A row of the output values read back from a stream's spool, read the way
// a Recordset's row is.
class SpooledRow {
public:
    std::array<RawValue, OutputColumns.size()> values;

    QVariant Fields(int index) const { return VariantOf(at(index)); }
    QString Text(int index) const { return TextOf(at(index)); }
    std::optional<QByteArrayView> StoredText(int index) const {
        if (at(index).type != RawValue::Type::Text)
            return std::nullopt;
        return at(index).bytes;
    }
    std::optional<qint64> Integer(int index) const {
        if (at(index).type != RawValue::Type::Integer)
            return std::nullopt;
        return at(index).integer;
    }

private:
    const RawValue& at(int index) const { return values[size_t(index)]; }
};

// One listing into a window: its query chosen, its rows read (for a stream,
// through a spool) and delivered, its count told.
class Listing {
public:
    Listing(ResultList& window, qint64 spoolBytes)
        : m_window(window), m_spoolBytes(spoolBytes), m_utf8(window.TakesUtf8()),
          m_path(PathColumn()) {}

    void run(const Query& query) {
        if (m_spoolBytes > 0) {
            RowSpool spool(m_spoolBytes);
            spoolRows(query, spool);
            spool.EndWriting();
            SpooledRow row;
            while (spool.Take(row.values))
                deliverOutput(row, 0);
        } else if (query.everySong) {
            forEverySong([&](const Recordset& songs, const QVariant& albumId) {
                const Album& album = albumOf(albumId);
                deliver(
                    songs, {1, 2, 3, 4, 5}, [&]() -> const QString& { return album.text; },
                    [&](QByteArray&) { return QByteArrayView(album.utf8); });
            });
        } else {
            Recordset rs = CatalogDb.OpenRecordset(outputStatement(query), query.params);
            for (; !rs.EOF_(); rs.MoveNext())
                deliverOutput(rs, 0);
        }
    }

    int count() const { return m_count; }
    void end() { m_run.reset(); }

private:
    // Where a row's own values are in its result set.
    struct Cells {
        int artist, song, cd, size, path;
    };

    // The listing's output values, row by row as the engine holds them,
    // into the spool: one moment of the file, read under one read lock that
    // ends with the statements, held while the engine steps and the bytes
    // are copied, no longer. The window then gets the rows from the spool,
    // however slowly it takes them, with no lock on the file.
    void spoolRows(const Query& query, RowSpool& spool) {
        std::array<RawValue, OutputColumns.size()> row;
        if (query.everySong) {
            forEverySong([&](const Recordset& songs, const QVariant& albumId) {
                const StoredAlbum& album = storedAlbumOf(albumId);
                row = {songs.Raw(1), songs.Raw(2), album.name(), songs.Raw(3),
                       songs.Raw(4), album.found,  songs.Raw(5)};
                spool.Put(row);
            });
            return;
        }
        Recordset rs = CatalogDb.OpenRecordset(outputStatement(query), query.params);
        for (; !rs.EOF_(); rs.MoveNext()) {
            for (size_t c = 0; c < row.size(); ++c)
                row[c] = rs.Raw(int(c));
            spool.Put(row);
        }
    }

    // Every song in song order, each handed to onSong with the album id of
    // its first link (null for none): the songs (Song_ID, Artist, Song_Name,
    // CD_Location, File_size, Path) and their links are read side by side
    // in one pass, two statements open together (one read lock, one
    // moment), instead of a lookup of the first link per song; a song's
    // first link row is the first of its links met.
    template <class OnSong> void forEverySong(const OnSong& onSong) {
        Recordset songs = CatalogDb.OpenRecordset(
            u"SELECT Song_ID, Artist, Song_Name, CD_Location, File_size, "_s + m_path +
            u" FROM Song ORDER BY Song_ID"_s);
        if (songs.BOF() && songs.EOF_())
            return;
        Recordset links = CatalogDb.OpenRecordset(
            QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album WHERE Song_ID >= ? ORDER "
                           "BY Song_ID, rowid"),
            {songs.Fields(0)});
        for (; !songs.EOF_(); songs.MoveNext()) {
            // Links whose song is not a whole number match no song.
            const qint64 id = songs.Integer(0).value_or(0);
            QVariant albumId;
            while (!links.EOF_()) {
                const std::optional<qint64> linked = links.Integer(0);
                if (linked && *linked >= id) {
                    if (*linked == id)
                        albumId = links.Fields(1);
                    break;
                }
                links.MoveNext();
            }
            onSong(songs, albumId);
        }
    }

    // The album of a link: its text in both forms, NoAlbum where the link
    // names no album row.
    struct Album {
        QString text;
        QByteArray utf8;
    };
    const Album& albumOf(const QVariant& albumId) {
        static const Album none{NoAlbum, NoAlbum.toUtf8()};
        if (albumId.isNull())
            return none;
        // Only whole-number ids are kept; another value is looked up as it is.
        const bool kept = albumId.typeId() == QMetaType::LongLong;
        const qint64 key = kept ? albumId.toLongLong() : 0;
        if (kept) {
            if (const auto it = m_albums.constFind(key); it != m_albums.constEnd())
                return *it;
        }
        Recordset rs = CatalogDb.OpenRecordset(
            QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = ?"), {albumId});
        if (rs.BOF() && rs.EOF_())
            m_other = none;
        else {
            m_other.text = AlbumText(rs.Fields(0).toString());
            m_other.utf8 = m_other.text.toUtf8();
        }
        if (!kept)
            return m_other;
        return *m_albums.insert(key, m_other);
    }

    // The album of a link as a spool keeps it: whether the link names an
    // album row (as Album_Found, 1 or 0) and its name as stored.
    struct StoredAlbum {
        RawValue found;
        RawValue::Type type = RawValue::Type::Null;
        qint64 integer = 0;
        double real = 0;
        QByteArray bytes;
        RawValue name() const { return {type, integer, real, bytes}; }
    };
    const StoredAlbum& storedAlbumOf(const QVariant& albumId) {
        static const StoredAlbum none{
            {RawValue::Type::Integer, 0, 0, {}}, RawValue::Type::Null, 0, 0, {}};
        if (albumId.isNull())
            return none;
        // Only whole-number ids are kept; another value is looked up as it is.
        const bool kept = albumId.typeId() == QMetaType::LongLong;
        const qint64 key = kept ? albumId.toLongLong() : 0;
        if (kept) {
            if (const auto it = m_storedAlbums.constFind(key); it != m_storedAlbums.constEnd())
                return *it;
        }
        Recordset rs = CatalogDb.OpenRecordset(
            QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = ?"), {albumId});
        m_otherStored = none;
        if (!rs.EOF_()) {
            const RawValue name = rs.Raw(0);
            m_otherStored = {{RawValue::Type::Integer, 1, 0, {}},
                             name.type,
                             name.integer,
                             name.real,
                             name.bytes.toByteArray()};
        }
        if (!kept)
            return m_otherStored;
        return *m_storedAlbums.insert(key, m_otherStored);
    }

    // Hands the current row of the output values (from column first on) to
    // the window.
    template <class Row> void deliverOutput(const Row& rs, int first) {
        const auto at = [first](Output o) { return first + int(o); };
        const bool hasAlbum = rs.Integer(at(AlbumFound)).value_or(0) != 0;
        const int name = at(AlbumName);
        deliver(
            rs, {at(Artist), at(SongName), at(CdLocation), at(FileSize), at(SongPath)},
            [&]() -> const QString& { return hasAlbum ? albumText(rs.Text(name)) : NoAlbum; },
            [&](QByteArray& converted) -> QByteArrayView {
                const std::optional<QByteArrayView> album = rs.StoredText(name);
                if (!hasAlbum)
                    return NoAlbumUtf8;
                if (album && album->isValidUtf8()) // AlbumText's cut, on the bytes
                    return album->sliced(album->indexOf(']') + 1);
                converted = albumText(rs.Text(name)).toUtf8();
                return converted;
            });
    }

    // The album text of an album name; the songs of an album come one after
    // another, so the last one is kept.
    const QString& albumText(const QString& name) {
        if (!m_lastAlbum || *m_lastAlbum != name) {
            m_lastAlbum = name;
            m_lastAlbumText = AlbumText(name);
        }
        return m_lastAlbumText;
    }

    // Hands the current row to the window: its own values from cells, its
    // album text from albumText (or, for a list that takes UTF-8, in UTF-8
    // from albumUtf8, given a buffer it may fill).
    template <class Row, class Text, class AlbumUtf8>
    void deliver(const Row& rs, const Cells& cells, const Text& albumText,
                 const AlbumUtf8& albumUtf8) {
        if (!m_run)
            m_run = std::make_unique<AppendRun>(m_window);
        ++m_count;
        if (!m_utf8) {
            const QVariant size = rs.Fields(cells.size);
            const int item = m_window.ListItemsAdd(rs.Text(cells.artist));
            m_window.SetSubItem(item, 1, rs.Text(cells.song));
            m_window.SetSubItem(item, 2, albumText());
            m_window.SetSubItem(item, 3, rs.Text(cells.cd));
            if (!size.isNull())
                m_window.SetSubItem(item, 4, size.toString());
            const QVariant path = rs.Fields(cells.path);
            if (!path.isNull())
                m_window.SetSubItem(item, PathSubItem, path.toString());
            return;
        }
        // The row's six texts in UTF-8: where it can, each a view of the
        // bytes as stored; the Path a null view where the song has none.
        std::array<QByteArrayView, 6> texts;
        texts[0] = utf8Text(rs, cells.artist, m_converted[0]);
        texts[1] = utf8Text(rs, cells.song, m_converted[1]);
        texts[2] = albumUtf8(m_converted[2]);
        texts[3] = utf8Text(rs, cells.cd, m_converted[3]);
        if (const std::optional<qint64> number = rs.Integer(cells.size)) {
            const auto end = std::to_chars(m_digits.begin(), m_digits.end(), *number).ptr;
            texts[4] = QByteArrayView(m_digits.data(), end - m_digits.data());
        } else if (const QVariant size = rs.Fields(cells.size); !size.isNull()) {
            m_converted[4] = size.toString().toUtf8();
            texts[4] = m_converted[4];
        } else {
            texts[4] = QByteArrayView("", 0);
        }
        if (rs.StoredText(cells.path) || !rs.Fields(cells.path).isNull())
            texts[5] = utf8Text(rs, cells.path, m_converted[5]);
        m_window.AddRowUtf8(texts);
    }

public:
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

private:
    ResultList& m_window;
    const qint64 m_spoolBytes;
    const bool m_utf8;
    const QString m_path; // the Path column of Song, as a listing reads it
    int m_count = 0;
    std::array<QByteArray, 6> m_converted; // the current row's texts not stored as UTF-8
    std::array<char, 24> m_digits;         // the current row's size, written out
    std::optional<QString> m_lastAlbum;
    QString m_lastAlbumText;
    QHash<qint64, Album> m_albums; // by album id, each read once
    Album m_other;                 // the last album of a link whose id is no whole number
    QHash<qint64, StoredAlbum> m_storedAlbums; // for a spool, by album id, each read once
    StoredAlbum m_otherStored;                 // for a spool, as m_other
    // By pointer: GCC 12 warns, wrongly, that an optional one may be used
    // uninitialized.
    std::unique_ptr<AppendRun> m_run;
};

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
               const QString& field, const QString& table, qint64 spoolBytes, Matching matching) {
    if (!caption.isEmpty())
        window.SetCaption(caption);
    const Query query = chooseQuery(field, table, searchText, matching);
    Listing listing(window, spoolBytes);
    listing.run(query);
    listing.end();
    if (listing.count() == 0) {
        MsgBox(QStringLiteral("Not Matches Found!"));
        return;
    }
    if (!caption.isEmpty())
        window.SetCaption(caption + QStringLiteral(" -- ") + QString::number(listing.count()) +
                          QStringLiteral(" Entries"));
}

void ListCdSongs(ResultList& window, const QString& caption, const std::optional<QString>& cdName) {
    // An empty name is a name; only nullopt stands for none.
    const QString text = !cdName ? QString() : cdName->isNull() ? QStringLiteral("") : *cdName;
    ListSongs(window, caption, text, QStringLiteral("CD_Location"), CdTable);
}

} // namespace plinkard
