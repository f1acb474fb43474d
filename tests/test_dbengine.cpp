// The engine layer: opening, statements, result sets, the LIKE syntax through
// SQL, and when writes become visible to other programs.
#include "testsupport.h"
#include "utf8.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A second program's view of the file alone: a copy of it, without anything
// that lies beside it, as a backup or a friend would get it.
int countFromOutside(const QString& path, const char* table) {
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("copy.mdb"));
    if (!QFile::copy(path, copy))
        return -2;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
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

// A pragma's value on CatalogDb's connection.
QString pragma(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(CatalogDb.handle(), sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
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
    void misuse_data();
    void misuse();
    void commentAfterStatementIsNotSecond();
    void emptyRecordset();
    void walkingRecordset();
    void storedBytes_data();
    void storedBytes();
    void textFromRowToRow_data();
    void textFromRowToRow();
    void likeThroughSql_data();
    void likeThroughSql();
    void malformedPatternFailsStatement();
    void commitPoints();
    void nothingBesideTheFile();
    void killedWriterLeavesNoHotJournal_data();
    void killedWriterLeavesNoHotJournal();
    void fullCacheCommitsEarly();
    void earlierWalFormatConverted();
    void insertRowRefusesMissingRow();
    void failingStatementKeepsEarlierRows();
    void recordsetSurvivesCacheEviction();
    void closedDatabaseRefuses();
    void transactionIsAllOrNothing();
    void windows1252Names_data();
    void windows1252Names();
    void snapshotHoldsOneState();
    void tasksRunConcurrently();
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

// A file another program holds locked past the engine's busy timeout fails
// to open, after waiting as long as the timeout set; once the lock is gone
// it opens, and every connection waits as long as the engine was told.
void TestDbEngine::openLockedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    // Another program holds an exclusive lock on a rollback-journal file.
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &other);
    auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    sqlite3_exec(other, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);", nullptr,
                 nullptr, nullptr);
    auto busyTimeout = [](Database& db) {
        return db.OpenRecordset(u"PRAGMA busy_timeout"_s).Fields(0).toInt();
    };
    {
        const ScopedBusyTimeout shorter(std::chrono::seconds(1));
        try {
            DBEngine::OpenDatabase(path);
            QFAIL("the open succeeded");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("locked")), qPrintable(e.message()));
            QVERIFY(e.isCatalogFailure());
        }
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        Database db = DBEngine::OpenDatabase(path);
        QCOMPARE(busyTimeout(db), 1000);
    }
    Database db = DBEngine::OpenDatabase(path);
    QCOMPARE(busyTimeout(db), int(DBEngine::DefaultBusyTimeout.count()));
}

void TestDbEngine::statementsAsWritten_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::newRow("doubled quote")
        << QStringLiteral("SELECT * FROM Album WHERE Album_Name = 'Don''t Stop'") << 1;
    QTest::newRow("nested parentheses and ;")
        << QStringLiteral("SELECT * From Album WHERE (((Album.Album_ID)=1));") << 1;
    QTest::newRow("capital table name")
        << QStringLiteral("SELECT * From ALBUM WHERE (((Album.Album_ID)=2))") << 1;
    QTest::newRow("inner join on")
        << QStringLiteral(
               "SELECT Song.Song_Name, Album.Album_Name FROM Album INNER JOIN (Song INNER JOIN "
               "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON Album.Album_ID = "
               "Song_With_Album.Album_ID WHERE (((Album.Album_Name) Like '*Stop*'));")
        << 1;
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
    CatalogDb.Execute(
        QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (1, 1);"));
    QCOMPARE(int(Rows(sql).size()), rows);
    QCOMPARE(Rows(QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID = 1"))[0][0],
             QStringLiteral("Don't Stop"));
}

void TestDbEngine::misuse_data() {
    QTest::addColumn<bool>("recordset"); // OpenRecordset, else Execute
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<int>("code"); // primary result code
    QTest::addColumn<QString>("message");
    const QString insert = QStringLiteral("INSERT INTO Album (Album_Name) VALUES (?)");
    const QString takes = QStringLiteral("The statement takes ");
    const QString one = QStringLiteral("Only one statement may be run at a time.");
    const QString empty = QStringLiteral("The statement is empty.");
    const QString query = QStringLiteral("A result set can only be opened on a query.");
    QTest::newRow("too few values") << false << insert << QVariantList{} << SQLITE_RANGE << takes;
    QTest::newRow("too many values")
        << false << insert << QVariantList{u"a"_s, u"b"_s} << SQLITE_RANGE << takes;
    QTest::newRow("a value for no placeholder")
        << false << u"INSERT INTO Album (Album_Name) VALUES ('a')"_s << QVariantList{u"b"_s}
        << SQLITE_RANGE << takes;
    QTest::newRow("too few values for a query") << true << u"SELECT * FROM Song WHERE Song_ID = ?"_s
                                                << QVariantList{} << SQLITE_RANGE << takes;
    QTest::newRow("result set on an insert")
        << true << u"INSERT INTO Album (Album_Name) VALUES ('a')"_s << QVariantList{}
        << SQLITE_MISUSE << query;
    QTest::newRow("result set on an insert with values")
        << true << insert << QVariantList{u"a"_s} << SQLITE_MISUSE << query;
    QTest::newRow("result set on a delete")
        << true << u"DELETE FROM Song"_s << QVariantList{} << SQLITE_MISUSE << query;
    QTest::newRow("empty") << false << QString() << QVariantList{} << SQLITE_MISUSE << empty;
    QTest::newRow("blanks and a comment")
        << false << u"  -- nothing\n"_s << QVariantList{} << SQLITE_MISUSE << empty;
    QTest::newRow("empty result set") << true << u";"_s << QVariantList{} << SQLITE_MISUSE << empty;
    QTest::newRow("insert, then drop")
        << false << u"INSERT INTO Album (Album_Name) VALUES ('a'); DROP TABLE Song"_s
        << QVariantList{} << SQLITE_MISUSE << one;
    QTest::newRow("two inserts")
        << false
        << u"INSERT INTO Album (Album_Name) VALUES ('a'); INSERT INTO Album (Album_Name) "
           u"VALUES ('b')"_s
        << QVariantList{} << SQLITE_MISUSE << one;
    QTest::newRow("insert with a value, then delete")
        << false << insert + u"; DELETE FROM Song"_s << QVariantList{u"a"_s} << SQLITE_MISUSE
        << one;
    QTest::newRow("two queries") << true << u"SELECT 1; SELECT 2"_s << QVariantList{}
                                 << SQLITE_MISUSE << one;
    QTest::newRow("unknown table")
        << false << u"INSERT INTO Albums (Album_Name) VALUES (?)"_s << QVariantList{u"a"_s}
        << SQLITE_ERROR << u"no such table: Albums"_s;
}

// A statement the engine cannot run as asked fails with a DbError that says
// why and names the statement, before anything runs, and leaves the engine
// as usable as before.
void TestDbEngine::misuse() {
    QFETCH(bool, recordset);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(int, code);
    QFETCH(QString, message);
    TempCatalog cat;
    CatalogDb.Execute(u"INSERT INTO Song (Song_Name) VALUES ('kept')"_s);
    CatalogDb.Commit();
    // Twice: a statement kept prepared must be given back after a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (recordset)
                CatalogDb.OpenRecordset(sql, params);
            else
                CatalogDb.Execute(sql, params);
            QFAIL("the statement was run");
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
            QCOMPARE(e.primaryCode(), code);
            QCOMPARE(e.statement(), sql);
            QVERIFY(!e.isCatalogFailure());
        }
    }
    QCOMPARE(Count(u"Album"_s), 0); // nothing ran
    QCOMPARE(Count(u"Song"_s), 1);
    QVERIFY(!CatalogDb.HasPendingWrites());
    // The same text used rightly now runs.
    const QString insert = u"INSERT INTO Album (Album_Name) VALUES (?)"_s;
    CatalogDb.Execute(insert, {u"x"_s});
    CatalogDb.Execute(insert, {u"y"_s});
    QCOMPARE(Count(u"Album"_s), 2);
}

void TestDbEngine::commentAfterStatementIsNotSecond() {
    TempCatalog cat;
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

void TestDbEngine::textFromRowToRow_data() {
    // The values of one column on successive rows; bytes are stored as text
    // as they are, valid UTF-8 or not.
    QTest::addColumn<QVariantList>("values");
    const QVariant null;
    QTest::newRow("a text repeated") << QVariantList{u"Noël"_s, u"Noël"_s, u"Noël"_s};
    QTest::newRow("the same length, other bytes")
        << QVariantList{u"abcde"_s, u"abcdf"_s, u"Noël"_s, u"abcde"_s};
    QTest::newRow("one the start of the other") << QVariantList{u"ab"_s, u"abc"_s, u"ab"_s};
    QTest::newRow("empty, null and a number")
        << QVariantList{u""_s, null, u""_s, 7, u"7"_s, null, null, u""_s};
    QTest::newRow("invalid UTF-8") << QVariantList{QByteArray("\xff\x41"), QByteArray("\xff\x41"),
                                                   u"\u00ffA"_s, QByteArray("\xc3\xbf\x41")};
}

void TestDbEngine::storedBytes_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("leading U+FEFF kept") << QByteArray("\xef\xbb\xbfx") << u"\uFEFFx"_s;
    QTest::newRow("invalid byte inside") << QByteArray("a\xff"
                                                       "b")
                                         << u"a\uFFFDb"_s;
    // Not held back as the start of a sequence still to come.
    QTest::newRow("invalid byte at the end") << QByteArray("Caf\xe9") << u"Caf\uFFFD"_s;
    QTest::newRow("sequence cut short at the end") << QByteArray("ab\xe2") << u"ab\uFFFD"_s;
}

// Stored bytes read back as text: every byte accounted for.
void TestDbEngine::storedBytes() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    TempCatalog cat;
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES (CAST(? AS TEXT))"_s, {stored});
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT Album_Name FROM Album"_s);
    QCOMPARE(rs.Fields(0).toString(), text);
    QCOMPARE(rs.Text(0), text);
}

void TestDbEngine::textFromRowToRow() {
    // Each row's text as its own value reads, however the rows before it
    // read: a text equal to the one before is not decoded again.
    QFETCH(QVariantList, values);
    TempCatalog cat;
    for (const QVariant& v : values)
        CatalogDb.Execute(v.typeId() == QMetaType::QByteArray
                              ? u"INSERT INTO Album (Album_Name) VALUES (CAST(? AS TEXT))"_s
                              : u"INSERT INTO Album (Album_Name) VALUES (?)"_s,
                          {v});
    Recordset rs =
        CatalogDb.OpenRecordset(u"SELECT Album_ID, Album_Name FROM Album ORDER BY Album_ID"_s);
    for (qsizetype row = 0; row < values.size(); ++row, rs.MoveNext()) {
        QVERIFY(!rs.EOF_());
        const QString expected = rs.Fields(1).toString();
        const QString text = rs.Text(1);
        QCOMPARE(text, expected);
        QCOMPARE(text.isNull(), expected.isNull());
        QCOMPARE(rs.Text(1), expected); // read twice on one row
    }
    QVERIFY(rs.EOF_());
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
    QTest::newRow("noncharacter is itself")
        << QStringLiteral("*\uFFFF*") << QStringList{QStringLiteral("x\uFFFF")};
    QTest::newRow("replacement char is itself")
        << QStringLiteral("*\uFFFD*") << QStringList{QStringLiteral("x\uFFFD")};
    QTest::newRow("leading U+FEFF kept")
        << QStringLiteral("\uFEFF*") << QStringList{QStringLiteral("\uFEFFbom")};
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
        Rows(QStringLiteral("SELECT * FROM Album WHERE Album_Name Like ?"),
             {QStringLiteral("*[ab*")});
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

// After every commit the file alone holds everything: no log, shared index
// or journal is left beside it, during the session or after it.
void TestDbEngine::nothingBesideTheFile() {
    TempCatalog cat;
    auto beside = [&] {
        QStringList names = QDir(cat.dir.path()).entryList(QDir::Files);
        names.removeOne(QStringLiteral("mpeg3.mdb"));
        return names;
    };
    for (int i = 0; i < 3; ++i) {
        addAlbums({QStringLiteral("x")});
        CatalogDb.Commit();
        QCOMPARE(beside(), QStringList());
        QCOMPARE(countFromOutside(cat.path, "Album"), i + 1);
    }
    QCOMPARE(pragma("PRAGMA journal_mode"), QStringLiteral("delete"));
    QCOMPARE(pragma("PRAGMA synchronous"), QStringLiteral("3")); // EXTRA
    CatalogDb.Close();
    QCOMPARE(beside(), QStringList());
}

void TestDbEngine::killedWriterLeavesNoHotJournal_data() {
    QTest::addColumn<int>("cacheKiB"); // 0: as the engine sets it
    QTest::newRow("the engine's cache") << 0;
    // Far fewer pages than a transaction changes: the cache fills up.
    QTest::newRow("small cache") << 256;
}

// A writer killed at any moment outside a commit leaves the file as it was
// at its last commit and a journal that is not hot (absent, or its first
// bytes zero), so nothing is ever replayed onto a file that later takes the
// catalogue's name: a friend's catalogue copied over it opens as it is.
void TestDbEngine::killedWriterLeavesNoHotJournal() {
    QFETCH(int, cacheKiB);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    const QString friends = dir.filePath(QStringLiteral("friend.mdb"));
    CreateCatalogFile(friends, false);
    CatalogDb.Close();
    OpenCatalogFile(friends);
    addAlbums({QStringLiteral("Friend's album")});
    CatalogDb.Execute(QStringLiteral("CREATE TABLE Notes(x)"));
    CatalogDb.Close();

    // Set by the child: 1 from the start of a commit until its next write.
    auto* committing = static_cast<std::atomic<int>*>(mmap(nullptr, sizeof(std::atomic<int>),
                                                           PROT_READ | PROT_WRITE,
                                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    QVERIFY(committing != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { munmap(committing, sizeof(std::atomic<int>)); });
    QRandomGenerator random(11);
    int checked = 0;
    for (int round = 0; round < 150 && checked < 12; ++round) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        CreateCatalogFile(path, false);
        // Opened once here, so that the child's open (whose commits the
        // hooks below do not see) finds the search indexes made.
        OpenCatalogFile(path);
        CatalogDb.Close();
        committing->store(0);
        const pid_t child = fork();
        if (child == 0) {
            OpenCatalogFile(path);
            if (cacheKiB > 0)
                sqlite3_exec(
                    CatalogDb.handle(),
                    QByteArray("PRAGMA cache_size=-" + QByteArray::number(cacheKiB)).constData(),
                    nullptr, nullptr, nullptr);
            sqlite3_commit_hook(
                CatalogDb.handle(),
                [](void* flag) {
                    static_cast<std::atomic<int>*>(flag)->store(1);
                    return 0;
                },
                committing);
            sqlite3_update_hook(
                CatalogDb.handle(),
                [](void* flag, int, const char*, const char*, sqlite3_int64) {
                    static_cast<std::atomic<int>*>(flag)->store(0);
                },
                committing);
            // Rows of scattered index pages and overflow pages, forever.
            for (qint64 i = 0;; ++i)
                CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES (?)"),
                                  {QString::number(i * 7919 % 100003) + QString(3000, u'x')});
        }
        // The child is stopped where it is and looked at; inside a commit,
        // it goes on a little and is stopped again. A fast build with a
        // small cache spends most of its time committing.
        QThread::usleep(random.bounded(20000, 400000));
        int status = 0;
        auto stop = [&] {
            ::kill(child, SIGSTOP);
            waitpid(child, &status, WUNTRACED);
            return committing->load() != 0;
        };
        bool inCommit = stop();
        for (int again = 0; inCommit && again < 20; ++again) {
            ::kill(child, SIGCONT);
            QThread::usleep(random.bounded(1000, 20000));
            inCommit = stop();
        }
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        if (inCommit)
            continue; // a kill inside a commit may leave it for the next open to undo
        ++checked;
        QFile journal(path + QStringLiteral("-journal"));
        if (journal.open(QIODevice::ReadOnly)) {
            const QByteArray head = journal.read(8);
            QVERIFY2(head.isEmpty() || head == QByteArray(8, '\0'),
                     qPrintable(QStringLiteral("hot journal after kill %1").arg(round)));
        }
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));

        QFile::remove(path);
        QVERIFY(QFile::copy(friends, path));
        OpenCatalogFile(path);
        QCOMPARE(Rows(QStringLiteral("SELECT Album_Name FROM Album")),
                 std::vector<QStringList>{{QStringLiteral("Friend's album")}});
        QCOMPARE(Count(QStringLiteral("Notes")), 0);
        QCOMPARE(Rows(QStringLiteral("PRAGMA integrity_check")),
                 std::vector<QStringList>{{QStringLiteral("ok")}});
        CatalogDb.Close();
    }
    QVERIFY2(checked >= 12, "too few kills fell outside a commit");
}

// Changed pages are never written to the file before the commit; a
// transaction that fills the page cache is committed at once instead of
// growing memory, while a cache full of pages only read commits nothing.
void TestDbEngine::fullCacheCommitsEarly() {
    TempCatalog cat;
    for (int i = 0; i < 200; ++i)
        addAlbums({QString(4000, QChar(u'a' + i % 26))});
    CatalogDb.Commit();
    QCOMPARE(sqlite3_exec(CatalogDb.handle(), "PRAGMA cache_size=-256", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QCOMPARE(Rows(QStringLiteral("SELECT COUNT(*) FROM Album WHERE length(Album_Name) = 4000")),
             std::vector<QStringList>{{QStringLiteral("200")}}); // the cache is full, all clean
    addAlbums({QStringLiteral("small")});
    QVERIFY(CatalogDb.HasPendingWrites());
    // One statement changing far more than the cache holds.
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES (zeroblob(2000000))"));
    QVERIFY(!CatalogDb.HasPendingWrites());
    QCOMPARE(countFromOutside(cat.path, "Album"), 202);
}

// A catalogue an earlier version left in write-ahead-log mode becomes one
// file again when opened where it can be written. While another program has
// it open that way it still reads, and a write says why it cannot go ahead.
void TestDbEngine::earlierWalFormatConverted() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    CreateCatalogFile(path, false);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other,
                          "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                          "INSERT INTO Album (Album_Name) VALUES ('in the log');",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    CatalogDb.Close();
    OpenCatalogFile(path);
    QCOMPARE(Count(QStringLiteral("Album")), 1);
    try {
        addAlbums({QStringLiteral("new")});
        QFAIL("wrote while another program kept the log");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("write-ahead-log format")) &&
                     e.message().contains(QStringLiteral("Close the other program")) &&
                     e.message().contains(QDir::toNativeSeparators(path)),
                 qPrintable(e.message()));
        QVERIFY(e.isCatalogFailure());
    }
    sqlite3_close(other);
    addAlbums({QStringLiteral("new")});
    CatalogDb.Close();
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    QCOMPARE(countFromOutside(path, "Album"), 2);

    // Left in that mode, then opened alone: converted at once.
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    OpenCatalogFile(path);
    QCOMPARE(pragma("PRAGMA journal_mode"), QStringLiteral("delete"));
    CatalogDb.Close();
}

// A statement that wrote no row, or passed off an older row's id, fails as
// a failure of the catalogue instead of linking to the wrong song.
void TestDbEngine::insertRowRefusesMissingRow() {
    TempCatalog cat;
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('one')"));
    QCOMPARE(CatalogDb.InsertRow(QStringLiteral("INSERT INTO Song (Song_Name) VALUES ('a')")), 1);
    CatalogDb.Close();
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(cat.path).constData(), &other);
    QCOMPARE(sqlite3_exec(other,
                          "CREATE TRIGGER skip BEFORE INSERT ON Song WHEN new.Song_Name = 'b' "
                          "BEGIN SELECT RAISE(IGNORE); END;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    // The engine alone, without the catalogue's checks at open.
    Database db = DBEngine::OpenDatabase(cat.path);
    try {
        db.InsertRow(QStringLiteral("INSERT INTO Song (Song_Name) VALUES ('b')"));
        QFAIL("an ignored row passed for a new one");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("0 rows were written")),
                 qPrintable(e.message()));
        QVERIFY(e.isCatalogFailure());
    }
    QCOMPARE(db.InsertRow(QStringLiteral("INSERT INTO Song (Song_Name) VALUES ('c')")), 2);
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
    // Statements with bound values are the ones kept prepared: the first
    // use keeps it, the set opened next takes it from the cache.
    const QString query = QStringLiteral("SELECT Album_Name FROM Album WHERE Album_ID >= ?");
    QCOMPARE(Rows(query, {1}).size(), size_t(2));
    Recordset rs = CatalogDb.OpenRecordset(query, {1});
    // Many distinct statements fill the cache over and over; each time it
    // is full, the statements not in use are dropped, never the open set's.
    for (int i = 0; i < 200; ++i)
        Rows(QStringLiteral("SELECT %1 FROM Album WHERE Album_ID = ?").arg(i), {1});
    // The same text again while the first set is still open.
    Recordset again = CatalogDb.OpenRecordset(query, {2});
    rs.MoveNext();
    QCOMPARE(rs.Fields(0).toString(), QStringLiteral("two"));
    QCOMPARE(again.Fields(0).toString(), QStringLiteral("two"));
    rs.Close();
    again.Close();
    // The kept statement serves the next use with its new value.
    QCOMPARE(Rows(query, {1}).size(), size_t(2));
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
        // Its own writes are seen at once.
        QCOMPARE(Count(QStringLiteral("Album")), 3);
    }
    // Ended without Commit.
    QCOMPARE(Count(QStringLiteral("Album")), 1);
    {
        Transaction t(CatalogDb);
        addAlbums({QStringLiteral("c"), QStringLiteral("d")});
        t.Commit();
    }
    QCOMPARE(countFromOutside(cat.path, album), 3);
    {
        // Not even a transaction that outgrows the page cache is committed
        // early.
        Transaction t(CatalogDb);
        QCOMPARE(
            sqlite3_exec(CatalogDb.handle(), "PRAGMA cache_size=-256", nullptr, nullptr, nullptr),
            SQLITE_OK);
        CatalogDb.Execute(
            QStringLiteral("INSERT INTO Album (Album_Name) VALUES (zeroblob(2000000))"));
        addAlbums({QStringLiteral("e")});
        QCOMPARE(countFromOutside(cat.path, album), 3);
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

// Every byte as a name, alone and between ASCII letters: bytes that are not
// UTF-8 read as the character Windows-1252 gives them (its five undefined
// bytes as the C1 controls of the same value), each byte a different
// character, and the text leads back to the same bytes.
void TestDbEngine::windows1252Names_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QChar>("expected");
    // 0x80 to 0x9F as the code page (WHATWG's index) has them; every other
    // byte is the character of the same value.
    const char16_t c1[] = u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160"
                          u"\u2039\u0152\u008D\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022"
                          u"\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";
    QSet<QChar> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const QChar expected = byte >= 0x80 && byte < 0xA0 ? QChar(c1[byte - 0x80]) : QChar(byte);
        QVERIFY(!seen.contains(expected));
        seen.insert(expected);
        QTest::addRow("0x%02X", byte) << byte << expected;
    }
}

void TestDbEngine::windows1252Names() {
    QFETCH(int, byte);
    QFETCH(QChar, expected);
    for (const QByteArray& name :
         {QByteArray(1, char(byte)), "a" + QByteArray(1, char(byte)) + "b"}) {
        const FileName decoded = FromFileSystemName(name);
        const QString text = name.size() == 1 ? QString(expected) : u"a"_s + expected + u"b"_s;
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.windows1252, byte >= 0x80);
        QCOMPARE(ToWindows1252(decoded.text), std::optional<QByteArray>(name));
    }
}

QTEST_GUILESS_MAIN(TestDbEngine)
// While a snapshot holds its read, another program cannot commit, so every
// connection reads one state; once it ends, the commit goes through.
void TestDbEngine::snapshotHoldsOneState() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    DBEngine::CreateDatabase(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    Database db = DBEngine::OpenDatabase(path, DBEngine::Access::ReadOnly);
    sqlite3* other = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &other);
    auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    {
        const ReadSnapshot snapshot(db);
        QCOMPARE(sqlite3_exec(other, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr),
                 SQLITE_BUSY);
        Database second = DBEngine::OpenDatabase(path, DBEngine::Access::ReadOnly);
        QCOMPARE(second.OpenRecordset(u"SELECT count(*) FROM t"_s).Fields(0).toInt(), 1);
    }
    QCOMPARE(sqlite3_exec(other, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(db.OpenRecordset(u"SELECT count(*) FROM t"_s).Fields(0).toInt(), 2);
}

// Tasks on the pool, each on a connection of its own: every task runs once,
// each failure comes back in its task's place, a failure of the work done
// meanwhile is thrown once the tasks have ended, and the statement tick runs
// on the calling thread only, while it waits.
void TestDbEngine::tasksRunConcurrently() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    DBEngine::CreateDatabase(path, "CREATE TABLE t(x);");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> ticks{0}, ticksElsewhere{0};
    const auto previous = DBEngine::SetStatementTick(
        [&] { ++(std::this_thread::get_id() == caller ? ticks : ticksElsewhere); });
    auto restore = qScopeGuard([&] { DBEngine::SetStatementTick(previous); });
    constexpr int Tasks = 12;
    std::vector<std::atomic<int>> runs(Tasks);
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < Tasks; ++i)
        tasks.push_back([&, i] {
            ++runs[i];
            Database own = DBEngine::OpenDatabase(path, DBEngine::Access::ReadOnly);
            // Long enough for several ticks.
            own.OpenRecordset(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              u"WHERE i < 400000) SELECT count(*) FROM n"_s);
            if (i % 5 == 1)
                own.Execute(u"INSERT INTO missing VALUES (1)"_s);
        });
    const auto failures = DBEngine::RunConcurrently(tasks);
    QCOMPARE(failures.size(), size_t(Tasks));
    for (int i = 0; i < Tasks; ++i) {
        QCOMPARE(runs[i].load(), 1);
        QCOMPARE(bool(failures[i]), i % 5 == 1);
    }
    QVERIFY(ticks > 0);
    QCOMPARE(ticksElsewhere.load(), 0);
    try {
        DBEngine::RunConcurrently(tasks, [] { throw Error(u"meanwhile"_s); });
        QFAIL("nothing was thrown");
    } catch (const Error& e) {
        QCOMPARE(e.message(), u"meanwhile"_s);
    }
    for (int i = 0; i < Tasks; ++i)
        QCOMPARE(runs[i].load(), 2);
}

#include "test_dbengine.moc"
