// Crash safety of the derived texts: a three-table file of 200,000 songs
// killed with SIGKILL while its first open for writing makes them, and while
// check mends them. Afterwards they are whole and every search equals the
// scan.
#include "catalog.h"
#include "cdcommands.h"
#include "derivedtexts.h"
#include "killruns.h"
#include "schema.h"
#include "testsupport.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

// A three-table file of 200,000 songs, 2,000 albums and a link a song, as an
// earlier version or another program leaves it: no derived texts yet.
void makeThreeTableFile(const QString& file) {
    CreateCatalogFile(file, false);
    QVERIFY(outsideExec(
        file, "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              "2000) INSERT INTO Album(Album_ID, Album_Name) SELECT i, '[Björk] Début ' || i FROM "
              "n; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              "200000) INSERT INTO Song(Song_ID, Song_Name, Artist, CD_Location, File_size) "
              "SELECT i, CASE WHEN i % 3 = 0 THEN 'Straße ' ELSE 'Song ' END || i, CASE WHEN i "
              "% 2 = 0 THEN 'Björk ' ELSE 'Oasis ' END || (i % 997), 'Disc ' || (i % 50), i FROM "
              "n; INSERT INTO Song_With_Album(Song_ID, Album_ID) SELECT Song_ID, 1 + Song_ID % "
              "2000 FROM Song; COMMIT;"));
}

// Every field searched plainly and loosely through the derived texts gives
// the rows the scan gives, and the texts are used.
void searchesEqualTheScan(const char* when) {
    struct Search {
        const char* column;
        const char* pattern;
    };
    for (const Search& q : {Search{"Artist", "*björk 12*"}, Search{"Artist", "*bjork 99*"},
                            Search{"Song_Name", "*straße 19*"}, Search{"Song_Name", "*strasse 3*"},
                            Search{"CD_Location", "*disc 4*"}, Search{"Album_Name", "*début 19*"},
                            Search{"Album_Name", "*debut 7*"}})
        for (const bool loose : {false, true}) {
            const QString column = QString::fromLatin1(q.column);
            const QString pattern = QString::fromUtf8(q.pattern);
            const auto found = loose ? FindLooseCandidates(CatalogDb, column, pattern)
                                     : FindSearchCandidates(CatalogDb, column, pattern);
            const QByteArray what =
                QByteArray(when) + ": " + q.column + " " + q.pattern + (loose ? " loosely" : "");
            QVERIFY2(found.has_value(), what.constData());
            const QString test =
                loose ? u"loose_like(?2, %1)"_s.arg(column) : u"(%1 LIKE ?2)"_s.arg(column);
            const bool album = column == u"Album_Name";
            const QString from = album ? u"SELECT l.rowid FROM Song_With_Album AS l INNER JOIN "
                                         u"Album ON Album.Album_ID = l.Album_ID WHERE "_s
                                       : u"SELECT Song_ID FROM Song WHERE "_s;
            const QString key = album ? u"l.rowid"_s : u"Song_ID"_s;
            const auto through =
                Rows(from + u"%1 IN (%2) AND %3 ORDER BY 1"_s.arg(key, found->rowIds, test),
                     {found->match, pattern});
            const auto scanned = Rows(from + u"?1 IS NOT NULL AND %1 ORDER BY 1"_s.arg(test),
                                      {found->match, pattern});
            QVERIFY2((!loose || !scanned.empty()) && through == scanned, what.constData());
        }
}

} // namespace

class TestDerivedKills : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedDerivedUpkeep_data();
    void killedDerivedUpkeep();
};

// SIGKILL at random moments of the first open for writing of a three-table
// file with 200,000 songs (which makes the derived texts), and of check
// mending derived texts another program emptied and altered: afterwards
// every write open, write and check works, check finds nothing to mend
// once it has run whole, and every search equals the scan.
void TestDerivedKills::killedDerivedUpkeep_data() {
    QTest::addColumn<QString>("damage"); // SQL another program ran first
    QTest::addColumn<QStringList>("command");
    QTest::newRow("first write open")
        << QString() << QStringList{u"rename-cd"_s, u"Nope"_s, u"Nope 2"_s};
    QTest::newRow("check mending")
        << u"INSERT INTO Loose_Index_Artist(Loose_Index_Artist) VALUES ('delete-all'); UPDATE "
           u"Search_Text_Song SET Artist = 'zz' WHERE Song_ID % 7 = 0"_s
        << QStringList{u"check"_s};
}

void TestDerivedKills::killedDerivedUpkeep() {
    QFETCH(QString, damage);
    QFETCH(QStringList, command);
    constexpr int kills = 6;
    QTemporaryDir dir;
    const QString base = dir.filePath(u"base.mdb"_s), work = dir.filePath(u"work.mdb"_s);
    makeThreeTableFile(base);
    if (!damage.isEmpty()) {
        OpenCatalogFile(base); // makes the derived texts
        CatalogDb.Close();
        QVERIFY(outsideExec(base, damage.toUtf8()));
    }
    QStringList args = command;
    args << u"--catalog"_s << work;
    KillRuns runs(base, work, args, 300000);
    QProcess whole;
    qint64 runMs = 0;
    QVERIFY(runs.runWhole(whole, runMs));

    int ranOut = 0;
    runs.killAtMoments(
        kills, [&](QProcess&, int) { return runs.pauseBelow(double(runMs) * 1000.0); },
        [&](int, qint64 delayUs) {
            const QByteArray when = "killed after " + QByteArray::number(delayUs / 1000) + " ms";
            // A check mends what is left; a check then finds nothing.
            QProcess check;
            check.start(QStringLiteral(PLINKARD_CATALOG_EXE), {u"check"_s, work});
            QVERIFY(check.waitForFinished(300000));
            const QString out = QString::fromUtf8(check.readAllStandardOutput());
            QVERIFY2(check.exitCode() == 0 || out.contains(u"made anew"_s),
                     qPrintable(QString::fromUtf8(when) + u": "_s + out));
            OpenCatalogFileToCheck(work);
            QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
            // A write open and a write.
            OpenCatalogFile(work);
            QVERIFY(SearchIndexIsCurrent(CatalogDb));
            QCOMPARE(RenameCd(u"Disc 7"_s, u"Disc Seven"_s), qint64(4000));
            searchesEqualTheScan(when.constData());
            CatalogDb.Close();
        },
        ranOut);
    if (QTest::currentTestFailed())
        return;
    qInfo("%d kills within %lld ms (%d ran out first)", kills, qlonglong(runMs), ranOut);
}

QTEST_GUILESS_MAIN(TestDerivedKills)
#include "test_derived_kills.moc"
