// Power cuts in the middle of an import, in the manner of SQLite's own crash
// tests: the import runs through the program's scan and engine as they ship,
// over a VFS that knows what the disk holds at each moment. At a chosen
// write the power goes; the disk keeps only what was synced (and, in one
// kind of cut, a torn last sector; in another, only the files created and
// deleted before their folder was last synced). Reopened with the real VFS,
// the catalogue must pass the full check and hold exactly a prefix of the
// import's writes, and every row whose commit had returned.
#include "care.h"
#include "cdcommands.h"
#include "importwrites.h"
#include "powerloss_vfs.h"
#include "scanner.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

// What the import got done, as the connection's hooks saw it.
struct Progress {
    qint64 rows = 0;        // rows inserted
    qint64 committing = -1; // rows when a commit began, until it returned
    qint64 committed = 0;   // rows when the last commit returned
    int commits = 0;
    QElapsedTimer clock;    // since the import began
    qint64 committedMs = 0; // when the last commit returned
    qint64 lastRowMs = 0;   // when the last row was inserted
};
Progress progress;

void commitReturned() {
    if (progress.committing < 0)
        return;
    progress.committed = progress.committing;
    progress.committing = -1;
    progress.committedMs = progress.clock.elapsed();
    ++progress.commits;
}

int pragmaValue(sqlite3* db, const char* pragma) {
    int value = -1;
    sqlite3_exec(
        db, pragma,
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : -1;
            return 0;
        },
        &value, nullptr);
    return value;
}

struct ImportResult {
    qint64 writes = 0; // writes the import made, the cut one included
    bool powerCut = false;
    int resurrected = 0;  // deleted files the disk image brought back
    int synchronous = -1; // the engine's setting
    QString failure;      // a failure that was not the power cut
};

// Imports tree into catalog with the power cut at write cutAt (0: never),
// then leaves the files as the disk holds them.
ImportResult importUntilCut(const QString& catalog, const QString& tree, qint64 cutAt,
                            PowerLossVfs::Cut cut, PowerLossVfs::Entries entries, unsigned seed) {
    ImportResult result;
    ScriptedPrompts quiet;
    PowerLossVfs vfs(entries);
    vfs.CutAtWrite(cutAt);
    progress = {};
    progress.clock.start();
    // A rollback journal's deletion commits its transaction; the engine
    // inserting again shows, in any journal mode, that a commit returned.
    vfs.onJournalDeleted = &commitReturned;
    try {
        OpenCatalogFile(catalog);
        result.synchronous = pragmaValue(CatalogDb.handle(), "PRAGMA synchronous");
        sqlite3_commit_hook(
            CatalogDb.handle(),
            [](void*) {
                progress.committing = progress.rows;
                return 0;
            },
            nullptr);
        sqlite3_update_hook(
            CatalogDb.handle(),
            [](void*, int, const char*, const char* table, sqlite3_int64) {
                // Only the catalogue's tables: the search indexes' rows are not the
                // import's writes.
                if (qstricmp(table, "Song") != 0 && qstricmp(table, "Album") != 0 &&
                    qstricmp(table, "Song_With_Album") != 0)
                    return;
                commitReturned();
                ++progress.rows;
                progress.lastRowMs = progress.clock.elapsed();
            },
            nullptr);
        CurrentAlbum.clear();
        ScanFolder(u"CD"_s, tree);
        CatalogDb.Close();
    } catch (const Error& e) {
        // After the cut every write fails, the closing commit's too.
        try {
            CatalogDb.Close();
        } catch (const Error&) {
        }
        if (!vfs.PowerCut())
            result.failure = e.message();
    }
    result.powerCut = vfs.PowerCut();
    if (!result.powerCut)
        commitReturned(); // Close committed the rest
    if (!vfs.LeaveDiskImage(cut, seed) && result.failure.isEmpty())
        result.failure = u"a file could not be left as the disk holds it"_s;
    result.resurrected = vfs.Resurrected();
    result.writes = vfs.Writes();
    return result;
}

} // namespace

class TestPowerLoss : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tree, m_empty;
    std::vector<ImportWrite> m_writes;
    qint64 m_fullWrites = 0;

private Q_SLOTS:
    void initTestCase();
    void powerCuts_data();
    void powerCuts();
};

void TestPowerLoss::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_tree = m_dir.filePath(u"tree"_s);
    m_empty = m_dir.filePath(u"empty.mdb"_s);
    CreateCatalogFile(m_empty, false);

    // A whole import first: how many writes it makes, and that the VFS
    // leaves a finished import as it is. The commits come by the clock, so
    // the tree is sized from the time an import takes in this build: about
    // 0.4 s of import, a few commits for the cuts to fall between.
    constexpr qint64 ImportMs = 400;
    const QString catalog = m_dir.filePath(u"whole.mdb"_s);
    int songsPerAlbum = 240;
    for (int round = 0;; ++round) {
        QVERIFY(QDir(m_tree).removeRecursively());
        QVERIFY(QDir().mkpath(m_tree));
        m_writes = MakeImportTree(m_tree, 24, songsPerAlbum);
        QFile::remove(catalog);
        QVERIFY(QFile::copy(m_empty, catalog));
        const ImportResult whole = importUntilCut(
            catalog, m_tree, 0, PowerLossVfs::Cut::DropUnsynced, PowerLossVfs::Entries::AtOnce, 0);
        QVERIFY2(whole.failure.isEmpty(), qPrintable(whole.failure));
        QVERIFY(!whole.powerCut);
        m_fullWrites = whole.writes;
        const qint64 ms = std::max<qint64>(progress.lastRowMs, 1);
        if (progress.commits >= 2 || round == 4)
            break;
        const qint64 factor = std::clamp<qint64>((ImportMs + ms - 1) / ms, 2, 8);
        songsPerAlbum = int(std::min<qint64>(songsPerAlbum * factor, 9999));
    }
    QVERIFY2(progress.commits >= 2, qPrintable(u"only %1 commits"_s.arg(progress.commits)));
    QCOMPARE(progress.committed, qint64(m_writes.size()));
    QCOMPARE(CheckCatalogFile(catalog), QStringList());
    qsizetype prefix = 0;
    CheckImportedPrefix(m_writes, {}, prefix);
    CatalogDb.Close();
    QCOMPARE(prefix, qsizetype(m_writes.size()));
    qInfo("a whole import: %lld rows, %d commits, %lld writes", qlonglong(m_writes.size()),
          progress.commits, qlonglong(m_fullWrites));
}

void TestPowerLoss::powerCuts_data() {
    QTest::addColumn<PowerLossVfs::Cut>("cut");
    QTest::addColumn<PowerLossVfs::Entries>("entries");
    QTest::newRow("unsynced writes lost")
        << PowerLossVfs::Cut::DropUnsynced << PowerLossVfs::Entries::AtOnce;
    QTest::newRow("last unsynced sector garbled")
        << PowerLossVfs::Cut::GarbleLastSector << PowerLossVfs::Entries::AtOnce;
    QTest::newRow("unsynced writes and folder entries lost")
        << PowerLossVfs::Cut::DropUnsynced << PowerLossVfs::Entries::WhenFolderSynced;
}

// Twenty cuts spread over the writes of an import, the first at its very
// first write, and one just after the import has returned, each into a fresh
// copy of an empty catalogue.
void TestPowerLoss::powerCuts() {
    QFETCH(PowerLossVfs::Cut, cut);
    QFETCH(PowerLossVfs::Entries, entries);
    constexpr int cuts = 20;
    QElapsedTimer clock;
    clock.start();
    qint64 largestLoss = 0, largestLossMs = 0, largestCommittedLoss = 0, total = m_fullWrites;
    int survived = 0, replayed = 0, resurrectedTotal = 0, synchronous = -1;
    QStringList committedLost;
    for (int k = 0; k <= cuts; ++k) {
        const QString catalog = m_dir.filePath(u"cut-%1.mdb"_s.arg(k));
        ImportResult run;
        // The writes differ a little from run to run (commits come by the
        // clock); a run that ends before its cut is tried again, its own
        // count of writes spreading the cut.
        for (int attempt = 0; attempt < 5 && !run.powerCut; ++attempt) {
            // A journal the last try left hot would be rolled back onto the new copy.
            QFile::remove(catalog);
            QFile::remove(catalog + u"-journal"_s);
            QVERIFY(QFile::copy(m_empty, catalog));
            const qint64 at = k < cuts ? 1 + k * (total - 1) / cuts : 0;
            run = importUntilCut(catalog, m_tree, at, cut, entries, unsigned(k));
            QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
            if (k == cuts)
                break;
            if (!run.powerCut)
                total = run.writes;
        }
        QVERIFY2(run.powerCut || k == cuts, "the import kept ending before its cut");
        const qint64 written = progress.rows, committed = progress.committed;
        synchronous = run.synchronous;
        resurrectedTotal += run.resurrected;
        if (QFileInfo(catalog + u"-journal"_s).size() > 0)
            ++replayed;

        // The program's own open (which rolls back a journal left hot), then
        // the full check: integrity and links.
        const QStringList findings = CheckCatalogFile(catalog);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
        qsizetype prefix = 0;
        CheckImportedPrefix(m_writes, {}, prefix);
        CatalogDb.Close();
        if (QTest::currentTestFailed())
            return;
        const QString figures = u"%1: %2 rows present, %3 inserted, %4 committed"_s
                                    .arg(k < cuts ? u"cut %1"_s.arg(k + 1) : u"after the end"_s)
                                    .arg(prefix)
                                    .arg(written)
                                    .arg(committed);
        qInfo("%s", qPrintable(figures));
        QVERIFY2(prefix <= written, qPrintable(figures));
        if (prefix < committed) {
            committedLost << figures;
            largestCommittedLoss = std::max(largestCommittedLoss, committed - qint64(prefix));
            continue;
        }
        ++survived;
        if (written - qint64(prefix) >= largestLoss) {
            largestLoss = written - qint64(prefix);
            largestLossMs = progress.lastRowMs - progress.committedMs;
        }
    }
    qInfo("%d of %d cuts lost nothing committed, in %.1f s; largest loss of uncommitted rows "
          "%lld (the inserts of %lld ms since the last commit); largest loss of committed rows "
          "%lld; a hot journal rolled back after %d cuts, a deleted journal came back after %d "
          "(the engine's PRAGMA synchronous: %d)",
          survived, cuts + 1, double(clock.elapsed()) / 1000.0, qlonglong(largestLoss),
          qlonglong(largestLossMs), qlonglong(largestCommittedLoss), replayed, resurrectedTotal,
          synchronous);
    QVERIFY2(committedLost.isEmpty(), qPrintable(committedLost.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestPowerLoss)
#include "test_powerloss.moc"
