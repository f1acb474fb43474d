// Crash safety: imports killed with SIGKILL at twenty moments, one after the
// other into the same catalogue. After each kill the catalogue opens, is
// intact, and holds exactly a prefix of the import's writes, in order.
#include "derivedtexts.h"
#include "importwrites.h"
#include "killruns.h"
#include "scanner.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// What file holds, read as a kill left it, before the open's upkeep of the
// indexes: the three tables (CatalogContents), with the CD details after
// them where withDetails; a file not intact or whose search index differs
// from its tables as the one row "damaged".
std::vector<QStringList> contentsAsLeft(const QString& file, bool withDetails) {
    OpenCatalogFileToCheck(file);
    const bool intact = Rows(u"PRAGMA integrity_check"_s) == std::vector<QStringList>{{u"ok"_s}} &&
                        VerifySearchIndex(CatalogDb).isEmpty();
    std::vector<QStringList> rows = CatalogContents();
    if (withDetails) {
        const std::vector<QStringList> details = Rows(u"SELECT * FROM CD_Details"_s);
        rows.insert(rows.end(), details.begin(), details.end());
    }
    CatalogDb.Close();
    return intact ? rows : std::vector<QStringList>{{u"damaged"_s}};
}

} // namespace

class TestReliabilityStress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedImports();
    void killedReplaces();
    void killedUpdates();
};

void TestReliabilityStress::killedImports() {
    constexpr int kills = 20;
    QTemporaryDir dir, tree;
    const QString catalog = dir.filePath(u"mpeg3.mdb"_s);
    CreateCatalogFile(catalog, false);
    // The search index from the start (an empty catalogue gets it at the end
    // of its first import, which a kill may never reach), so that every
    // import writes with the triggers switched off and logs its rows in bulk.
    OpenCatalogFile(catalog);
    UpdateSearchIndex(CatalogDb);
    CatalogDb.Close();
    // 20,045 writes: 10,005 songs, 10,000 links, 40 albums.
    const std::vector<ImportWrite> writes = MakeImportTree(tree.path(), 30, 300);
    const auto total = qint64(writes.size());

    const QString progressFile = dir.filePath(u"progress"_s);
    QFile pf(progressFile);
    QVERIFY(pf.open(QIODevice::ReadWrite) && pf.resize(sizeof(Progress)));
    void* mem = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, pf.handle(), 0);
    QVERIFY(mem != MAP_FAILED);
    auto* progress = static_cast<Progress*>(mem);

    qint64 largestLoss = 0, largestLossMs = 0, largestWindowMs = 0, killed = 0;
    double rowsPer100Ms = 0;
    int finished = 0;  // imports that ended before their moment came
    int withIndex = 0; // imports into a catalogue with the search index
    for (int k = 0; k < kills; ++k) {
        // What the catalogue held before this import.
        OpenCatalogFile(catalog);
        const ImportBase base = ImportBase::Now();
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

        // The search index and the loose texts as the kill left them, before
        // any upkeep: every row the import committed is logged or indexed,
        // and the row that switched their triggers off was never committed.
        OpenCatalogFileToCheck(catalog);
        if (SearchIndexIsCurrent(CatalogDb)) {
            ++withIndex;
            QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        }
        CatalogDb.Close();

        // The program's own open: schema and quick check included.
        OpenCatalogFile(catalog);
        QCOMPARE(Rows(u"PRAGMA integrity_check"_s), std::vector<QStringList>{{u"ok"_s}});
        QCOMPARE(Rows(u"SELECT COUNT(*) FROM Song_With_Album l WHERE NOT EXISTS (SELECT 1 FROM "
                      "Song s WHERE s.Song_ID = l.Song_ID) OR NOT EXISTS (SELECT 1 FROM Album a "
                      "WHERE a.Album_ID = l.Album_ID)"_s),
                 std::vector<QStringList>{{u"0"_s}});

        qsizetype prefix = 0;
        CheckImportedPrefix(writes, base, prefix);
        if (QTest::currentTestFailed())
            return;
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
    QCOMPARE(withIndex, kills + finished);
    qInfo("%lld kills survived; largest loss %lld rows (%lld ms of writes; at most %.0f rows "
          "are written per 100 ms); longest uncommitted stretch %lld ms",
          qlonglong(killed), qlonglong(largestLoss), qlonglong(largestLossMs), rowsPer100Ms,
          qlonglong(largestWindowMs));
}

// import --replace killed with SIGKILL at random moments, each time on a
// fresh copy of the same catalogue: afterwards the catalogue opens, is
// intact, and holds exactly what it held before or exactly what the whole
// replace leaves, never anything in between.
void TestReliabilityStress::killedReplaces() {
    constexpr int kills = 24;
    QTemporaryDir dir, before, after, other;
    MakeImportTree(before.path(), 20, 50);
    MakeImportTree(other.path(), 5, 20);
    // The new tree: other names, as many songs, so nothing is asked.
    for (int a = 0; a < 25; ++a)
        for (int s = 0; s < 40; ++s) {
            const QString folder = after.filePath(u"New %1"_s.arg(a));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile(folder + u"/[New] Tune %1.mp3"_s.arg(s)).open(QIODevice::WriteOnly));
        }
    const QString base = dir.filePath(u"base.mdb"_s);
    CreateCatalogFile(base, false);
    for (const auto& [cd, tree] :
         {std::pair{u"Disc"_s, before.path()}, {u"Other"_s, other.path()}}) {
        OpenCatalogFile(base);
        CurrentAlbum = QString();
        ScanFolder(cd, tree);
        CatalogDb.Close();
    }
    const std::vector<QStringList> old = contentsAsLeft(base, false);
    const QString work = dir.filePath(u"work.mdb"_s);
    const QStringList args{u"import"_s,    u"--cd"_s, u"Disc"_s,   u"--replace"_s,
                           u"--catalog"_s, work,      after.path()};
    KillRuns runs(base, work, args, 120000);

    // The whole replace, timed.
    QProcess whole;
    qint64 runMs = 0;
    QVERIFY(runs.runWhole(whole, runMs));
    QCOMPARE(whole.exitCode(), 0);
    const std::vector<QStringList> replaced = contentsAsLeft(work, false);
    QVERIFY(replaced != old);

    int asBefore = 0, asAfter = 0, ranOut = 0;
    runs.killAtMoments(
        kills, [&](QProcess&, int) { return runs.pauseBelow(double(runMs) * 1000.0); },
        [&](int, qint64 delayUs) {
            const std::vector<QStringList> now = contentsAsLeft(work, false);
            QVERIFY2(now == old || now == replaced,
                     qPrintable(u"killed after %1 ms: the catalogue holds neither the CD before "
                                u"nor after the replace"_s.arg(delayUs / 1000)));
            ++(now == old ? asBefore : asAfter);
        },
        ranOut);
    if (QTest::currentTestFailed())
        return;
    qInfo("%d replaces killed at random moments within %lld ms: %d left the CD as before, %d as "
          "after (%d ran out first)",
          kills, qlonglong(runMs), asBefore, asAfter, ranOut);
}

// An update of a 20,000-song CD killed at random moments (half of them
// over the second half of its run and a little past it, where its one
// transaction is): the CD is always exactly as before or exactly as after.
void TestReliabilityStress::killedUpdates() {
    constexpr int kills = 24;
    QTemporaryDir dir, before, after;
    MakeImportTree(before.path(), 150, 120); // 20,005 songs
    MakeImportTree(after.path(), 150, 120);
    // The folder changed: an album folder deleted, one renamed, songs added
    // to a third, every tenth song of others deleted.
    QVERIFY(QDir(after.filePath(u"Album 02"_s)).removeRecursively());
    QVERIFY(QDir(after.path()).rename(u"Album 03"_s, u"Album 03 (remaster)"_s));
    for (int s = 0; s < 300; ++s)
        QVERIFY(QFile(after.filePath(u"Album 04/[New] Tune %1.mp3"_s.arg(s)))
                    .open(QIODevice::WriteOnly));
    for (int a = 5; a <= 50; ++a)
        for (int s = 10; s <= 120; s += 10)
            QVERIFY(QFile::remove(
                after.filePath(u"Album %1/[Artist %2] Song %3.mp3"_s.arg(a, 2, 10, QChar(u'0'))
                                   .arg(a)
                                   .arg(s, 4, 10, QChar(u'0')))));
    const QString base = dir.filePath(u"base.mdb"_s);
    CreateCatalogFile(base, false);
    OpenCatalogFile(base);
    CurrentAlbum = QString();
    ImportFolder(u"Disc"_s, before.path());
    UpdateSearchIndex(CatalogDb);
    // Rows another program edited: changed songs.
    CatalogDb.Execute(u"UPDATE Song SET Artist = Artist || ' (edited)' WHERE Song_ID % 20 = 0"_s);
    CatalogDb.Close();
    const std::vector<QStringList> old = contentsAsLeft(base, true);
    const QString work = dir.filePath(u"work.mdb"_s);
    const QStringList args{u"import"_s,  u"--cd"_s,  u"Disc"_s,      u"--update"_s,
                           after.path(), u"--yes"_s, u"--catalog"_s, work};
    KillRuns runs(base, work, args, 300000);

    // Each write transaction creates the rollback journal and deletes it
    // as it commits: the open's upkeep of the indexes first, the update's
    // last. Counted, and the last one timed to the end.
    QProcess whole;
    qint64 runMs = 0;
    int journals = 0;
    qint64 journalMs = -1;
    bool journalThere = false;
    QVERIFY(runs.runWhole(whole, runMs, [&](qint64 ms) {
        const bool now = QFile::exists(work + u"-journal"_s);
        if (now && !journalThere) {
            ++journals;
            journalMs = ms;
        }
        journalThere = now;
    }));
    QCOMPARE(whole.exitCode(), 0);
    QVERIFY(journals > 0);
    const qint64 windowMs = runMs - journalMs;
    const QString summary = QString::fromUtf8(whole.readAllStandardOutput()).section(u'\n', -3, -3);
    // The update's CD details hold its time and the bytes free then: the
    // kills' are compared without them.
    const auto withoutTimes = [](std::vector<QStringList> rows) {
        for (QStringList& row : rows)
            if (row.size() > 8 && row[0] == u"Disc"_s) {
                row[1].clear();
                row[8].clear();
            }
        return rows;
    };
    const std::vector<QStringList> updated = withoutTimes(contentsAsLeft(work, true));
    QVERIFY(updated != withoutTimes(old));

    int asBefore = 0, asAfter = 0, ranOut = 0;
    runs.killAtMoments(
        kills,
        // Half at a moment of the whole run; half after the moment its
        // write transaction begins, seen from outside as the last rollback
        // journal appears (the walk only reads), within as long as the rest
        // took in the run above and a fifth more.
        [&](QProcess& child, int k) {
            if (k % 2 == 0)
                return runs.pauseBelow(double(runMs) * 1000.0);
            for (int seen = 0, was = 0; seen < journals && stillRunning(child);
                 QThread::usleep(100)) {
                const int now = QFile::exists(work + u"-journal"_s) ? 1 : 0;
                seen += now > was ? 1 : 0;
                was = now;
            }
            return runs.pauseBelow(double(windowMs) * 1200.0 + 1.0);
        },
        [&](int k, qint64) {
            const std::vector<QStringList> now = contentsAsLeft(work, true);
            const bool asOld = now == old;
            QVERIFY2(asOld || withoutTimes(now) == updated,
                     qPrintable(u"kill %1: the catalogue holds neither the CD before nor after "
                                u"the update"_s.arg(k)));
            ++(asOld ? asBefore : asAfter);
        },
        ranOut);
    if (QTest::currentTestFailed())
        return;
    qInfo("%d updates (%s) killed at random moments within %lld ms (%d write transactions, the "
          "last and the exit %lld ms): %d left the CD as before, %d as after (%d ran out first)",
          kills, qPrintable(summary), qlonglong(runMs), journals, qlonglong(windowMs), asBefore,
          asAfter, ranOut);
}

QTEST_GUILESS_MAIN(TestReliabilityStress)
#include "test_reliability_stress.moc"
