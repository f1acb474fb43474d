// What the engine's classes share inside the engine: the open file
// (Connection) and a few helpers. Not for use outside backend/engine.
#pragma once

#include "dbengine.h"

#include <QElapsedTimer>
#include <QString>

#include <sqlite3.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <unordered_map>

namespace plinkard {

// How long the implicit transaction may stay open before the next statement
// commits it.
inline constexpr qint64 CommitIntervalMs = 100;
// The page cache, in KiB: it holds every page a transaction changes (far
// more than 100 ms of an import writes), since changed pages never go to the
// file before the commit.
inline constexpr int CacheSizeKiB = 65536;
// A transaction whose changed pages have grown the cache to this share of
// its size is committed early (see Connection::cacheOverflowing).
inline constexpr qint64 CacheGrowthPercent = 150;
// Statements with bound values kept prepared per connection; when the cache
// is full, it is emptied before the next one goes in.
inline constexpr std::size_t StatementCacheLimit = 64;

QString fromUtf8(const char* s);
// The statement's text with its bound values written in, or fallback.
QString expandedSql(sqlite3_stmt* stmt, const QString& fallback);
// What a read-only session is told of a commit that a stopped program left
// unfinished (a hot journal): it cannot be undone without writing.
QString unfinishedCommitAdvice();

// The open file, shared by the Database and the Recordsets it opened, so a
// Recordset never outlives the handle it reads from.
struct Connection {
    struct CloseHandle {
        // close_v2 waits for statements still held by Recordsets.
        void operator()(sqlite3* handle) const noexcept { sqlite3_close_v2(handle); }
    };

    std::unique_ptr<sqlite3, CloseHandle> db;
    QString fileName;
    bool closed = false;
    bool inTransaction = false;
    bool held = false;             // a Transaction owns the open transaction
    quint64 transactionNumber = 0; // the open transaction's (Database::WriteTransaction)
    bool journalChecked = false;   // the file is known to use the rollback journal
    qint64 cacheLimitBytes = 0;    // commit early when the page cache grows past this
    QElapsedTimer transactionAge;
    // The kept statements not in use, by their text. Taking one removes it,
    // so each statement has one owner: the cache or a Statement.
    std::unordered_map<QString, Statement> cache;
    WriteObserver* observer = nullptr;
    TransactionHook* hook = nullptr;
    bool hooking = false; // the hook runs: no commit meanwhile
    qint64 changes = 0;   // rows written by the last statement Execute ran for the caller

    ~Connection();

    [[noreturn]] void fail(const QString& what, int code, const QString& statement = {});
    // The engine's reason for the last failure on handle (by default, this
    // connection's).
    QString reason(sqlite3* handle = nullptr) const;
    QString describe(int code, sqlite3* handle = nullptr) const;
    void exec(const char* sql);
    // One value of a pragma or query run outside the statement cache.
    QString value(const char* sql);
    // The kept statement for sql, taken out of the cache, or an empty one.
    Statement take(const QString& sql, const std::shared_ptr<Connection>& self);
    // Keeps a released statement, already reset, for the next use of its
    // text, unless the connection is closed or keeps one for it already.
    bool keep(const QString& sql, sqlite3_stmt* stmt);
    // A file an earlier version left in write-ahead-log mode keeps its latest
    // commits in a log beside it. Checkpointing the log into the file and
    // switching to the rollback journal makes the file alone hold everything
    // again, and no log is left to be replayed onto another file.
    // True when it switched the file from the write-ahead log.
    bool useRollbackJournal();
    void begin();
    // Changed pages stay in the cache until the commit (cache_spill is off):
    // written into the file early, they would make the rollback journal hot
    // in the middle of a transaction, and a journal left hot by a killed
    // process is replayed onto whatever file then bears the catalogue's name.
    // The cache grows past its size only when changed pages fill it, so a
    // transaction that grows it that far is committed at once rather than
    // letting memory grow without bound.
    bool cacheOverflowing() const;
    // Runs the hook's Begun() or Committing() for the open transaction; when
    // it fails, undoes the transaction and throws. What the caller's last
    // statement wrote (Changes(), LastInsertId()) is kept.
    void runHook(void (TransactionHook::*step)());
    void runCommitting() { runHook(&TransactionHook::Committing); }
    void commit();
    void commitIfDue();
    void rollback();
    void close();
};

// Where closing fails and nothing can be thrown (a destructor, a move):
// one line on standard error naming the file and the failure.
void reportCloseFailure(const QString& fileName, const std::exception_ptr& failure) noexcept;

// Fails with "The catalogue is not open." unless conn is open.
void requireOpen(const std::shared_ptr<Connection>& conn);

} // namespace plinkard
