#include "connection.h"

#include <utility>

namespace plinkard {

Statement::Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, QString sql) noexcept
    : m_conn(std::move(conn)), m_stmt(stmt), m_sql(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : m_conn(std::move(other.m_conn)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_sql(std::move(other.m_sql)), m_keep(std::exchange(other.m_keep, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        m_conn = std::move(other.m_conn);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
        m_keep = std::exchange(other.m_keep, false);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() noexcept {
    sqlite3_stmt* stmt = std::exchange(m_stmt, nullptr);
    const std::shared_ptr<Connection> conn = std::move(m_conn);
    const bool keep = std::exchange(m_keep, false);
    if (!stmt)
        return;
    if (keep && conn) {
        // Its values are not cleared: every use binds all of them again
        // (prepare refuses a wrong count), reusing their memory.
        sqlite3_reset(stmt);
        if (conn->keep(m_sql, stmt))
            return;
    }
    sqlite3_finalize(stmt);
}

} // namespace plinkard
