// The catalogue's CD operations: listing CDs, removing and renaming one,
// taking back an import's rows, finding duplicates, and the name order they
// are listed in.
#include "cdcommands.h"
#include "derivedtexts.h"
#include "listsongs.h"
#include "memoryresultlist.h"
#include "nameorder.h"
#include "nameordercases.h"
#include "testsupport.h"
#include "utf8.h"

#include <sqlite3.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

qint64 addSong(const QString& artist, const QString& title, const QVariant& cd) {
    CatalogDb.Execute(u"INSERT INTO Song (Artist, Song_Name, CD_Location) VALUES (?, ?, ?)"_s,
                      {artist, title, cd});
    return CatalogDb.LastInsertId();
}

qint64 addAlbum(const QString& name) {
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES (?)"_s, {name});
    return CatalogDb.LastInsertId();
}

void link(const QVariant& song, const QVariant& album) {
    CatalogDb.Execute(u"INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (?, ?)"_s,
                      {song, album});
}

QStringList column(const QString& sql) {
    QStringList values;
    for (const QStringList& row : Rows(sql))
        values << row.join(u'|');
    return values;
}

// A catalogue of two CDs and their albums:
//   "Mine": songs m1 (Own, Shared), m2 (Own)
//   "mine": song o1 (Shared)    -- another CD: names compare exactly
//   a link from a song that no longer exists names Dangling; one with no
//   song names NullSong; Empty was never linked.
struct Fixture {
    Fixture() {
        const qint64 own = addAlbum(u"Own"_s), shared = addAlbum(u"Shared"_s);
        const qint64 dangling = addAlbum(u"Dangling"_s), nullSong = addAlbum(u"NullSong"_s);
        addAlbum(u"Empty"_s);
        const qint64 m1 = addSong(u"A"_s, u"One"_s, u"Mine"_s);
        const qint64 m2 = addSong(u"A"_s, u"Two"_s, u"Mine"_s);
        const qint64 o1 = addSong(u"B"_s, u"Three"_s, u"mine"_s);
        link(m1, own);
        link(m1, shared);
        link(m2, own);
        link(o1, shared);
        link(m1, dangling);
        link(999, dangling);
        link(m2, nullSong);
        link(QVariant(), nullSong);
        CatalogDb.Commit();
    }
    TempCatalog cat;
};

} // namespace

class TestCds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameOrder_data() { NameOrderRows(); }
    // The order of CompareNames (its own test is in test_scanner) through
    // upper_name() in a statement.
    void nameOrder() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TempCatalog cat;
        const auto rows = Rows(u"SELECT x FROM (SELECT ? AS x UNION ALL SELECT ?) "
                               u"ORDER BY upper_name(x), x"_s,
                               {second, first});
        QCOMPARE(rows.at(0).at(0), first);
        QCOMPARE(rows.at(1).at(0), second);
    }

    // upper_name() works on the stored bytes; it must give what
    // SimpleUpperCase gives the decoded text, whatever the bytes.
    void upperName_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("ASCII") << QByteArray("Don't stop [live] 1999 ~z");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("Latin letters") << u"Zoë D'Souza, Kraków, straße"_s.toUtf8();
        QTest::newRow("dotless i gets shorter") << u"ıi ſ"_s.toUtf8();
        QTest::newRow("three-byte letters") << u"ɐɥ ⓐ Ꞷ"_s.toUtf8();
        QTest::newRow("past U+FFFF") << QString::fromUcs4(U"\U0001E922 \U00010428 x").toUtf8();
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe ab");
        QTest::newRow("cut sequence at the end") << QByteArray("ab\xc3");
    }
    void upperName() {
        QFETCH(QByteArray, stored);
        TempCatalog cat;
        const auto rows = Rows(u"SELECT hex(upper_name(CAST(? AS TEXT)))"_s, {stored});
        QCOMPARE(rows.at(0).at(0).toLatin1(),
                 SimpleUpperCase(FromUtf8(stored)).toUtf8().toHex().toUpper());
    }

    void listCds() {
        Fixture f;
        addSong(u"C"_s, u"Four"_s, QVariant()); // no CD name at all
        addSong(u"C"_s, u"Five"_s, u""_s);
        // Sizes: both of Mine's songs add up; mine's, stored as text by
        // another program, and the empty CD's fraction are no size.
        CatalogDb.Execute(u"UPDATE Song SET File_size = CASE Song_Name WHEN 'One' THEN 4000000 "
                          u"WHEN 'Two' THEN 200000 WHEN 'Three' THEN 'big' WHEN 'Five' THEN 1.5 "
                          u"END"_s);
        const std::vector<CdSummary> cds = ListCds();
        QStringList shown;
        for (const CdSummary& cd : cds)
            shown << u"%1 %2 %3 %4"_s.arg(cd.name ? u"\"%1\""_s.arg(*cd.name) : u"none"_s)
                         .arg(cd.songs)
                         .arg(cd.albums)
                         .arg(cd.fileSize ? QString::number(*cd.fileSize) : u"-"_s);
        // Albums count the distinct album rows that exist: Own, Shared,
        // Dangling, NullSong for Mine.
        QCOMPARE(shown, (QStringList{u"none 1 0 -"_s, u"\"\" 1 0 -"_s, u"\"Mine\" 2 4 4200000"_s,
                                     u"\"mine\" 1 1 -"_s}));
    }

    // A file of an earlier layout, as that version wrote it (its dump in
    // data/): opened to read only, it lists its CDs through the index it
    // has and keeps its bytes; its first open for writing gives it the
    // index on (CD_Location, File_size) that `cds` reads without a song's
    // row, replacing the earlier one of the same name, unless an index
    // leading with those columns is there; a later open leaves it as it is.
    void earlierLayoutGetsCdSizesIndex_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QByteArray>("edit");     // another program's statements first
        QTest::addColumn<QStringList>("indexes"); // Song's indexes after the write open
        QTest::addColumn<QStringList>("cds");
        const QString ours =
            u"Song_CD_Location_Index: CREATE INDEX Song_CD_Location_Index ON Song(CD_Location, "
            u"File_size)"_s;
        const QString earlier =
            u"Song_CD_Location_Index: CREATE INDEX Song_CD_Location_Index ON Song(CD_Location)"_s;
        const QStringList twoCds{u"\"Disc Two\" 1 1 10"_s, u"\"Disc Þrír\" 3 1 15"_s};
        QTest::newRow("2dbe426, no paths yet")
            << u"data/layout-2dbe426.sql"_s << QByteArray() << QStringList{ours}
            << QStringList{u"\"Disc Þrír\" 4 2 -"_s};
        QTest::newRow("34a15f3, paths and CD details")
            << u"data/layout-34a15f3.sql"_s << QByteArray() << QStringList{ours} << twoCds;
        QTest::newRow("34a15f3, another program's index serves")
            << u"data/layout-34a15f3.sql"_s
            << QByteArray("CREATE INDEX Theirs ON Song(cd_location, file_size, Artist)")
            << QStringList{earlier, u"Theirs: CREATE INDEX Theirs ON Song(cd_location, file_size, "
                                    u"Artist)"_s}
            << twoCds;
    }
    void earlierLayoutGetsCdSizesIndex() {
        QFETCH(QString, dump);
        QFETCH(QByteArray, edit);
        QFETCH(QStringList, indexes);
        QFETCH(QStringList, cds);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"mpeg3.mdb"_s);
        QFile sql(QFINDTESTDATA(dump));
        QVERIFY(sql.open(QIODevice::ReadOnly));
        QVERIFY(outsideExec(file, sql.readAll()));
        QVERIFY(edit.isEmpty() || outsideExec(file, edit));
        const auto shown = [] {
            QStringList out;
            for (const CdSummary& cd : ListCds())
                out << u"\"%1\" %2 %3 %4"_s.arg(cd.name.value_or(u"none"_s))
                           .arg(cd.songs)
                           .arg(cd.albums)
                           .arg(cd.fileSize ? QString::number(*cd.fileSize) : u"-"_s);
            return out;
        };
        const auto songIndexes = [] {
            QStringList out;
            for (const QStringList& row :
                 Rows(u"SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
                      u"'Song' AND sql IS NOT NULL ORDER BY name"_s))
                out << row.join(u": "_s);
            return out;
        };
        const QByteArray before = readAll(file);
        CatalogDb.Close();
        OpenCatalogFile(file, DBEngine::Access::ReadOnly);
        QCOMPARE(shown(), cds);
        CatalogDb.Close();
        QCOMPARE(readAll(file), before);

        OpenCatalogFile(file);
        QCOMPARE(songIndexes(), indexes);
        QCOMPARE(shown(), cds);
        CatalogDb.Close();
        const QByteArray upgraded = readAll(file);
        OpenCatalogFile(file);
        QCOMPARE(songIndexes(), indexes);
        CatalogDb.Close();
        QCOMPARE(readAll(file), upgraded);
    }

    // Removing "Mine": its songs and links go; Own (only its songs) goes;
    // Shared (also "mine"), Dangling (also a link of a missing song),
    // NullSong (also a link of no song) and Empty (never linked) stay.
    void removeCd() {
        Fixture f;
        const Removal planned = CountCdRemoval(u"Mine"_s);
        const Removal removed = RemoveCd(u"Mine"_s);
        QCOMPARE(removed.songs, 2);
        QCOMPARE(removed.links, 5);
        QCOMPARE(removed.albums, 1);
        QCOMPARE(planned.songs, removed.songs);
        QCOMPARE(planned.links, removed.links);
        QCOMPARE(planned.albums, removed.albums);
        QCOMPARE(column(u"SELECT Album_Name FROM Album ORDER BY Album_ID"_s),
                 (QStringList{u"Shared"_s, u"Dangling"_s, u"NullSong"_s, u"Empty"_s}));
        QCOMPARE(column(u"SELECT CD_Location FROM Song"_s), QStringList{u"mine"_s});
        QCOMPARE(Count(u"Song_With_Album"_s), 3);
        QVERIFY(!CatalogDb.HasPendingWrites()); // committed
    }

    void noSuchCd_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("count") << u"count"_s;
        QTest::newRow("remove") << u"remove"_s;
        QTest::newRow("rename") << u"rename"_s;
        QTest::newRow("rename to itself") << u"rename to itself"_s;
    }
    void noSuchCd() {
        QFETCH(QString, operation);
        Fixture f;
        const QString name = u"MINE"_s;
        try {
            if (operation == u"count"_s)
                CountCdRemoval(name);
            else if (operation == u"remove"_s)
                RemoveCd(name);
            else if (operation == u"rename"_s)
                RenameCd(name, u"Other"_s);
            else
                RenameCd(name, name);
            QFAIL("no failure");
        } catch (const Error& e) {
            QCOMPARE(e.message(), u"No CD named \"MINE\" in the catalogue \"%1\"."_s.arg(
                                      QDir::toNativeSeparators(f.cat.path)));
        }
        QCOMPARE(Count(u"Song"_s), 3);
    }

    // A failure part-way through (here the song delete, after the albums and
    // links were deleted) leaves every row in place.
    void removeCdFailingRemovesNothing() {
        Fixture f;
        CatalogDb.Execute(u"CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.Song "
                          u"BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        QVERIFY_THROWS_EXCEPTION(Error, RemoveCd(u"Mine"_s));
        QCOMPARE(Count(u"Album"_s), 5);
        QCOMPARE(Count(u"Song_With_Album"_s), 8);
        QCOMPARE(Count(u"Song"_s), 3);
        CatalogDb.Close();
        OpenCatalogFile(f.cat.path);
        QCOMPARE(Count(u"Album"_s), 5);
        QCOMPARE(Count(u"Song_With_Album"_s), 8);
    }

    void renameCd() {
        Fixture f;
        QCOMPARE(RenameCd(u"Mine"_s, u"Yours"_s), 2);
        QCOMPARE(column(u"SELECT CD_Location FROM Song ORDER BY Song_ID"_s),
                 (QStringList{u"Yours"_s, u"Yours"_s, u"mine"_s}));
        QCOMPARE(RenameCd(u"mine"_s, u"Yours"_s), 1); // a merge
        QCOMPARE(CountCdSongs(u"Yours"_s), 3);
        QCOMPARE(RenameCd(u"Yours"_s, u"Yours"_s), 0);
        QVERIFY_THROWS_EXCEPTION(Error, RenameCd(u"Yours"_s, QString()));
        QCOMPARE(CountCdSongs(u"Yours"_s), 3);
    }

    // Renaming and removing keep the search index current, so searches
    // through it find the songs under their new CD name and no removed song.
    void keepsSearchIndex() {
        Fixture f;
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        const auto found = [](const QString& text, const QString& field) {
            ScriptedPrompts prompts; // "Not Matches Found!" goes here
            MemoryResultList list;
            ListSongs(list, QString(), text, field, u"Song"_s);
            QStringList songs;
            for (const QStringList& row : list.rows)
                songs << row.at(1) + u'/' + row.at(3);
            return songs;
        };
        RenameCd(u"Mine"_s, u"Yours"_s);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(found(u"Yours"_s, u"CD_Location"_s),
                 (QStringList{u"One/Yours"_s, u"Two/Yours"_s}));
        QCOMPARE(found(u"Mine"_s, u"CD_Location"_s), QStringList{u"Three/mine"_s});
        RemoveCd(u"Yours"_s);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(found(u"Yours"_s, u"CD_Location"_s), QStringList());
        QCOMPARE(found(u"Three"_s, u"Song_Name"_s), QStringList{u"Three/mine"_s});
    }

    void duplicates() {
        TempCatalog cat;
        addSong(u"beta"_s, u"Song"_s, u"CD2"_s);
        addSong(u" Beta "_s, u"SONG "_s, u"CD1"_s); // the same song
        addSong(u"BETA"_s, u"song"_s, u"CD1"_s);    // CD1 again: not a second line
        addSong(u"Alpha"_s, u"Tune"_s, u"X"_s);
        addSong(u"alpha"_s, u"tune"_s, u"x"_s); // another CD name
        addSong(u"Alpha"_s, u"Solo"_s, u"X"_s);
        addSong(u"Gamma"_s, u"Twice"_s, u"Same"_s);
        addSong(u"Gamma"_s, u"Twice"_s, u"Same"_s); // one CD only
        addSong(u"Eta"_s, u"Hit"_s, u"B"_s);
        addSong(u"Eta"_s, u"Hit"_s, u"a"_s); // CDs in name order, not byte order
        addSong(u"Zeta"_s, u"Lost"_s, QVariant());
        addSong(u"Zeta"_s, u"Lost"_s, u""_s);
        QStringList lines;
        for (const DuplicateSong& d : FindDuplicates())
            lines << u"%1|%2|%3"_s.arg(d.artist, d.song, d.cd ? *d.cd : u"<none>"_s);
        QCOMPARE(lines, (QStringList{u"Alpha|Tune|X"_s, u"alpha|tune|x"_s, u" Beta |SONG |CD1"_s,
                                     u"beta|Song|CD2"_s, u"Eta|Hit|a"_s, u"Eta|Hit|B"_s,
                                     u"Zeta|Lost|<none>"_s, u"Zeta|Lost|"_s}));
    }
};

QTEST_GUILESS_MAIN(TestCds)
#include "test_cds.moc"
