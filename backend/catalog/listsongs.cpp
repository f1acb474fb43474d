#include "listsongs.h"

#include "catalog.h"
#include "derivedtexts.h"
#include "likepattern.h"
#include "prompts.h"
#include "schema.h"

#include <QHash>

#include <array>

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
};

// The table name that chooses the listing of one CD (ListCdSongs).
const QString CdTable = QStringLiteral("CD");

// The condition that a column matches the bound pattern.
QString matchCondition(const QString& column, Matching matching) {
    if (matching == Matching::Loose)
        return u"loose_like(?, "_s + column + u')';
    return u"((("_s + column + u") Like ?))"_s;
}

Query chooseQuery(const QString& field, const QString& table, const QString& searchText,
                  Matching matching) {
    // The engine's any-characters wildcard around the text: the rows whose
    // value contains it. The text is bound, so none of its characters can
    // change the statement; its pattern characters keep their meaning.
    const QString pattern = u'*' + searchText + u'*';
    // An earlier version's file opened read-only has no paths.
    const QString path = HasSongPath(CatalogDb) ? QStringLiteral("Song.Path AS Listing_Path")
                                                : QStringLiteral("NULL AS Listing_Path");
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
// copy a stream reads (ListSongs) and every statement at once.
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

QString outputNames() {
    QStringList names;
    for (const OutputColumn& c : OutputColumns)
        names << QLatin1StringView(c.name);
    return names.join(u", ");
}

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

// The temporary table a stream's copy is made in.
const QString CopyTable = QStringLiteral("Listing_Rows");

// The text shown for a song without an album.
const QString NoAlbum = QStringLiteral(" ");

// One listing into a window: its query chosen, its rows read (for a stream,
// from a copy made first) and delivered, its count told.
class Listing {
public:
    Listing(ResultList& window, qint64 chunkRows)
        : m_window(window), m_chunkRows(chunkRows), m_utf8(window.TakesUtf8()) {}

    void run(const Query& query) {
        if (m_chunkRows > 0) {
            copyRows(query);
            readCopy();
        } else {
            Recordset rs = CatalogDb.OpenRecordset(outputStatement(query), query.params);
            deliverAll(rs);
        }
    }

    int count() const { return m_count; }
    void end() { m_run.reset(); }

private:
    // The listing's output values go into a temporary table of this
    // connection in one statement: one moment of the file, read under one
    // read lock held no longer than the copy. The window then gets the rows
    // from there, however slowly it takes them, with no lock on the file.
    void copyRows(const Query& query) {
        m_copy = true;
        QStringList names;
        for (const OutputColumn& c : OutputColumns)
            names << QLatin1StringView(c.name);
        CatalogDb.CopyToTemp(CopyTable, names, outputStatement(query), query.params);
    }

    // The copy in chunks of m_chunkRows rows, in the order copied.
    void readCopy() {
        const QString chunk = u"SELECT rowid, "_s + outputNames() + u" FROM temp."_s + CopyTable +
                              u" WHERE rowid > ? ORDER BY rowid LIMIT ?"_s;
        qint64 after = 0;
        for (;;) {
            Recordset rs = CatalogDb.OpenRecordset(chunk, {after, m_chunkRows});
            if (rs.BOF() && rs.EOF_())
                return;
            for (; !rs.EOF_(); rs.MoveNext()) {
                after = rs.Integer(0).value_or(after);
                deliver(rs, 1);
            }
        }
    }

    void deliverAll(Recordset& rs) {
        for (; !rs.EOF_(); rs.MoveNext())
            deliver(rs, 0);
    }

    // Hands the current row to the window; its output values start at
    // column first.
    void deliver(const Recordset& rs, int first) {
        if (!m_run)
            m_run = std::make_unique<AppendRun>(m_window);
        ++m_count;
        const auto at = [first](Output o) { return first + int(o); };
        const bool hasAlbum = rs.Integer(at(AlbumFound)).value_or(0) != 0;
        if (m_utf8) {
            deliverUtf8(rs, at, hasAlbum);
            return;
        }
        const int item = m_window.ListItemsAdd(rs.Text(at(Artist)));
        m_window.SetSubItem(item, 1, rs.Text(at(SongName)));
        m_window.SetSubItem(item, 2, hasAlbum ? albumText(rs.Text(at(AlbumName))) : NoAlbum);
        m_window.SetSubItem(item, 3, rs.Text(at(CdLocation)));
        const QVariant size = rs.Fields(at(FileSize));
        if (!size.isNull())
            m_window.SetSubItem(item, 4, size.toString());
        const QVariant path = rs.Fields(at(SongPath));
        if (!path.isNull())
            m_window.SetSubItem(item, PathSubItem, path.toString());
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

    // The row's six texts in UTF-8, one after another, for a list that
    // takes them (the Path a null view where the song has none).
    template <class At> void deliverUtf8(const Recordset& rs, const At& at, bool hasAlbum) {
        m_texts.resize(0);
        std::array<qsizetype, 6> ends{};
        appendUtf8(m_texts, rs, at(Artist));
        ends[0] = m_texts.size();
        appendUtf8(m_texts, rs, at(SongName));
        ends[1] = m_texts.size();
        const std::optional<QByteArrayView> album = rs.StoredText(at(AlbumName));
        if (!hasAlbum)
            m_texts += NoAlbum.toUtf8();
        else if (album && album->isValidUtf8()) // AlbumText's cut, on the bytes
            m_texts += album->sliced(album->indexOf(']') + 1);
        else
            m_texts += albumText(rs.Text(at(AlbumName))).toUtf8();
        ends[2] = m_texts.size();
        appendUtf8(m_texts, rs, at(CdLocation));
        ends[3] = m_texts.size();
        const QVariant size = rs.Fields(at(FileSize));
        if (size.typeId() == QMetaType::LongLong)
            m_texts += QByteArray::number(size.toLongLong());
        else if (!size.isNull())
            m_texts += size.toString().toUtf8();
        ends[4] = m_texts.size();
        const bool hasPath = !rs.Fields(at(SongPath)).isNull();
        if (hasPath)
            appendUtf8(m_texts, rs, at(SongPath));
        ends[5] = m_texts.size();
        std::array<QByteArrayView, 6> cells;
        qsizetype start = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            cells[c] = QByteArrayView(m_texts).sliced(start, ends[c] - start);
            start = ends[c];
        }
        if (!hasPath)
            cells[5] = QByteArrayView();
        m_window.AddRowUtf8(cells);
    }

public:
    ~Listing() {
        if (!m_copy)
            return;
        try {
            CatalogDb.DropTemp(CopyTable);
        } catch (const Error&) {
            // The copy goes with the connection at the latest.
        }
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

private:
    ResultList& m_window;
    const qint64 m_chunkRows;
    const bool m_utf8;
    bool m_copy = false;
    int m_count = 0;
    QByteArray m_texts; // the current row's texts in UTF-8
    std::optional<QString> m_lastAlbum;
    QString m_lastAlbumText;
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
               const QString& field, const QString& table, qint64 chunkRows, Matching matching) {
    if (!caption.isEmpty())
        window.SetCaption(caption);
    const Query query = chooseQuery(field, table, searchText, matching);
    Listing listing(window, chunkRows);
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
