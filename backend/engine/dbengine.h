// The database engine layer: an Access-style object model (DBEngine, Database,
// Recordset) over the SQLite C API.
//
// Writes are committed lazily: the first write opens an implicit transaction,
// which is committed once it has been open 100 ms (checked at every statement
// and wherever CommitIfDue() is called), whenever Commit() is called (before
// any prompt, when the event loop goes idle), and at Close() and destruction.
// A failing statement undoes only itself.
//
// The file uses the rollback journal with every commit synced: after each
// commit the file alone holds everything committed, and nothing is left
// beside it. Changed pages stay in memory until the commit, so a process
// killed outside a commit leaves the file as it was at the last commit.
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
#include <functional>

namespace plinkard {

struct DBEngine {
    // Opens an existing database file read-write, or read-only when the file
    // cannot be written; never creates one. Fails when the file is missing,
    // is not an SQLite database, or is locked or unreadable, and when it
    // cannot be written and holds an unfinished commit or is still in the
    // write-ahead-log format, with a message naming the file, its folder, the
    // reason and what to do.
    static Database OpenDatabase(const QString& fileName);
    // Writes the new database file fileName holding what the statements in
    // sql make, run in one transaction and synced to the disk; fileName must
    // not exist. On failure no file is left behind and the message is the
    // engine's reason.
    static void CreateDatabase(const QString& fileName, const QByteArray& sql);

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
};

} // namespace plinkard
