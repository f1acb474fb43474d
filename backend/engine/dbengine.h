// The database engine layer: an Access-style object model (DBEngine,
// Database, Recordset) over the SQLite C API. What it promises the code
// above it is written here, once (docs/architecture.md points here):
//
// - One statement per call. A text with a second statement after the first
//   (comments and blanks aside) is refused before anything runs. Values
//   bound to '?' placeholders cannot change what a statement does.
// - Clear failures. Every failure is a DbError (error.h) whose message is
//   meant for the user, with SQLite's result code and the statement with its
//   values; isCatalogFailure() tells a failing file (full disk, I/O, lock,
//   damage, or any failure after which the engine undid the pending writes,
//   undidPendingWrites()) from one rejected statement. An empty result set
//   read past its end fails with "No current record." (SQLITE_NOTFOUND). A
//   failure where nothing can be thrown (a destructor, a move) is one line
//   on standard error.
// - Lazy commits, nothing lost. The first write opens an implicit
//   transaction, which is committed once it has been open 100 ms (checked at
//   every statement and wherever CommitIfDue() is called), whenever Commit()
//   is called (before any prompt, when the event loop goes idle), and at
//   Close() and destruction. A failing statement undoes only itself; a
//   failing commit undoes the writes since the last commit that succeeded,
//   and says so. Reads on the same Database see every write at once.
// - The file alone. The file uses the rollback journal with every commit
//   synced: after each commit the file alone holds everything committed, and
//   nothing is left beside it. Changed pages stay in memory until the
//   commit, so a process killed outside a commit leaves the file as it was
//   at the last commit.
// - Reads that never write. A connection opened with Access::ReadOnly
//   changes nothing in the file, whatever journal another program left it
//   in (OpenDatabase says the one exception).
// - Waiting for other programs. A statement that meets another program's
//   lock waits up to the busy timeout (DBEngine::SetBusyTimeout), then fails
//   with "... is locked by another program" as a catalogue failure.
// - A file that cannot harm. The file's own schema is not trusted to call
//   functions with side effects, and no statement may damage the file
//   through its schema table or journal settings (defensive mode).
// - Result sets. Forward-only, first row fetched at open (so BOF and EOF_
//   are known at once), values copied out, SQL NULL read as a null value. A
//   Recordset shares its connection, so it never outlives it. Each prepared
//   statement has one owner (statement.h).
// - Text as stored. UTF-8 in and out, a leading U+FEFF and U+FFFE/U+FFFF
//   kept, no byte dropped (FromUtf8 in utf8.h is the one decoder; names
//   from the file system have theirs beside it, FromFileSystemName).
// - The program's own SQL functions on every connection, registered in one
//   place (sqlfunctions.h): LIKE with the program's syntax (likepattern.h:
//   *, ?, #, sets and ranges, case-insensitive on all of Unicode, no
//   exponential backtracking), the name order's upper_name() (nameorder.h),
//   the search index's fold.
// - One boundary. Nothing outside backend/engine calls the SQLite library
//   (tests and the benchmark aside), so these hold for every statement.
// - One thread. The core runs on the thread that opened the catalogue
//   (backend/catalog/catalog.h says why). The one exception is
//   DBEngine::RunConcurrently: independent reads, each on connections of its
//   own, on a small pool of threads while the calling thread waits.
//
// The engine's classes have a file each: statement.h, recordset.h,
// database.h (Database, Transaction); connection.h holds what they share.
#pragma once

#include "database.h"
#include "error.h"
#include "recordset.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

namespace plinkard {

struct DBEngine {
    // How a database is opened.
    enum class Access {
        // Read-write, or read-only when the file cannot be written.
        ReadWrite,
        // Read-only whatever the file allows, for work that only reads:
        // nothing done through the connection changes the file's bytes. A
        // file in the write-ahead-log format is read as it is, with the log
        // another program left (its -wal and -shm files beside it are made
        // where they are missing). The one exception is a commit that a
        // stopped writer left unfinished (a hot journal beside the file),
        // which must be undone before the file can be read at all: where
        // the file can be written, it is undone first, as any reader of the
        // file would.
        ReadOnly,
    };
    // Opens an existing database file; never creates one. Fails when the
    // file is missing, is not an SQLite database, or is locked or
    // unreadable, and when it cannot be written and holds an unfinished
    // commit or is still in the write-ahead-log format, with a message
    // naming the file, its folder, the reason and what to do.
    static Database OpenDatabase(const QString& fileName, Access access = Access::ReadWrite);
    // Writes the new database file fileName holding what the statements in
    // sql make, run in one transaction and synced to the disk; fileName must
    // not exist. On failure no file is left behind and the message is the
    // engine's reason.
    static void CreateDatabase(const QString& fileName, const QByteArray& sql);
    // A private temporary database, deleted when it is closed, with the
    // program's SQL functions and the file fileName attached read-only as
    // the schema named schema: for a check that must rebuild a copy of a
    // virtual table's own tables, which the catalogue's connections refuse
    // (defensive mode is off here, and only here; the attached file is
    // still only read). Fails as OpenDatabase does.
    static Database OpenScratch(const QString& fileName, const QString& schema);

    // How long a statement waits for a lock another program holds before it
    // fails with "locked by another program". A setting of the engine for
    // the databases opened from then on; 5 s unless set.
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{5000};
    static void SetBusyTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds BusyTimeout();

    // Work to do while a long statement runs, such as keeping a window
    // painted: called from inside the statements of every database, on the
    // thread running them, about every StatementTickInterval of their run,
    // until another tick (or none, an empty one) is set. The tick must not
    // use a database, nor let anything else use one, and must not throw.
    // Returns the tick set before.
    static constexpr std::chrono::milliseconds StatementTickInterval{50};
    static std::function<void()> SetStatementTick(std::function<void()> tick);

    // Runs the tasks on a pool of at most MaxThreads threads (fewer when the
    // machine has fewer, or there are fewer tasks), each task once, taken in
    // their order, while the calling thread runs meanwhile (when given) and
    // then waits, running the statement tick as a long statement would. For
    // independent work that the core would otherwise do one part after
    // another: a task uses only connections it opens itself (a connection
    // belongs to one thread at a time), no global of the core, and no Qt
    // GUI object; statements on the pool's threads never run the tick.
    // Returns once every task has ended: each task's failure, null where it
    // succeeded, in the tasks' order. A failure of meanwhile is thrown then.
    static constexpr int MaxThreads = 8;
    static std::vector<std::exception_ptr>
    RunConcurrently(const std::vector<std::function<void()>>& tasks,
                    const std::function<void()>& meanwhile = {});
};

} // namespace plinkard
