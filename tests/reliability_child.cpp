// A second process for the reliability tests: what a test cannot do to
// itself (be killed mid-import, be another program holding the lock, be a
// user without write access).
//
//   plinkard-relchild import CATALOG FOLDER PROGRESS
//       Imports FOLDER under the CD name "CD". PROGRESS is a file of five
//       64-bit counters, shared with the caller while the import runs: rows
//       inserted so far and the milliseconds since the import began at the
//       last one; the rows inserted when the last commit completed, and when;
//       and 1 when the import is done.
//   plinkard-relchild hold-lock CATALOG
//       Takes the write lock, inserts the album "held", prints "locked",
//       holds the lock until it is sent SIGUSR1, commits and prints
//       "released".
//   plinkard-relchild session CATALOG SEARCH FOLDER
//       As a user who may not write the catalogue (nobody, when started as
//       root): opens it, lists it, searches artists for SEARCH, then tries to
//       import FOLDER. Prints one line per step.
#include "catalog.h"
#include "listsongs.h"
#include "memoryresultlist.h"
#include "scanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace plinkard;

namespace {

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

struct Progress {
    std::atomic<std::int64_t> rows;        // rows inserted
    std::atomic<std::int64_t> elapsedMs;   // at the last row
    std::atomic<std::int64_t> committed;   // rows inserted when the last commit had completed
    std::atomic<std::int64_t> committedMs; // when it completed
    std::atomic<std::int64_t> done;
};

int import(const QString& catalog, const QString& folder, const QString& progressFile) {
    const int fd = open(QFile::encodeName(progressFile).constData(), O_RDWR);
    if (fd < 0 || ftruncate(fd, sizeof(Progress)) != 0)
        return 3;
    void* mem = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED)
        return 3;
    auto* progress = new (mem) Progress{};

    OpenCatalogFile(catalog);
    static QElapsedTimer clock;
    clock.start();
    // Counted as each row goes in, so the count is never behind the rows
    // when the process dies. A commit that began is known complete at the
    // next row, since commits run between statements.
    static std::int64_t commitRows = -1, commitMs = 0;
    sqlite3_update_hook(
        CatalogDb.handle(),
        [](void* p, int, const char*, const char* table, sqlite3_int64) {
            // Only the catalogue's tables: the search indexes' rows are not the
            // import's writes.
            if (qstricmp(table, "Song") != 0 && qstricmp(table, "Album") != 0 &&
                qstricmp(table, "Song_With_Album") != 0)
                return;
            auto* pr = static_cast<Progress*>(p);
            if (commitRows >= 0) {
                pr->committed.store(commitRows);
                pr->committedMs.store(commitMs);
                commitRows = -1;
            }
            pr->elapsedMs.store(clock.elapsed());
            pr->rows.fetch_add(1);
        },
        progress);
    sqlite3_commit_hook(
        CatalogDb.handle(),
        [](void* p) {
            commitRows = static_cast<Progress*>(p)->rows.load();
            commitMs = clock.elapsed();
            return 0;
        },
        progress);
    CurrentAlbum = QString();
    ScanFolder(QStringLiteral("CD"), folder);
    CatalogDb.Close();
    progress->done.store(1);
    return 0;
}

int holdLock(const QString& catalog) {
    // Blocked before the lock is taken, so a signal sent as soon as
    // "locked" is read waits for sigwait rather than ending the process.
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    if (pthread_sigmask(SIG_BLOCK, &release, nullptr) != 0)
        return 3;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        return 3;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO Album (Album_Name) VALUES ('held');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        say(QStringLiteral("failed ") + QString::fromUtf8(sqlite3_errmsg(db)));
        return 3;
    }
    say(QStringLiteral("locked"));
    int signal = 0;
    if (sigwait(&release, &signal) != 0)
        return 3;
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    say(rc == SQLITE_OK ? QStringLiteral("released") : QStringLiteral("commit failed"));
    return 0;
}

// Root may write anything, so the session gives up root first.
bool dropRoot() {
    if (geteuid() != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0;
}

int session(const QString& catalog, const QString& search, const QString& folder) {
    if (!dropRoot()) {
        say(QStringLiteral("cannot give up root"));
        return 3;
    }
    try {
        OpenCatalogFile(catalog);
    } catch (const Error& e) {
        say(QStringLiteral("open failed: ") + e.message());
        return 0;
    }
    say(QStringLiteral("read-only %1").arg(CatalogDb.IsReadOnly() ? 1 : 0));
    auto step = [](const QString& name, auto&& body) {
        try {
            body();
        } catch (const Error& e) {
            say(name + QStringLiteral(" failed: ") + e.message());
        }
    };
    step(QStringLiteral("list"), [] {
        MemoryResultList all;
        ListSongs(all, QStringLiteral("Catalog"), {}, {}, {});
        say(QStringLiteral("listed %1").arg(all.rows.size()));
    });
    step(QStringLiteral("search"), [&] {
        MemoryResultList found;
        ListSongs(found, QStringLiteral("Search"), search, QStringLiteral("Artist"),
                  QStringLiteral("Song"));
        say(QStringLiteral("found %1").arg(found.rows.size()));
    });
    // What the import dialog and the command-line import do.
    step(QStringLiteral("import"), [&] {
        RequireWritableCatalog();
        CurrentAlbum = QString();
        ScanFolder(QStringLiteral("CD"), folder);
        say(QStringLiteral("imported"));
    });
    CatalogDb.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args[1] == u"import")
            return import(args[2], args[3], args[4]);
        if (args.size() == 3 && args[1] == u"hold-lock")
            return holdLock(args[2]);
        if (args.size() == 5 && args[1] == u"session")
            return session(args[2], args[3], args[4]);
    } catch (const Error& e) {
        say(QStringLiteral("failed: ") + e.message());
        return 1;
    }
    std::fputs("usage: plinkard-relchild import|hold-lock|session ...\n", stderr);
    return 2;
}
