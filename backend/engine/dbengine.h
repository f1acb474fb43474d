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
#pragma once

#include "error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace plinkard {

class Database;
struct Connection; // shared by a Database and its open Recordsets

// The engine's own handle on one prepared statement, used by Database and
// Recordset. Move-only, with one owner at a time. Releasing it (or
// destroying it) is the only way a statement is let go: one marked for
// keeping goes back to its connection's cache, reset, while the connection
// is open (its next use binds every value again); any other is finalized. A
// statement taken from the cache is out of the cache until released, so
// nothing the cache does can reach a statement in use.
class Statement {
public:
    Statement() = default;
    // Owns stmt from now on. Without a connection, it is never kept.
    Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, QString sql) noexcept;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* get() const { return m_stmt; }
    const QString& sql() const { return m_sql; }
    Connection* connection() const { return m_conn.get(); }
    // Marks it to go back to the cache when released.
    void keepWhenReleased() { m_keep = true; }
    void release() noexcept;

private:
    friend struct Connection;
    std::shared_ptr<Connection> m_conn;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    bool m_keep = false;
};

// A forward-only result set. The first row is fetched when the set is opened,
// so BOF and EOF are known at once: both are true exactly when there are no
// rows. Move-only.
class Recordset {
public:
    Recordset() = default;
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    ~Recordset();

    bool BOF() const;
    bool EOF_() const; // EOF is a C macro
    // Goes back to the first row (re-runs the statement when needed).
    // Fails with "No current record." on an empty set.
    void MoveFirst();
    // Makes the next row current; EOF turns true past the last row.
    // Fails with "No current record." when already at EOF.
    void MoveNext();
    // The value of the named column in the current row, copied. SQL NULL reads
    // as a null QVariant. Fails on an unknown column or without a current row.
    QVariant Fields(const QString& name) const;
    // The same by 0-based column index.
    QVariant Fields(int index) const;
    // Fields(index).toString(), without the QVariant for a text. A column's
    // text equal to the one it held when last read is not decoded again.
    QString Text(int index) const;
    // A text value's bytes as stored (UTF-8, not checked), valid until the
    // set moves or closes; no value for any other type.
    std::optional<QByteArrayView> StoredText(int index) const;
    // The value as a whole number when it is one (SQL INTEGER), without the
    // QVariant; none for any other value.
    std::optional<qint64> Integer(int index) const;
    int FieldCount() const;
    QString FieldName(int index) const;
    void Close();
    bool IsOpen() const { return m_stmt.get() != nullptr; }

private:
    friend class Database;
    explicit Recordset(Statement stmt);
    void step();
    void requireRow() const;
    // The value of a column in the current row, read through one call to
    // the library; fails on a column that does not exist.
    sqlite3_value* value(int index) const;

    Statement m_stmt; // holds the connection too
    // The text each column gave Text() last, and its bytes as stored: a
    // text that repeats from row to row (an artist, a CD) is decoded once.
    struct LastText {
        bool read = false;
        QByteArray bytes;
        QString text;
    };
    mutable std::vector<LastText> m_lastTexts;
    bool m_bof = true;
    bool m_eof = true;
    bool m_empty = true;
    bool m_atFirst = true;
};

class Database {
public:
    Database(); // a closed database
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database(); // commits pending writes

    // Runs one action statement (INSERT ...). Values may be bound to '?'
    // placeholders. A text with more than one statement is refused before
    // anything runs.
    void Execute(const QString& sql, const QVariantList& params = {});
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
    // Switches a file that an earlier version left in write-ahead-log mode
    // to the rollback journal, moving the log's commits into the file. Does
    // nothing when the file already uses the journal; the first write does it
    // too. Fails when another program has the file open in that mode.
    void UseRollbackJournal();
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
    // The SQLite handle, for tests and tools that need a pragma.
    sqlite3* handle() const;

private:
    friend struct DBEngine;
    friend class Transaction;
    explicit Database(std::shared_ptr<Connection> conn);
    Statement prepare(const QString& sql, const QVariantList& params);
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

struct DBEngine {
    // Opens an existing database file read-write, or read-only when the file
    // cannot be written; never creates one. Fails when the file is missing,
    // is not an SQLite database, or is locked or unreadable, and when it
    // cannot be written and holds an unfinished commit or is still in the
    // write-ahead-log format, with a message naming the file, its folder, the
    // reason and what to do.
    static Database OpenDatabase(const QString& fileName);

    // How long a statement waits for a lock another program holds before it
    // fails with "locked by another program". A setting of the engine for
    // the databases opened from then on; 5 s unless set.
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{5000};
    static void SetBusyTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds BusyTimeout();
};

} // namespace plinkard
