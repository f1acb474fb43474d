// An open catalogue file and the transactions on it; opened by
// DBEngine::OpenDatabase (dbengine.h), where the engine's guarantees are.
#pragma once

#include "error.h"
#include "recordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

struct sqlite3;

namespace plinkard {

struct DBEngine;

// Told of the rows a connection inserts and of the ends of its
// transactions (Database::SetWriteObserver). Called inside the engine's
// statement: it may not use the database.
class WriteObserver {
public:
    // A row was inserted into table (its name as the statement gave it).
    virtual void RowInserted(const char* table, qint64 rowId) = 0;
    // The writes since the last commit are in the file now: told once the
    // commit has succeeded, never for one that failed (that one is undone,
    // and RolledBack() told).
    virtual void Committed() = 0;
    // The writes since the last commit were undone.
    virtual void RolledBack() = 0;

protected:
    ~WriteObserver() = default;
};

// Work that belongs to every transaction of a connection while it is set
// (Database::SetTransactionHook): Begun() runs as soon as a transaction has
// opened, Committing() just before it commits, lazily or through
// Transaction::Commit(). Both may use the database; no commit happens while
// they run. A failure of Begun() undoes the transaction just opened; one of
// Committing() undoes the transaction instead of committing it, and is
// thrown. A rolled-back transaction calls neither.
class TransactionHook {
public:
    virtual void Begun() = 0;
    virtual void Committing() = 0;

protected:
    ~TransactionHook() = default;
};

class Database {
public:
    Database(); // a closed database
    Database(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Both commit pending writes; a failure to do so undoes them and is
    // written on standard error, since it cannot be thrown. Close() first
    // where the failure can be reported.
    Database& operator=(Database&&) noexcept;
    ~Database();

    // Runs one action statement (INSERT ...). Values may be bound to '?'
    // placeholders. A text with more than one statement is refused before
    // anything runs.
    void Execute(const QString& sql, const QVariantList& params = {});
    // Copies the rows of one query (a SELECT, values bound to its '?'
    // placeholders) into the temporary table `table` of this connection,
    // made anew with the columns named, in one statement: what it copies is
    // one moment of the file, read under the file's read lock held only
    // while the copy runs. It opens no write transaction on the file and
    // writes nothing but the table, so it runs on a read-only connection
    // too. A text that is not one query is refused before anything runs.
    void CopyToTemp(const QString& table, const QStringList& columns, const QString& select,
                    const QVariantList& params = {});
    // Drops the temporary table `table` of this connection, if it has one.
    void DropTemp(const QString& table);
    // Runs one SELECT and returns its result set.
    Recordset OpenRecordset(const QString& sql, const QVariantList& params = {});
    // Commits pending writes and closes the file. Closing a closed database
    // does nothing.
    void Close();

    bool IsOpen() const;
    // Commits the implicit transaction, if one is open. Does nothing while a
    // Transaction is open: only that one ends it.
    void Commit();
    // Commits it when it has been open as long as the commit interval, for
    // work between statements that may take long (listing a folder).
    void CommitIfDue();
    // Switches a file that an earlier version or another program left in
    // write-ahead-log mode to the rollback journal, moving the log's commits
    // into the file; true when it did. Does nothing when the file already
    // uses the journal or the connection is read-only; the first write does
    // it too. Fails when another program has the file open in that mode.
    bool UseRollbackJournal();
    // Runs an INSERT of one row and returns the new row's id. Fails when the
    // statement did not write exactly one new row (a rule in the file undid,
    // ignored or redirected it), since what follows relies on that row.
    qint64 InsertRow(const QString& sql, const QVariantList& params = {});
    // True while writes are pending in the implicit transaction.
    bool HasPendingWrites() const;
    // Row id of the last row this connection inserted.
    qint64 LastInsertId() const;
    // Rows written by the last action statement.
    qint64 Changes() const;
    // The database's file as it was opened, and whether the engine opened it
    // read-only (the file or its folder is not writable).
    QString FileName() const;
    bool IsReadOnly() const;
    // Writes one consistent state of the database, compacted, to the new
    // file fileName, after committing pending writes: one statement, so
    // writers of other programs wait for its end rather than change pages
    // under it. The copy is not synced to the disk; the caller does that.
    // Fails with the engine's reason (the message is that reason alone).
    void CopyTo(const QString& fileName);
    // Sets the page cache to kib KiB for this connection.
    void SetCacheSizeKiB(int kib);
    // The page cache's size for this connection, in KiB.
    int CacheSizeKiB();
    // Tells observer of every row inserted and every commit and rollback
    // from now on, until another one (or none, nullptr) is set.
    void SetWriteObserver(WriteObserver* observer);
    // Makes hook (or none, nullptr) the one run for every transaction from
    // now on. For a transaction open now, the hook set before runs its
    // Committing() first, so nothing it began commits without it, and the
    // new one its Begun(), so it ends under the hook it began under; when
    // either fails, the transaction is undone, the new hook is set all the
    // same, and the failure is thrown. The hook must stay alive while it is
    // set.
    void SetTransactionHook(TransactionHook* hook);
    // The SQLite handle, for tests that need a pragma. Production code uses
    // the operations above.
    sqlite3* handle() const;

private:
    friend struct DBEngine;
    friend class Transaction;
    explicit Database(std::shared_ptr<Connection> conn);
    Statement prepare(const QString& sql, const QVariantList& params);
    // Close(), its failure written on standard error: for where nothing can
    // be thrown. Callers that can report close first.
    void closeReportingFailure() noexcept;
    std::shared_ptr<Connection> m_conn;
};

// Writes that must take effect together or not at all. Opening one commits
// the writes already pending, then holds one transaction open: the lazy
// commit (its deadline, Commit(), Close()) leaves it alone until Commit()
// here, nor is it committed early when its changed pages outgrow the page
// cache: they stay in memory until its commit. Destroyed without Commit(),
// for instance by a failure unwinding, it undoes every write made since it
// was opened. Fails like a write when the catalogue cannot be locked for
// writing.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    std::shared_ptr<Connection> m_conn;
};

// Holds one read transaction on db while it lives, after committing its
// pending writes (not for use inside a Transaction): every statement of db
// reads the same state of the file, and since the file uses the rollback
// journal, whose commit needs every reader gone, no other connection (of
// another program, or of this one) commits meanwhile, so every connection
// that reads the same file in that time reads that state too. Writers of
// other programs wait for its end, up to their busy timeout; the other
// connections of this process share its lock on the file, so a writer
// waiting to commit does not keep them out meanwhile.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Database& db);
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Recordset m_read; // a statement that has begun and not ended holds the read
};

// Holds the page cache of db small while it lives, for statements that read
// much of the file once (a check of every page, a grouping of every song,
// the build of an index): there a large cache only fills memory, and the
// engine's sorts, which keep rows in memory up to the cache's size before
// they go to temporary files, would grow with it. The cache size before
// is set again at the end.
class SmallCacheScope {
public:
    // A page cache of 2 MiB, the engine's default.
    static constexpr int SizeKiB = 2048;

    explicit SmallCacheScope(Database& db);
    ~SmallCacheScope();
    SmallCacheScope(const SmallCacheScope&) = delete;
    SmallCacheScope& operator=(const SmallCacheScope&) = delete;

private:
    Database& m_db;
    int m_previousKiB; // the cache's size before
};

} // namespace plinkard
