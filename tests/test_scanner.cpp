// The folder walk: what a tree of files and folders writes, in which order,
// and which failures skip a branch and which end the scan.
#include "testsupport.h"

#include "nameordercases.h"
#include "scanner.h"
#include "scansupport.h"
#include "tagreader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(plinkard::OddNames)

namespace {

// Entries below top made and removed by their bytes, which need not be
// UTF-8: "a/" a folder, "a/x" a file holding its own entry's bytes. Made in
// order by make(), removed in the reverse order with the object.
class ByteNamedTree {
public:
    ByteNamedTree(QByteArray top, QByteArrayList entries)
        : m_top(std::move(top)), m_entries(std::move(entries)) {}
    ~ByteNamedTree() {
        for (auto e = m_entries.crbegin(); e != m_entries.crend(); ++e) {
            const QByteArray path = m_top + '/' + *e;
            if (path.endsWith('/'))
                rmdir(path.constData());
            else
                unlink(path.constData());
        }
    }
    ByteNamedTree(const ByteNamedTree&) = delete;
    ByteNamedTree& operator=(const ByteNamedTree&) = delete;

    // False, with a warning naming the entry, at the first that cannot be made.
    bool make() const {
        for (const QByteArray& e : m_entries) {
            const QByteArray path = m_top + '/' + e;
            bool ok = false;
            if (path.endsWith('/')) {
                ok = mkdir(path.constData(), 0755) == 0;
            } else if (const int fd = open(path.constData(), O_CREAT | O_WRONLY, 0644); fd >= 0) {
                ok = write(fd, e.constData(), size_t(e.size())) == e.size();
                close(fd);
            }
            if (!ok) {
                qWarning("cannot create %s", e.toPercentEncoding("/[] ").constData());
                return false;
            }
        }
        return true;
    }

private:
    QByteArray m_top;
    QByteArrayList m_entries;
};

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
    void albumLinks_data();
    void albumLinks();
    void branchFailures_data();
    void branchFailures();
    void skippedBranches_data();
    void skippedBranches();
    void undoneWritesEndScan();
    void stopAndProgress();
    void catalogueFailureEndsScan_data();
    void catalogueFailureEndsScan();
    void unlistableTopFolder();
    void listings();
    void nameOrder_data();
    void nameOrder();
    void invalidUtf8Names_data();
    void invalidUtf8Names();
    void paths_data();
    void paths();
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
    QVERIFY(MakeTree(root.path(), tree));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());

    QCOMPARE(writeLog(), log);
    QCOMPARE(CurrentAlbum, albumAfter);
    QVERIFY(prompts.inputs.empty());
}

void TestScanner::exampleTreeRows() {
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), exampleTree));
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
    QVERIFY(MakeTree(root.path(), exampleTree));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());
    CurrentAlbum.clear();
    ScanFolder(u"CD"_s, root.path());

    QCOMPARE(writeLog(), exampleLog + secondLog);
    QCOMPARE(CurrentAlbum, u"Rock"_s);
}

void TestScanner::albumLinks_data() {
    QTest::addColumn<QStringList>("before"); // album rows in the file before the walk
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("links"); // song > album id, in the walk's order
    QTest::newRow("a name shared by folders: the first row of it")
        << QStringList{}
        << QStringList{u"A/Live/[a] One.mp3"_s, u"A/Live/[a] Two.mp3"_s, u"B/Live/[b] Three.mp3"_s,
                       u"B/Live/[b] Four.mp3"_s, u"B/Rock/[b] Five.mp3"_s}
        << QStringList{u"One>2"_s, u"Two>2"_s, u"Four>2"_s, u"Three>2"_s, u"Five>5"_s};
    QTest::newRow("rows another program added")
        << QStringList{u"Rock"_s, u"Live"_s, u"Live"_s}
        << QStringList{u"Live/[a] One.mp3"_s, u"Live/[a] Two.mp3"_s, u"Rock/[a] Three.mp3"_s}
        << QStringList{u"One>2"_s, u"Two>2"_s, u"Three>1"_s};
    QTest::newRow("letter case tells names apart")
        << QStringList{u"live"_s}
        << QStringList{u"Live/[a] One.mp3"_s, u"live/[a] Two.mp3"_s, u"Live/[a] Three.mp3"_s}
        << QStringList{u"One>2"_s, u"Three>2"_s, u"Two>1"_s};
}

// Each song is linked to the first album row of its folder's name, however
// many folders share it and whoever wrote the rows before the walk.
void TestScanner::albumLinks() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, links);
    TempCatalog catalog;
    for (const QString& name : before)
        CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES (?)"_s, {name});
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), tree));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, root.path());

    QCOMPARE(rows(u"SELECT Song.Song_Name || '>' || Song_With_Album.Album_ID FROM Song INNER JOIN "
                  "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID ORDER BY "
                  "Song.Song_ID"_s),
             links);
}

void TestScanner::branchFailures_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("answer");  // to the fix-up prompt; empty is Cancel
    QTest::addColumn<QString>("removed"); // folder removed when the prompt shows
    QTest::addColumn<bool>("reachesCaller");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("skipped"); // folder|file that ended it
    QTest::addColumn<QStringList>("notRecorded");

    // "[B bad.mp3" lacks its "]" and sorts between the other two.
    const QStringList branch{u"A/[A] One.mp3"_s, u"A/[B bad.mp3"_s, u"A/[C] Later.mp3"_s,
                             u"A/Sub/[S] Skipped.mp3"_s, u"B/[B] Next.mp3"_s};
    QTest::newRow("cancelled prompt below the top")
        << branch << QString() << QString() << false
        << QStringList{u"album A"_s, u"song A - One"_s,  u"link One > A"_s,
                       u"album B"_s, u"song B - Next"_s, u"link Next > B"_s}
        << QStringList{u"A|[B bad.mp3"_s} << QStringList{u"A|[B bad.mp3"_s};
    QTest::newRow("cancelled prompt in the top")
        << QStringList{u"[A] One.mp3"_s, u"[B bad.mp3"_s, u"[C] Later.mp3"_s,
                       u"Sub/[S] Skipped.mp3"_s}
        << QString() << QString() << true << QStringList{u"song A - One"_s} << QStringList{}
        << QStringList{u"|[B bad.mp3"_s};
    QTest::newRow("folder below the top gone before its scan")
        << QStringList{u"A/[B bad.mp3"_s, u"A/Gone/[G] Lost.mp3"_s, u"A/Kept/[K] Here.mp3"_s,
                       u"B/[B] Next.mp3"_s}
        << u"[Q] Fixed.mp3"_s << u"A/Gone"_s << false
        << QStringList{u"album A"_s,          u"song Q - Fixed"_s, u"link Fixed > A"_s,
                       u"album Gone"_s,       u"album Kept"_s,     u"song K - Here"_s,
                       u"link Here > Kept"_s, u"album B"_s,        u"song B - Next"_s,
                       u"link Next > B"_s}
        << QStringList{u"A/Gone|"_s} << QStringList{};
    // The answer is still no name: the message names the file it was for.
    QTest::newRow("answer that does not split, below the top")
        << branch << u"still bad.mp3"_s << QString() << false
        << QStringList{u"album A"_s, u"song A - One"_s,  u"link One > A"_s,
                       u"album B"_s, u"song B - Next"_s, u"link Next > B"_s}
        << QStringList{u"A|[B bad.mp3"_s} << QStringList{u"A|[B bad.mp3"_s};
}

// A failing file or folder below the top skips that branch and is
// reported; in the top folder it ends the scan with a message that names
// the file as listed, its folder, and what was skipped.
void TestScanner::branchFailures() {
    QFETCH(QStringList, tree);
    QFETCH(QString, answer);
    QFETCH(QString, removed);
    QFETCH(bool, reachesCaller);
    QFETCH(QStringList, log);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, notRecorded);
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), tree));
    ActingPrompts prompts;
    prompts.answers.push_back(answer);
    if (!removed.isEmpty())
        prompts.action = [&] { QDir(root.filePath(removed)).removeRecursively(); };
    RecordingReport report;

    QString failure;
    try {
        ScanFolder(u"CD"_s, root.path(), &report);
    } catch (const Error& e) {
        failure = e.message();
    }

    QCOMPARE(!failure.isEmpty(), reachesCaller);
    QCOMPARE(writeLog(), log);
    QCOMPARE(prompts.inputs.size(), size_t(1));
    QCOMPARE(prompts.inputs.front().defaultAnswer, u"[B bad.mp3"_s);
    QCOMPARE(report.skippedBelow(root.path()), skipped);
    QStringList gotNotRecorded;
    for (const QString& n : report.notRecorded)
        gotNotRecorded << QDir::fromNativeSeparators(n).mid(root.path().size() + 1);
    if (!notRecorded.isEmpty() && notRecorded.first().startsWith(u'|'))
        gotNotRecorded = QStringList{u'|' + report.notRecorded.first().section(u'|', 1)};
    QCOMPARE(gotNotRecorded, notRecorded);
    for (const SkippedBranch& b : report.skipped) {
        if (b.file.isEmpty())
            continue;
        QVERIFY2(b.reason.contains(u"\"[B bad.mp3\""_s), qPrintable(b.reason));
        QVERIFY2(b.Text().startsWith(u"the rest of the folder \"%1\""_s.arg(b.folder)),
                 qPrintable(b.Text()));
    }
    if (reachesCaller) {
        QCOMPARE(
            failure,
            u"The file \"[B bad.mp3\" was not recorded: its fix-up prompt was cancelled. It "
            u"is in the folder \"%1\", the folder being imported, so the import ended at "
            u"this file: the rest of that folder and all of its subfolders were skipped."_s.arg(
                QDir::toNativeSeparators(root.path())));
    }
}

void TestScanner::skippedBranches_data() {
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("locked"); // made unreadable for the scan
    QTest::addColumn<QStringList>("songs");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("reason");  // of the first skipped branch
    QTest::addColumn<QString>("refused"); // a title the catalogue refuses

    QTest::newRow("unreadable folder")
        << QStringList{u"A/[A] a.mp3"_s, u"Locked/[L] l.mp3"_s, u"Locked/In/[I] i.mp3"_s,
                       u"Z/[Z] z.mp3"_s}
        << u"Locked"_s << QStringList{u"a"_s, u"z"_s} << QStringList{u"Locked|"_s}
        << u"it cannot be listed (%1)."_s.arg(QString::fromLocal8Bit(std::strerror(EACCES)))
        << QString();
    // Split failures that never ask: "]" before "[", too short a title.
    QTest::newRow("names that fail without a prompt")
        << QStringList{u"A/[A] a.mp3"_s, u"A/]A[ B.mp3"_s, u"A/Sub/[S] s.mp3"_s, u"B/[B].mp3"_s,
                       u"C/[C] c.mp3"_s}
        << QString() << QStringList{u"a"_s, u"c"_s} << QStringList{u"A|]A[ B.mp3"_s, u"B|[B].mp3"_s}
        << u"Invalid file name \"]A[ B.mp3\": its first \"]\" stands before its first \"[\". It "
           u"was not recorded."_s
        << QString();
    QTest::newRow("a refused row")
        << QStringList{u"A/[A] a.mp3"_s, u"A/[B] Refused.mp3"_s, u"A/[C] c.mp3"_s, u"B/[B] b.mp3"_s}
        << QString() << QStringList{u"a"_s, u"b"_s} << QStringList{u"A|[B] Refused.mp3"_s}
        << u"The file \"[B] Refused.mp3\" was not recorded: not this one"_s << u"Refused"_s;
    // Hidden folders are not entered, and each is reported; hidden files are
    // not songs.
    QTest::newRow("hidden folders")
        << QStringList{u"A/[A] a.mp3"_s, u".B/[B] b.mp3"_s, u"A/.C/"_s, u"A/.[D] d.mp3"_s,
                       u"Z/[Z] z.mp3"_s}
        << QString() << QStringList{u"a"_s, u"z"_s} << QStringList{u".B|"_s, u"A/.C|"_s}
        << u"it is hidden (its name starts with \".\")."_s << QString();
}

// Each skipped branch is reported once, with its folder, the file that ended
// it (if any) and the reason; everything else is imported as before.
void TestScanner::skippedBranches() {
    QFETCH(QStringList, tree);
    QFETCH(QString, locked);
    QFETCH(QStringList, songs);
    QFETCH(QStringList, skipped);
    QFETCH(QString, reason);
    QFETCH(QString, refused);
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), tree));
    if (!refused.isEmpty())
        CatalogDb.Execute(u"CREATE TRIGGER Refuse BEFORE INSERT ON Song WHEN NEW.Song_Name = '%1' "
                          u"BEGIN SELECT RAISE(ABORT, 'not this one'); END"_s.arg(refused));
    ScriptedPrompts prompts;
    RecordingReport report;
    const QByteArray lockedPath = QFile::encodeName(root.filePath(locked));
    if (!locked.isEmpty())
        QVERIFY(chmod(lockedPath.constData(), 0) == 0);
    {
        const AsOrdinaryUser user(catalog.dir.path(), root.path());
        ScanFolder(u"CD"_s, root.path(), &report);
    }
    if (!locked.isEmpty())
        chmod(lockedPath.constData(), 0755);

    QStringList got;
    for (const QStringList& r : Rows(u"SELECT Song_Name FROM Song ORDER BY Song_ID"_s))
        got << r.first();
    QCOMPARE(got, songs);
    QCOMPARE(report.skippedBelow(root.path()), skipped);
    QCOMPARE(report.skipped.front().reason, reason);
    QVERIFY(prompts.inputs.empty());
}

// The engine giving up the pending writes (here a trigger's rollback) ends
// the scan, even where the statement alone would only skip a branch.
void TestScanner::undoneWritesEndScan() {
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), {u"A/[A] a.mp3"_s, u"B/[B] b.mp3"_s, u"C/[C] c.mp3"_s}));
    QCOMPARE(sqlite3_exec(CatalogDb.handle(),
                          "CREATE TRIGGER Undo BEFORE INSERT ON Album WHEN NEW.Album_Name = 'B' "
                          "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    RecordingReport report;
    try {
        ScanFolder(u"CD"_s, root.path(), &report);
        QFAIL("the scan went on after the engine undid its writes");
    } catch (const DbError& e) {
        QVERIFY(e.undidPendingWrites());
        QVERIFY(e.isCatalogFailure());
        QVERIFY2(e.message().contains(u"undid the writes"_s), qPrintable(e.message()));
    }
    QVERIFY(report.skipped.empty());
    QCOMPARE(Count(u"Album"_s), 0); // A's row went with the transaction
}

// A stop asked for ends the scan before the next file; what was recorded
// stays, and progress counted every song on the way.
void TestScanner::stopAndProgress() {
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), {u"[A] 1.mp3"_s, u"[A] 2.mp3"_s, u"S/[A] 3.mp3"_s,
                                   u"S/[A] 4.mp3"_s, u"T/[A] 5.mp3"_s}));
    RecordingReport report;
    QStringList folders;
    report.onProgress = [&](qint64) { folders << report.reading; };
    report.stopWhen = [&] { return report.progress.size() == 3; };

    QVERIFY_THROWS_EXCEPTION(ScanStopped, ScanFolder(u"CD"_s, root.path(), &report));

    QCOMPARE(report.progress, (std::vector<qint64>{1, 2, 3}));
    const QString top = QDir::toNativeSeparators(root.path());
    QCOMPARE(folders, (QStringList{top, top, top + QDir::separator() + u"S"_s}));
    QCOMPARE(Count(u"Song"_s), 3);
    QCOMPARE(Count(u"Album"_s), 1);
    QVERIFY(report.skipped.empty());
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
    QVERIFY(MakeTree(root.path(), {u"A/bad.mp3"_s, u"B/bad.mp3"_s}));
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
    QVERIFY(MakeTree(root.path(), {u"file.mp3"_s}));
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
        MakeTree(root.path(), {u"b.mp3"_s, u"a.mp3"_s, u"A.mp3"_s, u"C.MP3"_s, u"notes.TXT"_s,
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

void TestScanner::nameOrder_data() {
    NameOrderRows();
}

void TestScanner::nameOrder() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(CompareNames(first, second) < 0);
    QVERIFY(CompareNames(second, first) > 0);
    QCOMPARE(CompareNames(first, first), 0);

    // The listings deliver that order.
    QTemporaryDir root;
    QVERIFY(
        MakeTree(root.path(), {u"files/"_s + second, u"files/"_s + first,
                               u"folders/"_s + second + u"/"_s, u"folders/"_s + first + u"/"_s}));
    QStringList files, folders;
    QCOMPARE(GetFiles(root.filePath(u"files"_s), u"*"_s, files), (QStringList{first, second}));
    QCOMPARE(GetSubFolders(root.filePath(u"folders"_s), folders), (QStringList{first, second}));
}

void TestScanner::invalidUtf8Names_data() {
    // Entries by their bytes, below the top folder: "a/" a folder, "a/x" a
    // file.
    QTest::addColumn<QByteArrayList>("tree");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("windows1252"); // below the top folder

    QTest::newRow("Latin-1 accents")
        << QByteArrayList{"[Beyonc\xe9] D\xe9j\xe0 Vu.mp3", "[Bj\xc3\xb8rk] J\xc3\xb3ga.mp3"}
        << QStringList{u"song Beyonc\u00e9 - D\u00e9j\u00e0 Vu"_s, u"song Bj\u00f8rk - J\u00f3ga"_s}
        << QStringList{u"[Beyonc\u00e9] D\u00e9j\u00e0 Vu.mp3"_s};
    QTest::newRow("y with diaeresis, in a folder too")
        << QByteArrayList{"Na\xefve/", "Na\xefve/[\xff] M\xfcller.mp3"}
        << QStringList{u"album Na\u00efve"_s, u"song \u00ff - M\u00fcller"_s,
                       u"link M\u00fcller > Na\u00efve"_s}
        << QStringList{u"Na\u00efve"_s, u"Na\u00efve/[\u00ff] M\u00fcller.mp3"_s};
    // 0x80-0x9F are the code page's own characters; its five undefined
    // bytes are the C1 controls of the same value.
    QTest::newRow("Windows-1252 characters and undefined bytes")
        << QByteArrayList{"[A] Don\x92t \x93Go\x94 \x80\x85\x9f.mp3",
                          "[U] \x81\x8d\x8f\x90\x9d.mp3"}
        << QStringList{u"song A - Don\u2019t \u201cGo\u201d \u20ac\u2026\u0178"_s,
                       u"song U - \u0081\u008d\u008f\u0090\u009d"_s}
        << QStringList{u"[A] Don\u2019t \u201cGo\u201d \u20ac\u2026\u0178.mp3"_s,
                       u"[U] \u0081\u008d\u008f\u0090\u009d.mp3"_s};
    // The last byte is kept, so the two folders stay two albums.
    QTest::newRow("two folders differing only in a last invalid byte")
        << QByteArrayList{"Caf/", "Caf/[A] One.mp3", "Caf\xe9/", "Caf\xe9/[B] Two.mp3"}
        << QStringList{u"album Caf"_s,       u"song A - One"_s, u"link One > Caf"_s,
                       u"album Caf\u00e9"_s, u"song B - Two"_s, u"link Two > Caf\u00e9"_s}
        << QStringList{u"Caf\u00e9"_s};
    // Valid UTF-8 before an invalid byte: the whole name is Windows-1252.
    QTest::newRow("UTF-8 and an invalid byte in one name")
        << QByteArrayList{"[\xc3\xa9] \xe9 \xc3.mp3"}
        << QStringList{u"song \u00c3\u00a9 - \u00e9 \u00c3"_s}
        << QStringList{u"[\u00c3\u00a9] \u00e9 \u00c3.mp3"_s};
}

// Names are created and removed by their bytes. Each name that is not
// UTF-8 is read as Windows-1252, is reported, and leads back to its entry.
void TestScanner::invalidUtf8Names() {
    QFETCH(QByteArrayList, tree);
    QFETCH(QStringList, log);
    QFETCH(QStringList, windows1252);
    TempCatalog catalog;
    QVERIFY(installWriteLog());
    QTemporaryDir root;
    const QByteArray top = QFile::encodeName(root.path());
    const ByteNamedTree made(top, tree);
    QVERIFY(made.make());
    ScriptedPrompts prompts;
    RecordingReport report;

    ScanFolder(u"CD"_s, root.path(), &report);

    QCOMPARE(writeLog(), log);
    QStringList reported;
    for (const QString& path : report.windows1252)
        reported << QDir::fromNativeSeparators(path).mid(root.path().size() + 1);
    QCOMPARE(reported, windows1252);
    // A decoded name leads back to its entry: listed, and scanned as a top
    // folder.
    for (const QString& name : windows1252) {
        const QFileInfo shown(root.filePath(name));
        QStringList listed;
        if (name.endsWith(u".mp3"_s))
            QVERIFY(GetFiles(shown.path(), u"*.mp3"_s, listed).contains(shown.fileName()));
        else
            QVERIFY(GetSubFolders(shown.path(), listed).contains(shown.fileName()));
    }
    if (const auto folder = std::find_if(windows1252.begin(), windows1252.end(),
                                         [](const QString& n) { return !n.contains(u'.'); });
        folder != windows1252.end()) {
        const qint64 before = Count(u"Song"_s);
        ScanFolder(u"CD"_s, root.filePath(*folder));
        QVERIFY(Count(u"Song"_s) > before);
    }
}

namespace {

// Tags for every file: artist and title that differ from the name.
class EveryFileTagged : public TagReader {
public:
    SongNameParts Read(int, const QString& fileName) const override {
        return {u"Tagged"_s, u"From tags of "_s + fileName};
    }
};

} // namespace

void TestScanner::paths_data() {
    QTest::addColumn<OddNames>("policy");
    QTest::addColumn<QStringList>("answers"); // to the fix-up prompt
    QTest::newRow("a name fixed at the prompt") << OddNames::Ask << QStringList{u"[N] Fixed.mp3"_s};
    QTest::newRow("a name kept") << OddNames::Keep << QStringList{};
    QTest::newRow("artist and title from tags") << OddNames::Tags << QStringList{};
}

// Every song's Path is its place below the folder imported, "/" between
// its names as decoded (Windows-1252 ones too), whatever gave its artist
// and title; the folder joined with it leads back to the very file.
void TestScanner::paths() {
    QFETCH(OddNames, policy);
    QFETCH(QStringList, answers);
    // By their bytes: a folder "a/", a file "a/x" holding its own name.
    // In the walk's order: a folder's own files before its subfolders'.
    const QByteArrayList tree{"[T] Top.mp3",
                              "Caf\xe9/",
                              "Caf\xe9/[Beyonc\xe9] D\xe9j\xe0 Vu.mp3",
                              "Caf\xe9/Deep/",
                              "Caf\xe9/Deep/[X] Y.mp3",
                              "Live/",
                              "Live/Nobody.mp3",
                              "Live/Disc 2/",
                              "Live/Disc 2/[Nina Simone] Sinnerman.mp3"};
    const QStringList paths{u"[T] Top.mp3"_s, u"Caf\u00e9/[Beyonc\u00e9] D\u00e9j\u00e0 Vu.mp3"_s,
                            u"Caf\u00e9/Deep/[X] Y.mp3"_s, u"Live/Nobody.mp3"_s,
                            u"Live/Disc 2/[Nina Simone] Sinnerman.mp3"_s};
    TempCatalog catalog;
    QTemporaryDir root;
    const QByteArray top = QFile::encodeName(root.path());
    const ByteNamedTree made(top, tree);
    QVERIFY(made.make());
    ScriptedPrompts prompts;
    prompts.answers.assign(answers.begin(), answers.end());
    const EveryFileTagged tags;
    ScanOptions options;
    options.oddNames = policy;
    options.tagReader = &tags;

    ScanFolder(u"CD"_s, root.path(), nullptr, options);

    QStringList recorded;
    for (const QStringList& row : Rows(u"SELECT Path FROM Song ORDER BY Song_ID"_s))
        recorded << row.first();
    QCOMPARE(recorded, paths);
    // Each file holds its own name, by which it was made.
    QByteArrayList files;
    for (const QByteArray& e : tree)
        if (!e.endsWith('/'))
            files << e;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const int fd = open(FileSystemPath(root.path() + u'/' + paths[i]).constData(), O_RDONLY);
        QVERIFY2(fd >= 0, qPrintable(paths[i]));
        char content[100] = {};
        const ssize_t n = read(fd, content, sizeof content);
        close(fd);
        QCOMPARE(QByteArray(content, int(n)), files[i]);
    }
    QCOMPARE(FileSystemPath(root.path() + u"/Caf\u00e9/Deep/[X] Y.mp3"_s),
             top + "/Caf\xe9/Deep/[X] Y.mp3");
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
    QVERIFY(MakeTree(tree.path(), entries));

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
    // The listing of Long is made slow: it reports progress every few
    // hundred entries, and the report takes its time there.
    RecordingReport slow;
    slow.onProgress = [&](qint64) {
        if (slow.reading.endsWith(u"Long"_s))
            QThread::msleep(30);
    };
    ScanFolder(u"CD"_s, tree.path(), &slow);
    const qint64 took = clock.elapsed();
    CatalogDb.Close();
    QVERIFY2(took >= 400, "the listing was not slow enough to tell");
    QVERIFY2(longestPending < 200,
             qPrintable(u"writes stayed uncommitted for %1 ms of a %2 ms scan"_s.arg(longestPending)
                            .arg(took)));
}

QTEST_GUILESS_MAIN(TestScanner)
#include "test_scanner.moc"
