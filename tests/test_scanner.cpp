// The folder walk: what a tree of files and folders writes, in which order,
// and which failures skip a branch and which end the scan.
#include "testsupport.h"

#include "scanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

// Builds a tree under root from entries relative to it: "a/b/" a folder,
// "a/x.mp3" an empty file, "a/l -> target" a symbolic link, "a/p|" a FIFO.
bool makeTree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const qsizetype arrow = entry.indexOf(" -> "_L1);
        const QString path = root + u'/' + (arrow < 0 ? entry : entry.left(arrow));
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        bool ok = true;
        if (arrow >= 0)
            ok = symlink(QFile::encodeName(entry.mid(arrow + 4)).constData(),
                         QFile::encodeName(path).constData()) == 0;
        else if (entry.endsWith(u'|'))
            ok = mkfifo(QFile::encodeName(path.chopped(1)).constData(), 0644) == 0;
        else if (entry.endsWith(u'/'))
            ok = QDir().mkpath(path);
        else
            ok = QFile(path).open(QIODevice::WriteOnly);
        if (!ok) {
            qWarning("cannot create %s", qPrintable(entry));
            return false;
        }
    }
    return true;
}

// Triggers that record every catalogue write, in order, by name.
bool installWriteLog() {
    const char* sql = R"(
CREATE TABLE WriteLog(Seq INTEGER PRIMARY KEY, Entry TEXT);
CREATE TRIGGER LogSong AFTER INSERT ON Song BEGIN
  INSERT INTO WriteLog(Entry) VALUES ('song ' || NEW.Artist || ' - ' || NEW.Song_Name); END;
CREATE TRIGGER LogAlbum AFTER INSERT ON Album BEGIN
  INSERT INTO WriteLog(Entry) VALUES ('album ' || NEW.Album_Name); END;
CREATE TRIGGER LogLink AFTER INSERT ON Song_With_Album BEGIN
  INSERT INTO WriteLog(Entry) VALUES ('link '
    || (SELECT Song_Name FROM Song WHERE Song_ID = NEW.Song_ID) || ' > '
    || (SELECT Album_Name FROM Album WHERE Album_ID = NEW.Album_ID)); END;
)";
    return sqlite3_exec(CatalogDb.handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every row of a query, its cells joined by "|".
QStringList rows(const QString& sql) {
    QStringList out;
    Recordset rs = CatalogDb.OpenRecordset(sql);
    while (!rs.EOF_()) {
        QStringList cells;
        for (int i = 0; i < rs.FieldCount(); ++i)
            cells << rs.Fields(i).toString();
        out << cells.join(u'|');
        rs.MoveNext();
    }
    return out;
}

QStringList writeLog() {
    return rows(u"SELECT Entry FROM WriteLog ORDER BY Seq"_s);
}

const QStringList exampleTree{u"[X] One.mp3"_s, u"Blues/[Y] Two.mp3"_s,
                              u"Blues/Live/[Z] Three.mp3"_s, u"Rock/"_s};
const QStringList exampleLog{u"song X - One"_s,      u"album Blues"_s, u"song Y - Two"_s,
                             u"link Two > Blues"_s,  u"album Live"_s,  u"song Z - Three"_s,
                             u"link Three > Live"_s, u"album Rock"_s};

} // namespace

class TestScanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { CurrentAlbum.clear(); }

    void scan_data();
    void scan();
    void exampleTreeRows();
    void importTwice_data();
    void importTwice();
    void branchFailures_data();
    void branchFailures();
    void catalogueFailureEndsScan_data();
    void catalogueFailureEndsScan();
    void unlistableTopFolder();
    void listings();
    void invalidUtf8Names();
    void deepTree();
    void longListingKeepsCommitDeadline();
};

void TestScanner::scan_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("albumAfter");

    QTest::newRow("example tree") << exampleTree << exampleLog << u"Rock"_s;
    QTest::newRow("top folder only") << QStringList{u"[A] b.mp3"_s, u"[A] a.mp3"_s, u"cover.jpg"_s}
                                     << QStringList{u"song A - a"_s, u"song A - b"_s} << QString();
    QTest::newRow("folders without songs")
        << QStringList{u"Empty/"_s, u"OnlySub/Inner/"_s, u"Texts/readme.txt"_s}
        << QStringList{u"album Empty"_s, u"album OnlySub"_s, u"album Inner"_s, u"album Texts"_s}
        << u"Texts"_s;
    QTest::newRow("hidden, system and look-alike entries")
        << QStringList{u".hidden.mp3"_s,
                       u".Hidden/[H] In.mp3"_s,
                       u"fifo.mp3|"_s,
                       u"fifolink.mp3 -> fifo.mp3"_s,
                       u"gone.mp3 -> nowhere.mp3"_s,
                       u"gonedir -> nowhere"_s,
                       u"x.mp3/[B] Inside.mp3"_s,
                       u"[A] Up.MP3"_s,
                       u"[A] Mixed.Mp3"_s,
                       u"[A] Plain.mp3x"_s,
                       u"[L] Linked.mp3 -> [A] Up.MP3"_s,
                       u"Linked -> x.mp3"_s}
        << QStringList{u"song A - Mixed"_s, u"song A - Up"_s,     u"song L - Linked"_s,
                       u"album Linked"_s,   u"song B - Inside"_s, u"link Inside > Linked"_s,
                       u"album x.mp3"_s,    u"song B - Inside"_s, u"link Inside > x.mp3"_s}
        << u"x.mp3"_s;
    // B/up and loop lead to the top folder, self to A: cycles, left out.
    // sib leads to a sibling and is scanned like any folder.
    QTest::newRow("link cycles") << QStringList{u"A/B/up -> ../.."_s, u"A/loop -> .."_s,
                                                u"A/self -> ."_s, u"A/sib -> ../C"_s,
                                                u"C/[C] Song.mp3"_s}
                                 << QStringList{u"album A"_s,         u"album B"_s,
                                                u"album sib"_s,       u"song C - Song"_s,
                                                u"link Song > sib"_s, u"album C"_s,
                                                u"song C - Song"_s,   u"link Song > C"_s}
                                 << u"C"_s;
    QTest::newRow("quotes, SQL, non-ASCII and control characters")
        << QStringList{u"[O'Brien] Don't Stop.mp3"_s, u"Rock'n'Roll/[Bjørk] Jóga.mp3"_s,
                       u"x'); DROP TABLE Song; --/[A] B.mp3"_s,
                       u"Tab\there/[New\nLine] Ctl\x01.mp3"_s}
        << QStringList{u"song O'Brien - Don't Stop"_s,
                       u"album Rock'n'Roll"_s,
                       u"song Bjørk - Jóga"_s,
                       u"link Jóga > Rock'n'Roll"_s,
                       u"album Tab\there"_s,
                       u"song New\nLine - Ctl\x01"_s,
                       u"link Ctl\x01 > Tab\there"_s,
                       u"album x'); DROP TABLE Song; --"_s,
                       u"song A - B"_s,
                       u"link B > x'); DROP TABLE Song; --"_s}
        << u"x'); DROP TABLE Song; --"_s;
}

void TestScanner::scan() {
    QFETCH(QStringList, tree);
    QFETCH(QStringList, log);
    QFETCH(QString, albumAfter);
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), tree));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());

    QCOMPARE(writeLog(), log);
    QCOMPARE(CurrentAlbum, albumAfter);
    QVERIFY(prompts.inputs.empty());
}

void TestScanner::exampleTreeRows() {
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), exampleTree));
    ScriptedPrompts prompts;

    // A trailing separator, like a root folder's, doubles the one added
    // before each name; the walk must read it as one.
    ScanFolder(u"CD 1"_s, root.path() + u'/');

    QCOMPARE(rows(u"SELECT Song_ID, Song_Name, Artist, CD_Location, File_size FROM Song "
                  "ORDER BY Song_ID"_s),
             (QStringList{u"1|One|X|CD 1|"_s, u"2|Two|Y|CD 1|"_s, u"3|Three|Z|CD 1|"_s}));
    QCOMPARE(rows(u"SELECT Album_ID, Album_Name FROM Album ORDER BY Album_ID"_s),
             (QStringList{u"1|Blues"_s, u"2|Live"_s, u"3|Rock"_s}));
    QCOMPARE(rows(u"SELECT Song_ID, Album_ID FROM Song_With_Album ORDER BY Song_ID"_s),
             (QStringList{u"2|1"_s, u"3|2"_s}));
    QCOMPARE(CurrentAlbum, u"Rock"_s);
}

void TestScanner::importTwice_data() {
    QTest::addColumn<bool>("uniqueAlbums");
    QTest::addColumn<QStringList>("secondLog");
    QTest::newRow("albums may repeat") << false << exampleLog;
    // The album rows are refused and skipped; the songs are linked to the
    // albums of the first import.
    QTest::newRow("unique album names")
        << true
        << QStringList{u"song X - One"_s, u"song Y - Two"_s, u"link Two > Blues"_s,
                       u"song Z - Three"_s, u"link Three > Live"_s};
}

void TestScanner::importTwice() {
    QFETCH(bool, uniqueAlbums);
    QFETCH(QStringList, secondLog);
    TempCatalog catalog(uniqueAlbums);
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), exampleTree));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());
    CurrentAlbum.clear();
    ScanFolder(u"CD"_s, root.path());

    QCOMPARE(writeLog(), exampleLog + secondLog);
    QCOMPARE(CurrentAlbum, u"Rock"_s);
}

void TestScanner::branchFailures_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("answer");  // to the fix-up prompt; empty is Cancel
    QTest::addColumn<QString>("removed"); // folder removed when the prompt shows
    QTest::addColumn<bool>("reachesCaller");
    QTest::addColumn<QStringList>("log");

    const QStringList branch{u"A/[A] One.mp3"_s, u"A/bad.mp3"_s, u"A/Zz[A] Later.mp3"_s,
                             u"A/Sub/[S] Skipped.mp3"_s, u"B/[B] Next.mp3"_s};
    QTest::newRow("cancelled prompt below the top")
        << branch << QString() << QString() << false
        << QStringList{u"album A"_s, u"song A - One"_s,  u"link One > A"_s,
                       u"album B"_s, u"song B - Next"_s, u"link Next > B"_s};
    QTest::newRow("cancelled prompt in the top")
        << QStringList{u"[A] One.mp3"_s, u"bad.mp3"_s, u"Zz[A] Later.mp3"_s,
                       u"Sub/[S] Skipped.mp3"_s}
        << QString() << QString() << true << QStringList{u"song A - One"_s};
    QTest::newRow("folder below the top gone before its scan")
        << QStringList{u"A/bad.mp3"_s, u"A/Gone/[G] Lost.mp3"_s, u"A/Kept/[K] Here.mp3"_s,
                       u"B/[B] Next.mp3"_s}
        << u"[Q] Fixed.mp3"_s << u"A/Gone"_s << false
        << QStringList{u"album A"_s,          u"song Q - Fixed"_s, u"link Fixed > A"_s,
                       u"album Gone"_s,       u"album Kept"_s,     u"song K - Here"_s,
                       u"link Here > Kept"_s, u"album B"_s,        u"song B - Next"_s,
                       u"link Next > B"_s};
}

void TestScanner::branchFailures() {
    QFETCH(QStringList, tree);
    QFETCH(QString, answer);
    QFETCH(QString, removed);
    QFETCH(bool, reachesCaller);
    QFETCH(QStringList, log);
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), tree));
    ActingPrompts prompts;
    prompts.answers.push_back(answer);
    if (!removed.isEmpty())
        prompts.action = [&] { QDir(root.filePath(removed)).removeRecursively(); };

    bool failed = false;
    try {
        ScanFolder(u"CD"_s, root.path());
    } catch (const Error&) {
        failed = true;
    }

    QCOMPARE(failed, reachesCaller);
    QCOMPARE(writeLog(), log);
    QCOMPARE(prompts.inputs.size(), size_t(1));
    QCOMPARE(prompts.inputs.front().defaultAnswer, u"bad.mp3"_s);
}

void TestScanner::catalogueFailureEndsScan_data() {
    QTest::addColumn<QString>("answer");
    // The file is recorded after all, but the catalogue refuses the row.
    QTest::newRow("song row in a branch") << u"[Q] Fixed.mp3"_s;
    // The branch is given up, then the next album row is refused.
    QTest::newRow("album row after a branch") << QString();
}

void TestScanner::catalogueFailureEndsScan() {
    QFETCH(QString, answer);
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), {u"A/bad.mp3"_s, u"B/bad.mp3"_s}));
    ActingPrompts prompts;
    prompts.answers = {answer, answer};
    prompts.action = [] {
        QCOMPARE(
            sqlite3_exec(CatalogDb.handle(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr),
            SQLITE_OK);
    };

    try {
        ScanFolder(u"CD"_s, root.path());
        QFAIL("the scan ended as a success");
    } catch (const DbError& e) {
        QVERIFY2(e.isCatalogFailure(), qPrintable(e.message()));
    }

    QCOMPARE(prompts.inputs.size(), size_t(1)); // B was never entered
    QCOMPARE(writeLog(), QStringList{u"album A"_s});
}

void TestScanner::unlistableTopFolder() {
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(makeTree(root.path(), {u"file.mp3"_s}));
    const QString missing = root.filePath(u"missing"_s);
    const auto reason = [](int e) { return QString::fromLocal8Bit(std::strerror(e)); };

    struct Case {
        QString folder, shown, reason;
    };
    const Case cases[] = {
        {root.path() + u"//missing"_s, missing, reason(ENOENT)},
        {root.filePath(u"file.mp3"_s), root.filePath(u"file.mp3"_s), reason(ENOTDIR)},
    };
    for (const Case& c : cases) {
        const QString expected =
            u"Cannot list the folder \"%1\": %2"_s.arg(QDir::toNativeSeparators(c.shown), c.reason);
        for (const auto& call :
             std::initializer_list<std::function<void()>>{[&] { ScanFolder(u"CD"_s, c.folder); },
                                                          [&] {
                                                              QStringList l;
                                                              GetFiles(c.folder, u"*.mp3"_s, l);
                                                          },
                                                          [&] {
                                                              QStringList l;
                                                              GetSubFolders(c.folder, l);
                                                          }}) {
            try {
                call();
                QFAIL("no failure");
            } catch (const Error& e) {
                QCOMPARE(e.message(), expected);
            }
        }
    }
    QVERIFY(writeLog().isEmpty());
}

void TestScanner::listings() {
    QTemporaryDir root;
    QVERIFY(
        makeTree(root.path(), {u"b.mp3"_s, u"a.mp3"_s, u"A.mp3"_s, u"C.MP3"_s, u"notes.TXT"_s,
                               u"Zdir/"_s, u"adir/"_s, u"Bdir -> adir"_s, u"link.mp3 -> b.mp3"_s}));

    QStringList files{u"kept"_s};
    QCOMPARE(
        GetFiles(root.path(), u"*.mp3"_s, files),
        (QStringList{u"kept"_s, u"A.mp3"_s, u"a.mp3"_s, u"b.mp3"_s, u"C.MP3"_s, u"link.mp3"_s}));
    QStringList texts;
    QCOMPARE(GetFiles(root.path(), u"*.txt"_s, texts), QStringList{u"notes.TXT"_s});
    QStringList folders;
    QCOMPARE(GetSubFolders(root.path(), folders), (QStringList{u"adir"_s, u"Bdir"_s, u"Zdir"_s}));
}

void TestScanner::invalidUtf8Names() {
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    // Created and removed by their bytes: decoded names do not lead back.
    const QByteArray folder = QFile::encodeName(root.path()) + "/Bad\xff";
    const QByteArray inner = folder + "/In\xfe";
    const QByteArray files[] = {folder + "/[A] Ok.mp3", inner + "/[B] Caf\xe9.mp3"};
    const auto cleanup = qScopeGuard([&] {
        for (const QByteArray& f : files)
            unlink(f.constData());
        rmdir(inner.constData());
        rmdir(folder.constData());
    });
    QVERIFY(mkdir(folder.constData(), 0755) == 0);
    QVERIFY(mkdir(inner.constData(), 0755) == 0);
    for (const QByteArray& f : files) {
        const int fd = open(f.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        close(fd);
    }
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());

    const QString bad = QFile::decodeName("Bad\xff");
    const QString in = QFile::decodeName("In\xfe");
    const QString cafe = QFile::decodeName("Caf\xe9");
    QCOMPARE(writeLog(), (QStringList{u"album "_s + bad, u"song A - Ok"_s, u"link Ok > "_s + bad,
                                      u"album "_s + in, u"song B - "_s + cafe,
                                      u"link "_s + cafe + u" > "_s + in}));
}

// Runs on a thread with a small stack, so a walk whose frames grow with the
// depth fails here rather than on a user's deep tree.
void TestScanner::deepTree() {
    constexpr int depth = 200;
    TempCatalog catalog;
    QTemporaryDir root;
    QString path = root.path();
    for (int i = 1; i <= depth; ++i) {
        path += u"/d%1"_s.arg(i);
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QFile(path + u"/[A] Song %1.mp3"_s.arg(i)).open(QIODevice::WriteOnly));
    }
    ScriptedPrompts prompts;

    QString failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            ScanFolder(u"CD"_s, root.path());
        } catch (const Error& e) {
            failure = e.message();
        }
    }));
    worker->setStackSize(1024 * 1024);
    worker->start();
    QVERIFY(worker->wait());

    QCOMPARE(failure, QString());
    // Level i gives album i and song i, linked to each other.
    QCOMPARE(rows(u"SELECT COUNT(*) FROM Album JOIN Song ON Song_ID = Album_ID "
                  "JOIN Song_With_Album USING (Song_ID, Album_ID) "
                  "WHERE Album_Name = 'd' || Album_ID AND Song_Name = 'Song ' || Song_ID"_s),
             QStringList{u"200"_s});
    QCOMPARE(rows(u"SELECT COUNT(*) FROM Song_With_Album"_s), QStringList{u"200"_s});
    QCOMPARE(CurrentAlbum, u"d200"_s);
}

// A long folder listing after a folder of songs: the songs are committed
// within the deadline (plus a few hundred entries' time), not only after the
// listing ends.
void TestScanner::longListingKeepsCommitDeadline() {
    TempCatalog cat;
    QTemporaryDir tree;
    QStringList entries;
    for (int i = 0; i < 50; ++i)
        entries << u"[A] Song %1.mp3"_s.arg(i);
    for (int i = 0; i < 4000; ++i)
        entries << u"Long/entry %1.txt"_s.arg(i);
    QVERIFY(makeTree(tree.path(), entries));

    // When each stretch of writes began, and how long it stayed uncommitted.
    static QElapsedTimer clock;
    static qint64 pendingSince, longestPending;
    pendingSince = -1;
    longestPending = 0;
    clock.start();
    sqlite3_update_hook(
        CatalogDb.handle(),
        [](void*, int, const char*, const char*, sqlite3_int64) {
            if (pendingSince < 0)
                pendingSince = clock.elapsed();
        },
        nullptr);
    sqlite3_commit_hook(
        CatalogDb.handle(),
        [](void*) {
            if (pendingSince >= 0)
                longestPending = std::max(longestPending, clock.elapsed() - pendingSince);
            pendingSince = -1;
            return 0;
        },
        nullptr);
    ListingEntryHook = [] { QThread::usleep(100); };
    const auto restore = qScopeGuard([] { ListingEntryHook = nullptr; });
    ScanFolder(u"CD"_s, tree.path());
    const qint64 took = clock.elapsed();
    CatalogDb.Close();
    QVERIFY2(took >= 400, "the listing was not slow enough to tell");
    QVERIFY2(longestPending < 200,
             qPrintable(u"writes stayed uncommitted for %1 ms of a %2 ms scan"_s.arg(longestPending)
                            .arg(took)));
}

QTEST_GUILESS_MAIN(TestScanner)
#include "test_scanner.moc"
