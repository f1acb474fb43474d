// Loose searches and duplicates: accents and letter case ignored, through
// the loose texts and by the scan alike, and kept right when another
// program edits the file.
#include "catalog.h"
#include "cdcommands.h"
#include "dbengine.h"
#include "derivedtexts.h"
#include "listsongs.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The titles a search lists, in order; none when it finds nothing.
QStringList titles(const QString& text, const QString& field, Matching matching, qint64 chunk = 0) {
    ScriptedPrompts prompts;
    MemoryResultList list;
    ListSongs(list, {}, text, field, field == u"Album_Name" ? u"Album"_s : u"Song"_s, chunk,
              matching);
    QStringList out;
    for (const QStringList& row : list.rows)
        out << row[1];
    return out;
}

// What the scan finds, written out: each row whose column matches loosely,
// songs in id order, album names through the links in link order.
QStringList scanned(const QString& text, const QString& field) {
    const QString sql =
        field == u"Album_Name"
            ? u"SELECT s.Song_Name FROM Song_With_Album AS l INNER JOIN Album AS a ON "
              u"a.Album_ID = l.Album_ID INNER JOIN Song AS s ON s.Song_ID = l.Song_ID WHERE "
              u"loose_like(?, a.Album_Name) ORDER BY l.rowid"_s
            : u"SELECT Song_Name FROM Song WHERE loose_like(?, %1) ORDER BY Song_ID"_s.arg(field);
    QStringList out;
    for (const QStringList& row : Rows(sql, {u'*' + text + u'*'}))
        out << row[0];
    return out;
}

void addSong(const QString& title, const QString& artist, const QString& cd) {
    CatalogDb.Execute(u"INSERT INTO Song(Song_Name, Artist, CD_Location) VALUES (?, ?, ?)"_s,
                      {title, artist, cd});
}

// Songs 1-6, albums 1-2, links for songs 1, 2, 3 and 5.
void accentedCatalogue() {
    CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES ('[Björk] Début'), "
                      u"('[Various] Noël à Paris')"_s);
    addSong(u"Jóga"_s, u"Björk"_s, u"Île de France"_s);
    addSong(u"Army of Me"_s, u"Bjork"_s, u"Disc One"_s);
    addSong(u"Pour que tu m'aimes encore"_s, u"Céline Dion"_s, u"Disc One"_s);
    addSong(u"Ångström Waltz"_s, u"Straße der Lieder"_s, u"Disc Two"_s);
    addSong(u"Waterloo"_s, u"Björn Again"_s, u"Disc Two"_s);
    addSong(u"ﬁnal Song"_s, u"Beyoncé"_s, u"Disc Two"_s);
    CatalogDb.Execute(u"INSERT INTO Song_With_Album(Song_ID, Album_ID) VALUES (1, 1), (2, 1), "
                      u"(3, 2), (5, 2)"_s);
}

} // namespace

class TestLoose : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A catalogue of the layout 2dbe426 released (its loose texts in
    // Loose_Song and Loose_Album, marked by triggers into tables without a
    // key) opens; its loose searches scan and find what the scan finds,
    // also after another program's edit, which its own triggers mark; its
    // first open for writing makes the loose search index anew in this
    // version's layout and drops the earlier one's objects.
    void earlierLayoutBroughtUp() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"earlier.mdb"_s);
        QFile dump(QFINDTESTDATA("data/layout-2dbe426.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QVERIFY(outsideExec(file, dump.readAll()));
        QVERIFY(outsideExec(file, "UPDATE Song SET Artist = 'Björn' WHERE Song_ID = 4"));
        OpenCatalogFileForReading(file);
        QVERIFY(FindSearchCandidates(CatalogDb, u"Artist"_s, u"*björ*"_s).has_value());
        QVERIFY(!FindLooseCandidates(CatalogDb, u"Artist"_s, u"*bjor*"_s));
        QCOMPARE(titles(u"bjor"_s, u"Artist"_s, Matching::Loose),
                 (QStringList{u"Army of Me"_s, u"Jóga"_s, u"Wonderwall"_s}));
        OpenCatalogFile(file);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(Rows(u"SELECT count(*) FROM sqlite_schema WHERE name IN ('Loose_State', "
                      u"'Loose_Song', 'Loose_Stale_Song', 'Loose_Song_Inserted')"_s)
                     .front()
                     .front(),
                 u"0"_s);
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QVERIFY(FindLooseCandidates(CatalogDb, u"Artist"_s, u"*bjor*"_s).has_value());
        for (const char* field : {"Artist", "Song_Name", "CD_Location", "Album_Name"})
            for (const QString& text : {u"bjor"_s, u"glos"_s, u"thrir"_s, u"þrir"_s, u"debut"_s})
                QCOMPARE(titles(text, QString::fromLatin1(field), Matching::Loose),
                         scanned(text, QString::fromLatin1(field)));
        CatalogDb.Close();
    }

    // Each search plainly and loosely, through the loose texts (read whole
    // and in chunks) and by the scan once they are gone.
    void searches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("plain");
        QTest::addColumn<QStringList>("loose");

        const QStringList none;
        QTest::newRow("bjork finds Björk")
            << u"bjork"_s << u"Artist"_s << QStringList{u"Army of Me"_s}
            << QStringList{u"Jóga"_s, u"Army of Me"_s};
        QTest::newRow("BJÖRK finds Bjork") << u"BJÖRK"_s << u"Artist"_s << QStringList{u"Jóga"_s}
                                           << QStringList{u"Jóga"_s, u"Army of Me"_s};
        QTest::newRow("celine finds Céline")
            << u"celine"_s << u"Artist"_s << none << QStringList{u"Pour que tu m'aimes encore"_s};
        QTest::newRow("beyonce finds Beyoncé")
            << u"beyonce"_s << u"Artist"_s << none << QStringList{u"ﬁnal Song"_s};
        QTest::newRow("strasse finds Straße")
            << u"strasse"_s << u"Artist"_s << none << QStringList{u"Ångström Waltz"_s};
        QTest::newRow("ANGSTROM finds Ångström")
            << u"ANGSTROM"_s << u"Song_Name"_s << none << QStringList{u"Ångström Waltz"_s};
        QTest::newRow("final finds the ligature")
            << u"final"_s << u"Song_Name"_s << none << QStringList{u"ﬁnal Song"_s};
        QTest::newRow("ile finds Île")
            << u"ile de"_s << u"CD_Location"_s << none << QStringList{u"Jóga"_s};
        QTest::newRow("noel finds Noël, album")
            << u"noel a paris"_s << u"Album_Name"_s << none
            << QStringList{u"Pour que tu m'aimes encore"_s, u"Waterloo"_s};
        QTest::newRow("debut finds Début, album")
            << u"debut"_s << u"Album_Name"_s << none << QStringList{u"Jóga"_s, u"Army of Me"_s};
        QTest::newRow("? is one folded character, ß is two")
            << u"stra?e der"_s << u"Artist"_s << QStringList{u"Ångström Waltz"_s} << none;
        QTest::newRow("?? for ß") << u"stra??e der"_s << u"Artist"_s << none
                                  << QStringList{u"Ångström Waltz"_s};
        QTest::newRow("set of folded characters")
            << u"bj[o]r"_s << u"Artist"_s << QStringList{u"Army of Me"_s}
            << QStringList{u"Jóga"_s, u"Army of Me"_s, u"Waterloo"_s};
        // Near misses stay misses.
        QTest::newRow("bjork does not find Björn")
            << u"bjork again"_s << u"Artist"_s << none << none;
        QTest::newRow("a does not find b") << u"ba"_s << u"Artist"_s << none << none;
        QTest::newRow("celine does not find Dion") << u"celine"_s << u"Song_Name"_s << none << none;
    }

    void searches() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(QStringList, plain);
        QFETCH(QStringList, loose);
        TempCatalog catalogue;
        accentedCatalogue();
        UpdateSearchIndex(CatalogDb);
        // Plain ASCII rows have no folded copy: the search index finds them.
        QCOMPARE(Rows(u"SELECT Song_ID FROM Loose_Text_Song"_s),
                 (std::vector<QStringList>{{u"1"_s}, {u"3"_s}, {u"4"_s}, {u"5"_s}, {u"6"_s}}));

        QCOMPARE(titles(text, field, Matching::Plain), plain);
        QCOMPARE(titles(text, field, Matching::Loose), loose);
        QCOMPARE(titles(text, field, Matching::Loose, 1), loose);
        QCOMPARE(scanned(text, field), loose);
        // Without the loose texts, the scan finds the same.
        CatalogDb.Execute(u"DROP TABLE Loose_Index_Fold"_s);
        QVERIFY(!FindLooseCandidates(CatalogDb, field, u'*' + text + u'*'));
        QCOMPARE(titles(text, field, Matching::Loose), loose);
        QCOMPARE(titles(text, field, Matching::Loose, 2), loose);
    }

    // Edits by another program, through a bare connection: loose searches
    // through the loose texts find what the scan finds at once, and after the
    // next write open the changed rows are folded again.
    void outsideEdits_data() {
        QTest::addColumn<QByteArray>("edit");

        QTest::newRow("artist changed") << QByteArray("UPDATE Song SET Artist = 'Sigur Rós' "
                                                      "WHERE Song_ID = 2");
        QTest::newRow("title and CD changed")
            << QByteArray("UPDATE Song SET Song_Name = 'Hyperballad', CD_Location = 'Ørkenen' "
                          "WHERE Artist = 'Bjork'");
        QTest::newRow("accents taken out")
            << QByteArray("UPDATE Song SET Artist = 'Celine', Song_Name = 'Pour', CD_Location = "
                          "'Disc' WHERE Song_ID = 3; UPDATE Album SET Album_Name = '[x] Noel' "
                          "WHERE Album_ID = 2");
        QTest::newRow("id changed") << QByteArray("UPDATE Song SET Song_ID = 40 WHERE Song_ID = 1");
        QTest::newRow("song inserted")
            << QByteArray("INSERT INTO Song(Song_Name, Artist) VALUES ('Hoppípolla', 'Sigur Rós')");
        QTest::newRow("song inserted with a chosen id")
            << QByteArray("INSERT INTO Song(Song_ID, Song_Name, Artist) VALUES (90, 'Glósóli', "
                          "'SIGUR RÓS')");
        QTest::newRow("song removed") << QByteArray("DELETE FROM Song WHERE Artist = 'Björk'");
        QTest::newRow("song replaced")
            << QByteArray("REPLACE INTO Song(Song_ID, Song_Name, Artist) VALUES (1, 'Starálfur', "
                          "'Sigur Ros')");
        QTest::newRow("song replaced, recursive triggers")
            << QByteArray("PRAGMA recursive_triggers = ON; REPLACE INTO Song(Song_ID, "
                          "Song_Name, Artist) VALUES (1, 'Starálfur', 'Sigur Ros')");
        QTest::newRow("upsert") << QByteArray(
            "INSERT INTO Song(Song_ID, Song_Name, Artist) VALUES (3, 'x', 'y') ON "
            "CONFLICT(Song_ID) DO UPDATE SET Artist = 'Céline Sigur'");
        QTest::newRow("insert or rollback of an id marked already")
            << QByteArray("DELETE FROM Song WHERE Song_ID = 6; INSERT OR ROLLBACK INTO "
                          "Song(Song_ID, Song_Name, Artist) VALUES (6, 'Svefn-g-englar', "
                          "'Sigur Rós')");
        QTest::newRow("album renamed")
            << QByteArray("UPDATE Album SET Album_Name = '[Sigur Rós] Ágætis byrjun' WHERE "
                          "Album_ID = 2");
        QTest::newRow("album removed, another added")
            << QByteArray("DELETE FROM Album WHERE Album_ID = 1; INSERT INTO Album(Album_ID, "
                          "Album_Name) VALUES (1, '[Sigur Rós] Takk...')");
        QTest::newRow("vacuum") << QByteArray("DELETE FROM Song_With_Album WHERE Song_ID = 1; "
                                              "VACUUM");
    }

    void outsideEdits() {
        QFETCH(QByteArray, edit);
        TempCatalog catalogue;
        accentedCatalogue();
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();

        QVERIFY(outsideExec(catalogue.path, edit));
        OpenCatalogFileForReading(catalogue.path);
        const QStringList searched[][2] = {
            {{u"sigur ros"_s, u"bjork"_s, u"celine"_s}, {u"Artist"_s}},
            {{u"starálfur"_s, u"hyperballad"_s, u"glosoli"_s}, {u"Song_Name"_s}},
            {{u"ORKENEN"_s, u"ile de"_s}, {u"CD_Location"_s}},
            {{u"agaetis"_s, u"takk"_s, u"debut"_s, u"noel"_s}, {u"Album_Name"_s}},
        };
        auto compareAll = [&] {
            for (const auto& [texts, field] : searched)
                for (const QString& text : texts) {
                    QVERIFY(FindLooseCandidates(CatalogDb, field[0], u'*' + text + u'*'));
                    const QByteArray what = (field[0] + u' ' + text).toUtf8();
                    QVERIFY2(titles(text, field[0], Matching::Loose) == scanned(text, field[0]),
                             what.constData());
                    QVERIFY2(titles(text, field[0], Matching::Loose, 1) == scanned(text, field[0]),
                             what.constData());
                }
        };
        compareAll();
        QVERIFY(!QTest::currentTestFailed());

        // A write open folds the marked rows; the loose texts then hold the
        // fold of every row.
        CatalogDb.Close();
        OpenCatalogFile(catalogue.path);
        QCOMPARE(Count(u"Loose_Pending_Song"_s) + Count(u"Loose_Pending_Album"_s), 0);
        compareAll();
    }

    // A trigger on the catalogue's tables that is not exactly one of ours
    // makes the file another kind of catalogue.
    void foreignTriggerRefused() {
        TempCatalog catalogue;
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        QVERIFY(outsideExec(
            catalogue.path,
            "DROP TRIGGER Loose_Index_Song_Delete; CREATE TRIGGER Loose_Index_Song_Delete "
            "AFTER DELETE ON Song BEGIN DELETE FROM Album; END"));
        try {
            OpenCatalogFile(catalogue.path);
            QFAIL("the catalogue was opened");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(u"Loose_Index_Song_Delete"_s), qPrintable(e.message()));
        }
    }

    // check finds loose texts that another program changed past the
    // triggers, and builds them again.
    void checkMendsLooseTexts() {
        TempCatalog catalogue;
        accentedCatalogue();
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Execute(u"UPDATE Loose_Text_Song SET Artist = 'nobody' WHERE Song_ID = 1"_s);
        QVERIFY(VerifySearchIndex(CatalogDb).contains(
            u"The loose search index holds 1 row otherwise than the table Song does."_s));
        QVERIFY(RefreshSearchIndex(CatalogDb).join(u' ').endsWith(u"was made anew."_s));
        QCOMPARE(titles(u"bjork"_s, u"Artist"_s, Matching::Loose),
                 (QStringList{u"Jóga"_s, u"Army of Me"_s}));
    }

    // Duplicates loosely: the same song with and without its accents, in
    // another case, on two CDs.
    void duplicates() {
        TempCatalog catalogue;
        addSong(u"Jóga"_s, u"Björk"_s, u"Disc One"_s);
        addSong(u"JOGA"_s, u"bjork"_s, u"Disc Two"_s);
        addSong(u"Straße"_s, u"Ärzte"_s, u"Disc One"_s);
        addSong(u"Strasse"_s, u"Arzte"_s, u"Disc Two"_s);
        addSong(u"Jóga"_s, u"Björk"_s, u"Disc One"_s); // the same CD: one line
        auto lines = [](Matching matching) {
            QStringList out;
            for (const DuplicateSong& d : FindDuplicates(matching))
                out << d.artist + u'/' + d.song + u'/' + d.cd.value_or(QString());
            return out;
        };
        QCOMPARE(lines(Matching::Plain), QStringList());
        QCOMPARE(lines(Matching::Loose),
                 (QStringList{u"Ärzte/Straße/Disc One"_s, u"Arzte/Strasse/Disc Two"_s,
                              u"Björk/Jóga/Disc One"_s, u"bjork/JOGA/Disc Two"_s}));
    }
};

QTEST_GUILESS_MAIN(TestLoose)
#include "test_loose.moc"
