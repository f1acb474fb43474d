#include "listsongs.h"

#include "catalog.h"
#include "prompts.h"

#include <QHash>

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

QString chooseStatement(const QString& field, const QString& table, QVariantList& params,
                        const QString& searchText) {
    // The engine's any-characters wildcard around the text: the rows whose
    // value contains it. The text is bound, so none of its characters can
    // change the statement; its pattern characters keep their meaning.
    const QString pattern = u'*' + searchText + u'*';
    if (table == u"Song") {
        static const QStringList searchable = {
            QStringLiteral("Artist"), QStringLiteral("Song_Name"), QStringLiteral("CD_Location")};
        if (!searchable.contains(field))
            throw Error(QStringLiteral("Songs cannot be searched by \"%1\": only by Artist, "
                                       "Song_Name or CD_Location.")
                            .arg(field));
        params = {pattern};
        return QStringLiteral("SELECT * FROM Song WHERE (((Song.%1) Like ?))").arg(field);
    }
    if (table == u"Album") {
        params = {pattern};
        return QStringLiteral(
            "SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
            "Album.Album_Name, Song.File_size FROM Album INNER JOIN (Song INNER JOIN "
            "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON Album.Album_ID = "
            "Song_With_Album.Album_ID WHERE (((Album.Album_Name) Like ?))");
    }
    return QStringLiteral("SELECT * FROM Song");
}

int column(const Recordset& rs, const QString& name) {
    for (int i = 0; i < rs.FieldCount(); ++i)
        if (rs.FieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw Error(QStringLiteral("The listing has no column \"%1\".").arg(name));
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

void ListSongs(ResultList& window, const QString& caption, const QString& searchText,
               const QString& field, const QString& table) {
    if (!caption.isEmpty())
        window.SetCaption(caption);

    QVariantList params;
    const QString query = chooseStatement(field, table, params, searchText);
    // Each row carries the album of the song's first link row, the one the
    // engine delivers first for that song.
    const QString linked =
        QStringLiteral("SELECT q.*, (SELECT Song_With_Album.Album_ID FROM Song_With_Album WHERE "
                       "Song_With_Album.Song_ID = q.Song_ID LIMIT 1) AS Listing_Link_Album "
                       "FROM (%1) AS q")
            .arg(query);

    Recordset rs = CatalogDb.OpenRecordset(linked, params);
    if (rs.BOF() && rs.EOF_()) {
        rs.Close();
        MsgBox(QStringLiteral("Not Matches Found!"));
        return;
    }

    const int songName = column(rs, QStringLiteral("Song_Name"));
    const int artist = column(rs, QStringLiteral("Artist"));
    const int cdLocation = column(rs, QStringLiteral("CD_Location"));
    const int fileSize = column(rs, QStringLiteral("File_size"));
    const int link = column(rs, QStringLiteral("Listing_Link_Album"));

    // Album texts by album id: the catalogue does not change during a
    // listing, so each album is read once. A link to a missing album row
    // shows like no link.
    QHash<qlonglong, QString> albumTexts;
    const QString noAlbum = QStringLiteral(" ");

    AppendRun run(window);
    int count = 0;
    rs.MoveFirst();
    while (!rs.EOF_()) {
        QString albumText = noAlbum;
        const QVariant albumId = rs.Fields(link);
        if (!albumId.isNull()) {
            const qlonglong id = albumId.toLongLong();
            auto it = albumTexts.constFind(id);
            if (it == albumTexts.constEnd()) {
                Recordset album = CatalogDb.OpenRecordset(
                    QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = ?"), {id});
                const QString text =
                    (album.BOF() && album.EOF_()) ? noAlbum : AlbumText(album.Fields(0).toString());
                it = albumTexts.insert(id, text);
            }
            albumText = *it;
        }
        const int item = window.ListItemsAdd(rs.Fields(artist).toString());
        window.SetSubItem(item, 1, rs.Fields(songName).toString());
        window.SetSubItem(item, 2, albumText);
        window.SetSubItem(item, 3, rs.Fields(cdLocation).toString());
        const QVariant size = rs.Fields(fileSize);
        if (!size.isNull())
            window.SetSubItem(item, 4, size.toString());
        ++count;
        rs.MoveNext();
    }

    if (!caption.isEmpty())
        window.SetCaption(caption + QStringLiteral(" -- ") + QString::number(count) +
                          QStringLiteral(" Entries"));
    rs.Close();
}

} // namespace plinkard
