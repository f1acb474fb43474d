// A prepared statement's single owner (see Statement below).
#pragma once

#include <QString>

#include <memory>

struct sqlite3_stmt;

namespace plinkard {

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

} // namespace plinkard
