// The engine layer: opening, statements, result sets, the LIKE syntax through
// SQL, and when writes become visible to other programs.
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

using namespace plinkard;
using namespace plinkard::test;

namespace {

// A second program's view of the file.
int countFromOutside(const QString& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void addAlbums(const QStringList& names) {
    for (const QString& n : names)
        CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES (?)"), {n});
}

} // namespace

class TestDbEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openFailures_data();
    void openFailures();
    void openLockedFile();
    void statementsAsWritten_data();
    void statementsAsWritten();
    void refusesSecondStatement();
    void emptyRecordset();
    void walkingRecordset();
    void likeThroughSql_data();
    void likeThroughSql();
    void malformedPatternFailsStatement();
    void commitPoints();
    void failingStatementKeepsEarlierRows();
    void recordsetSurvivesCacheEviction();
    void closedDatabaseRefuses();
    void transactionIsAllOrNothing();
};

void TestDbEngine::openFailures_data() {
    QTest::addColumn<QByteArray>("content"); // "-" = no file, "/" = a folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray("-") << QStringLiteral("does not exist");
    QTest::newRow("folder") << QByteArray("/") << QStringLiteral("folder");
    QTest::newRow("text file") << QByteArray("just some text, not a database at all\n")
                               << QStringLiteral("not a catalogue database");
    QTest::newRow("empty header") << QByteArray(4096, '\0') << QStringLiteral("not a catalogue");
}

void TestDbEngine::openFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    if (content == "/")
        QDir(dir.path()).mkdir(QStringLiteral("mpeg3.mdb"));
    else if (content != "-")
        writeFile(path, content);
    try {
        DBEngine::OpenDatabase(path);
        QFAIL("the open succeeded");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("\"mpeg3.mdb\"")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dir.path())),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    if (content == "-")
        QVERIFY(!QFile::exists(path)); // opening never creates a file
}

void TestDbEngine::openLockedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    // Another program holds an exclusive lock on a rollback-journal file.
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &other);
    sqlite3_exec(other, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);", nullptr,
                 nullptr, nullptr);
    try {
        DBEngine::OpenDatabase(path);
        QFAIL("the open succeeded");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("locked")), qPrintable(e.message()));
        QVERIFY(e.isCatalogFailure());
    }
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

void TestDbEngine::statementsAsWritten_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::newRow("doubled quote") << QStringLiteral(
        "SELECT * FROM Album WHERE Album_Name = 'Don''t Stop'") << 1;
    QTest::newRow("nested parentheses and ;") << QStringLiteral(
        "SELECT * From Album WHERE (((Album.Album_ID)=1));") << 1;
    QTest::newRow("capital table name") << QStringLiteral(
        "SELECT * From ALBUM WHERE (((Album.Album_ID)=2))") << 1;
    QTest::newRow("inner join on") << QStringLiteral(
        "SELECT Song.Song_Name, Album.Album_Name FROM Album INNER JOIN (Song INNER JOIN "
        "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON Album.Album_ID = "
        "Song_With_Album.Album_ID WHERE (((Album.Album_Name) Like '*Stop*'));") << 1;
    QTest::newRow("trailing blanks after ;") << QStringLiteral("SELECT * FROM Song;  \n") << 1;
}

void TestDbEngine::statementsAsWritten() {
    QFETCH(QString, sql);
    QFETCH(int, rows);
    TempCatalog cat;
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('Don''t Stop');"));
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('Other')"));
    CatalogDb.Execute(QStringLiteral(
        "INSERT INTO Song (Song_Name, Artist, CD_Location) VALUES ('T', 'A', 'CD')"));
    CatalogDb.Execute(QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (1, 1);"));
    QCOMPARE(int(Rows(sql).size()), rows);
    QCOMPARE(Rows(QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = 1"))[0][0],
             QStringLiteral("Don't Stop"));
}

void TestDbEngine::refusesSecondStatement() {
    TempCatalog cat;
    QVERIFY_THROWS_EXCEPTION(
        DbError, CatalogDb.Execute(QStringLiteral(
                     "INSERT INTO Album (Album_Name) VALUES ('a'); DROP TABLE Song")));
    QVERIFY_THROWS_EXCEPTION(
        DbError, CatalogDb.Execute(QStringLiteral(
                     "INSERT INTO Album (Album_Name) VALUES ('a'); INSERT INTO Album "
                     "(Album_Name) VALUES ('b')")));
    QVERIFY_THROWS_EXCEPTION(DbError, CatalogDb.OpenRecordset(QStringLiteral("SELECT 1; SELECT 2")));
    QCOMPARE(Count(QStringLiteral("Album")), 0); // nothing ran
    QCOMPARE(Count(QStringLiteral("Song")), 0);
    // A comment after the statement is not a second one.
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('c'); -- done"));
    QCOMPARE(Count(QStringLiteral("Album")), 1);
}

void TestDbEngine::emptyRecordset() {
    TempCatalog cat;
    Recordset rs = CatalogDb.OpenRecordset(QStringLiteral("SELECT * FROM Album"));
    QVERIFY(rs.BOF());
    QVERIFY(rs.EOF_());
    try {
        rs.MoveFirst();
        QFAIL("MoveFirst on an empty set succeeded");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("No current record."));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, rs.MoveNext());
    QVERIFY_THROWS_EXCEPTION(DbError, rs.Fields(QStringLiteral("Album_ID")));
}

void TestDbEngine::walkingRecordset() {
    TempCatalog cat;
    addAlbums({QStringLiteral("one"), QStringLiteral("two")});
    CatalogDb.Execute(QStringLiteral("INSERT INTO Song (Song_Name) VALUES ('no artist')"));

    Recordset rs = CatalogDb.OpenRecordset(
        QStringLiteral("SELECT Album_ID, Album_Name FROM Album ORDER BY Album_ID"));
    QVERIFY(!rs.BOF());
    QVERIFY(!rs.EOF_());
    QCOMPARE(rs.Fields(QStringLiteral("album_name")).toString(), QStringLiteral("one"));
    rs.MoveNext();
    const QVariant kept = rs.Fields(QStringLiteral("Album_Name"));
    rs.MoveNext();
    QVERIFY(rs.EOF_());
    QVERIFY(!rs.BOF());
    QVERIFY_THROWS_EXCEPTION(DbError, rs.MoveNext());
    rs.MoveFirst(); // back to the first row
    QCOMPARE(rs.Fields(QStringLiteral("Album_ID")).toLongLong(), 1LL);
    QVERIFY_THROWS_EXCEPTION(DbError, rs.Fields(QStringLiteral("No_Such_Column")));
    rs.Close();
    QCOMPARE(kept.toString(), QStringLiteral("two")); // a copy, usable after Close

    Recordset song = CatalogDb.OpenRecordset(QStringLiteral("SELECT * FROM Song"));
    QVERIFY(song.Fields(QStringLiteral("Artist")).isNull()); // no value, no failure
    QVERIFY(song.Fields(QStringLiteral("File_size")).isNull());
}

void TestDbEngine::likeThroughSql_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    const QString e = QStringLiteral("Émile");
    QTest::newRow("contains") << QStringLiteral("*mil*") << QStringList{e};
    QTest::newRow("unicode case") << QStringLiteral("*ÉMILE*") << QStringList{e};
    QTest::newRow("lower accented") << QStringLiteral("émile") << QStringList{e};
    QTest::newRow("one char") << QStringLiteral("?mile") << QStringList{e};
    QTest::newRow("digit") << QStringLiteral("Track ##") << QStringList{QStringLiteral("Track 07")};
    QTest::newRow("set") << QStringLiteral("[ÉT]*") << QStringList{e, QStringLiteral("Track 07")};
    QTest::newRow("literal star") << QStringLiteral("*[*]*") << QStringList{QStringLiteral("a*b")};
    QTest::newRow("percent is literal") << QStringLiteral("%") << QStringList{};
    QTest::newRow("noncharacter is itself") << QStringLiteral("*\uFFFF*")
                                            << QStringList{QStringLiteral("x\uFFFF")};
    QTest::newRow("replacement char is itself") << QStringLiteral("*\uFFFD*")
                                                << QStringList{QStringLiteral("x\uFFFD")};
    QTest::newRow("leading U+FEFF kept") << QStringLiteral("\uFEFF*")
                                         << QStringList{QStringLiteral("\uFEFFbom")};
}

void TestDbEngine::likeThroughSql() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    TempCatalog cat;
    addAlbums({QStringLiteral("Émile"), QStringLiteral("Track 07"), QStringLiteral("a*b"),
               QStringLiteral("x\uFFFF"), QStringLiteral("x\uFFFD"), QStringLiteral("\uFEFFbom")});
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES (NULL)"));
    QStringList got;
    for (const QStringList& row :
         Rows(QStringLiteral("SELECT Album_Name FROM Album WHERE Album_Name Like ?"), {pattern}))
        got << row[0];
    QCOMPARE(got, expected);
}

void TestDbEngine::malformedPatternFailsStatement() {
    TempCatalog cat;
    addAlbums({QStringLiteral("x")});
    try {
        Rows(QStringLiteral("SELECT * FROM Album WHERE Album_Name Like ?"), {QStringLiteral("*[ab*")});
        QFAIL("a malformed pattern was accepted");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("[ab")), qPrintable(e.message()));
        QVERIFY(!e.isCatalogFailure());
    }
}

void TestDbEngine::commitPoints() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    const char* album = "Album";
    auto insert = [] { addAlbums({QStringLiteral("x")}); };

    insert();
    QVERIFY(CatalogDb.HasPendingWrites());
    QCOMPARE(countFromOutside(cat.path, album), 0); // pending
    CatalogDb.Commit();
    QCOMPARE(countFromOutside(cat.path, album), 1);

    insert();
    MsgBox(QStringLiteral("hello")); // before the program waits for the user
    QCOMPARE(countFromOutside(cat.path, album), 2);

    insert();
    InputBox(QStringLiteral("p"), QStringLiteral("t"), QStringLiteral("d"));
    QCOMPARE(countFromOutside(cat.path, album), 3);

    insert();
    QThread::msleep(120); // older than the commit interval: the next statement commits
    Rows(QStringLiteral("SELECT * FROM Song"));
    QCOMPARE(countFromOutside(cat.path, album), 4);

    insert();
    CatalogDb.Close();
    QCOMPARE(countFromOutside(cat.path, album), 5);
}

void TestDbEngine::failingStatementKeepsEarlierRows() {
    TempCatalog cat(true); // unique album names
    addAlbums({QStringLiteral("a"), QStringLiteral("b")});
    try {
        addAlbums({QStringLiteral("a")});
        QFAIL("the duplicate was accepted");
    } catch (const DbError& e) {
        QVERIFY(!e.isCatalogFailure());
        QVERIFY2(e.statement().contains(QStringLiteral("'a'")), qPrintable(e.statement()));
    }
    addAlbums({QStringLiteral("c")});
    CatalogDb.Close();
    QCOMPARE(countFromOutside(cat.path, "Album"), 3);
}

void TestDbEngine::recordsetSurvivesCacheEviction() {
    TempCatalog cat;
    addAlbums({QStringLiteral("one"), QStringLiteral("two")});
    Recordset rs = CatalogDb.OpenRecordset(QStringLiteral("SELECT Album_Name FROM Album"));
    // Many distinct statements push the open one's neighbours out of the cache.
    for (int i = 0; i < 200; ++i)
        Rows(QStringLiteral("SELECT %1 FROM Album").arg(i));
    // The same text again while the first set is still open.
    Recordset again = CatalogDb.OpenRecordset(QStringLiteral("SELECT Album_Name FROM Album"));
    rs.MoveNext();
    QCOMPARE(rs.Fields(0).toString(), QStringLiteral("two"));
    QCOMPARE(again.Fields(0).toString(), QStringLiteral("one"));
}

void TestDbEngine::closedDatabaseRefuses() {
    Database db;
    QVERIFY(!db.IsOpen());
    QVERIFY_THROWS_EXCEPTION(DbError, db.Execute(QStringLiteral("SELECT 1")));
    db.Close(); // closing a closed database does nothing
}

// A Transaction commits what was pending before it, is left open by every
// lazy commit point (the deadline, Commit, a prompt), and when it ends
// without Commit, by a failure or by Close, none of its writes stay.
void TestDbEngine::transactionIsAllOrNothing() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    const char* album = "Album";
    addAlbums({QStringLiteral("before")});
    {
        Transaction t(CatalogDb);
        QCOMPARE(countFromOutside(cat.path, album), 1);
        addAlbums({QStringLiteral("a")});
        QThread::msleep(120);
        addAlbums({QStringLiteral("b")});
        CatalogDb.Commit();
        MsgBox(QStringLiteral("hello"));
        QCOMPARE(countFromOutside(cat.path, album), 1);
        QCOMPARE(Count(QStringLiteral("Album")), 3); // its own writes are seen at once
    } // not committed
    QCOMPARE(Count(QStringLiteral("Album")), 1);
    {
        Transaction t(CatalogDb);
        addAlbums({QStringLiteral("c"), QStringLiteral("d")});
        t.Commit();
    }
    QCOMPARE(countFromOutside(cat.path, album), 3);
    {
        Transaction t(CatalogDb);
        addAlbums({QStringLiteral("e")});
        CatalogDb.Close();
    }
    OpenCatalogFile(cat.path);
    QCOMPARE(Count(QStringLiteral("Album")), 3);
    // After the transaction, writes are committed lazily again.
    addAlbums({QStringLiteral("f")});
    QVERIFY(CatalogDb.HasPendingWrites());
    CatalogDb.Commit();
    QCOMPARE(countFromOutside(cat.path, album), 4);
}

QTEST_GUILESS_MAIN(TestDbEngine)
#include "test_dbengine.moc"
