#include "connection.h"

#include <QDir>

#include <cstdio>
#include <exception>
#include <utility>

namespace plinkard {

QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

QString expandedSql(sqlite3_stmt* stmt, const QString& fallback) {
    if (!stmt)
        return fallback;
    char* text = sqlite3_expanded_sql(stmt);
    if (!text)
        return fallback;
    QString result = QString::fromUtf8(text);
    sqlite3_free(text);
    return result;
}

QString unfinishedCommitAdvice() {
    return QStringLiteral("must be undone before the catalogue can be read, which needs write "
                          "access to the catalogue and its folder. Nothing was read. Open it once "
                          "where it can be written (as a user who may write the file and its "
                          "folder, or from a writable copy of the folder with both files); the "
                          "engine then repairs it.");
}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
        reportCloseFailure(fileName, std::current_exception());
    }
}

void Connection::fail(const QString& what, int code, const QString& statement) {
    QString message = what;
    const bool undone = inTransaction && sqlite3_get_autocommit(db.get());
    if (undone) {
        // The engine gave up the whole implicit transaction.
        inTransaction = false;
        message += QStringLiteral(" The engine undid the writes made since the last commit.");
    }
    throw DbError(message, code, statement, undone);
}

QString Connection::reason(sqlite3* handle) const {
    return fromUtf8(sqlite3_errmsg(handle ? handle : db.get()));
}

QString Connection::describe(int code, sqlite3* handle) const {
    if (!handle)
        handle = db.get();
    QString r = reason(handle);
    if (code == SQLITE_READONLY_ROLLBACK ||
        sqlite3_extended_errcode(handle) == SQLITE_READONLY_ROLLBACK)
        return QStringLiteral("The catalogue \"%1\" has an unfinished commit, left by a "
                              "program that was stopped while writing to it, which %2")
            .arg(QDir::toNativeSeparators(fileName), unfinishedCommitAdvice());
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("The disk holding the catalogue \"%1\" is full (%2).")
            .arg(QDir::toNativeSeparators(fileName), r);
    case SQLITE_READONLY:
        return QStringLiteral("The catalogue \"%1\" is read-only (%2).")
            .arg(QDir::toNativeSeparators(fileName), r);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The catalogue \"%1\" is locked by another program (%2).")
            .arg(QDir::toNativeSeparators(fileName), r);
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The catalogue \"%1\" cannot be read or written (%2).")
            .arg(QDir::toNativeSeparators(fileName), r);
    default:
        return r;
    }
}

void Connection::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString message = err ? QString::fromUtf8(err) : reason();
        sqlite3_free(err);
        fail(describe(rc).isEmpty() ? message : describe(rc), sqlite3_extended_errcode(db.get()),
             QString::fromUtf8(sql));
    }
}

QString Connection::value(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr);
    Statement stmt({}, raw, {});
    QString result;
    if (rc == SQLITE_OK && (rc = sqlite3_step(raw)) == SQLITE_ROW)
        result = fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    stmt.release();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(describe(rc), sqlite3_extended_errcode(db.get()), QString::fromUtf8(sql));
    return result;
}

Statement Connection::take(const QString& sql, const std::shared_ptr<Connection>& self) {
    const auto it = cache.find(sql);
    if (it == cache.end())
        return {};
    Statement stmt(self, std::exchange(it->second.m_stmt, nullptr), sql);
    stmt.m_keep = true;
    cache.erase(it);
    return stmt;
}

bool Connection::keep(const QString& sql, sqlite3_stmt* stmt) {
    if (closed || cache.find(sql) != cache.end())
        return false;
    if (cache.size() >= StatementCacheLimit)
        cache.clear(); // none of them is in use
    cache.emplace(sql, Statement({}, stmt, sql));
    return true;
}

bool Connection::useRollbackJournal() {
    // A read-only connection leaves the file as it is; a write through it
    // fails as read-only.
    if (journalChecked || sqlite3_db_readonly(db.get(), "main") == 1)
        return false;
    bool switched = false;
    if (value("PRAGMA journal_mode").compare(u"wal", Qt::CaseInsensitive) == 0) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK ||
            value("PRAGMA journal_mode").compare(u"wal", Qt::CaseInsensitive) == 0)
            fail(QStringLiteral("The catalogue \"%1\" is still in the write-ahead-log format "
                                "of an earlier version, and another program has it open, so "
                                "it cannot be converted to a single file and nothing was "
                                "written. Close the other program (an earlier version of "
                                "this one, or an sqlite3 shell) and try again.")
                     .arg(QDir::toNativeSeparators(fileName)),
                 rc == SQLITE_OK ? SQLITE_BUSY : sqlite3_extended_errcode(db.get()),
                 QStringLiteral("PRAGMA journal_mode=DELETE"));
        switched = true;
    }
    journalChecked = true;
    return switched;
}

void Connection::begin() {
    if (inTransaction)
        return;
    useRollbackJournal();
    // The limit follows the cache size in force, which a tool may change.
    const qint64 pages = value("PRAGMA cache_size").toLongLong();
    const qint64 bytes = pages < 0 ? -pages * 1024 : pages * value("PRAGMA page_size").toLongLong();
    cacheLimitBytes = bytes * CacheGrowthPercent / 100;
    exec("BEGIN IMMEDIATE");
    inTransaction = true;
    transactionAge.start();
    if (hook)
        runHook(&TransactionHook::Begun);
}

bool Connection::cacheOverflowing() const {
    int used = 0, highwater = 0;
    return sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0) ==
               SQLITE_OK &&
           qint64(used) > cacheLimitBytes;
}

void Connection::runHook(void (TransactionHook::*step)()) {
    const qint64 lastChanges = changes;
    const sqlite3_int64 lastId = sqlite3_last_insert_rowid(db.get());
    const auto restore = [&] {
        hooking = false;
        changes = lastChanges;
        sqlite3_set_last_insert_rowid(db.get(), lastId);
    };
    hooking = true;
    try {
        (hook->*step)();
    } catch (const DbError& e) {
        restore();
        rollback();
        throw DbError(e.message() +
                          QStringLiteral(" The writes made since the last commit were undone."),
                      e.code(), e.statement(), true);
    } catch (...) {
        restore();
        rollback();
        throw;
    }
    restore();
}

void Connection::commit() {
    if (!inTransaction || held || hooking)
        return;
    if (sqlite3_get_autocommit(db.get())) { // rolled back behind our back
        inTransaction = false;
        return;
    }
    if (hook)
        runCommitting();
    const int rc = sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // A commit that failed (a full disk, an I/O error, a lock) is undone
        // at once, where the engine has not done so itself: the file then
        // holds exactly what the last commit that succeeded wrote, and no
        // later commit keeps what the caller was told had failed.
        const QString what = describe(rc);
        const int code = sqlite3_extended_errcode(db.get());
        if (!sqlite3_get_autocommit(db.get()))
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        fail(what, code, QStringLiteral("COMMIT"));
    }
    inTransaction = false;
    if (observer)
        observer->Committed();
}

void Connection::commitIfDue() {
    if (inTransaction && (transactionAge.elapsed() >= CommitIntervalMs || cacheOverflowing()))
        commit();
}

void Connection::rollback() {
    inTransaction = false;
    held = false;
    if (!db || sqlite3_get_autocommit(db.get()))
        return;
    if (sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK ||
        sqlite3_get_autocommit(db.get()))
        return;
    // The writes are neither undone nor kept: closing the handle undoes
    // them, and the connection can do nothing more, rather than go on
    // inside a transaction that should have ended.
    const QString line = QStringLiteral("Undoing the writes to the catalogue \"%1\" failed (%2); "
                                        "it was closed, which undoes them.\n")
                             .arg(QDir::toNativeSeparators(fileName), reason());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    cache.clear();
    closed = true;
    db.reset();
}

void Connection::close() {
    if (closed || !db)
        return;
    if (held) // a Transaction never finished: what it wrote is not kept
        rollback();
    std::exception_ptr failure;
    try {
        commit();
    } catch (...) {
        failure = std::current_exception();
        rollback();
    }
    if (closed) { // the rollback failed and closed the handle
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    // The statements in use are their owners' to release; they are
    // finalized then, since the connection is closed.
    cache.clear();
    closed = true;
    db.reset();
    if (failure)
        std::rethrow_exception(failure);
}
void reportCloseFailure(const QString& fileName, const std::exception_ptr& failure) noexcept {
    try {
        const QString line =
            QStringLiteral("Closing the catalogue \"%1\" failed, and the writes since its last "
                           "commit were undone: %2\n")
                .arg(QDir::toNativeSeparators(fileName), FailureText(failure).simplified());
        std::fputs(line.toLocal8Bit().constData(), stderr);
    } catch (...) {
        std::fputs("Closing a catalogue failed, and the writes since its last commit were "
                   "undone.\n",
                   stderr);
    }
}

void requireOpen(const std::shared_ptr<Connection>& conn) {
    if (!conn || conn->closed)
        throw DbError(QStringLiteral("The catalogue is not open."), SQLITE_MISUSE);
}

} // namespace plinkard
