// The writes an import of a generated tree makes, in order, and the check
// that a catalogue holds exactly a prefix of them: for the tests that stop an
// import at a random moment (killed, or the power cut).
#pragma once

#include "catalog.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <vector>

namespace plinkard::test {

// One write of the import, in the order the scan makes them.
struct ImportWrite {
    enum Kind { Album, Song, Link } kind;
    QString name;                        // album name, or song title
    QString artist;                      // song
    int songIndex = -1, albumIndex = -1; // link: which song and album of this import
};

// The tree: five songs at the top, then albums of songsPerAlbum songs, every
// third with a second disc of a third as many songs below it. Names sort the
// same with and without case. Returns the writes an import of it makes.
inline std::vector<ImportWrite> MakeImportTree(const QString& top, int albums, int songsPerAlbum) {
    std::vector<ImportWrite> writes;
    int songs = 0, albumCount = 0;
    auto addFiles = [&](const QString& folder, const QString& artist, int count, int album) {
        for (int i = 1; i <= count; ++i) {
            const QString title = QStringLiteral("Song %1").arg(i, 4, 10, QChar(u'0'));
            QFile f(folder + QStringLiteral("/[") + artist + QStringLiteral("] ") + title +
                    QStringLiteral(".mp3"));
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot create a file of the tree");
            writes.push_back({ImportWrite::Song, title, artist});
            const int song = songs++;
            if (album >= 0)
                writes.push_back({ImportWrite::Link, {}, {}, song, album});
        }
    };
    addFiles(top, QStringLiteral("Top"), 5, -1);
    for (int a = 1; a <= albums; ++a) {
        const QString name = QStringLiteral("Album %1").arg(a, 2, 10, QChar(u'0'));
        const QString folder = top + u'/' + name;
        QDir().mkpath(folder);
        writes.push_back({ImportWrite::Album, name, {}});
        addFiles(folder, QStringLiteral("Artist %1").arg(a), songsPerAlbum, albumCount++);
        if (a % 3 == 0) {
            const QString disc = QStringLiteral("Disc 2");
            QDir().mkpath(folder + u'/' + disc);
            writes.push_back({ImportWrite::Album, disc, {}});
            addFiles(folder + u'/' + disc, QStringLiteral("Artist %1").arg(a), songsPerAlbum / 3,
                     albumCount++);
        }
    }
    return writes;
}

// The largest row id of a table of CatalogDb, 0 when it is empty.
inline qint64 MaxRowId(const QString& table) {
    const QVariant v =
        CatalogDb.OpenRecordset(QStringLiteral("SELECT MAX(rowid) FROM ") + table).Fields(0);
    return v.isNull() ? 0 : v.toLongLong();
}

// The row ids each table of CatalogDb ended at before an import.
struct ImportBase {
    qint64 songs = 0, albums = 0, links = 0;
    static ImportBase Now() {
        return {MaxRowId(QStringLiteral("Song")), MaxRowId(QStringLiteral("Album")),
                MaxRowId(QStringLiteral("Song_With_Album"))};
    }
};

// Checks that the rows CatalogDb holds beyond base are exactly a prefix of
// writes: no gap, nothing out of order, nothing else. A link names its song
// and the first album of its album's name in the catalogue (perhaps one of an
// earlier import), as a lookup by name does. Sets prefix to the prefix's
// length; fails the test otherwise.
inline void CheckImportedPrefix(const std::vector<ImportWrite>& writes, const ImportBase& base,
                                qsizetype& prefix) {
    prefix = 0;
    std::vector<size_t> albumWrites; // album index -> its write
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i].kind == ImportWrite::Album)
            albumWrites.push_back(i);
    const auto songs = Rows(QStringLiteral("SELECT Song_ID, Song_Name, Artist, CD_Location FROM "
                                           "Song WHERE Song_ID > ? ORDER BY Song_ID"),
                            {base.songs});
    const auto albums = Rows(QStringLiteral("SELECT Album_ID, Album_Name FROM Album WHERE "
                                            "Album_ID > ? ORDER BY Album_ID"),
                             {base.albums});
    const auto links = Rows(QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album WHERE "
                                           "rowid > ? ORDER BY rowid"),
                            {base.links});
    QHash<QString, QString> firstAlbum;
    for (const QStringList& r :
         Rows(QStringLiteral("SELECT Album_Name, MIN(Album_ID) FROM Album GROUP BY Album_Name")))
        firstAlbum.insert(r.at(0), r.at(1));
    // The shortest prefix of the writes that holds that many of each kind.
    qsizetype s = 0, a = 0, l = 0;
    for (qsizetype i = 0; i < qsizetype(writes.size()); ++i) {
        const ImportWrite& w = writes[size_t(i)];
        qsizetype& n = w.kind == ImportWrite::Song ? s : w.kind == ImportWrite::Album ? a : l;
        const size_t present = w.kind == ImportWrite::Song    ? songs.size()
                               : w.kind == ImportWrite::Album ? albums.size()
                                                              : links.size();
        if (size_t(n) < present) {
            ++n;
            prefix = i + 1;
        }
    }
    QCOMPARE(size_t(s), songs.size());
    QCOMPARE(size_t(a), albums.size());
    QCOMPARE(size_t(l), links.size());
    s = a = l = 0;
    for (qsizetype i = 0; i < prefix; ++i) {
        const ImportWrite& w = writes[size_t(i)];
        if (w.kind == ImportWrite::Song) {
            QVERIFY2(size_t(s) < songs.size(), "a song of the prefix is missing");
            const QStringList& row = songs[size_t(s++)];
            QCOMPARE(row.mid(1), (QStringList{w.name, w.artist, QStringLiteral("CD")}));
        } else if (w.kind == ImportWrite::Album) {
            QVERIFY2(size_t(a) < albums.size(), "an album of the prefix is missing");
            QCOMPARE(albums[size_t(a++)].at(1), w.name);
        } else {
            QVERIFY2(size_t(l) < links.size(), "a link of the prefix is missing");
            const QStringList& row = links[size_t(l++)];
            QCOMPARE(row.at(0), songs.at(size_t(w.songIndex)).at(0));
            QCOMPARE(row.at(1), firstAlbum.value(writes[albumWrites[size_t(w.albumIndex)]].name));
        }
    }
}

} // namespace plinkard::test
