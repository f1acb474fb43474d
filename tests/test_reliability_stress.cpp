// Crash safety: imports killed with SIGKILL at twenty moments, one after the
// other into the same catalogue. After each kill the catalogue opens, is
// intact, and holds exactly a prefix of the import's writes, in order.
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

const QString ChildExe = QStringLiteral(PLINKARD_RELCHILD_EXE);

// Shared with the child; see reliability_child.cpp.
struct Progress {
    std::atomic<std::int64_t> rows;
    std::atomic<std::int64_t> elapsedMs;
    std::atomic<std::int64_t> committed;
    std::atomic<std::int64_t> committedMs;
    std::atomic<std::int64_t> done;
};

// One write of the import, in the order the scan makes them.
struct Write {
    enum Kind { Album, Song, Link } kind;
    QString name;                        // album name, or song title
    QString artist;                      // song
    int songIndex = -1, albumIndex = -1; // link: which song and album of this import
};

// The tree: a few songs at the top, then albums of songs, every third with a
// second disc below it. Names sort the same with and without case.
std::vector<Write> makeTree(const QString& top) {
    std::vector<Write> writes;
    int songs = 0, albums = 0;
    auto addFiles = [&](const QString& folder, const QString& artist, int count, int album) {
        for (int i = 1; i <= count; ++i) {
            const QString title = u"Song %1"_s.arg(i, 4, 10, QChar(u'0'));
            QFile f(folder + u"/["_s + artist + u"] "_s + title + u".mp3"_s);
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot create a file of the tree");
            writes.push_back({Write::Song, title, artist});
            const int song = songs++;
            if (album >= 0)
                writes.push_back({Write::Link, {}, {}, song, album});
        }
    };
    addFiles(top, u"Top"_s, 5, -1);
    for (int a = 1; a <= 30; ++a) {
        const QString name = u"Album %1"_s.arg(a, 2, 10, QChar(u'0'));
        const QString folder = top + u'/' + name;
        QDir().mkpath(folder);
        writes.push_back({Write::Album, name, {}});
        addFiles(folder, u"Artist %1"_s.arg(a), 300, albums++);
        if (a % 3 == 0) {
            QDir().mkpath(folder + u"/Disc 2"_s);
            writes.push_back({Write::Album, u"Disc 2"_s, {}});
            addFiles(folder + u"/Disc 2"_s, u"Artist %1"_s.arg(a), 100, albums++);
        }
    }
    return writes;
}

qint64 maxId(const QString& sql) {
    const QVariant v = CatalogDb.OpenRecordset(sql).Fields(0);
    return v.isNull() ? 0 : v.toLongLong();
}

} // namespace

class TestReliabilityStress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedImports();
};

void TestReliabilityStress::killedImports() {
    constexpr int kills = 20;
    QTemporaryDir dir, tree;
    const QString catalog = dir.filePath(u"mpeg3.mdb"_s);
    CreateCatalogFile(catalog, false);
    const std::vector<Write> writes = makeTree(tree.path());
    const auto total = qint64(writes.size());
    std::vector<size_t> albumWrites; // album index -> its write
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i].kind == Write::Album)
            albumWrites.push_back(i);

    const QString progressFile = dir.filePath(u"progress"_s);
    QFile pf(progressFile);
    QVERIFY(pf.open(QIODevice::ReadWrite) && pf.resize(sizeof(Progress)));
    void* mem = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, pf.handle(), 0);
    QVERIFY(mem != MAP_FAILED);
    auto* progress = static_cast<Progress*>(mem);

    qint64 largestLoss = 0, largestLossMs = 0, largestWindowMs = 0, killed = 0;
    double rowsPer100Ms = 0;
    int finished = 0; // imports that ended before their moment came
    for (int k = 0; k < kills; ++k) {
        // What the catalogue held before this import.
        OpenCatalogFile(catalog);
        const qint64 songBase = maxId(u"SELECT MAX(Song_ID) FROM Song"_s);
        const qint64 albumBase = maxId(u"SELECT MAX(Album_ID) FROM Album"_s);
        const qint64 linkBase = maxId(u"SELECT MAX(rowid) FROM Song_With_Album"_s);
        CatalogDb.Close();
        new (mem) Progress{};

        // Moments spread over the import, the first before anything is written.
        const qint64 target = total * k / kills;
        QProcess child;
        child.start(ChildExe, {u"import"_s, catalog, tree.path(), progressFile});
        QVERIFY(child.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        bool ranOut = false;
        while (progress->rows.load() < target && !(ranOut = child.waitForFinished(0)) &&
               waited.elapsed() < 120000)
            QThread::usleep(200);
        // On a machine busy elsewhere the import may end first: then it is
        // checked whole, and the moment comes again with the next import.
        if (ranOut) {
            QVERIFY2(++finished <= 5, "the imports keep ending before their kill");
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            --k;
        } else {
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            ++killed;
        }
        const qint64 written = progress->rows.load();
        const qint64 committed = progress->committed.load();
        // The file alone holds every commit: no log is left beside it.
        QVERIFY(!QFile::exists(catalog + u"-wal"_s));
        QVERIFY(!QFile::exists(catalog + u"-shm"_s));

        // The program's own open: schema and quick check included.
        OpenCatalogFile(catalog);
        QCOMPARE(Rows(u"PRAGMA integrity_check"_s), std::vector<QStringList>{{u"ok"_s}});
        QCOMPARE(Rows(u"SELECT COUNT(*) FROM Song_With_Album l WHERE NOT EXISTS (SELECT 1 FROM "
                      "Song s WHERE s.Song_ID = l.Song_ID) OR NOT EXISTS (SELECT 1 FROM Album a "
                      "WHERE a.Album_ID = l.Album_ID)"_s),
                 std::vector<QStringList>{{u"0"_s}});

        // The new rows, each table in the order written.
        const auto songs = Rows(u"SELECT Song_ID, Song_Name, Artist, CD_Location FROM Song "
                                "WHERE Song_ID > ? ORDER BY Song_ID"_s,
                                {songBase});
        const auto albums = Rows(u"SELECT Album_ID, Album_Name FROM Album WHERE Album_ID > ? "
                                 "ORDER BY Album_ID"_s,
                                 {albumBase});
        const auto links = Rows(u"SELECT Song_ID, Album_ID FROM Song_With_Album WHERE rowid > ? "
                                "ORDER BY rowid"_s,
                                {linkBase});
        QHash<QString, QString> firstAlbum;
        for (const QStringList& r :
             Rows(u"SELECT Album_Name, MIN(Album_ID) FROM Album GROUP BY Album_Name"_s))
            firstAlbum.insert(r.at(0), r.at(1));
        // The shortest prefix of the writes that holds that many of each kind.
        qsizetype prefix = 0, s = 0, a = 0, l = 0;
        for (qsizetype i = 0; i < qsizetype(writes.size()); ++i) {
            const Write& w = writes[size_t(i)];
            qsizetype& n = w.kind == Write::Song ? s : w.kind == Write::Album ? a : l;
            const size_t present = w.kind == Write::Song    ? songs.size()
                                   : w.kind == Write::Album ? albums.size()
                                                            : links.size();
            if (size_t(n) < present) {
                ++n;
                prefix = i + 1;
            }
        }
        QCOMPARE(size_t(s), songs.size());
        QCOMPARE(size_t(a), albums.size());
        QCOMPARE(size_t(l), links.size());
        // Exactly that prefix: no gap, nothing out of order, nothing else.
        s = a = l = 0;
        for (qsizetype i = 0; i < prefix; ++i) {
            const Write& w = writes[size_t(i)];
            if (w.kind == Write::Song) {
                QVERIFY2(size_t(s) < songs.size(), "a song of the prefix is missing");
                const QStringList& row = songs[size_t(s++)];
                QCOMPARE(row.mid(1), (QStringList{w.name, w.artist, u"CD"_s}));
            } else if (w.kind == Write::Album) {
                QVERIFY2(size_t(a) < albums.size(), "an album of the prefix is missing");
                QCOMPARE(albums[size_t(a++)].at(1), w.name);
            } else {
                QVERIFY2(size_t(l) < links.size(), "a link of the prefix is missing");
                const QStringList& row = links[size_t(l++)];
                QCOMPARE(row.at(0), songs.at(size_t(w.songIndex)).at(0));
                // Linked by name: to the first album of that name in the
                // catalogue, maybe one of an earlier import.
                QCOMPARE(row.at(1),
                         firstAlbum.value(writes[albumWrites[size_t(w.albumIndex)]].name));
            }
        }
        CatalogDb.Close();

        // Nothing committed is lost; what is lost was never committed.
        QVERIFY2(
            prefix >= committed && prefix <= written,
            qPrintable(u"%1 rows present, %2 written, %3 committed"_s.arg(prefix).arg(written).arg(
                committed)));
        const qint64 elapsed = progress->elapsedMs.load();
        const qint64 window = committed > 0 ? elapsed - progress->committedMs.load() : elapsed;
        // The policy commits what has been open 100 ms at the next statement;
        // a second is far beyond any pause of a loaded machine.
        QVERIFY2(window < 1000, qPrintable(u"%1 ms of writes were uncommitted"_s.arg(window)));
        if (ranOut) {
            QCOMPARE(prefix, qsizetype(total));
            continue;
        }
        const qint64 loss = written - prefix;
        if (elapsed > 0)
            rowsPer100Ms = std::max(rowsPer100Ms, 100.0 * double(written) / double(elapsed));
        if (loss >= largestLoss) {
            largestLoss = loss;
            largestLossMs = window;
        }
        largestWindowMs = std::max(largestWindowMs, window);
        qInfo("kill %2d at %6lld of %lld writes: %6lld present, %5lld lost, last commit %3lld ms "
              "before the last write",
              k + 1, qlonglong(written), qlonglong(total), qlonglong(prefix), qlonglong(loss),
              qlonglong(window));
    }
    munmap(mem, sizeof(Progress));
    QCOMPARE(killed, kills);
    qInfo("%lld kills survived; largest loss %lld rows (%lld ms of writes; at most %.0f rows "
          "are written per 100 ms); longest uncommitted stretch %lld ms",
          qlonglong(killed), qlonglong(largestLoss), qlonglong(largestLossMs), rowsPer100Ms,
          qlonglong(largestWindowMs));
}

QTEST_GUILESS_MAIN(TestReliabilityStress)
#include "test_reliability_stress.moc"
